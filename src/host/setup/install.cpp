// install.cpp: building a host from a machine description: a backend per service behind the host core.
#include "host/setup/install.h"

#include <memory>

#include "host/native/pnp_sysfs.h"
#include "host/native/ports.h"
#include "host/sim/driver.h"
#include "host/sim/resource_manager.h"

namespace talvorn::sim {
namespace {

struct Installed {
    Machine machine;
    std::unique_ptr<host::DriverBackend> driver;
    std::unique_ptr<host::ResourceManagerBackend> resources;
};

std::unique_ptr<Installed>& Current() {
    static std::unique_ptr<Installed> current;
    return current;
}

}  // namespace

void InstallMachine(const Machine& machine, InstallOptions options) {
    auto next = std::make_unique<Installed>();
    next->machine = machine;
    const Machine& m = next->machine;
    bool native_ports = m.host.ports == Service::Native;
    if (native_ports) {
        native::NativePortOptions port_options;
        port_options.allow_port_io = options.allow_port_io;
        port_options.allow_claimed_ports = options.allow_claimed_ports;
        if (!options.native_ioports_path.empty()) port_options.ioports_path = options.native_ioports_path;
        port_options.machine_name = m.name;
        port_options.report_open_failure = options.report_open_failure;
        next->driver = std::make_unique<native::NativePortDriver>(
            m.driver, options.native_ports ? *options.native_ports : native::MachinePortIo(), std::move(port_options));
    } else {
        next->driver = std::make_unique<SimDriver>(m);
    }
    if (m.host.resources == Service::Native)
        next->resources = std::make_unique<native::SysfsResourceManager>(
            options.native_pnp_root.empty() ? native::PNP_SYSFS_ROOT : options.native_pnp_root);
    else
        next->resources = MakeSimResourceManager(m);

    host::HostSetup setup;
    setup.driver = next->driver.get();
    setup.resources = next->resources.get();
    setup.hardware_flags = next->machine.hardware_flags;
    // Real hardware needs the waits it is given.
    setup.real_sleep = m.real_sleep || options.force_real_sleep || native_ports;
    setup.keep_log = options.keep_log;
    setup.faults = next->machine.faults;
    // A fault caught in the middle of a request must not leave this
    // computer's ports open to the process.
    if (native_ports) setup.on_recovery = native::DropNativePortAccess;
    host::Install(std::move(setup));
    Current() = std::move(next);  // the old backends go only once the host no longer points at them
}

void InstallNoDriver() {
    host::Install({});
    Current().reset();
}

const Machine* InstalledMachine() { return Current() ? &Current()->machine : nullptr; }

}  // namespace talvorn::sim
