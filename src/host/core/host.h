// host.h: setting up the host behind hostapi.h, and the event log of every host call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/backend.h"

namespace talvorn::host {

// ---------------------------------------------------------------------------
// Faults: a machine may make a host call fault. The host carries the call out
// and logs it, logs the fault, and the fault happens before the call returns.

enum class FaultSite { Open, Close, Pos, Read, Write, Request, Sleep, Rm };
enum class FaultSignal { Segv, Ill, Fpe, Bus };

struct FaultPlan {
    uint32_t call = 1;        // which detection call of the process, from 1
    FaultSite at = FaultSite::Open;
    uint32_t number = 0;      // the port of Read/Write, the request number of Request
    std::string id;           // the ID text of Rm
    FaultSignal signal = FaultSignal::Segv;

    bool operator==(const FaultPlan&) const = default;
};

const char* FaultSignalName(FaultSignal signal);  // "segv", "ill", "fpe", "bus"

// ---------------------------------------------------------------------------
// The event log: one entry per host call, in order.

enum class EventOp {
    DosOpen,
    DosDevIOCtl,
    DosClose,
    DosSleep,
    DosQueryABIOSSupport,
    DosScanEnv,
    DosSetExceptionHandler,
    DosUnsetExceptionHandler,
    RMConvertID,
    RMDevIDToHandleList,
    RMHandleToResourceHandleList,
    RMGetNodeInfo,
    Fault,
};
const char* EventOpName(EventOp op);

// How a DosDevIOCtl request decodes.
enum class RequestKind { Read, Write, Pos, Other };
const char* RequestKindName(RequestKind kind);  // "read", "write", "pos", "other"

// The fields of each op are those of the report's log; a field that an op
// does not have keeps its default.
struct Event {
    EventOp op = EventOp::DosOpen;
    uint32_t call = 0;  // the detection call during which it happened, from 1 (0: before any)
    uint32_t rc = 0;

    std::string text;  // DosOpen name, DosScanEnv name, RMConvertID text
    std::optional<uint32_t> handle;  // DosOpen (handle given), DosDevIOCtl, DosClose, RMGetNodeInfo

    // DosOpen
    uint32_t size = 0, attributes = 0, open_flags = 0, open_mode = 0;

    // DosDevIOCtl
    uint32_t category = 0, function = 0, param_max = 0, data_max = 0;
    std::vector<uint8_t> params;
    std::optional<std::vector<uint8_t>> data;  // after the call; none without a packet or when a slot-ID request failed
    RequestKind request = RequestKind::Other;
    uint16_t port = 0, width = 0;
    uint32_t value = 0;  // read: the data packet after the call; write: the value sent

    uint32_t ms = 0;      // DosSleep
    uint32_t result = 0;  // DosQueryABIOSSupport
    std::optional<std::string> env_value;  // DosScanEnv

    // resource manager
    uint32_t id = 0;        // RMConvertID (result), RMDevIDToHandleList (argument)
    uint32_t count = 0;     // RMDevIDToHandleList, RMHandleToResourceHandleList
    uint32_t capacity = 0;  // RMHandleToResourceHandleList
    uint32_t node_size = 0; // RMGetNodeInfo
    std::optional<uint32_t> node_type;

    FaultSignal signal = FaultSignal::Segv;  // Fault
};

// ---------------------------------------------------------------------------
// The environment a host may answer instead of the process's.

struct EnvAnswer {
    std::string name;
    std::optional<std::string> value;  // none: unset
    bool operator==(const EnvAnswer&) const = default;
};

// What the host core answers itself, told to a recording
// (host/layers/recorder.h) before the answer returns.
class CoreObserver {
public:
    virtual ~CoreObserver() = default;
    // A detection call begins (its number, from 1); the value its exception
    // handler will be answered for `name` (null: unset) is read now.
    virtual void CallBegun(uint32_t call, const char* name, const char* value) = 0;
    // An environment lookup outside the exception handler.
    virtual void EnvironmentRead(const char* name, const char* value) = 0;
    virtual void HardwareFlagsRead(uint32_t flags) = 0;
    // A fault is about to happen (it may end the process).
    virtual void FaultDue(const FaultPlan& plan) = 0;
};

// ---------------------------------------------------------------------------
// Setting up. The host keeps pointers to the backends; they must outlive it.

struct HostSetup {
    DriverBackend* driver = nullptr;             // null: NoDriver (null_backends.h)
    ResourceManagerBackend* resources = nullptr; // null: NoAdapters (null_backends.h)
    uint32_t hardware_flags = 0;
    bool real_sleep = false;  // false: sleeps are logged and return at once
    bool keep_log = true;     // false: nothing is logged (and nothing allocated for it)
    std::vector<FaultPlan> faults;
    // Async-signal-safe clean-up run when a guard recovers from a fault
    // (see SetRecoveryHook); null for none.
    void (*on_recovery)() = nullptr;
    // Answers the environment lookups instead of the process's environment
    // (a name not in it reads as unset); none: the process's.
    std::optional<std::vector<EnvAnswer>> environment;
    // Nonzero: from the call after this one on, the hardware flags read 0
    // (a replay past the calls it recorded).
    uint32_t answered_calls = 0;
    CoreObserver* observer = nullptr;  // null: none
    // False only for measuring the library's own work apart from the
    // guard's system calls (the benchmark): the chain is kept as always, but
    // no signal disposition, alternate stack or mask is taken, so a fault
    // during a call ends the process. Never for a host that serves callers.
    bool take_signals = true;
};

// Replaces the host: resets the log and the call count. Not during a call.
void Install(HostSetup setup);

// True once a host has been installed (by a program or from TALVORN_MACHINE).
bool IsInstalled();

// The log since Install (or since the last TakeLog).
const std::vector<Event>& Log();
std::vector<Event> TakeLog();

// How many detection calls have begun since Install; a call begins with its
// DosSetExceptionHandler.
uint32_t CallsBegun();

// Why the installed driver's last open failed (one line, for the command
// to print on standard error), or empty when it did not.
const std::string& LastOpenFailure();

// Who sets up the host of a process that did not install one, at its first
// host call. Registered once, while the library loads, by the set-up that
// reads the environment (host/setup/environment.cpp); without one such a
// process gets a host without a driver that keeps no log.
using Installer = void (*)();
void SetDefaultInstaller(Installer installer);

}  // namespace talvorn::host
