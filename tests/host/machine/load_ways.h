// load_ways.h: the loader's two ways of reading a machine file held against each other: the parser reading the
// whole text, and long arrays of integers lifted out of it (host/machine/lifted_arrays.h). The loader tests
// and the loader's fuzz target share it.
#pragma once

#include <string>
#include <string_view>

#include "host/machine/loader.h"

namespace talvorn::sim {

// What differs between the ways of loading a text, or "" when nothing
// does: lifting arrays of at least lift_from integers must give a machine
// exactly when the whole text does, the same machine, and LoadMachineText
// the whole way's machine or, byte for byte, its error.
inline std::string LoadWaysDiffer(std::string_view text, size_t lift_from, std::string_view file = "m.toml") {
    LoadResult whole = LoadMachineTextWhole(text, file, "m");
    std::optional<Machine> lifted = LoadMachineTextLifted(text, "m", lift_from);
    LoadResult loaded = LoadMachineText(text, file, "m");
    std::string whole_gives = whole.ok() ? "a machine" : "\"" + whole.error.Format() + "\"";
    std::string lifting = "lifting arrays of " + std::to_string(lift_from) + " or more integers gives ";
    if (lifted.has_value() != whole.ok())
        return lifting + (lifted ? "a machine" : "no machine") + ", the whole text " + whole_gives;
    if (lifted && !(*lifted == *whole.machine)) return lifting + "another machine than the whole text";
    std::string loaded_gives = loaded.ok() ? "a machine" : "\"" + loaded.error.Format() + "\"";
    if (loaded_gives != whole_gives) return "the loader gives " + loaded_gives + ", the whole text " + whole_gives;
    if (loaded.ok() && !(*loaded.machine == *whole.machine)) return "the loader gives another machine than the whole text";
    return "";
}

}  // namespace talvorn::sim
