// replay.cpp: turning a detection's event log into host calls, and making them again.
#include "replay.h"

#include <algorithm>
#include <cstring>

#include "host/hostapi.h"

namespace talvorn::bench {

using host::Event;
using host::EventOp;

// The adapter lookup's fixed arguments, as the detection passes them.
constexpr ULONG RM_SEARCH_FLAGS = 1;
constexpr ULONG RM_SEARCH_TYPE = 1;
constexpr ULONG RM_PARENT_HANDLE = 0xFFFF8006;
constexpr USHORT RM_DEVICE_ID_TYPE = 2;
constexpr USHORT MAX_RESOURCE_HANDLES = 64;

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
                s.param_max = std::min<uint32_t>(e.param_max, sizeof s.params);
                std::memcpy(s.params, e.params.data(), std::min<size_t>(e.params.size(), s.param_max));
                s.data_max = e.data_max;
                ++script.port_requests;
                break;
            case EventOp::DosSleep:
                s.a = e.ms;
                script.sleep_ms += e.ms;
                break;
            case EventOp::RMHandleToResourceHandleList: s.a = e.capacity; break;
            case EventOp::RMGetNodeInfo:
                s.a = e.handle.value_or(0), s.b = e.node_size;
                break;
            default: break;
        }
        script.steps.push_back(std::move(s));
    }
    return script;
}

void Replay(const ReplayScript& script) {
    EXCEPTIONREGISTRATIONRECORD registration{nullptr, nullptr};
    HFILE handle = 0;
    ULONG id = 0;
    RMHANDLE adapter = 0;
    struct {
        RMHandleListHead head;
        RMHANDLE handles[MAX_RESOURCE_HANDLES];
    } list;
    alignas(8) unsigned char node_reply[RM_NODE_INFO_SIZE];
    alignas(4) unsigned char params[16];
    alignas(4) unsigned char data[32];

    for (const ReplayStep& s : script.steps) {
        switch (s.op) {
            case EventOp::DosSetExceptionHandler: DosSetExceptionHandler(&registration); break;
            case EventOp::DosUnsetExceptionHandler: DosUnsetExceptionHandler(&registration); break;
            case EventOp::DosOpen: {
                ULONG action = 0;
                DosOpen(s.text.c_str(), &handle, &action, s.a, s.b, s.c, s.d, nullptr);
                break;
            }
            case EventOp::DosDevIOCtl: {
                std::memcpy(params, s.params, s.param_max);
                ULONG param_len = s.param_max, data_len = s.data_max;
                DosDevIOCtl(handle, s.a, s.b, params, s.param_max, &param_len, s.data_max ? data : nullptr,
                            s.data_max, &data_len);
                break;
            }
            case EventOp::DosClose: DosClose(handle); break;
            case EventOp::DosSleep: DosSleep(s.a); break;
            case EventOp::DosQueryABIOSSupport: DosQueryABIOSSupport(0); break;
            case EventOp::DosScanEnv: {
                const char* value = nullptr;
                DosScanEnv(s.text.c_str(), &value);
                break;
            }
            case EventOp::RMConvertID: RMConvertID(&id, s.text.c_str(), RM_DEVICE_ID_TYPE); break;
            case EventOp::RMDevIDToHandleList:
                list.head.capacity = 1;
                list.head.count = 0;
                list.handles[0] = 0;
                RMDevIDToHandleList(RM_SEARCH_FLAGS, id, 0, 0, 0, 0, RM_SEARCH_TYPE, RM_PARENT_HANDLE, &list);
                adapter = list.head.count ? list.handles[0] : 0;
                break;
            case EventOp::RMHandleToResourceHandleList:
                list.head.capacity = static_cast<USHORT>(std::min<uint32_t>(s.a, MAX_RESOURCE_HANDLES));
                RMHandleToResourceHandleList(adapter, &list);
                break;
            case EventOp::RMGetNodeInfo:
                RMGetNodeInfo(s.a, node_reply, static_cast<USHORT>(std::min<uint32_t>(s.b, sizeof node_reply)));
                break;
            case EventOp::Fault: break;
        }
    }
}

namespace {

std::vector<const Event*> HostCalls(const std::vector<Event>& log) {
    std::vector<const Event*> calls;
    for (const Event& e : log)
        if (e.op != EventOp::Fault) calls.push_back(&e);
    return calls;
}

bool SameTraffic(const Event& a, const Event& b) {
    return a.op == b.op && a.rc == b.rc && a.port == b.port && a.width == b.width && a.value == b.value &&
           a.request == b.request && a.text == b.text && a.id == b.id && a.count == b.count && a.ms == b.ms &&
           a.node_type == b.node_type && a.result == b.result;
}

}  // namespace

std::string CompareTraffic(const std::vector<Event>& recorded, const std::vector<Event>& replayed) {
    std::vector<const Event*> r = HostCalls(recorded), p = HostCalls(replayed);
    for (size_t i = 0; i < std::min(r.size(), p.size()); ++i)
        if (!SameTraffic(*r[i], *p[i]))
            return "host call " + std::to_string(i + 1) + " differs: " + host::EventOpName(r[i]->op) + " recorded, " +
                   host::EventOpName(p[i]->op) + " replayed";
    if (r.size() != p.size())
        return std::to_string(r.size()) + " host calls recorded, " + std::to_string(p.size()) + " replayed";
    return "";
}

}  // namespace talvorn::bench
