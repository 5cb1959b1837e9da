// bundled.h: the machine files of machines/, built into the binaries.
#pragma once

#include <span>
#include <string_view>

namespace talvorn::sim {

struct BundledMachine {
    std::string_view name;  // the file name without ".toml"
    std::string_view text;  // the file's bytes
};

// Every bundled machine, in name order. Generated at build time from
// machines/*.toml.
std::span<const BundledMachine> BundledMachines();

// The bundled machine of that name, or null.
const BundledMachine* FindBundledMachine(std::string_view name);

// The machine used when none is named.
constexpr std::string_view DEFAULT_MACHINE = "typical";

}  // namespace talvorn::sim
