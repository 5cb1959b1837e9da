// describe.h: what a machine describes, and what a run on it touches: for --check, the report's heading,
// --list-machines and the refusal of real ports without --allow-port-io.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/machine/machine.h"

namespace talvorn::tool {

// What a run on a machine runs on. Only the services the detection asks on
// that kind of machine count: a Micro Channel machine's detection never asks
// the resource manager, so there the ports alone decide.
struct RunsOn {
    enum class Kind { Simulated, Native, Mixed };
    Kind kind = Kind::Simulated;
    std::vector<std::string> native_services;  // "ports", "resources": those handed to this computer
    // "simulated machine typical", "this computer's ports (native-probe)"...
    std::string heading;
};
RunsOn DescribeRunsOn(const sim::Machine& machine);

bool IsMicroChannel(const sim::Machine& machine);  // bit 2 of the hardware flags

// A range of I/O ports, both ends included.
struct PortRange {
    uint16_t first;
    uint16_t last;
};

// The ports the detection reads or writes on this machine, whatever answers
// them: on Micro Channel the FM status port, the DSP ports at 0x240 and 0x220
// and the AWE-32 ports beside them (when the slot IDs make the detection
// probe the Sound Blaster ports); otherwise the KTRX ports. Sorted, touching
// ranges merged.
std::vector<PortRange> PortsTheDetectionTouches(const sim::Machine& machine);

// "0x226-0x22e, 0x388" ("no port" for none).
std::string PortList(const std::vector<PortRange>& ranges);

// The text of --check: bus kind, what the run runs on, the tables that
// matter for that kind of machine, the port map of the models and scripted
// ports, the adapters with their IDs, the faults, and the tables that the
// detection does not read on that kind of machine.
std::string DescribeMachine(const sim::Machine& machine);

}  // namespace talvorn::tool
