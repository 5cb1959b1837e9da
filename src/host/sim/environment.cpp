// environment.cpp: the host of a process that installed none (placeholder until machine files load).
#include "host/host.h"
#include "host/sim/sim_host.h"

namespace talvorn::host {

void InstallFromEnvironment() { sim::InstallNoDriver(); }

}  // namespace talvorn::host
