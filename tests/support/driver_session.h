// driver_session.h: calling detection functions directly, with the driver open on a simulated machine.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/host.h"
#include "host/machine/machine.h"
#include "support/detection.h"

namespace talvorn::testing {

// Fresh library state, the machine installed and the driver opened; the
// destructor closes it. Port requests made in between go through the host
// and its event log as in a detection.
class DriverSession {
public:
    explicit DriverSession(const sim::Machine& machine);
    ~DriverSession();
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    std::vector<host::Event> TakeLog();  // the host calls since the last Take
    std::vector<PortOp> TakePortOps();   // the port requests since the last Take
};

// How many of the ops are of this kind at this port.
int CountOps(const std::vector<PortOp>& ops, host::RequestKind kind, uint16_t port);
// The distinct ports the ops touched, in order of first touch.
std::vector<uint16_t> PortsTouched(const std::vector<PortOp>& ops);
// How many host sleeps the log holds, and whether each was of ms milliseconds.
int CountSleeps(const std::vector<host::Event>& log, uint32_t ms);

// A DSP with the given single version answer, otherwise as the defaults.
sim::DspConfig Dsp(uint16_t base, std::vector<uint8_t> version = {0x04, 0x05});

}  // namespace talvorn::testing
