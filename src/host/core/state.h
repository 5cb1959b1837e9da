// state.h: the host core's one state, shared by its files (not for backends or callers).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/core/host.h"
#include "host/core/null_backends.h"

namespace talvorn::host {

// A planned fault as the host looks it up: the call it belongs to, then what
// a host call must be to match it (the site, and the port, the request number
// or the ID text where the site has one), then its place in the plan.
struct FaultKey {
    uint32_t call = 0;
    FaultSite at = FaultSite::Open;
    uint32_t number = 0;
    std::string_view id;
    uint32_t index = 0;  // into HostSetup::faults
};

struct Core {
    HostSetup setup;
    bool installed = false;
    // The backends every call goes to: the installed ones, or the null ones
    // in their place, so that no service asks whether there is a backend.
    NoDriver no_driver;
    NoAdapters no_adapters;
    DriverBackend* driver = &no_driver;
    ResourceManagerBackend* resources = &no_adapters;

    std::vector<Event> log;
    std::vector<bool> fault_fired;
    // The plan's faults sorted by their keys, and those of the current call
    // (call_faults_begin to call_faults_end): a host call looks only there.
    std::vector<FaultKey> fault_keys;
    size_t call_faults_begin = 0, call_faults_end = 0;
    uint32_t calls = 0;           // detection calls begun
    uint32_t requests = 0;        // port and slot-ID requests of the current call
    bool fault_due = false;       // a fault to fire when the current service returns
    // Installed, keeping no log, with no observer and no fault planned for
    // the current call: a driver request then only has to be decoded and
    // served (the requests still counted). Set by SelectCallFaults.
    bool plain = false;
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

// The core's one object: constant-initialised, so that it needs no guard on
// its first use and is there from the start of the process whatever the
// order of the loading. Its destructor gives its memory back when the
// library is unloaded.
// GCC initialises the core at compile time and checks so (constinit).
// Clang 14 cannot evaluate libstdc++'s empty std::string at compile time, so
// in its builds (the fuzz targets) the object is initialised before main like
// any other; nothing calls the core while the library loads but the
// installer's registration, which keeps to a pointer of its own.
#if defined(__clang__)
#define TALVORN_CORE_CONSTINIT
#else
#define TALVORN_CORE_CONSTINIT constinit
#endif
extern TALVORN_CORE_CONSTINIT Core TheCoreObject;

inline Core& TheCore() { return TheCoreObject; }

// Sets up the host from the registered installer if none is installed yet.
void EnsureInstalled();

// The core for a host call: installed first if it is not yet.
inline Core& CoreForCall() {
    Core& c = TheCore();
    if (!c.installed) EnsureInstalled();
    return c;
}

}  // namespace talvorn::host
