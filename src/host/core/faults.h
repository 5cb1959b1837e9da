// faults.h: matching the faults a machine plans against host calls, and firing them (not for backends or callers).
#pragma once

#include <cstdint>

#include "host/core/host.h"
#include "host/core/state.h"

namespace talvorn::host {

// What a host call was, for matching faults against it.
struct CallSite {
    FaultSite site;
    uint32_t port = 0;
    bool counted_request = false;
    const char* id = nullptr;
};

// Makes the inaccessible page that a segv fault stores to, once.
void EnsureGuardPage();

// Sorts the installed plan's faults into the keys that MatchFault looks up.
void IndexFaults();

// Narrows the keys to the faults of the call that has just begun (or of no
// call, after Install).
void SelectCallFaults();

// Marks the first unfired fault of this call that the host call matches as
// due, and logs it. Called after the call has been carried out and logged;
// a call without faults of its own goes no further than the test here.
void MatchCallFault(Core& c, const CallSite& where);
inline void MatchFault(Core& c, const CallSite& where) {
    if (c.call_faults_begin != c.call_faults_end) MatchCallFault(c, where);
}

// Fires the due fault, if any. Runs in the service's own frame after the
// work has returned, with no object alive that a jump would skip.
void FireFault(Core& c);  // the one due
inline void FireDueFault(Core& c) {
    if (c.fault_due) FireFault(c);
}

}  // namespace talvorn::host
