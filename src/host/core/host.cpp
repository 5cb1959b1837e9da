// host.cpp: the host core: serves hostapi.h, logs every call, fires faults, hands work to the backends.
//
// Every service is a thin function that asks the core to do the work and
// then fires a fault the work may have made due. The work's own objects are
// gone by then, so a fault that the detection's guard turns into a jump back
// skips no destructor.
#include "host/core/host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <csignal>
#include <utility>

#include "host/core/exceptions.h"

namespace talvorn::host {
namespace {

// A resource manager that knows no adapter: what a host without a table has.
class NoAdapters final : public ResourceManagerBackend {
public:
    APIRET ConvertId(const char* text, ULONG* id) override {
        return ConvertEisaId(text, id) ? NO_ERROR : RM_ERROR_BAD_ID_TEXT;
    }
    APIRET DeviceIdToHandles(ULONG, RMHandleListHead* list, RMHANDLE*) override {
        list->count = 0;
        return NO_ERROR;
    }
    APIRET AdapterToResourceHandles(RMHANDLE, RMHandleListHead*, RMHANDLE*) override { return RM_ERROR_BAD_HANDLE; }
    APIRET NodeInfo(RMHANDLE, ULONG*, const RMResourceRecord**) override { return RM_ERROR_BAD_HANDLE; }
};

struct Core {
    HostSetup setup;
    bool installed = false;
    NoAdapters no_adapters;
    std::vector<Event> log;
    std::vector<bool> fault_fired;
    uint32_t calls = 0;           // detection calls begun
    uint32_t requests = 0;        // port and slot-ID requests of the current call
    bool fault_due = false;       // a fault to fire when the current service returns
    FaultSignal due_signal = FaultSignal::Segv;
    volatile char* guard_page = nullptr;  // an inaccessible page: a store to it is a genuine access violation

