// driver.h: the simulated configuration-test driver: handles, scripted ports, models, slot IDs.
#pragma once

#include <memory>
#include <vector>

#include "host/backend.h"
#include "host/machine/machine.h"
#include "host/sim/port_device.h"

namespace talvorn::sim {

// The ports of a simulated PC. The [driver] table's errors are not its own:
// the set-up puts the table in front of it (host/layers/driver_table.h).
class SimDriver final : public host::DriverBackend {
public:
    explicit SimDriver(const Machine& machine);

    APIRET Open(const char* name, HFILE* handle, ULONG open_flags, ULONG open_mode) override;
    APIRET Close(HFILE handle) override;
    APIRET ReadPort(USHORT port, USHORT width, ULONG* value) override;
    APIRET WritePort(USHORT port, USHORT width, ULONG value) override;
    APIRET QueryPosIds(USHORT ids[9]) override;
    bool IsOpen(HFILE handle) const override;

private:
    struct Script {
        const ScriptedPort* port;
        size_t next = 0;        // the read that comes next
        uint32_t taken = 0;     // how many times it was read already (of its read_times)
        size_t next_error = 0;  // the entry of errors that comes next
        uint32_t errors_taken = 0;
    };
    Script* ScriptFor(USHORT port);
    PortDevice* ModelFor(USHORT port);
    // The code of the script's next request, taken from its errors.
    static APIRET NextCode(Script& s);
    // True in a replay past the calls it recorded: the ports answer as no
    // device claimed them, the slots are empty.
    bool PastRecording() const;

    const DriverConfig& driver_;
    uint32_t answered_calls_;
    // The scripts in the machine's order, and by port (the first script of
    // a port where several name it): a request finds its port's script
    // without going through the others.
    std::vector<Script> scripts_;
    struct ScriptedAt {
        USHORT port;
        uint32_t script;
    };
    std::vector<ScriptedAt> by_port_;
    std::vector<std::unique_ptr<PortDevice>> models_;
    // The open handles. Room for a few is reserved up front, so that opening
    // and closing during a detection allocates nothing.
    std::vector<HFILE> open_;
    HFILE next_handle_ = 0x10;
};

}  // namespace talvorn::sim
