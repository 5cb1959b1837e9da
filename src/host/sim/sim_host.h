// sim_host.h: installing a simulated machine as the host.
#pragma once

#include "host/sim/machine.h"

namespace talvorn::sim {

struct InstallOptions {
    bool keep_log = true;
    bool force_real_sleep = false;  // sleeps really wait, whatever the machine says
};

// Makes the machine the process's host: its driver, device models, resource
// manager, hardware flags, sleeps and faults. The machine is copied; the
// models start from their power-on state. Replaces any earlier host.
void InstallMachine(const Machine& machine, InstallOptions options = {});

// Installs a host without a driver: every open fails with ERROR_OPEN_FAILED.
void InstallNoDriver();

// The machine installed last (null before any).
const Machine* InstalledMachine();

}  // namespace talvorn::sim
