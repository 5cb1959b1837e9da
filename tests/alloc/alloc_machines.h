// alloc_machines.h: the machines the allocation count runs on: every kind of search has something to find.
#pragma once

#include <string>
#include <vector>

#include "host/machine/machine.h"

namespace talvorn::testing {

// No Micro Channel: an FM chip, a KTRX adapter at 0x310 and adapters of the
// Plug and Play, PAS, Sound Blaster, Jazz16, ESS, SoundGalaxy and Business
// Audio families in the resource manager's table.
sim::Machine AllocIsaMachine();

// Micro Channel: a Sound Blaster Pro MCV and a Sound Blaster MCV in slots
// 1 and 4, KTRX adapters in slots 2 and 6, an OPL-3, and DSPs at 0x240
// (version 3.2) and 0x220 (version 4.5 with an AWE-32 chip beside it).
sim::Machine AllocMcaMachine();

// Both, by name: what the benchmarks time and the detection fuzzer's seeds
// until the bundled machines can be loaded.
struct NamedMachine {
    std::string name;
    sim::Machine machine;
};
std::vector<NamedMachine> AllocMachines();

}  // namespace talvorn::testing
