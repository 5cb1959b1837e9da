// ioports.h: which I/O port ranges this computer's kernel drivers claim, from /proc/ioports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvorn::native {

constexpr const char* IOPORTS_PATH = "/proc/ioports";

// One line of /proc/ioports: "first-last : name", two spaces of indent per
// level below the top.
struct IoportsEntry {
    uint32_t first = 0;
    uint32_t last = 0;
    unsigned depth = 0;  // 0: a top-level entry
    std::string name;    // printable: any other byte is written \xNN
};

// The entries of a /proc/ioports text in file order, or, when a line is not
// of that form, nothing and *error says which line and why.
std::optional<std::vector<IoportsEntry>> ParseIoports(std::string_view text, std::string* error);

// True when an entry stands for a claim on its ports by a driver or a
// device. A bus window ("PCI Bus 0000:00", at any depth) only spans the
// addresses the bus forwards and claims nothing itself.
bool IsClaim(const IoportsEntry& entry);

// The claim on any port of [first, last] that names the driver: of the
// claims that overlap it, the most deeply nested one (a device's entry holds
// its driver's), the first in file order among equals. Null when none.
const IoportsEntry* FindClaim(const std::vector<IoportsEntry>& entries, uint32_t first, uint32_t last);

// True when the kernel showed every range as 0-0, as it does to a reader
// without CAP_SYS_ADMIN: such a file says nothing about the claims.
bool AddressesHidden(const std::vector<IoportsEntry>& entries);

}  // namespace talvorn::native
