// driver_session.cpp: the driver held open on a simulated machine for direct calls.
#include "support/driver_session.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/setup/install.h"
#include "interface/library_state.h"
#include "portio/testcfg.h"

namespace talvorn::testing {

// Keeps the driver open on a freshly installed machine so that tests can call detection functions
// directly. The log is emptied last, so the first Take doesn't show the opening. The counting
// helpers then work on what was taken.
DriverSession::DriverSession(const sim::Machine& machine) {
    ResetLibraryState();
    sim::InstallMachine(machine);
    EXPECT_EQ(OpenTestCfg(), NO_ERROR);
    host::TakeLog();
}

DriverSession::~DriverSession() { CloseTestCfg(); }

std::vector<host::Event> DriverSession::TakeLog() { return host::TakeLog(); }

// Empties the whole log, sleeps included. A test that needs both must call TakeLog once and pass
// the result to PortOps and CountSleeps.
std::vector<PortOp> DriverSession::TakePortOps() { return PortOps(host::TakeLog()); }

int CountOps(const std::vector<PortOp>& ops, host::RequestKind kind, uint16_t port) {
    return static_cast<int>(
        std::count_if(ops.begin(), ops.end(), [&](const PortOp& op) { return op.kind == kind && op.port == port; }));
}

std::vector<uint16_t> PortsTouched(const std::vector<PortOp>& ops) {
    std::vector<uint16_t> ports;
    for (const PortOp& op : ops)
        if (std::find(ports.begin(), ports.end(), op.port) == ports.end()) ports.push_back(op.port);
    return ports;
}

int CountSleeps(const std::vector<host::Event>& log, uint32_t ms) {
    int n = 0;
    for (const host::Event& e : log) {
        if (e.op != host::EventOp::DosSleep) continue;
        // A sleep of another length fails the test but is still counted.
        EXPECT_EQ(e.ms, ms);
        ++n;
    }
    return n;
}

sim::DspConfig Dsp(uint16_t base, std::vector<uint8_t> version) {
    sim::DspConfig dsp;
    dsp.base = base;
    // The outer list gets one entry, so every version command has the same answer.
    dsp.version_answers = {std::move(version)};
    return dsp;
}

}  // namespace talvorn::testing
