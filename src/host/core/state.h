// state.h: the host core's one state, shared by its files (not for backends or callers).
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/host.h"
#include "host/core/null_backends.h"

namespace talvorn::host {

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

Core& TheCore();

// Sets up the host from the registered installer if none is installed yet.
void EnsureInstalled();

}  // namespace talvorn::host
