// recorder.h: a recording of a run (--record): the answers of the host, written as a machine file while it runs.
//
// The recording sits where the answers are made: one wrapper around the port
// backend (with the [driver] table's errors in front of it), one around the
// resource manager, and an observer of what the host core answers itself
// (the environment, the hardware flags, the faults). It writes a machine
// file that holds only what was answered, so that a replay of it (the same
// number of calls) gives the same records, trace and event log.
//
// The file is written as the run goes, in two parts: a head that is
// rewritten in place (the top-level keys, [driver], [host] and the adapters,
// which all grow with what the run learns and stay small), and a body of
// [[port]] and [[fault]] tables that is only ever appended to (a port that
// keeps being read gets another [[port]] table for the same address).
// Whenever a fault is about to happen, everything answered so far is in the
// file, so that a fault that ends the process leaves a whole recording. The
// memory it takes does not grow with the number of calls.
#pragma once

#include <memory>
#include <string>

#include "host/backend.h"
#include "host/core/host.h"

namespace talvorn::layers {

// The comment lines at the head of a recording.
struct RecordingOrigin {
    std::string machine;       // the machine's name, also its name in the recording
    std::string tool;          // "talvorn-detect 1.0.0"
    std::string when;          // "2026-12-31T12:40:02Z"
};

class Recording final : public host::CoreObserver {
public:
    // Creates (or empties) the file. Null with *error set to one line naming
    // the file when it cannot be, or when it is not a file that can be
    // rewritten in place (a pipe, a socket).
    static std::unique_ptr<Recording> Create(const std::string& path, RecordingOrigin origin, std::string* error);
    ~Recording() override;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The backends with the recording around them. The recording must
    // outlive them.
    std::unique_ptr<host::DriverBackend> AroundDriver(std::unique_ptr<host::DriverBackend> inner);
    std::unique_ptr<host::ResourceManagerBackend> AroundResources(std::unique_ptr<host::ResourceManagerBackend> inner);

    // Everything answered so far into the file. False once any write
    // failed; Error() then says why, naming the file.
    bool Flush();
    // The last flush, and the file closed. Answers after it are not recorded.
    bool Finish();
    const std::string& Error() const;

    // host::CoreObserver
    void CallBegun(uint32_t call, const char* name, const char* value) override;
    void EnvironmentRead(const char* name, const char* value) override;
    void HardwareFlagsRead(uint32_t flags) override;
    void FaultDue(const host::FaultPlan& plan) override;

    struct State;  // what the run has answered (recorder.cpp)

private:
    Recording() = default;
    std::unique_ptr<State> state_;
};

}  // namespace talvorn::layers
