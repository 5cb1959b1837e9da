// environment.cpp: the host of a process that installed none: the machine named by TALVORN_MACHINE, or no driver.
//
// This is how a program that only loads the shared library gets a simulated
// PC. The variables are the host's configuration, read here (with
// secure_getenv, so that a setuid program is not steered by its caller) and
// nowhere in the detection. Without a machine there is no driver to open, as
// on a host that lacks the configuration-test driver; a machine that cannot
// be loaded gives the same, after one line on standard error saying why.
//
// Such a host keeps no event log: nothing in the program would ever read or
// drain it, and it would grow with every call.
//
// The host core asks for this set-up through the installer registered here
// while the library loads. A program linked with the static library gets
// this file too: the library's link options name the symbol at the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/core/host.h"
#include "host/machine/loader.h"
#include "host/setup/install.h"

namespace talvorn::host {

constexpr const char* MACHINE_VARIABLE = "TALVORN_MACHINE";
// "1": the user allows a machine that hands the ports to this computer.
constexpr const char* PORT_IO_VARIABLE = "TALVORN_ALLOW_PORT_IO";

namespace {

void InstallWithoutDriver() {
    HostSetup setup;
    setup.keep_log = false;
    Install(std::move(setup));
}

// The machine TALVORN_MACHINE names, or no driver.
void InstallFromEnvironment() {
    const char* named = secure_getenv(MACHINE_VARIABLE);
    if (!named || !*named) {
        InstallWithoutDriver();
        return;
    }
    // The loader reads "-" from standard input, which here is the program's
    // own, not a machine file the user handed over.
    if (std::strcmp(named, "-") == 0) {
        std::fprintf(stderr, "%s=-: a program's standard input is not read for a machine; name a file\n",
                     MACHINE_VARIABLE);
        InstallWithoutDriver();
        return;
    }
    sim::LoadResult loaded = sim::LoadMachine(named);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s\n", loaded.error.Format().c_str());
        InstallWithoutDriver();
        return;
    }
    sim::InstallOptions options;
    options.keep_log = false;
    const char* allow = secure_getenv(PORT_IO_VARIABLE);
    options.allow_port_io = allow && std::strcmp(allow, "1") == 0;
    // Nothing but standard error can tell the program's user why real ports
    // were refused.
    options.report_open_failure = true;
    sim::InstallMachine(*loaded.machine, options);
}

}  // namespace
}  // namespace talvorn::host

// Registers the set-up with the host core while the library loads. The
// name is C's, so that a link of the static library can ask for it.
extern "C" {
extern const bool talvorn_host_from_environment;
const bool talvorn_host_from_environment =
    (talvorn::host::SetDefaultInstaller(talvorn::host::InstallFromEnvironment), true);
}
