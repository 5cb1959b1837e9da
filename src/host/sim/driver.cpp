// driver.cpp: the simulated configuration-test driver.
#include "host/sim/driver.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace talvorn::sim {

// Handles that may be open at once before opening one allocates (only a
// machine whose closes fail keeps handles open).
constexpr size_t OPEN_HANDLES_RESERVED = 16;

SimDriver::SimDriver(const Machine& machine) : config_(machine.driver), models_(MakeDeviceModels(machine)) {
    for (const ScriptedPort& p : machine.ports) scripts_.push_back({&p});
    open_.reserve(OPEN_HANDLES_RESERVED);
}

APIRET SimDriver::Open(const char* name, HFILE* handle, ULONG /*open_flags*/, ULONG /*open_mode*/) {
    // Device names are not case-sensitive on the host.
    if (!name || strcasecmp(name, "\\DEV\\TESTCFG$") != 0) return ERROR_OPEN_FAILED;
    if (config_.open_error) return config_.open_error;
    HFILE h = next_handle_++;
    open_.push_back(h);
    *handle = h;
    return NO_ERROR;
}

APIRET SimDriver::Close(HFILE handle) {
    auto it = std::find(open_.begin(), open_.end(), handle);
    if (it == open_.end()) return ERROR_INVALID_HANDLE;
    if (config_.close_error) return config_.close_error;  // the handle stays open
    open_.erase(it);
    return NO_ERROR;
}

bool SimDriver::IsOpen(HFILE handle) const {
    return std::find(open_.begin(), open_.end(), handle) != open_.end();
}

SimDriver::Script* SimDriver::ScriptFor(USHORT port) {
    for (Script& s : scripts_)
        if (s.port->address == port) return &s;
    return nullptr;
}

PortDevice* SimDriver::ModelFor(USHORT port) {
    for (auto& m : models_)
        if (m->Claims(port)) return m.get();
    return nullptr;
}

APIRET SimDriver::ReadPort(USHORT port, USHORT width, ULONG* value) {
    if (config_.request_error) return config_.request_error;
    if (Script* s = ScriptFor(port)) {
        if (s->port->error) return s->port->error;
        const std::vector<uint16_t>& reads = s->port->reads;
        uint16_t v = reads.empty() ? 0xFFFF : reads[s->next < reads.size() ? s->next : reads.size() - 1];
        if (s->next < reads.size()) ++s->next;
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
    if (config_.request_error) return config_.request_error;
    if (Script* s = ScriptFor(port)) return s->port->error;  // a scripted port takes writes and ignores them
    if (PortDevice* m = ModelFor(port)) m->Write(port, width, value & AllOnes(width));
    return NO_ERROR;
}

APIRET SimDriver::QueryPosIds(USHORT ids[9]) {
    if (config_.pos_error) return config_.pos_error;
    std::memcpy(ids, config_.pos_ids.data(), sizeof(USHORT) * SLOT_COUNT);
    return NO_ERROR;
}

}  // namespace talvorn::sim
