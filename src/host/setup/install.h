// install.h: installing a machine as the host, each service on the backend its [host] table names.
#pragma once

#include <string>

#include "host/machine/machine.h"

namespace talvorn::native {
struct PortIo;
}
namespace talvorn::layers {
class Recording;
}

namespace talvorn::sim {

struct InstallOptions {
    bool keep_log = true;
    bool force_real_sleep = false;  // sleeps really wait, whatever the machine says
    // With [host] ports = "native": how the ports are reached (null: this
    // computer's own; tests give recorders). Must outlive the host.
    const native::PortIo* native_ports = nullptr;
    // With [host] resources = "native": the sysfs folder of the Plug and
    // Play devices (empty: /sys/bus/pnp/devices; tests give fixture trees).
    std::string native_pnp_root;
    // With [host] ports = "native": the user's permission to touch this
    // computer's ports (--allow-port-io, TALVORN_ALLOW_PORT_IO=1). Without
    // it the driver's open fails before any port is touched.
    bool allow_port_io = false;
    // With native ports: probe port ranges that /proc/ioports shows claimed
    // by a kernel driver (--allow-claimed-ports).
    bool allow_claimed_ports = false;
    // With native ports: the file of the kernel's port claims (empty:
    // /proc/ioports; tests give fixtures).
    std::string native_ioports_path;
    // With native ports: say why an open failed on standard error, once for
    // each new reason (for a program that only loads the library; the
    // command prints host::LastOpenFailure() itself).
    bool report_open_failure = false;
    // Record every answer of the host into this recording (--record); null:
    // none. Must outlive the host.
    layers::Recording* recording = nullptr;
};

// Makes the machine the process's host: its driver, device models, resource
// manager, hardware flags, sleeps and faults. Services that [host] hands to
// this computer are served by the native backends instead, and sleeps are
// real whenever the ports are. The machine is copied; the
// models start from their power-on state. Replaces any earlier host.
void InstallMachine(const Machine& machine, InstallOptions options = {});

// Installs a host without a driver: every open fails with ERROR_OPEN_FAILED.
void InstallNoDriver();

// The machine installed last (null before any).
const Machine* InstalledMachine();

}  // namespace talvorn::sim
