// faults.cpp: faults a machine plans: which host call makes one due, and the genuine signal it becomes.
#include "host/core/faults.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// What a host call must be to match the fault: a Request fault counts port
// and slot-ID requests, a Read or Write fault names its port, an Rm fault its
// ID text; the other sites have nothing more.
FaultKey KeyOf(const FaultPlan& f, uint32_t index) {
    FaultKey k;
    k.call = f.call;
    k.at = f.at;
    k.index = index;
    switch (f.at) {
        case FaultSite::Request:
        case FaultSite::Read:
        case FaultSite::Write: k.number = f.number; break;
        case FaultSite::Rm: k.id = f.id; break;
        default: break;
    }
    return k;
}

// The keys in order of call, site, number, ID text, then place in the plan:
// the faults a host call can match lie together, first planned first.
bool Before(const FaultKey& a, const FaultKey& b) {
    if (a.call != b.call) return a.call < b.call;
    if (a.at != b.at) return a.at < b.at;
    if (a.number != b.number) return a.number < b.number;
    if (a.id != b.id) return a.id < b.id;
    return a.index < b.index;
}

// The first unfired fault of the current call with the key's site, number
// and ID text, or null. Those that fired are the first of theirs: only the
// first unfired one of a key can fire.
const FaultKey* FirstUnfired(const Core& c, FaultSite at, uint32_t number, std::string_view id) {
    FaultKey want;
    want.call = c.calls;
    want.at = at;
    want.number = number;
    want.id = id;
    const FaultKey* end = c.fault_keys.data() + c.call_faults_end;
    const FaultKey* k = std::lower_bound(c.fault_keys.data() + c.call_faults_begin, end, want, Before);
    for (; k != end && k->at == at && k->number == number && k->id == id; ++k)
        if (!c.fault_fired[k->index]) return k;
    return nullptr;
}

}  // namespace

void IndexFaults() {
    Core& c = TheCore();
    c.fault_keys.clear();
    c.fault_keys.reserve(c.setup.faults.size());
    for (size_t i = 0; i < c.setup.faults.size(); ++i)
        c.fault_keys.push_back(KeyOf(c.setup.faults[i], static_cast<uint32_t>(i)));
    std::sort(c.fault_keys.begin(), c.fault_keys.end(), Before);
}

void SelectCallFaults() {
    Core& c = TheCore();
    auto first = std::partition_point(c.fault_keys.begin(), c.fault_keys.end(),
                                      [&](const FaultKey& k) { return k.call < c.calls; });
    auto last = std::partition_point(first, c.fault_keys.end(), [&](const FaultKey& k) { return k.call == c.calls; });
    c.call_faults_begin = static_cast<size_t>(first - c.fault_keys.begin());
    c.call_faults_end = static_cast<size_t>(last - c.fault_keys.begin());
    c.plain = c.installed && !c.setup.keep_log && !c.setup.observer && c.call_faults_begin == c.call_faults_end;
}

void MatchCallFault(Core& c, const CallSite& where) {
    // At most two keys can match a host call: its request number, when it
    // is a counted request, and its own site (with its port or ID text).
    const FaultKey* by_request = where.counted_request ? FirstUnfired(c, FaultSite::Request, c.requests, {}) : nullptr;
    const FaultKey* by_site = nullptr;
    switch (where.site) {
        case FaultSite::Request: break;  // a Request fault is matched by the count alone
        case FaultSite::Read:
        case FaultSite::Write: by_site = FirstUnfired(c, where.site, where.port, {}); break;
        case FaultSite::Rm:
            if (where.id) by_site = FirstUnfired(c, FaultSite::Rm, 0, where.id);
            break;
        default: by_site = FirstUnfired(c, where.site, 0, {}); break;
    }
    const FaultKey* k = by_request;
    if (!k || (by_site && by_site->index < k->index)) k = by_site;
    if (!k) return;
    const FaultPlan& f = c.setup.faults[k->index];
    c.fault_fired[k->index] = true;
    if (c.setup.keep_log) Append(EventOp::Fault).signal = f.signal;
    c.fault_due = true;
    c.due_signal = f.signal;
    if (c.setup.observer) c.setup.observer->FaultDue(f);
}

void FireFault(Core& c) {
    c.fault_due = false;
    switch (c.due_signal) {
        case FaultSignal::Segv: c.guard_page[0] = 1; break;  // a store to the inaccessible page
        case FaultSignal::Ill: __builtin_trap();
        case FaultSignal::Fpe: std::raise(SIGFPE); break;
        case FaultSignal::Bus: std::raise(SIGBUS); break;
    }
}

}  // namespace talvorn::host