    // The variable that the detection's exception handler looks up, read
    // when the call began: the lookup inside the handler then takes no lock
    // and, with its log entry made ready here, allocates nothing.
    uint32_t snapshot_call = 0;              // the call it was read for (0: none)
    const char* snapshot_value = nullptr;    // null: unset
    bool snapshot_logged = false;
    Event snapshot_event;
};

// Looked up inside an exception handler, so read when each call begins.
constexpr const char* HANDLER_VARIABLE = "MULTIMEDIAEXCEPTIONHANDLER";

Core& TheCore() {
    static Core core;
    return core;
}

void EnsureInstalled() {
    if (!TheCore().installed) InstallFromEnvironment();
}

ResourceManagerBackend& Resources() {
    Core& c = TheCore();
    return c.setup.resources ? *c.setup.resources : c.no_adapters;
}

// Keeps a free entry behind the last, so that the one entry an exception
// handler may add (its variable lookup) never allocates.
void ReserveLog(size_t more) {
    std::vector<Event>& log = TheCore().log;
    if (log.capacity() < log.size() + more) log.reserve(2 * log.size() + more + 16);
}

Event& Append(EventOp op) {
    Core& c = TheCore();
    ReserveLog(2);
    c.log.emplace_back();
    Event& e = c.log.back();
    e.op = op;
    e.call = c.calls;
    return e;
}

// What a host call was, for matching faults against it.
struct CallSite {
    FaultSite site;
    uint32_t port = 0;
    bool counted_request = false;
    const char* id = nullptr;
};

// Marks the first unfired fault of this call that the host call matches as
// due, and logs it. Called after the call has been carried out and logged.
void MatchFault(const CallSite& where) {
    Core& c = TheCore();
    for (size_t i = 0; i < c.setup.faults.size(); ++i) {
        const FaultPlan& f = c.setup.faults[i];
        if (c.fault_fired[i] || f.call != c.calls) continue;
        bool match = false;
        switch (f.at) {
            case FaultSite::Request: match = where.counted_request && f.number == c.requests; break;
            case FaultSite::Read:
            case FaultSite::Write: match = where.site == f.at && f.number == where.port; break;
            case FaultSite::Rm: match = where.site == FaultSite::Rm && where.id && f.id == where.id; break;
            default: match = where.site == f.at; break;
        }
        if (!match) continue;
        c.fault_fired[i] = true;
        if (c.setup.keep_log) Append(EventOp::Fault).signal = f.signal;
        c.fault_due = true;
        c.due_signal = f.signal;
        return;
    }
}

// Fires the due fault, if any. Runs in the service's own frame after the
// work has returned, with no object alive that a jump would skip.
void FireDueFault() {
    Core& c = TheCore();
    if (!c.fault_due) return;
    c.fault_due = false;
    switch (c.due_signal) {
        case FaultSignal::Segv: c.guard_page[0] = 1; break;  // a store to the inaccessible page
        case FaultSignal::Ill: __builtin_trap();
        case FaultSignal::Fpe: std::raise(SIGFPE); break;
        case FaultSignal::Bus: std::raise(SIGBUS); break;
    }
}

std::vector<uint8_t> Bytes(const void* p, ULONG n) {
    if (!p) return {};
    auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

uint32_t LoadU32(const void* p, ULONG offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const char*>(p) + offset, 4);
    return v;
}
uint16_t LoadU16(const void* p, ULONG offset) {
    uint16_t v;
    std::memcpy(&v, static_cast<const char*>(p) + offset, 2);
    return v;
}

constexpr ULONG TESTCFG_CATEGORY = 0x80;
constexpr ULONG TESTCFG_READ = 0x41;
constexpr ULONG TESTCFG_WRITE = 0x42;
constexpr ULONG TESTCFG_POS = 0x61;

APIRET DoOpen(const char* name, HFILE* handle, ULONG* action, ULONG size, ULONG attributes, ULONG flags, ULONG mode) {
    Core& c = TheCore();
    HFILE given = 0;
    APIRET rc = c.setup.driver ? c.setup.driver->Open(name, &given, flags, mode) : ERROR_OPEN_FAILED;
    if (rc == NO_ERROR) {
        *handle = given;
        if (action) *action = 1;  // the existing device was opened
    }
    if (c.setup.keep_log) {
        Event& e = Append(EventOp::DosOpen);
        e.text = name ? name : "";
        e.size = size;
        e.attributes = attributes;
        e.open_flags = flags;
        e.open_mode = mode;
        e.rc = rc;
        if (rc == NO_ERROR) e.handle = given;
    }
    MatchFault({FaultSite::Open});
    return rc;
}

// A DosDevIOCtl request as its packets say it, whatever becomes of it.
struct DecodedRequest {
    RequestKind kind = RequestKind::Other;
    bool packet_ok = false;  // the parameter packet is long enough for the kind
    USHORT port = 0, width = 0;
    ULONG sent = 0;  // the value of a write
};

DecodedRequest DecodeRequest(ULONG category, ULONG function, const void* params, ULONG param_max) {
    DecodedRequest d;
    if (category == TESTCFG_CATEGORY && function == TESTCFG_READ) d.kind = RequestKind::Read;
    if (category == TESTCFG_CATEGORY && function == TESTCFG_WRITE) d.kind = RequestKind::Write;
    if (category == TESTCFG_CATEGORY && function == TESTCFG_POS) d.kind = RequestKind::Pos;
    if (!params) return d;
    if (d.kind == RequestKind::Pos) {
        d.packet_ok = param_max >= 4;
    } else if (d.kind != RequestKind::Other && param_max >= 8) {
        d.packet_ok = true;
        d.port = LoadU16(params, 0);
        d.width = LoadU16(params, 2);
        d.sent = LoadU32(params, 4);
    }
    return d;
}

// Carries the decoded request out on the driver.
APIRET ServeRequest(HFILE handle, const DecodedRequest& d, void* data, ULONG data_max) {
    DriverBackend* drv = TheCore().setup.driver;
    if (!drv || !drv->IsOpen(handle)) return ERROR_INVALID_HANDLE;
    if (d.kind == RequestKind::Other) return ERROR_BAD_COMMAND;
    if (!d.packet_ok) return ERROR_INVALID_PARAMETER;
    if (d.kind == RequestKind::Pos) {
        if (!data || data_max < 18) return ERROR_INVALID_PARAMETER;
        USHORT ids[9];
        APIRET rc = drv->QueryPosIds(ids);
        if (rc == NO_ERROR) std::memcpy(data, ids, sizeof ids);
        return rc;
    }
    if (d.width != 1 && d.width != 2) return ERROR_INVALID_PARAMETER;
    if (d.kind == RequestKind::Write) return drv->WritePort(d.port, d.width, d.sent);
    if (!data || data_max < 4) return ERROR_INVALID_PARAMETER;
    ULONG value = 0;
    APIRET rc = drv->ReadPort(d.port, d.width, &value);
    if (rc == NO_ERROR) std::memcpy(data, &value, 4);
    return rc;
}

APIRET DoIOCtl(HFILE handle, ULONG category, ULONG function, void* params, ULONG param_max, void* data,
               ULONG data_max) {
    Core& c = TheCore();
    const DecodedRequest d = DecodeRequest(category, function, params, param_max);
    APIRET rc = ServeRequest(handle, d, data, data_max);

    bool counted = d.kind != RequestKind::Other;
    if (counted) ++c.requests;
    if (c.setup.keep_log) {
        Event& e = Append(EventOp::DosDevIOCtl);
        e.handle = handle;
        e.category = category;
        e.function = function;
        e.params = Bytes(params, param_max);
        e.param_max = param_max;
        e.data_max = data_max;
        if (data && !(d.kind == RequestKind::Pos && rc != NO_ERROR)) e.data = Bytes(data, data_max);
        e.rc = rc;
        e.request = d.kind;
        e.port = d.port;
        e.width = d.width;
        if (d.kind == RequestKind::Read && data && data_max >= 4) e.value = LoadU32(data, 0);
        if (d.kind == RequestKind::Write) e.value = d.sent;
    }
    FaultSite site = d.kind == RequestKind::Read    ? FaultSite::Read
                     : d.kind == RequestKind::Write ? FaultSite::Write
                     : d.kind == RequestKind::Pos   ? FaultSite::Pos
                                                    : FaultSite::Request;
    MatchFault({site, d.port, counted});
    return rc;
}

APIRET DoClose(HFILE handle) {
    Core& c = TheCore();
    APIRET rc = c.setup.driver ? c.setup.driver->Close(handle) : ERROR_INVALID_HANDLE;
    if (c.setup.keep_log) {
        Event& e = Append(EventOp::DosClose);
        e.handle = handle;
        e.rc = rc;
    }
    MatchFault({FaultSite::Close});
    return rc;
}

void DoSleep(ULONG ms) {
    Core& c = TheCore();
    if (c.setup.keep_log) Append(EventOp::DosSleep).ms = ms;
    if (c.setup.real_sleep) {
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    MatchFault({FaultSite::Sleep});
}

APIRET DoConvertId(ULONG* id, const char* text, USHORT type) {
    Core& c = TheCore();
    ULONG converted = 0;
    APIRET rc = (text && type == 2) ? Resources().ConvertId(text, &converted) : ERROR_INVALID_PARAMETER;
    if (rc == NO_ERROR) *id = converted;
    if (c.setup.keep_log) {
        Event& e = Append(EventOp::RMConvertID);
        e.text = text ? text : "";
        e.rc = rc;
        e.id = rc == NO_ERROR ? converted : 0;
    }
    MatchFault({FaultSite::Rm, 0, false, text});
    return rc;
}

RMHANDLE* HandlesOf(void* list) {
    return reinterpret_cast<RMHANDLE*>(static_cast<char*>(list) + RM_HANDLE_LIST_HEAD_SIZE);
}

APIRET DoDevIdToHandles(ULONG id, void* list) {
    Core& c = TheCore();
    auto* head = static_cast<RMHandleListHead*>(list);
    APIRET rc = list ? Resources().DeviceIdToHandles(id, head, HandlesOf(list)) : ERROR_INVALID_PARAMETER;
    if (c.setup.keep_log) {
        Event& e = Append(EventOp::RMDevIDToHandleList);
        e.id = id;
        e.count = list ? head->count : 0;
        e.rc = rc;
    }
    MatchFault({FaultSite::Request});  // matches nothing: only port and slot-ID requests count
    return rc;
}

APIRET DoAdapterToResources(RMHANDLE adapter, void* list) {
    Core& c = TheCore();
    auto* head = static_cast<RMHandleListHead*>(list);
    APIRET rc = list ? Resources().AdapterToResourceHandles(adapter, head, HandlesOf(list)) : ERROR_INVALID_PARAMETER;
    if (c.setup.keep_log) {
        Event& e = Append(EventOp::RMHandleToResourceHandleList);
        e.capacity = list ? head->capacity : 0;
        e.count = list ? head->count : 0;
        e.rc = rc;
    }
    MatchFault({FaultSite::Request});
    return rc;
}

APIRET DoNodeInfo(RMHANDLE handle, void* reply, USHORT size) {
    Core& c = TheCore();
    ULONG node_type = 0;
    const RMResourceRecord* record = nullptr;
    APIRET rc;
    if (!reply || size < RM_NODE_RESOURCE_OFFSET + sizeof(void*)) {
        rc = ERROR_INVALID_PARAMETER;
    } else {
        rc = Resources().NodeInfo(handle, &node_type, &record);
        if (rc == NO_ERROR) {
            // The node reply: its size, the handle, the node type and the
            // address of the node's resource record.
            auto* out = static_cast<char*>(reply);
            ULONG reply_size = size;
            std::memcpy(out + 0, &reply_size, 4);
            std::memcpy(out + 4, &handle, 4);
            std::memcpy(out + RM_NODE_TYPE_OFFSET, &node_type, 4);
            std::memcpy(out + RM_NODE_RESOURCE_OFFSET, &record, sizeof record);
        }
    }
    if (c.setup.keep_log) {
        Event& e = Append(EventOp::RMGetNodeInfo);
        e.handle = handle;
        e.node_size = size;
        e.rc = rc;
        if (rc == NO_ERROR) e.node_type = node_type;
    }
    MatchFault({FaultSite::Request});
    return rc;
}

}  // namespace

// ---------------------------------------------------------------------------

const char* FaultSignalName(FaultSignal signal) {
    switch (signal) {
        case FaultSignal::Segv: return "segv";
        case FaultSignal::Ill: return "ill";
        case FaultSignal::Fpe: return "fpe";
        case FaultSignal::Bus: return "bus";
    }
    return "segv";
}

const char* EventOpName(EventOp op) {
    switch (op) {
        case EventOp::DosOpen: return "DosOpen";
        case EventOp::DosDevIOCtl: return "DosDevIOCtl";
        case EventOp::DosClose: return "DosClose";
        case EventOp::DosSleep: return "DosSleep";
        case EventOp::DosQueryABIOSSupport: return "DosQueryABIOSSupport";
        case EventOp::DosScanEnv: return "DosScanEnv";
        case EventOp::DosSetExceptionHandler: return "DosSetExceptionHandler";
        case EventOp::DosUnsetExceptionHandler: return "DosUnsetExceptionHandler";
        case EventOp::RMConvertID: return "RMConvertID";
        case EventOp::RMDevIDToHandleList: return "RMDevIDToHandleList";
        case EventOp::RMHandleToResourceHandleList: return "RMHandleToResourceHandleList";
        case EventOp::RMGetNodeInfo: return "RMGetNodeInfo";
        case EventOp::Fault: return "fault";
    }
    return "?";
}

const char* RequestKindName(RequestKind kind) {
    switch (kind) {
        case RequestKind::Read: return "read";
        case RequestKind::Write: return "write";
        case RequestKind::Pos: return "pos";
        case RequestKind::Other: return "other";
    }
    return "other";
}

bool ConvertEisaId(const char* text, ULONG* id) {
    if (!text || std::strlen(text) != 7) return false;
    for (int i = 0; i < 3; ++i)
        if (text[i] < 'A' || text[i] > 'Z') return false;
    ULONG product = 0;
    for (int i = 3; i < 7; ++i) {
        char ch = text[i];
        int digit = (ch >= '0' && ch <= '9')   ? ch - '0'
                    : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                    : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                                               : -1;
        if (digit < 0) return false;
        product = product * 16 + static_cast<ULONG>(digit);
    }
    // The compressed EISA form, in memory order: five bits per letter
    // ('A' is 1) over the first two bytes, then the product number high byte
    // first.
    ULONG c0 = text[0] & 0x1F, c1 = text[1] & 0x1F, c2 = text[2] & 0x1F;
    ULONG b0 = (c0 << 2) | (c1 >> 3);
    ULONG b1 = ((c1 & 7) << 5) | c2;
    ULONG b2 = product >> 8, b3 = product & 0xFF;
    *id = b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
    return true;
}

void Install(HostSetup setup) {
    Core& c = TheCore();
    if (!c.guard_page) {
        void* page = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) std::abort();
        c.guard_page = static_cast<volatile char*>(page);
    }
    c.setup = std::move(setup);
    SetRecoveryHook(c.setup.on_recovery);
    c.installed = true;
    c.log.clear();
    c.fault_fired.assign(c.setup.faults.size(), false);
    c.calls = 0;
    c.requests = 0;
    c.fault_due = false;
}

bool IsInstalled() { return TheCore().installed; }

const std::vector<Event>& Log() { return TheCore().log; }

std::vector<Event> TakeLog() {
    std::vector<Event> out;
    out.swap(TheCore().log);
    return out;
}

uint32_t CallsBegun() { return TheCore().calls; }

// Called by the exception layer when a detection call registers its guard.
void NoteExceptionHandlerSet() {
    Core& c = TheCore();
    ++c.calls;
    c.requests = 0;
    c.snapshot_call = c.calls;
    c.snapshot_value = secure_getenv(HANDLER_VARIABLE);
    c.snapshot_logged = false;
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

void EnsureHostInstalled() { EnsureInstalled(); }

}  // namespace talvorn::host

using namespace talvorn::host;

APIRET DosOpen(const char* file_name, HFILE* handle, ULONG* action, ULONG initial_size, ULONG attributes,
               ULONG open_flags, ULONG open_mode, void* /*ea_buffer*/) {
    EnsureInstalled();
    APIRET rc = DoOpen(file_name, handle, action, initial_size, attributes, open_flags, open_mode);
    FireDueFault();
    return rc;
}

APIRET DosDevIOCtl(HFILE handle, ULONG category, ULONG function, void* params, ULONG param_max, ULONG* param_len,
                   void* data, ULONG data_max, ULONG* data_len) {
    EnsureInstalled();
    (void)param_len;  // the lengths the driver would write back are not modelled
    (void)data_len;
    APIRET rc = DoIOCtl(handle, category, function, params, param_max, data, data_max);
    FireDueFault();
    return rc;
}

APIRET DosClose(HFILE handle) {
    EnsureInstalled();
    APIRET rc = DoClose(handle);
    FireDueFault();
    return rc;
}

APIRET DosSleep(ULONG ms) {
    EnsureInstalled();
    DoSleep(ms);
    FireDueFault();
    return NO_ERROR;
}

APIRET DosScanEnv(const char* name, const char** value) {
    EnsureInstalled();
    Core& c = TheCore();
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
            Event& e = Append(EventOp::DosScanEnv);
            e.text = HANDLER_VARIABLE;
            e.rc = c.snapshot_value ? NO_ERROR : ERROR_ENVVAR_NOT_FOUND;
            if (c.snapshot_value) e.env_value = std::string(c.snapshot_value);
        }
        return c.snapshot_value ? NO_ERROR : ERROR_ENVVAR_NOT_FOUND;
    }
    const char* found = name ? secure_getenv(name) : nullptr;
    APIRET rc = found ? NO_ERROR : ERROR_ENVVAR_NOT_FOUND;
    if (found) *value = found;
    if (c.setup.keep_log) {
        Event& e = Append(EventOp::DosScanEnv);
        e.text = name ? name : "";
        e.rc = rc;
        if (found) e.env_value = std::string(found);
    }
    return rc;
}

