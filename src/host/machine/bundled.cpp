// bundled.cpp: finding a bundled machine by name.
#include "host/machine/bundled.h"

namespace talvorn::sim {

const BundledMachine* FindBundledMachine(std::string_view name) {
    for (const BundledMachine& m : BundledMachines())
        if (m.name == name) return &m;
    return nullptr;
}

}  // namespace talvorn::sim
