// null_host.h: a host whose backends only give back, in order, the answers that a simulated machine gave once.
//
// A Recorder sits between the host core and a machine's own backends and
// notes every question and answer. A NullHost then answers the same
// questions with the noted answers and does nothing else, so that a
// detection on it costs the library's own work, the host core's and almost
// nothing of the models'.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/backend.h"
#include "replay.h"

namespace talvorn::bench {

constexpr size_t MAX_LIST_HANDLES = 64;

// One backend call: what was asked and what came back.
struct BackendCall {
    enum class Kind : uint8_t { Open, Close, Read, Write, Pos, IsOpen, Convert, DeviceToHandles, AdapterToHandles, Node };
    Kind kind = Kind::Open;
    APIRET rc = 0;
    // The question. The null host compares only each call's kind with the
    // one recorded; the rest is kept all the same. The library reads the
    // resource records that the answers hold, and their layout moves its
    // figure: with these fields gone, `isa-everything` measured 2 ns per
    // host call more of library cost.
    std::string text;  // Open: the name; Convert: the ID text
    ULONG open_flags = 0, open_mode = 0;
    HFILE handle = 0;
    USHORT port = 0, width = 0;
    ULONG value = 0;  // Read: the answer; Write: what was written; Convert: the ID
    ULONG id = 0;     // DeviceToHandles: the ID asked for
    RMHANDLE rm_handle = 0;  // AdapterToHandles, Node
    USHORT capacity = 0;
    // The answer.
    bool open = false;  // IsOpen
    USHORT ids[9] = {};
    USHORT count = 0;
    RMHANDLE handles[MAX_LIST_HANDLES] = {};
    ULONG node_type = 0;
    bool has_record = false;
    RMResourceRecord record{};
};

// Passes every call on to the backends it wraps; notes them while on.
class Recorder {
public:
    Recorder(host::DriverBackend* driver, host::ResourceManagerBackend* resources);
    ~Recorder();
    host::DriverBackend* Driver();
    host::ResourceManagerBackend* Resources();
    void Start() { calls_.clear(), on_ = true; }
    std::vector<BackendCall> Stop() { return on_ = false, std::move(calls_); }

    struct DriverSide;
    struct ResourceSide;

private:
    friend struct DriverSide;
    friend struct ResourceSide;
    void Note(const BackendCall& call) {
        if (on_) calls_.push_back(call);
    }
    host::DriverBackend* driver_;
    host::ResourceManagerBackend* resources_;
    std::unique_ptr<DriverSide> driver_side_;
    std::unique_ptr<ResourceSide> resource_side_;
    std::vector<BackendCall> calls_;
    bool on_ = false;
};

// Gives back the noted answers in order. Rewind() before each detection or
// replay; Mismatched() is true once a call came that the notes do not have
// at its place.
class NullHost final : public host::DriverBackend, public host::ResourceManagerBackend {
public:
    explicit NullHost(std::vector<BackendCall> calls) : calls_(std::move(calls)) {}

    void Rewind() { next_ = 0; }
    bool Mismatched() const { return mismatched_; }
    bool AllAnswered() const { return next_ == calls_.size(); }
    size_t Size() const { return calls_.size(); }

    // The script's host calls made by the replay's own loop, each straight
    // to this host's backends as the host core makes it (a request asks
    // whether its handle is open, then is served; the guard's calls, the
    // sleeps, the bus query and the environment need no backend): the cost
    // of the replay without the host core.
    void ReplayDirectly(const ReplayScript& script);

    APIRET Open(const char* name, HFILE* handle, ULONG open_flags, ULONG open_mode) override;
    APIRET Close(HFILE handle) override;
    APIRET ReadPort(USHORT port, USHORT width, ULONG* value) override;
    APIRET WritePort(USHORT port, USHORT width, ULONG value) override;
    APIRET QueryPosIds(USHORT ids[9]) override;
    bool IsOpen(HFILE handle) const override;
    APIRET ConvertId(const char* text, ULONG* id) override;
    APIRET DeviceIdToHandles(ULONG id, RMHandleListHead* list, RMHANDLE* handles) override;
    APIRET AdapterToResourceHandles(RMHANDLE adapter, RMHandleListHead* list, RMHANDLE* handles) override;
    APIRET NodeInfo(RMHANDLE handle, ULONG* node_type, const RMResourceRecord** record) override;

private:
    const BackendCall& Take(BackendCall::Kind kind) const {
        static const BackendCall none{};
        if (next_ >= calls_.size() || calls_[next_].kind != kind) {
            mismatched_ = true;
            return none;
        }
        return calls_[next_++];
    }
    APIRET List(const BackendCall& call, RMHandleListHead* list, RMHANDLE* handles) const;

    std::vector<BackendCall> calls_;
    mutable size_t next_ = 0;
    mutable bool mismatched_ = false;
};

}  // namespace talvorn::bench
