// null_host.cpp: noting a machine's backend answers, and giving them back.
#include "null_host.h"

#include <algorithm>
#include <cstddef>

#include "host/core/decode.h"
#include "host/driver_protocol.h"
#include "replay_loop.h"

namespace talvorn::bench {

using Kind = BackendCall::Kind;

// Each override makes the real call through the recorder's wrapped driver first, then hands the
// finished BackendCall to Note, which keeps it only between Start and Stop. The caller gets the
// wrapped backend's result either way.
struct Recorder::DriverSide final : host::DriverBackend {
    Recorder* r;
    explicit DriverSide(Recorder* recorder) : r(recorder) {}
    APIRET Open(const char* name, HFILE* handle, ULONG open_flags, ULONG open_mode) override {
        BackendCall c;
        c.kind = Kind::Open;
        // A std::string cannot be built from a null pointer, so a null name is noted as empty
        // text, while the backend still receives the original pointer.
        c.text = name ? name : "";
        c.open_flags = open_flags, c.open_mode = open_mode;
        c.rc = r->driver_->Open(name, handle, open_flags, open_mode);
        // The handle is read back only after success; a failed open is noted with handle 0.
        if (c.rc == NO_ERROR) c.handle = *handle;
        r->Note(c);
        return c.rc;
    }
    APIRET Close(HFILE handle) override {
        BackendCall c;
        c.kind = Kind::Close;
        c.handle = handle;
        c.rc = r->driver_->Close(handle);
        r->Note(c);
        return c.rc;
    }
    APIRET ReadPort(USHORT port, USHORT width, ULONG* value) override {
        BackendCall c;
        c.kind = Kind::Read;
        c.port = port, c.width = width;
        // The backend works on the note's own copy, seeded with the caller's value, and the
        // caller's variable changes only on NO_ERROR.
        c.value = *value;
        c.rc = r->driver_->ReadPort(port, width, &c.value);
        if (c.rc == NO_ERROR) *value = c.value;
        r->Note(c);
        return c.rc;
    }
    APIRET WritePort(USHORT port, USHORT width, ULONG value) override {
        BackendCall c;
        c.kind = Kind::Write;
        c.port = port, c.width = width, c.value = value;
        c.rc = r->driver_->WritePort(port, width, value);
        r->Note(c);
        return c.rc;
    }
    APIRET QueryPosIds(USHORT ids[9]) override {
        BackendCall c;
        c.kind = Kind::Pos;
        std::copy(ids, ids + 9, c.ids);
        c.rc = r->driver_->QueryPosIds(c.ids);
        if (c.rc == NO_ERROR) std::copy(c.ids, c.ids + 9, ids);
        r->Note(c);
        return c.rc;
    }
    bool IsOpen(HFILE handle) const override {
        BackendCall c;
        c.kind = Kind::IsOpen;
        c.handle = handle;
        c.open = r->driver_->IsOpen(handle);
        r->Note(c);
        return c.open;
    }
};

struct Recorder::ResourceSide final : host::ResourceManagerBackend {
    Recorder* r;
    explicit ResourceSide(Recorder* recorder) : r(recorder) {}
    // Runs after the wrapped call, so it sees the answer. It copies by capacity, not by count, so
    // slots past the count are kept as well: capacity 100 with count 3 copies 64 handles, the size
    // of the note's array, and notes the count as 3. The caller's array must hold at least that
    // many elements.
    static void KeepList(BackendCall& c, const RMHandleListHead* list, const RMHANDLE* handles) {
        c.capacity = list->capacity;
        c.count = list->count;
        std::copy(handles, handles + std::min<size_t>(list->capacity, MAX_LIST_HANDLES), c.handles);
    }
    APIRET ConvertId(const char* text, ULONG* id) override {
        BackendCall c;
        c.kind = Kind::Convert;
        c.text = text ? text : "";
        c.value = *id;
        // Unlike a port read, the ID goes back to the caller whatever the return code is, and
        // NullHost::ConvertId does the same.
        c.rc = r->resources_->ConvertId(text, &c.value);
        *id = c.value;
        r->Note(c);
        return c.rc;
    }
    APIRET DeviceIdToHandles(ULONG id, RMHandleListHead* list, RMHANDLE* handles) override {
        BackendCall c;
        c.kind = Kind::DeviceToHandles;
        c.id = id;
        c.rc = r->resources_->DeviceIdToHandles(id, list, handles);
        KeepList(c, list, handles);
        r->Note(c);
        return c.rc;
    }
    APIRET AdapterToResourceHandles(RMHANDLE adapter, RMHandleListHead* list, RMHANDLE* handles) override {
        BackendCall c;
        c.kind = Kind::AdapterToHandles;
        c.rm_handle = adapter;
        c.rc = r->resources_->AdapterToResourceHandles(adapter, list, handles);
        KeepList(c, list, handles);
        r->Note(c);
        return c.rc;
    }
    APIRET NodeInfo(RMHANDLE handle, ULONG* node_type, const RMResourceRecord** record) override {
        BackendCall c;
        c.kind = Kind::Node;
        c.rm_handle = handle;
        c.node_type = *node_type;
        const RMResourceRecord* given = *record;
        c.rc = r->resources_->NodeInfo(handle, &c.node_type, &given);
        *node_type = c.node_type;
        *record = given;
        // The record is copied by value, so the note does not depend on how long the backend keeps
        // its own. The comma puts both assignments under the condition; after a failure or a null
        // record, has_record stays false.
        if (c.rc == NO_ERROR && given) c.has_record = true, c.record = *given;
        r->Note(c);
        return c.rc;
    }
};

// Both sides hold this recorder's address. It stays valid because the unique_ptr members and the
// declared destructor leave the class neither copyable nor movable.
Recorder::Recorder(host::DriverBackend* driver, host::ResourceManagerBackend* resources)
    : driver_(driver),
      resources_(resources),
      driver_side_(std::make_unique<DriverSide>(this)),
      resource_side_(std::make_unique<ResourceSide>(this)) {}

// Defined here because destroying the unique_ptr members needs the complete DriverSide and
// ResourceSide, which the header only declares.
Recorder::~Recorder() = default;

// A missing backend stays missing for the host, and the wrapper that would dereference the null
// pointer is never handed out.
host::DriverBackend* Recorder::Driver() { return driver_ ? driver_side_.get() : nullptr; }
host::ResourceManagerBackend* Recorder::Resources() { return resources_ ? resource_side_.get() : nullptr; }

// The arguments are ignored; only the kind of the next note counts. On a mismatch Take returns a
// default call without advancing, so this reports success with handle 0, and only Mismatched()
// tells the difference.
APIRET NullHost::Open(const char*, HFILE* handle, ULONG, ULONG) {
    const BackendCall& c = Take(Kind::Open);
    if (c.rc == NO_ERROR) *handle = c.handle;
    return c.rc;
}
APIRET NullHost::Close(HFILE) { return Take(Kind::Close).rc; }
APIRET NullHost::ReadPort(USHORT, USHORT, ULONG* value) {
    const BackendCall& c = Take(Kind::Read);
    if (c.rc == NO_ERROR) *value = c.value;
    return c.rc;
}
APIRET NullHost::WritePort(USHORT, USHORT, ULONG) { return Take(Kind::Write).rc; }
APIRET NullHost::QueryPosIds(USHORT ids[9]) {
    const BackendCall& c = Take(Kind::Pos);
    if (c.rc == NO_ERROR) std::copy(c.ids, c.ids + 9, ids);
    return c.rc;
}
// Asking also uses up a note, so these queries must come at their recorded places among the other
// calls. A mismatch answers false.
bool NullHost::IsOpen(HFILE) const { return Take(Kind::IsOpen).open; }
APIRET NullHost::ConvertId(const char*, ULONG* id) {
    const BackendCall& c = Take(Kind::Convert);
    *id = c.value;
    return c.rc;
}
// The count goes back as noted, even if it exceeds the caller's capacity, but the copy is bounded:
// with capacity 8 and count 2, eight slots are written, the last six with whatever was noted
// there. The capacity must be set beforehand.
APIRET NullHost::List(const BackendCall& c, RMHandleListHead* list, RMHANDLE* handles) const {
    list->count = c.count;
    std::copy(c.handles, c.handles + std::min<size_t>(list->capacity, MAX_LIST_HANDLES), handles);
    return c.rc;
}
APIRET NullHost::DeviceIdToHandles(ULONG, RMHandleListHead* list, RMHANDLE* handles) {
    return List(Take(Kind::DeviceToHandles), list, handles);
}
APIRET NullHost::AdapterToResourceHandles(RMHANDLE, RMHandleListHead* list, RMHANDLE* handles) {
    return List(Take(Kind::AdapterToHandles), list, handles);
}
APIRET NullHost::NodeInfo(RMHANDLE, ULONG* node_type, const RMResourceRecord** record) {
    const BackendCall& c = Take(Kind::Node);
    *node_type = c.node_type;
    // The pointer leads into this host's own notes, so it is good only while the NullHost lives.
    // Without a noted record the caller's pointer is left as it was.
    if (c.has_record) *record = &c.record;
    return c.rc;
}

namespace {

// The host calls made straight to a null host's backends, as the host core
// makes them of a call that is served: through the backend interfaces, as
// calls the compiler cannot resolve, like the host core's.
struct BackendCalls {
    host::DriverBackend* driver;
    host::ResourceManagerBackend* resources;
    void SetGuard(EXCEPTIONREGISTRATIONRECORD*) {}
    void UnsetGuard(EXCEPTIONREGISTRATIONRECORD*) {}
    void Open(const char* name, HFILE* handle, ULONG*, ULONG, ULONG, ULONG flags, ULONG mode) {
        driver->Open(name, handle, flags, mode);
    }
    void IOCtl(HFILE handle, ULONG, ULONG function, void* params, ULONG, ULONG*, void* data, ULONG, ULONG*) {
        // This takes the IsOpen note that precedes the request's own note. If the answer is false,
        // the request ends here and no second note is taken.
        if (!driver->IsOpen(handle)) return;
        // Port and width are loaded before the function is looked at, so the parameter bytes must
        // reach past both fields even for a request that uses neither.
        auto port = host::LoadU16(params, offsetof(protocol::PortIoParams, port));
        auto width = host::LoadU16(params, offsetof(protocol::PortIoParams, width));
        ULONG value = 0;
        switch (function) {
            case protocol::TESTCFG_READ_PORT: driver->ReadPort(port, width, &value); break;
            case protocol::TESTCFG_WRITE_PORT:
                driver->WritePort(port, width, host::LoadU32(params, offsetof(protocol::PortIoParams, value)));
                break;
            case protocol::TESTCFG_GET_POS_IDS: driver->QueryPosIds(static_cast<protocol::PosIdData*>(data)->ids); break;
            default: break;
        }
    }
    void Close(HFILE handle) { driver->Close(handle); }
    void Sleep(ULONG) {}
    void QueryFlags() {}
    void ScanEnv(const char*, const char**) {}
    void ConvertId(ULONG* id, const char* text, USHORT) { resources->ConvertId(text, id); }
    void DeviceToHandles(ULONG id, void* list) {
        // The list head and its handles share one buffer; the head's capacity must already be
        // filled in, since NullHost::List reads it to bound the copy.
        auto* head = static_cast<RMHandleListHead*>(list);
        resources->DeviceIdToHandles(id, head, host::HandlesOf(list));
    }
    void AdapterToHandles(RMHANDLE adapter, void* list) {
        resources->AdapterToResourceHandles(adapter, static_cast<RMHandleListHead*>(list), host::HandlesOf(list));
    }
    void NodeInfo(RMHANDLE handle, void*, USHORT) {
        // The answers are dropped, but NullHost::NodeInfo writes the node type unconditionally and
        // so needs a real target.
        ULONG node_type = 0;
        const RMResourceRecord* record = nullptr;
        resources->NodeInfo(handle, &node_type, &record);
    }
};

}  // namespace

void NullHost::ReplayDirectly(const ReplayScript& script) {
    // The same object serves twice, each pointer converted to its own base class.
    BackendCalls calls{this, this};
    // Hidden from the optimiser, which would otherwise call this final
    // class's functions directly.
    asm volatile("" : "+r"(calls.driver), "+r"(calls.resources));
    ReplayWith(script, calls, GuardCalls::Left);
}

}  // namespace talvorn::bench
