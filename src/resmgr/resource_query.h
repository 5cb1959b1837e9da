// resource_query.h: looking an adapter up by device ID and reading its resources by position.
#pragma once

#include <cstring>

#include "host/hostapi.h"
#include "records/zero_fill.h"

// A resource record as the node query hands it over: type, 16-bit value and
// type-specific bytes that nothing reads.
using ResourceRecord = RMResourceRecord;

// The head of a resource list: capacity set by the caller, count by the
// resource manager (the number of resources the adapter has, which may be
// more than capacity). The capacity handles follow the head in one buffer.
using ResourceListHead = RMHandleListHead;

// A resource list of exactly 4 + 4 * Capacity bytes, as the resource manager
// expects it.
template <int Capacity>
struct ResourceList {
    ResourceListHead head;
    RMHANDLE handles[Capacity];
};

// Zero-fills the whole buffer and only then sets capacity, so that a slot the
// resource manager leaves unwritten holds handle 0, which names nothing.
template <int Capacity>
ResourceListHead* PrepareResourceList(ResourceList<Capacity>* list) {
    static_assert(sizeof(ResourceList<Capacity>) == RM_HANDLE_LIST_HEAD_SIZE + 4 * Capacity,
                  "a resource list is its head and capacity handles, nothing more");
    talvorn::records::ZeroFill(list);
    list->head.capacity = Capacity;
    return &list->head;
}

// 1 when an adapter is known under pnp_id and list now holds count and the
// handles of its resources; 0 otherwise. Traces the resource manager's
// failures, all but a resource-list read failing with code 4.
int FindAdapterResources(const char* pnp_id, ResourceListHead* list);

// 1 and out filled with the record of the resource whose handle stands at
// position index of list; 0 and out untouched otherwise (traced). The index
// is not compared with count: a slot past it holds handle 0 and fails.
int GetResource(const ResourceListHead* list, int index, ResourceRecord* out);

// As GetResource, but only for a resource of the getter's type, whose value
// goes to out widened without sign; 0 and out untouched otherwise.
int GetIoResource(const ResourceListHead* list, int index, int* out);
int GetIrqResource(const ResourceListHead* list, int index, int* out);
int GetDmaResource(const ResourceListHead* list, int index, int* out);
