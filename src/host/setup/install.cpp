// install.cpp: building a host from a machine description: a backend per service behind the host core.
//
// The one place that knows every backend. Each word of the machine's [host]
// table has a row below that says what serves the ports and the resource
// manager when a service is given to it; the [driver] table's errors are
// put in front of whichever port backend serves, and a recording (--record)
// around both.
#include "host/setup/install.h"

#include <cstddef>
#include <iterator>
#include <memory>

#include "host/layers/driver_table.h"
#include "host/layers/recorder.h"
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

std::unique_ptr<host::DriverBackend> SimulatedPorts(const Machine& m, const InstallOptions&) {
    return std::make_unique<SimDriver>(m);
}

std::unique_ptr<host::DriverBackend> NativePorts(const Machine& m, const InstallOptions& options) {
    native::NativePortOptions port_options;
    port_options.allow_port_io = options.allow_port_io;
    port_options.allow_claimed_ports = options.allow_claimed_ports;
    if (!options.native_ioports_path.empty()) port_options.ioports_path = options.native_ioports_path;
    port_options.machine_name = m.name;
    port_options.report_open_failure = options.report_open_failure;
    port_options.pos_ids = m.driver.pos_ids;
    return std::make_unique<native::NativePortDriver>(
        options.native_ports ? *options.native_ports : native::MachinePortIo(), std::move(port_options));
}

std::unique_ptr<host::ResourceManagerBackend> SimulatedResources(const Machine& m, const InstallOptions&) {
    return MakeSimResourceManager(m);
}

std::unique_ptr<host::ResourceManagerBackend> NativeResources(const Machine&, const InstallOptions& options) {
    return std::make_unique<native::SysfsResourceManager>(options.native_pnp_root.empty() ? native::PNP_SYSFS_ROOT
                                                                                        : options.native_pnp_root);
}

// Who serves each service, for each [host] word.
struct ServiceBackends {
    Service service;
    std::unique_ptr<host::DriverBackend> (*ports)(const Machine&, const InstallOptions&);
    std::unique_ptr<host::ResourceManagerBackend> (*resources)(const Machine&, const InstallOptions&);
    // Ports on real hardware need the waits they are given.
    bool ports_sleep_really;
    // With these ports: the clean-up when a guard recovers from a fault (a
    // fault caught in the middle of a request must not leave this
    // computer's ports open to the process). Null for none.
    void (*ports_recovery)();
};

constexpr ServiceBackends BACKENDS[] = {
    {Service::Simulated, SimulatedPorts, SimulatedResources, false, nullptr},
    {Service::Native, NativePorts, NativeResources, true, native::DropNativePortAccess},
};

// One row per [host] word, in the order of the words.
constexpr bool EveryWordHasItsRow() {
    if (std::size(BACKENDS) != SERVICE_COUNT) return false;
    for (std::size_t i = 0; i < SERVICE_COUNT; ++i)
        if (BACKENDS[i].service != SERVICE_WORDS[i].service) return false;
    return true;
}
static_assert(EveryWordHasItsRow(), "every [host] word of services.h needs its row of backends, in the same order");

const ServiceBackends& BackendsOf(Service service) {
    for (const ServiceBackends& row : BACKENDS)
        if (row.service == service) return row;
    return BACKENDS[0];  // not reached: every word has its row
}

}  // namespace

void InstallMachine(const Machine& machine, InstallOptions options) {
    auto next = std::make_unique<Installed>();
    next->machine = machine;
    const Machine& m = next->machine;
    const ServiceBackends& ports = BackendsOf(m.host.ports);
    const ServiceBackends& resources = BackendsOf(m.host.resources);
    next->driver = std::make_unique<layers::DriverTable>(m.driver, ports.ports(m, options), m.calls);
    next->resources = resources.resources(m, options);
    if (options.recording) {
        next->driver = options.recording->AroundDriver(std::move(next->driver));
        next->resources = options.recording->AroundResources(std::move(next->resources));
    }

    host::HostSetup setup;
    setup.driver = next->driver.get();
    setup.resources = next->resources.get();
    setup.hardware_flags = next->machine.hardware_flags;
    setup.real_sleep = m.real_sleep || options.force_real_sleep || ports.ports_sleep_really;
    setup.keep_log = options.keep_log;
    setup.faults = next->machine.faults;
    setup.on_recovery = ports.ports_recovery;
    setup.environment = m.host.env;
    setup.answered_calls = m.calls;
    setup.observer = options.recording;
    host::Install(std::move(setup));
    Current() = std::move(next);  // the old backends go only once the host no longer points at them
}

void InstallNoDriver() {
    host::Install({});
    Current().reset();
}

const Machine* InstalledMachine() { return Current() ? &Current()->machine : nullptr; }

}  // namespace talvorn::sim
