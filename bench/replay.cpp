// replay.cpp: turning a detection's event log into host calls, and making them again.
#include "replay.h"

#include <algorithm>
#include <cstring>

#include "host/hostapi.h"
#include "replay_loop.h"

namespace talvorn::bench {

using host::Event;
using host::EventOp;

// The adapter lookup's fixed arguments, as the detection passes them.
constexpr ULONG RM_SEARCH_FLAGS = 1;
constexpr ULONG RM_SEARCH_TYPE = 1;
constexpr ULONG RM_PARENT_HANDLE = 0xFFFF8006;

// Steps keep the log's order, and the totals are gathered in the same pass. The numbers a to d
// mean something different for each op, so a change in the packing here must be matched where the
// replay loop reads them.
ReplayScript MakeReplayScript(const std::vector<Event>& log) {
    ReplayScript script;
    for (const Event& e : log) {
        if (e.op == EventOp::Fault) continue;
        ReplayStep s;
        s.op = e.op;
        s.text = e.text;
        switch (e.op) {
            case EventOp::DosOpen:
                s.a = e.size, s.b = e.attributes, s.c = e.open_flags, s.d = e.open_mode;
                break;
            case EventOp::DosDevIOCtl:
                s.a = e.category, s.b = e.function;
                // The size is capped at the 16 bytes of s.params, and the copy takes no more than
                // was recorded: a param_max of 20 with 12 recorded bytes gives a size of 16, 12
                // bytes copied and 4 left zero.
                s.param_max = std::min<uint32_t>(e.param_max, sizeof s.params);
                std::memcpy(s.params, e.params.data(), std::min<size_t>(e.params.size(), s.param_max));
                s.data_max = e.data_max;
                ++script.port_requests;
                break;
            case EventOp::DosSetExceptionHandler:
            case EventOp::DosUnsetExceptionHandler: ++script.guard_calls; break;
            case EventOp::DosSleep:
                s.a = e.ms;
                script.sleep_ms += e.ms;
                break;
            case EventOp::RMHandleToResourceHandleList: s.a = e.capacity; break;
            case EventOp::RMGetNodeInfo:
                // An event without a handle gives 0 here.
                s.a = e.handle.value_or(0), s.b = e.node_size;
                break;
            // The remaining ops need no numbers; their step carries just the op and the text.
            default: break;
        }
        script.steps.push_back(std::move(s));
    }
    return script;
}

namespace {

// The host calls as the library makes them: through hostapi.h.
struct HostApiCalls {
    // The record belongs to the caller and must stay alive until UnsetGuard, because the system
    // links it into the thread's handler chain.
    void SetGuard(EXCEPTIONREGISTRATIONRECORD* r) { DosSetExceptionHandler(r); }
    void UnsetGuard(EXCEPTIONREGISTRATIONRECORD* r) { DosUnsetExceptionHandler(r); }
    void Open(const char* name, HFILE* handle, ULONG* action, ULONG size, ULONG attributes, ULONG flags, ULONG mode) {
        // The return code is dropped here as in the other calls; CompareTraffic checks the codes
        // from the event logs instead.
        DosOpen(name, handle, action, size, attributes, flags, mode, nullptr);
    }
    void IOCtl(HFILE handle, ULONG category, ULONG function, void* params, ULONG param_max, ULONG* param_len,
               void* data, ULONG data_max, ULONG* data_len) {
        DosDevIOCtl(handle, category, function, params, param_max, param_len, data, data_max, data_len);
    }
    void Close(HFILE handle) { DosClose(handle); }
    void Sleep(ULONG ms) { DosSleep(ms); }
    void QueryFlags() { DosQueryABIOSSupport(0); }
    void ScanEnv(const char* name, const char** value) { DosScanEnv(name, value); }
    void ConvertId(ULONG* id, const char* text, USHORT type) { RMConvertID(id, text, type); }
    void DeviceToHandles(ULONG id, void* list) {
        RMDevIDToHandleList(RM_SEARCH_FLAGS, id, 0, 0, 0, 0, RM_SEARCH_TYPE, RM_PARENT_HANDLE, list);
    }
    void AdapterToHandles(RMHANDLE adapter, void* list) { RMHandleToResourceHandleList(adapter, list); }
    void NodeInfo(RMHANDLE handle, void* reply, USHORT size) { RMGetNodeInfo(handle, reply, size); }
};

}  // namespace

void Replay(const ReplayScript& script, GuardCalls guard) {
    HostApiCalls calls;
    ReplayWith(script, calls, guard);
}

namespace {

// The pointers lead into the given log, which must outlive the result and stay unchanged. Dropping
// faults keeps the host calls of two logs aligned by index.
std::vector<const Event*> HostCalls(const std::vector<Event>& log) {
    std::vector<const Event*> calls;
    for (const Event& e : log)
        if (e.op != EventOp::Fault) calls.push_back(&e);
    return calls;
}

// Handles, open flags and buffer sizes are not compared, so two calls that differ only in those
// count as the same.
bool SameTraffic(const Event& a, const Event& b) {
    return a.op == b.op && a.rc == b.rc && a.port == b.port && a.width == b.width && a.value == b.value &&
           a.request == b.request && a.text == b.text && a.id == b.id && a.count == b.count && a.ms == b.ms &&
           a.node_type == b.node_type && a.result == b.result;
}

}  // namespace

std::string CompareTraffic(const std::vector<Event>& recorded, const std::vector<Event>& replayed) {
    std::vector<const Event*> r = HostCalls(recorded), p = HostCalls(replayed);
    // The first difference ends the search. Its number starts at 1 and skips faults: in a log of
    // fault, open, sleep, a differing sleep is host call 2. The message names only the ops, so
    // both names are equal when just a value or return code differs.
    for (size_t i = 0; i < std::min(r.size(), p.size()); ++i)
        if (!SameTraffic(*r[i], *p[i]))
            return "host call " + std::to_string(i + 1) + " differs: " + host::EventOpName(r[i]->op) + " recorded, " +
                   host::EventOpName(p[i]->op) + " replayed";
    // Reached only when the shared part agrees, so one log is then a prefix of the other.
    if (r.size() != p.size())
        return std::to_string(r.size()) + " host calls recorded, " + std::to_string(p.size()) + " replayed";
    return "";
}

}  // namespace talvorn::bench
