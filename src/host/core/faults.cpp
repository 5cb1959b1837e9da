// faults.cpp: faults a machine plans: which host call makes one due, and the genuine signal it becomes.
#include "host/core/faults.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "host/core/event_log.h"
#include "host/core/state.h"

namespace talvorn::host {

const char* FaultSignalName(FaultSignal signal) {
    switch (signal) {
        case FaultSignal::Segv: return "segv";
        case FaultSignal::Ill: return "ill";
        case FaultSignal::Fpe: return "fpe";
        case FaultSignal::Bus: return "bus";
    }
    return "segv";
}

void EnsureGuardPage() {
    Core& c = TheCore();
    if (c.guard_page) return;
    void* page =
        mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::abort();
    c.guard_page = static_cast<volatile char*>(page);
}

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
        if (c.setup.observer) c.setup.observer->FaultDue(f);
        return;
    }
}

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

}  // namespace talvorn::host
