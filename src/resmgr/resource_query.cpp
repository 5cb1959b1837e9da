// resource_query.cpp: the thin layer between the searches and the resource manager's four calls.
#include "resmgr/resource_query.h"

#include "records/guarded_access.h"
#include "records/trace.h"

namespace {

// RMConvertID's type argument for a device ID text.
constexpr USHORT RM_ID_TYPE_DEVICE = 2;

// RMDevIDToHandleList's arguments besides the numeric ID and the list, named
// as the seam names its parameters; the resource manager finds adapters by
// device ID with exactly these.
constexpr ULONG RM_SEARCH_FLAGS = 1;
constexpr ULONG RM_FUNCTION_ID = 0;
constexpr ULONG RM_SERIAL = 0;
constexpr ULONG RM_VENDOR = 0;
constexpr ULONG RM_PARENT = 0;
constexpr ULONG RM_SEARCH_TYPE = 1;
constexpr ULONG RM_PARENT_HANDLE = 0xFFFF8006;

// The one code of RMHandleToResourceHandleList that goes untraced.
constexpr APIRET RM_RESOURCE_LIST_QUIET_CODE = 4;

unsigned Hex(APIRET rc) { return static_cast<unsigned>(rc); }

RMHANDLE HandleAt(const ResourceListHead* list, int index) {
    RMHANDLE handle;
    std::memcpy(&handle, reinterpret_cast<const unsigned char*>(list) + RM_HANDLE_LIST_HEAD_SIZE + 4 * index,
                sizeof handle);
    return handle;
}

// 1 and *resource the address of the resource manager's record of the
// resource at position index of list; 0 when the query fails or names
// another kind of node (traced). Only the node type and the record's address
// are read from the reply; they start at 0, whatever the resource manager
// leaves unwritten (an address of 0 is read through all the same, as any
// other it gives).
[[gnu::always_inline]] inline int ResourceAt(const ResourceListHead* list, int index,
                                             const ResourceRecord** resource) {
    unsigned char reply[RM_NODE_INFO_SIZE];
    std::memset(reply + RM_NODE_TYPE_OFFSET, 0, sizeof(ULONG));
    std::memset(reply + RM_NODE_RESOURCE_OFFSET, 0, sizeof(const ResourceRecord*));
    APIRET rc = RMGetNodeInfo(HandleAt(list, index), reply, RM_NODE_INFO_SIZE);
    if (rc != NO_ERROR) {
        TRACE("RMGetNodeInfo returns 0x%x\n", Hex(rc));
        return 0;
    }
    ULONG node_type;
    std::memcpy(&node_type, reply + RM_NODE_TYPE_OFFSET, sizeof node_type);
    if (node_type != RMTYPE_RESOURCE_NODE) {
        TRACE("RMGetNodeInfo returns wrong node type %d\n", static_cast<int>(node_type));
        return 0;
    }
    std::memcpy(resource, reply + RM_NODE_RESOURCE_OFFSET, sizeof *resource);
    return 1;
}

// The typed getters are one operation; this is what tells them apart. The
// type and value are read where the resource manager keeps the record, not
// from a copy of it, at whatever address it gives (0 among them).
[[gnu::always_inline]] inline GUARD_CATCHES_ITS_FAULTS int GetTypedResource(const ResourceListHead* list, int index,
                                                                            int* out, ULONG required_type) {
    const ResourceRecord* resource;
    if (!ResourceAt(list, index, &resource)) return 0;
    if (resource->resourceType != required_type) {
        TRACE("RMGetNodeInfo returned wrong resource type %d\n", static_cast<int>(resource->resourceType));
        return 0;
    }
    *out = resource->value;  // USHORT: 0xFFFF stays 65535
    return 1;
}

}  // namespace

int FindAdapterResources(const char* pnp_id, ResourceListHead* list) {
    ULONG id = 0;
    APIRET rc = RMConvertID(&id, pnp_id, RM_ID_TYPE_DEVICE);
    if (rc != NO_ERROR) {
        TRACE("RMConvertID returns 0x%x\n", Hex(rc));
        return 0;
    }

    ResourceList<1> adapters;
    ResourceListHead* adapter_list = PrepareResourceList(&adapters);
    rc = RMDevIDToHandleList(RM_SEARCH_FLAGS, id, RM_FUNCTION_ID, RM_SERIAL, RM_VENDOR, RM_PARENT, RM_SEARCH_TYPE,
                             RM_PARENT_HANDLE, adapter_list);
    if (rc != NO_ERROR) {
        TRACE("RMDevIDToHandleList returns 0x%x\n", Hex(rc));
        return 0;
    }
    if (adapter_list->count == 0) return 0;  // not known: no trace line

    rc = RMHandleToResourceHandleList(adapters.handles[0], list);
    if (rc != NO_ERROR) {
        if (rc != RM_RESOURCE_LIST_QUIET_CODE) TRACE("RMHandleToResourceHandleList returns 0x%x\n", Hex(rc));
        return 0;
    }
    return 1;
}

GUARD_CATCHES_ITS_FAULTS int GetResource(const ResourceListHead* list, int index, ResourceRecord* out) {
    const ResourceRecord* resource;
    if (!ResourceAt(list, index, &resource)) return 0;
    std::memcpy(out, resource, sizeof *out);
    return 1;
}

int GetIoResource(const ResourceListHead* list, int index, int* out) {
    return GetTypedResource(list, index, out, RS_TYPE_IO);
}

int GetIrqResource(const ResourceListHead* list, int index, int* out) {
    return GetTypedResource(list, index, out, RS_TYPE_IRQ);
}

int GetDmaResource(const ResourceListHead* list, int index, int* out) {
    return GetTypedResource(list, index, out, RS_TYPE_DMA);
}
