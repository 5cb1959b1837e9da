// sim_host.cpp: putting a simulated machine behind the host core.
#include "host/sim/sim_host.h"

#include <memory>

#include "host/sim/driver.h"
#include "host/sim/resource_manager.h"

namespace talvorn::sim {
namespace {

// Keeps one simulated machine alive behind the host, which gets only raw pointers to the backends
// owned here. The machine is declared first, so it is destroyed last, after the resource manager
// that refers to it.
struct Installed {
    Machine machine;
    std::unique_ptr<SimDriver> driver;
    std::unique_ptr<host::ResourceManagerBackend> resources;
};

std::unique_ptr<Installed>& Current() {
    static std::unique_ptr<Installed> current;
    return current;
}

}  // namespace

void InstallMachine(const Machine& machine, InstallOptions options) {
    // On the heap, so the machine's address stays the same when ownership moves to Current().
    auto next = std::make_unique<Installed>();
    next->machine = machine;
    next->driver = std::make_unique<SimDriver>(next->machine);
    next->resources = MakeSimResourceManager(next->machine);

    host::HostSetup setup;
    setup.driver = next->driver.get();
    setup.resources = next->resources.get();
    setup.hardware_flags = next->machine.hardware_flags;
    setup.real_sleep = next->machine.real_sleep || options.force_real_sleep;
    setup.keep_log = options.keep_log;
    setup.faults = next->machine.faults;
    host::Install(std::move(setup));
    Current() = std::move(next);  // the old backends go only once the host no longer points at them
}

void InstallNoDriver() {
    // The empty setup replaces the old one before reset() frees the backends it pointed at.
    host::Install({});
    Current().reset();
}

// The pointer dangles after the next install of either kind; after InstallNoDriver the result is
// null again.
const Machine* InstalledMachine() { return Current() ? &Current()->machine : nullptr; }

}  // namespace talvorn::sim
