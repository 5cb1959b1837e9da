// environment.cpp: the host of a process that installed none: the machine named by TALVORN_MACHINE, or no driver.
//
// This is how a program that only loads the shared library gets a simulated
// PC. The variable is the host's configuration, read here and nowhere in the
// detection. Without it there is no driver to open, as on a host that lacks
// the configuration-test driver; a machine that cannot be loaded gives the
// same, after one line on standard error saying why.
#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "host/sim/loader.h"
#include "host/sim/sim_host.h"

namespace talvorn::host {

constexpr const char* MACHINE_VARIABLE = "TALVORN_MACHINE";

void InstallFromEnvironment() {
    const char* named = std::getenv(MACHINE_VARIABLE);
    if (!named || !*named) {
        sim::InstallNoDriver();
        return;
    }
    sim::LoadResult loaded = sim::LoadMachine(named);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s\n", loaded.error.Format().c_str());
        sim::InstallNoDriver();
        return;
    }
    sim::InstallMachine(*loaded.machine);
}

}  // namespace talvorn::host
