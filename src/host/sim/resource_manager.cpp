// resource_manager.cpp: the simulated resource manager: handles, lookups and node replies over the adapter table.
#include "host/sim/resource_manager.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace talvorn::sim {
namespace {

// Handles are numbered from here, one per adapter and one per resource, in
// file order (an adapter, then its resources), unless the machine gives them. Starting well above the small
// numbers means that a position or a count passed where a handle belongs
// names nothing and fails like any bad handle.
constexpr RMHANDLE FIRST_HANDLE = 0x00010000;

// What one handle names.
struct Node {
    bool is_adapter = false;
    size_t adapter = 0;  // index into the machine's adapters
    size_t resource = 0; // index into that adapter's resources (resources only)
    RMResourceRecord record{};
};

class SimResourceManager final : public host::ResourceManagerBackend {
public:
    explicit SimResourceManager(const Machine& machine) : machine_(machine) {
        for (size_t a = 0; a < machine.adapters.size(); ++a) {
            const AdapterConfig& adapter = machine.adapters[a];
            AdapterEntry entry;
            entry.handle = HandleOf(adapter.handle);
            for (const std::string& text : IdTexts(adapter)) {
                ULONG numeric = 0;
                if (host::ConvertEisaId(text.c_str(), &numeric)) entry.numeric_ids.push_back(numeric);
            }
            adapters_.push_back(entry);
            AddNode(Node{true, a, 0, {}}, entry.handle);
            for (size_t r = 0; r < adapter.resources.size(); ++r) {
                const ResourceConfig& config = adapter.resources[r];
                Node node{false, a, r, {}};
                node.record.resourceType = config.type;
                node.record.value = config.value;
                std::memcpy(node.record.data, config.data.data(), sizeof node.record.data);
                RMHANDLE handle = HandleOf(config.handle);
                adapters_.back().resource_handles.push_back(handle);
                AddNode(node, handle);
            }
        }
    }

    // The text converts when it has the form of a device ID; an adapter with
    // this very text and a convert_error makes it fail with that code (the
    // first such adapter in file order).
    APIRET ConvertId(const char* text, ULONG* id) override {
        if (!PastRecording())
            for (const AdapterConfig& adapter : machine_.adapters) {
                if (adapter.convert_error == 0) continue;
                if (adapter.id == text) return adapter.convert_error;
                for (const std::string& other : adapter.ids)
                    if (other == text) return adapter.convert_error;
            }
        return host::ConvertEisaId(text, id) ? NO_ERROR : host::RM_ERROR_BAD_ID_TEXT;
    }

    // The first adapter in file order with this numeric ID decides: its
    // lookup_error fails the lookup, its no_handle delivers nothing. Otherwise
    // every adapter with the ID is delivered in file order, as many as the
    // list has room for, and count says how many there are. An unknown ID is
    // a success with count 0.
    APIRET DeviceIdToHandles(ULONG id, RMHandleListHead* list, RMHANDLE* handles) override {
        // Two walks over the table instead of a list of matches: a lookup
        // during a detection allocates nothing.
        size_t found = 0;
        for (size_t a = 0; a < adapters_.size() && !PastRecording(); ++a) {
            if (!Matches(a, id)) continue;
            if (found == 0) {
                const AdapterConfig& first = machine_.adapters[a];
                if (first.lookup_error != 0) return first.lookup_error;
                if (first.no_handle) {
                    list->count = 0;
                    return NO_ERROR;
                }
            }
            if (found < list->capacity) handles[found] = adapters_[a].handle;
            ++found;
        }
        list->count = CountOf(found);
        return NO_ERROR;
    }

    // Writes the first capacity resource handles and sets count to how many
    // the adapter has; list_error fails the call with the list unwritten.
    APIRET AdapterToResourceHandles(RMHANDLE adapter, RMHandleListHead* list, RMHANDLE* handles) override {
        const Node* node = Find(adapter);
        if (!node || !node->is_adapter || PastRecording()) return host::RM_ERROR_BAD_HANDLE;
        const AdapterConfig& config = machine_.adapters[node->adapter];
        if (config.list_error != 0) return config.list_error;
        const std::vector<RMHANDLE>& own = adapters_[node->adapter].resource_handles;
        size_t written = std::min<size_t>(own.size(), list->capacity);
        std::copy_n(own.begin(), written, handles);
        list->count = CountOf(own.size());
        return NO_ERROR;
    }

    // Only resources are nodes that a query answers; an adapter's handle,
    // 0 and any other number fail with RM_ERROR_BAD_HANDLE.
    APIRET NodeInfo(RMHANDLE handle, ULONG* node_type, const RMResourceRecord** record) override {
        const Node* node = Find(handle);
        if (!node || node->is_adapter || PastRecording()) return host::RM_ERROR_BAD_HANDLE;
        const ResourceConfig& config = machine_.adapters[node->adapter].resources[node->resource];
        if (config.node_error != 0) return config.node_error;
        *node_type = config.node_type;
        *record = &node->record;
        return NO_ERROR;
    }

private:
    struct AdapterEntry {
        RMHANDLE handle = 0;
        // The numbers of its ID texts that convert: an adapter whose texts
        // do not convert is never found by number.
        std::vector<ULONG> numeric_ids;
        std::vector<RMHANDLE> resource_handles;
    };

    bool Matches(size_t adapter, ULONG id) const {
        const std::vector<ULONG>& ids = adapters_[adapter].numeric_ids;
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // The handle a machine gives, or the next in file order.
    RMHANDLE HandleOf(uint32_t given) const {
        return given ? given : FIRST_HANDLE + static_cast<RMHANDLE>(nodes_.size());
    }

    void AddNode(const Node& node, RMHANDLE handle) {
        by_handle_.emplace(handle, nodes_.size());  // the first node with a handle keeps it
        nodes_.push_back(node);
    }

    const Node* Find(RMHANDLE handle) const {
        auto it = by_handle_.find(handle);
        return it == by_handle_.end() ? nullptr : &nodes_[it->second];
    }

    // A replay past the calls it recorded knows no adapter.
    bool PastRecording() const { return machine_.calls && host::CallsBegun() > machine_.calls; }

    // count is 16 bits wide; a longer list reports the most it can.
    static USHORT CountOf(size_t n) { return static_cast<USHORT>(std::min<size_t>(n, 0xFFFF)); }

    const Machine& machine_;
    std::vector<AdapterEntry> adapters_;  // parallel to machine_.adapters
    std::vector<Node> nodes_;             // in file order: an adapter, then its resources
    std::unordered_map<RMHANDLE, size_t> by_handle_;  // the index in nodes_ of each handle
};

}  // namespace

std::unique_ptr<host::ResourceManagerBackend> MakeSimResourceManager(const Machine& machine) {
    return std::make_unique<SimResourceManager>(machine);
}

}  // namespace talvorn::sim