ULONG DosQueryABIOSSupport(ULONG /*reserved*/) {
    EnsureInstalled();
    ULONG flags = TheCore().setup.hardware_flags;
    if (TheCore().setup.keep_log) Append(EventOp::DosQueryABIOSSupport).result = flags;
    return flags;
}

APIRET RMConvertID(ULONG* id, const char* text, USHORT type) {
    EnsureInstalled();
    APIRET rc = DoConvertId(id, text, type);
    FireDueFault();
    return rc;
}

APIRET RMDevIDToHandleList(ULONG /*search_flags*/, ULONG device_id, ULONG /*function_id*/, ULONG /*serial*/,
                           ULONG /*vendor*/, ULONG /*parent*/, ULONG /*search_type*/, ULONG /*parent_handle*/,
                           void* list) {
    EnsureInstalled();
    APIRET rc = DoDevIdToHandles(device_id, list);
    FireDueFault();
    return rc;
}

APIRET RMHandleToResourceHandleList(RMHANDLE adapter, void* list) {
    EnsureInstalled();
    APIRET rc = DoAdapterToResources(adapter, list);
    FireDueFault();
    return rc;
}

APIRET RMGetNodeInfo(RMHANDLE handle, void* reply, USHORT size) {
    EnsureInstalled();
    APIRET rc = DoNodeInfo(handle, reply, size);
    FireDueFault();
    return rc;
}
