// dispatch.cpp: the services of hostapi.h: each decodes its call, has it served, logs it, and fires a fault it made due.
//
// Every service is a thin function that asks the core to do the work and
// then fires a fault the work may have made due. The work's own objects are
// gone by then, so a fault that the detection's guard turns into a jump back
// skips no destructor.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "host/core/decode.h"
#include "host/core/event_log.h"
#include "host/core/exceptions.h"
#include "host/core/faults.h"
#include "host/core/state.h"
#include "host/driver_protocol.h"

namespace talvorn::host {
namespace {

// Looked up inside an exception handler, so read when each call begins.
constexpr const char* HANDLER_VARIABLE = "MULTIMEDIAEXCEPTIONHANDLER";

// The value of an environment variable: from the machine's table when it
// has one (a name not in it is unset), else the process's.
const char* LookupEnv(const char* name) {
    const Core& c = TheCore();
    if (!c.setup.environment) return secure_getenv(name);
    for (const EnvAnswer& answer : *c.setup.environment)
        if (answer.name == name) return answer.value ? answer.value->c_str() : nullptr;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Serving: what the backends make of a decoded call.

APIRET ServeOpen(Core& c, const OpenRequest& request, HFILE* given) {
    return c.driver->Open(request.name, given, request.open_flags, request.open_mode);
}

APIRET ServeRequest(Core& c, HFILE handle, const DecodedRequest& d, void* data, ULONG data_max) {
    DriverBackend& drv = *c.driver;
    if (!drv.IsOpen(handle)) return ERROR_INVALID_HANDLE;
    if (d.kind == RequestKind::Other) return ERROR_BAD_COMMAND;
    if (!d.packet_ok) return ERROR_INVALID_PARAMETER;
    if (d.kind == RequestKind::Pos) {
        if (!data || data_max < sizeof(protocol::PosIdData)) return ERROR_INVALID_PARAMETER;
        protocol::PosIdData ids{};  // what a backend leaves of it reads as 0
        APIRET rc = drv.QueryPosIds(ids.ids);
        if (rc == NO_ERROR) std::memcpy(data, &ids, sizeof ids);
        return rc;
    }
    if (d.width != 1 && d.width != 2) return ERROR_INVALID_PARAMETER;
    if (d.kind == RequestKind::Write) return drv.WritePort(d.port, d.width, d.sent);
    if (!data || data_max < sizeof(protocol::PortIoData)) return ERROR_INVALID_PARAMETER;
    ULONG value = 0;
    APIRET rc = drv.ReadPort(d.port, d.width, &value);
    if (rc == NO_ERROR) std::memcpy(data, &value, sizeof(protocol::PortIoData));
    return rc;
}

// A port read or write, or the slot-ID query, whose packets are whole, on a
// plain host (Core::plain): served as ServeRequest serves it, with nothing
// else to do (the request still counted). Every case but a closed handle is
// one that ServeRequest answers by serving it, so the answer is the same.
// NOT_PLAIN for any other request, which takes the general way.
constexpr uint64_t NOT_PLAIN = ~uint64_t{0};
inline uint64_t ServePlainRequest(Core& c, HFILE handle, ULONG category, ULONG function, const void* params,
                                  ULONG param_max, void* data, ULONG data_max) {
    using namespace protocol;
    if (category != TESTCFG_CATEGORY || !params) return NOT_PLAIN;
    DriverBackend& drv = *c.driver;
    if (function == TESTCFG_GET_POS_IDS) {
        if (param_max < sizeof(PosIdParams) || !data || data_max < sizeof(PosIdData)) return NOT_PLAIN;
        ++c.requests;
        if (!drv.IsOpen(handle)) return ERROR_INVALID_HANDLE;
        PosIdData ids{};
        APIRET rc = drv.QueryPosIds(ids.ids);
        if (rc == NO_ERROR) std::memcpy(data, &ids, sizeof ids);
        return rc;
    }
    // The packet is read only for a port request: another function's is
    // never looked at, and may be no packet at all.
    if (function != TESTCFG_READ_PORT && function != TESTCFG_WRITE_PORT) return NOT_PLAIN;
    if (param_max < sizeof(PortIoParams)) return NOT_PLAIN;
    const USHORT width = LoadU16(params, offsetof(PortIoParams, width));
    if (width != 1 && width != 2) return NOT_PLAIN;
    const USHORT port = LoadU16(params, offsetof(PortIoParams, port));
    if (function == TESTCFG_WRITE_PORT) {
        ++c.requests;
        if (!drv.IsOpen(handle)) return ERROR_INVALID_HANDLE;
        return drv.WritePort(port, width, LoadU32(params, offsetof(PortIoParams, value)));
    }
    if (!data || data_max < sizeof(PortIoData)) return NOT_PLAIN;
    ++c.requests;
    if (!drv.IsOpen(handle)) return ERROR_INVALID_HANDLE;
    ULONG value = 0;
    APIRET rc = drv.ReadPort(port, width, &value);
    if (rc == NO_ERROR) std::memcpy(data, &value, sizeof(PortIoData));
    return rc;
}

// ---------------------------------------------------------------------------
// The work of each service: decode, serve, log, match a fault. Each is a
// function of its own, so that the short way of a plain host, which the
// service takes first, is not weighed down by it.

// The open served, its handle and action given back.
inline APIRET ServeOpenInto(Core& c, const OpenRequest& request, HFILE* handle, ULONG* action, HFILE* given) {
    APIRET rc = ServeOpen(c, request, given);
    if (rc == NO_ERROR) {
        *handle = *given;
        if (action) *action = 1;  // the existing device was opened
    }
    return rc;
}

[[gnu::noinline]] APIRET DoOpen(Core& c, const char* name, HFILE* handle, ULONG* action, ULONG size,
                                ULONG attributes, ULONG flags, ULONG mode) {
    const OpenRequest request = DecodeOpen(name, size, attributes, flags, mode);
    HFILE given = 0;
    APIRET rc = ServeOpenInto(c, request, handle, action, &given);
    if (c.setup.keep_log) LogOpen(request, rc, given);
    MatchFault(c, {FaultSite::Open});
    return rc;
}

[[gnu::noinline]] APIRET DoIOCtl(Core& c, HFILE handle, ULONG category, ULONG function, void* params,
                                 ULONG param_max, void* data, ULONG data_max) {
    const DecodedRequest d = DecodeRequest(category, function, params, param_max);
    APIRET rc = ServeRequest(c, handle, d, data, data_max);
    bool counted = d.kind != RequestKind::Other;
    if (counted) ++c.requests;
    if (c.setup.keep_log) LogRequest(handle, category, function, params, param_max, data, data_max, d, rc);
    FaultSite site = d.kind == RequestKind::Read    ? FaultSite::Read
                     : d.kind == RequestKind::Write ? FaultSite::Write
                     : d.kind == RequestKind::Pos   ? FaultSite::Pos
                                                    : FaultSite::Request;
    MatchFault(c, {site, d.port, counted});
    return rc;
}

[[gnu::noinline]] APIRET DoClose(Core& c, HFILE handle) {
    APIRET rc = c.driver->Close(handle);
    if (c.setup.keep_log) LogClose(handle, rc);
    MatchFault(c, {FaultSite::Close});
    return rc;
}

// The sleep itself, on a host whose sleeps are real.
[[gnu::noinline]] void SleepFor(ULONG ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

[[gnu::noinline]] void DoSleep(Core& c, ULONG ms) {
    if (c.setup.keep_log) Append(EventOp::DosSleep).ms = ms;
    if (c.setup.real_sleep) SleepFor(ms);
    MatchFault(c, {FaultSite::Sleep});
}

// What the bus query answers.
inline ULONG HardwareFlags(const Core& c) {
    // A replay past the calls it recorded answers as a machine without flags.
    return c.setup.answered_calls && c.calls > c.setup.answered_calls ? 0 : c.setup.hardware_flags;
}

inline APIRET ServeConvertId(Core& c, ULONG* id, const char* text, USHORT type, ULONG* converted) {
    APIRET rc = (text && type == 2) ? c.resources->ConvertId(text, converted) : ERROR_INVALID_PARAMETER;
    if (rc == NO_ERROR) *id = *converted;
    return rc;
}

[[gnu::noinline]] APIRET DoConvertId(Core& c, ULONG* id, const char* text, USHORT type) {
    ULONG converted = 0;
    APIRET rc = ServeConvertId(c, id, text, type, &converted);
    if (c.setup.keep_log) LogConvertId(text, rc, converted);
    MatchFault(c, {FaultSite::Rm, 0, false, text});
    return rc;
}

inline APIRET ServeDevIdToHandles(Core& c, ULONG id, void* list) {
    return list ? c.resources->DeviceIdToHandles(id, static_cast<RMHandleListHead*>(list), HandlesOf(list))
                : ERROR_INVALID_PARAMETER;
}

[[gnu::noinline]] APIRET DoDevIdToHandles(Core& c, ULONG id, void* list) {
    auto* head = static_cast<RMHandleListHead*>(list);
    APIRET rc = ServeDevIdToHandles(c, id, list);
    if (c.setup.keep_log) LogDevIdToHandles(id, list ? head->count : 0, rc);
    MatchFault(c, {FaultSite::Request});  // matches nothing: only port and slot-ID requests count
    return rc;
}

inline APIRET ServeAdapterToResources(Core& c, RMHANDLE adapter, void* list) {
    return list ? c.resources->AdapterToResourceHandles(adapter, static_cast<RMHandleListHead*>(list), HandlesOf(list))
                : ERROR_INVALID_PARAMETER;
}

[[gnu::noinline]] APIRET DoAdapterToResources(Core& c, RMHANDLE adapter, void* list) {
    auto* head = static_cast<RMHandleListHead*>(list);
    APIRET rc = ServeAdapterToResources(c, adapter, list);
    if (c.setup.keep_log) LogAdapterToResources(list ? head->capacity : 0, list ? head->count : 0, rc);
    MatchFault(c, {FaultSite::Request});
    return rc;
}

inline APIRET ServeNodeInfo(Core& c, RMHANDLE handle, void* reply, USHORT size, ULONG* node_type) {
    if (!reply || size < RM_NODE_RESOURCE_OFFSET + sizeof(void*)) return ERROR_INVALID_PARAMETER;
    const RMResourceRecord* record = nullptr;
    APIRET rc = c.resources->NodeInfo(handle, node_type, &record);
    if (rc == NO_ERROR) {
        // The node reply: its size, the handle, the node type and the
        // address of the node's resource record.
        auto* out = static_cast<char*>(reply);
        ULONG reply_size = size;
        std::memcpy(out + 0, &reply_size, 4);
        std::memcpy(out + 4, &handle, 4);
        std::memcpy(out + RM_NODE_TYPE_OFFSET, node_type, 4);
        std::memcpy(out + RM_NODE_RESOURCE_OFFSET, &record, sizeof record);
    }
    return rc;
}

[[gnu::noinline]] APIRET DoNodeInfo(Core& c, RMHANDLE handle, void* reply, USHORT size) {
    ULONG node_type = 0;
    APIRET rc = ServeNodeInfo(c, handle, reply, size, &node_type);
    if (c.setup.keep_log) LogNodeInfo(handle, size, rc, node_type);
    MatchFault(c, {FaultSite::Request});
    return rc;
}

}  // namespace

// Called by the exception layer when a detection call registers its guard.
void NoteExceptionHandlerSet() {
    Core& c = TheCore();
    ++c.calls;
    c.requests = 0;
    SelectCallFaults();
    c.snapshot_call = c.calls;
    c.snapshot_value = LookupEnv(HANDLER_VARIABLE);
    c.snapshot_logged = false;
    if (c.setup.observer) c.setup.observer->CallBegun(c.calls, HANDLER_VARIABLE, c.snapshot_value);
    if (c.setup.keep_log) {
        c.snapshot_event = Event();
        c.snapshot_event.op = EventOp::DosScanEnv;
        c.snapshot_event.call = c.calls;
        c.snapshot_event.text = HANDLER_VARIABLE;
        c.snapshot_event.rc = c.snapshot_value ? NO_ERROR : ERROR_ENVVAR_NOT_FOUND;
        if (c.snapshot_value) c.snapshot_event.env_value = std::string(c.snapshot_value);
        Append(EventOp::DosSetExceptionHandler);
    }
}

void NoteExceptionHandlerUnset() {
    if (TheCore().setup.keep_log) Append(EventOp::DosUnsetExceptionHandler);
}

// The general way of a service, after the short one of a plain host: the
// host installed if it is not yet, the work (a function of its own, so that
// the short way carries none of it), then the fault the work made due, fired
// once the work's objects are gone.
namespace {
template <class Work>
APIRET Generally(Core& c, Work work) {
    if (!c.installed) EnsureInstalled();
    APIRET rc = work();
    FireDueFault(c);
    return rc;
}
}  // namespace

}  // namespace talvorn::host

using namespace talvorn::host;

APIRET DosOpen(const char* file_name, HFILE* handle, ULONG* action, ULONG initial_size, ULONG attributes,
               ULONG open_flags, ULONG open_mode, void* /*ea_buffer*/) {
    Core& c = TheCore();
    if (c.plain) {
        HFILE given = 0;
        return ServeOpenInto(c, DecodeOpen(file_name, initial_size, attributes, open_flags, open_mode), handle, action,
                             &given);
    }
    return Generally(
        c, [&] { return DoOpen(c, file_name, handle, action, initial_size, attributes, open_flags, open_mode); });
}

APIRET DosDevIOCtl(HFILE handle, ULONG category, ULONG function, void* params, ULONG param_max, ULONG* /*param_len*/,
                   void* data, ULONG data_max, ULONG* /*data_len*/) {
    // (the lengths the driver would write back are not modelled)
    Core& c = TheCore();
    if (c.plain) {
        uint64_t rc = ServePlainRequest(c, handle, category, function, params, param_max, data, data_max);
        if (rc != NOT_PLAIN) return static_cast<APIRET>(rc);
    }
    return Generally(c, [&] { return DoIOCtl(c, handle, category, function, params, param_max, data, data_max); });
}

APIRET DosClose(HFILE handle) {
    Core& c = TheCore();
    if (c.plain) return c.driver->Close(handle);
    return Generally(c, [&] { return DoClose(c, handle); });
}

APIRET DosSleep(ULONG ms) {
    Core& c = TheCore();
    if (c.plain) {
        if (c.setup.real_sleep) SleepFor(ms);
        return NO_ERROR;
    }
    return Generally(c, [&] {
        DoSleep(c, ms);
        return APIRET{NO_ERROR};
    });
}

APIRET DosScanEnv(const char* name, const char** value) {
    Core& c = CoreForCall();
    // During a call its handler's variable is answered as read when the call
    // began; this is the lookup that runs inside the exception handler.
    if (name && c.snapshot_call == c.calls && c.snapshot_call != 0 && HostExceptionChainHead() &&
        std::strcmp(name, HANDLER_VARIABLE) == 0) {
        if (c.snapshot_value) *value = c.snapshot_value;
        if (c.setup.keep_log && !c.snapshot_logged) {
            c.log.push_back(std::move(c.snapshot_event));  // into the entry kept free: no allocation
            c.snapshot_logged = true;
        } else if (c.setup.keep_log) {
            // A second lookup in the same call, which the detection never
            // makes: logged the ordinary way.
            LogScanEnv(HANDLER_VARIABLE, c.snapshot_value);
        }
        return c.snapshot_value ? NO_ERROR : ERROR_ENVVAR_NOT_FOUND;
    }
    const char* found = name ? LookupEnv(name) : nullptr;
    APIRET rc = found ? NO_ERROR : ERROR_ENVVAR_NOT_FOUND;
    if (found) *value = found;
    if (name && c.setup.observer) c.setup.observer->EnvironmentRead(name, found);
    if (c.setup.keep_log) LogScanEnv(name, found);
    return rc;
}

ULONG DosQueryABIOSSupport(ULONG /*reserved*/) {
    Core& c = TheCore();
    if (c.plain) return HardwareFlags(c);
    if (!c.installed) EnsureInstalled();
    ULONG flags = HardwareFlags(c);
    if (c.setup.observer) c.setup.observer->HardwareFlagsRead(flags);
    if (c.setup.keep_log) Append(EventOp::DosQueryABIOSSupport).result = flags;
    return flags;
}

APIRET RMConvertID(ULONG* id, const char* text, USHORT type) {
    Core& c = TheCore();
    if (c.plain) {
        ULONG converted = 0;
        return ServeConvertId(c, id, text, type, &converted);
    }
    return Generally(c, [&] { return DoConvertId(c, id, text, type); });
}

APIRET RMDevIDToHandleList(ULONG /*search_flags*/, ULONG device_id, ULONG /*function_id*/, ULONG /*serial*/,
                           ULONG /*vendor*/, ULONG /*parent*/, ULONG /*search_type*/, ULONG /*parent_handle*/,
                           void* list) {
    Core& c = TheCore();
    if (c.plain) return ServeDevIdToHandles(c, device_id, list);
    return Generally(c, [&] { return DoDevIdToHandles(c, device_id, list); });
}

APIRET RMHandleToResourceHandleList(RMHANDLE adapter, void* list) {
    Core& c = TheCore();
    if (c.plain) return ServeAdapterToResources(c, adapter, list);
    return Generally(c, [&] { return DoAdapterToResources(c, adapter, list); });
}

APIRET RMGetNodeInfo(RMHANDLE handle, void* reply, USHORT size) {
    Core& c = TheCore();
    if (c.plain) {
        ULONG node_type = 0;
        return ServeNodeInfo(c, handle, reply, size, &node_type);
    }
    return Generally(c, [&] { return DoNodeInfo(c, handle, reply, size); });
}
