// driver.cpp: the simulated configuration-test driver.
#include "host/sim/driver.h"

#include <algorithm>
#include <cstring>

namespace talvorn::sim {

// Handles that may be open at once before opening one allocates (only a
// machine whose closes fail keeps handles open).
constexpr size_t OPEN_HANDLES_RESERVED = 16;

SimDriver::SimDriver(const Machine& machine)
    : driver_(machine.driver), answered_calls_(machine.calls), models_(MakeDeviceModels(machine)) {
    // Each script keeps a pointer into machine.ports, so that machine must outlive the driver.
    // by_port_ refers to scripts by index, which stays right while scripts_ grows and after
    // by_port_ is sorted.
    for (const ScriptedPort& p : machine.ports) {
        by_port_.push_back({p.address, static_cast<uint32_t>(scripts_.size())});
        scripts_.push_back({&p});
    }
    // ScriptFor() does a binary search and needs this order. The stable sort keeps entries for one
    // port in the machine's order, so the first one listed answers.
    std::stable_sort(by_port_.begin(), by_port_.end(),
                     [](const ScriptedAt& a, const ScriptedAt& b) { return a.port < b.port; });
    open_.reserve(OPEN_HANDLES_RESERVED);
}

APIRET SimDriver::Open(const char* name, HFILE* handle, ULONG /*open_flags*/, ULONG /*open_mode*/) {
    if (!host::IsDriverName(name)) return ERROR_OPEN_FAILED;
    // Numbers only count up, so a closed handle's number is not soon given out again and a second
    // close of it is refused.
    HFILE h = next_handle_++;
    open_.push_back(h);
    *handle = h;
    return NO_ERROR;
}

APIRET SimDriver::Close(HFILE handle) {
    auto it = std::find(open_.begin(), open_.end(), handle);
    if (it == open_.end()) return ERROR_INVALID_HANDLE;
    open_.erase(it);
    return NO_ERROR;
}

bool SimDriver::IsOpen(HFILE handle) const {
    return std::find(open_.begin(), open_.end(), handle) != open_.end();
}

SimDriver::Script* SimDriver::ScriptFor(USHORT port) {
    auto at = std::lower_bound(by_port_.begin(), by_port_.end(), port,
                               [](const ScriptedAt& a, USHORT p) { return a.port < p; });
    return at != by_port_.end() && at->port == port ? &scripts_[at->script] : nullptr;
}

PortDevice* SimDriver::ModelFor(USHORT port) {
    // The first model that claims the port wins, so the order of models_ decides any overlap.
    for (auto& m : models_)
        if (m->Claims(port)) return m.get();
    return nullptr;
}

// An answered_calls_ of 0 sets no limit; with 3, the fourth call is the first one past the
// recording.
bool SimDriver::PastRecording() const { return answered_calls_ && host::CallsBegun() > answered_calls_; }

// Reads and writes of a port advance the same error list. With 5 twice and then 0 once, the
// requests get 5, 5, 0 and then 0 for good, since the last entry repeats.
APIRET SimDriver::NextCode(Script& s) {
    const std::vector<Repeated>& errors = s.port->errors;
    if (errors.empty()) return s.port->error;
    if (s.next_error >= errors.size()) return errors.back().value;
    APIRET rc = errors[s.next_error].value;
    if (++s.errors_taken >= errors[s.next_error].times) {
        ++s.next_error;
        s.errors_taken = 0;
    }
    return rc;
}

APIRET SimDriver::ReadPort(USHORT port, USHORT width, ULONG* value) {
    if (PastRecording()) {
        *value = AllOnes(width);
        return NO_ERROR;
    }
    // A script hides any model on the same port. An error returns before the read cursor moves, so
    // it uses up no value and leaves *value untouched.
    if (Script* s = ScriptFor(port)) {
        if (APIRET rc = NextCode(*s)) return rc;
        const std::vector<uint16_t>& reads = s->port->reads;
        const std::vector<uint32_t>& times = s->port->read_times;
        uint16_t v = reads.empty() ? 0xFFFF : reads[s->next < reads.size() ? s->next : reads.size() - 1];
        // With reads {0x12, 0x34} and times {3}, three reads give 0x12; the fourth gives 0x34,
        // whose missing count means 1, and later reads repeat that last value.
        if (s->next < reads.size() && ++s->taken >= (s->next < times.size() ? times[s->next] : 1)) {
            ++s->next;
            s->taken = 0;
        }
        *value = width == 1 ? (v & 0xFFu) : v;
        return NO_ERROR;
    }
    if (PortDevice* m = ModelFor(port)) {
        *value = m->Read(port, width) & AllOnes(width);
        return NO_ERROR;
    }
    *value = AllOnes(width);  // nothing behind the port, as on an empty ISA bus
    return NO_ERROR;
}

APIRET SimDriver::WritePort(USHORT port, USHORT width, ULONG value) {
    if (PastRecording()) return NO_ERROR;
    if (Script* s = ScriptFor(port)) return NextCode(*s);  // a scripted port takes writes and ignores them
    if (PortDevice* m = ModelFor(port)) m->Write(port, width, value & AllOnes(width));
    return NO_ERROR;
}

APIRET SimDriver::QueryPosIds(USHORT ids[9]) {
    if (PastRecording()) {
        std::memset(ids, 0, sizeof(USHORT) * SLOT_COUNT);
        return NO_ERROR;
    }
    const std::vector<std::array<uint16_t, SLOT_COUNT>>& by_call = driver_.pos_ids_by_call;
    const std::array<uint16_t, SLOT_COUNT>* answer = &driver_.pos_ids;
    // Call 1 takes entry 0, and calls beyond the list repeat the last entry. The max keeps a count
    // of 0 from wrapping round to the last entry.
    if (!by_call.empty()) answer = &by_call[std::min<size_t>(std::max<uint32_t>(host::CallsBegun(), 1) - 1, by_call.size() - 1)];
    std::memcpy(ids, answer->data(), sizeof(USHORT) * SLOT_COUNT);
    return NO_ERROR;
}

}  // namespace talvorn::sim
