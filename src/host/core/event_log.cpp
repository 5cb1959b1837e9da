// event_log.cpp: the event log: its entries, their names, and handing the log out.
#include "host/core/event_log.h"

#include <string>

#include "host/core/state.h"

namespace talvorn::host {
namespace {

// Copies the bytes, so an entry outlives the caller's buffer. A null pointer gives an empty vector
// whatever n says; otherwise n bytes must be readable.
std::vector<uint8_t> Bytes(const void* p, ULONG n) {
    if (!p) return {};
    auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

}  // namespace

void ReserveLog(size_t more) {
    std::vector<Event>& log = TheCore().log;
    // Growing to more than double keeps reallocations rare: with 10 entries, room for 11 and more
    // = 2, 11 < 12 reserves 38.
    if (log.capacity() < log.size() + more) log.reserve(2 * log.size() + more + 16);
}

Event& Append(EventOp op) {
    Core& c = TheCore();
    // Two, not one: the first is taken by the entry added below, the second stays free for the
    // push_back that DosScanEnv does inside an exception handler.
    ReserveLog(2);
    c.log.emplace_back();
    Event& e = c.log.back();
    e.op = op;
    e.call = c.calls;
    // The reference holds only until the log next reallocates, so callers fill the entry in before
    // appending another.
    return e;
}

void LogOpen(const OpenRequest& request, APIRET rc, HFILE given) {
    Event& e = Append(EventOp::DosOpen);
    e.text = request.name ? request.name : "";
    e.size = request.size;
    e.attributes = request.attributes;
    e.open_flags = request.open_flags;
    e.open_mode = request.open_mode;
    e.rc = rc;
    // After a failed open the entry keeps its default handle, as given then names nothing opened.
    if (rc == NO_ERROR) e.handle = given;
}

void LogRequest(HFILE handle, ULONG category, ULONG function, const void* params, ULONG param_max,
                const void* data, ULONG data_max, const DecodedRequest& d, APIRET rc) {
    Event& e = Append(EventOp::DosDevIOCtl);
    e.handle = handle;
    e.category = category;
    e.function = function;
    e.params = Bytes(params, param_max);
    e.param_max = param_max;
    e.data_max = data_max;
    // A failed slot-ID query copies nothing into the caller's buffer, so its bytes are left out of
    // the entry. A failed request of another kind still has its buffer recorded.
    if (data && !(d.kind == RequestKind::Pos && rc != NO_ERROR)) e.data = Bytes(data, data_max);
    e.rc = rc;
    e.request = d.kind;
    e.port = d.port;
    e.width = d.width;
    // ServeRequest has already stored the port's value in data by now. The result code is not
    // checked, so after a failed read this is what the buffer already held. The size test keeps
    // the 4-byte load inside the buffer.
    if (d.kind == RequestKind::Read && data && data_max >= 4) e.value = LoadU32(data, 0);
    // Taken from the parameter packet, so a refused write is logged with the value it asked for,
    // or 0 if the packet was too short to decode.
    if (d.kind == RequestKind::Write) e.value = d.sent;
}

void LogClose(HFILE handle, APIRET rc) {
    Event& e = Append(EventOp::DosClose);
    e.handle = handle;
    e.rc = rc;
}

void LogConvertId(const char* text, APIRET rc, ULONG converted) {
    Event& e = Append(EventOp::RMConvertID);
    e.text = text ? text : "";
    e.rc = rc;
    e.id = rc == NO_ERROR ? converted : 0;
}

// The count is read from the list head after the work; DoDevIdToHandles passes 0 when there is no
// list.
void LogDevIdToHandles(ULONG id, USHORT count, APIRET rc) {
    Event& e = Append(EventOp::RMDevIDToHandleList);
    e.id = id;
    e.count = count;
    e.rc = rc;
}

void LogAdapterToResources(USHORT capacity, USHORT count, APIRET rc) {
    Event& e = Append(EventOp::RMHandleToResourceHandleList);
    e.capacity = capacity;
    e.count = count;
    e.rc = rc;
}

void LogNodeInfo(RMHANDLE handle, USHORT size, APIRET rc, ULONG node_type) {
    Event& e = Append(EventOp::RMGetNodeInfo);
    e.handle = handle;
    e.node_size = size;
    e.rc = rc;
    if (rc == NO_ERROR) e.node_type = node_type;
}

// Null and empty differ: null logs ERROR_ENVVAR_NOT_FOUND, while "" logs NO_ERROR with an empty
// text.
void LogScanEnv(const char* name, const char* value) {
    Event& e = Append(EventOp::DosScanEnv);
    e.text = name ? name : "";
    e.rc = value ? NO_ERROR : ERROR_ENVVAR_NOT_FOUND;
    if (value) e.env_value = std::string(value);
}

// This is the live log: a later append may move its entries, and TakeLog empties it.
const std::vector<Event>& Log() { return TheCore().log; }

// Swapping hands the entries over without copying them and leaves the log with no capacity, so the
// spare entry is back only after the next Append or ReserveLog.
std::vector<Event> TakeLog() {
    std::vector<Event> out;
    out.swap(TheCore().log);
    return out;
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
    // Reached only by a value outside the cases above. With no default label, a compiler that
    // warns about switches can point out an operation left unnamed.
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

}  // namespace talvorn::host
