// replay_loop.h: the loop of a replay, over whichever set of calls makes the host calls.
//
// One loop for the replay through hostapi.h and for the replay straight to a
// null host's backends, so that the two cost the same but for what the
// calls themselves do.
#pragma once

#include <algorithm>
#include <cstring>

#include "replay.h"

namespace talvorn::bench {

constexpr USHORT RM_DEVICE_ID_TYPE = 2;
constexpr USHORT MAX_RESOURCE_HANDLES = 64;

// Makes every call of the script with `calls`, feeding each the handles that
// the earlier calls gave, as the library would.
template <class Calls>
void ReplayWith(const ReplayScript& script, Calls& calls, GuardCalls guard) {
    using host::EventOp;
    const bool with_guard = guard == GuardCalls::Made;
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
            case EventOp::DosSetExceptionHandler:
                if (with_guard) calls.SetGuard(&registration);
                break;
            case EventOp::DosUnsetExceptionHandler:
                if (with_guard) calls.UnsetGuard(&registration);
                break;
            case EventOp::DosOpen: {
                ULONG action = 0;
                calls.Open(s.text.c_str(), &handle, &action, s.a, s.b, s.c, s.d);
                break;
            }
            case EventOp::DosDevIOCtl: {
                std::memcpy(params, s.params, sizeof params);  // whole: a fixed copy, not a library call
                ULONG param_len = s.param_max, data_len = s.data_max;
                calls.IOCtl(handle, s.a, s.b, params, s.param_max, &param_len, s.data_max ? data : nullptr, s.data_max,
                            &data_len);
                break;
            }
            case EventOp::DosClose: calls.Close(handle); break;
            case EventOp::DosSleep: calls.Sleep(s.a); break;
            case EventOp::DosQueryABIOSSupport: calls.QueryFlags(); break;
            case EventOp::DosScanEnv: {
                const char* value = nullptr;
                calls.ScanEnv(s.text.c_str(), &value);
                break;
            }
            case EventOp::RMConvertID: calls.ConvertId(&id, s.text.c_str(), RM_DEVICE_ID_TYPE); break;
            case EventOp::RMDevIDToHandleList:
                list.head.capacity = 1;
                list.head.count = 0;
                list.handles[0] = 0;
                calls.DeviceToHandles(id, &list);
                adapter = list.head.count ? list.handles[0] : 0;
                break;
            case EventOp::RMHandleToResourceHandleList:
                list.head.capacity = static_cast<USHORT>(std::min<uint32_t>(s.a, MAX_RESOURCE_HANDLES));
                calls.AdapterToHandles(adapter, &list);
                break;
            case EventOp::RMGetNodeInfo:
                calls.NodeInfo(s.a, node_reply, static_cast<USHORT>(std::min<uint32_t>(s.b, sizeof node_reply)));
                break;
            case EventOp::Fault: break;
        }
    }
}

}  // namespace talvorn::bench
