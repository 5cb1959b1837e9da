// ioports.cpp: reading the port claims of /proc/ioports.
#include "host/native/ioports.h"

#include <cstdio>

namespace talvorn::native {
namespace {

// The trailing space is part of the match, which IsClaim makes only at the start of a name.
constexpr std::string_view BUS_WINDOW_PREFIX = "PCI Bus ";
constexpr uint32_t HIGHEST_PORT = 0xFFFF;

bool ParseHex(std::string_view text, uint32_t* value) {
    // Eight hex digits fill 32 bits exactly, so the shift by 16 below cannot overflow. On failure
    // *value is left untouched.
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char ch : text) {
        int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                             : -1;
        if (digit < 0) return false;
        v = v * 16 + static_cast<uint32_t>(digit);
    }
    *value = v;
    return true;
}

// The name as it may be printed: the kernel takes names from drivers, and a
// byte that is not printable ASCII is written as \xNN.
std::string PrintableName(std::string_view name) {
    std::string out;
    for (char ch : name) {
        // Without the unsigned cast, a byte of 0x80 or above could be negative and print as more
        // than two hex digits.
        auto byte = static_cast<unsigned char>(ch);
        // The backslash is escaped too, as \x5c, so a literal "\x41" in a name cannot be confused
        // with an escaped byte.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += ch;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}

// For "  0cf8-0cff : PCI conf1" the indent of 2 gives depth 1, first 0xcf8 and last 0xcff. A false
// return may leave *entry partly filled.
bool ParseLine(std::string_view line, IoportsEntry* entry) {
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos || indent % 2 != 0) return false;
    line.remove_prefix(indent);
    size_t dash = line.find('-');
    size_t colon = line.find(" : ");
    // A dash after the colon belongs to the name; letting it through would make the length colon -
    // dash - 1 wrap around.
    if (dash == std::string_view::npos || colon == std::string_view::npos || dash > colon) return false;
    if (!ParseHex(line.substr(0, dash), &entry->first) || !ParseHex(line.substr(dash + 1, colon - dash - 1), &entry->last))
        return false;
    // Checking last alone against the limit is enough, because first is not above it.
    if (entry->last < entry->first || entry->last > HIGHEST_PORT) return false;
    entry->depth = static_cast<unsigned>(indent / 2);
    entry->name = PrintableName(line.substr(colon + 3));
    return true;
}

}  // namespace

std::optional<std::vector<IoportsEntry>> ParseIoports(std::string_view text, std::string* error) {
    std::vector<IoportsEntry> entries;
    unsigned number = 0;
    unsigned previous_depth = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; end + 1 would then wrap to 0 and the loop would never
        // finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        // Blank lines still count in the number shown in errors, but leave previous_depth alone.
        if (line.empty()) continue;
        IoportsEntry entry;
        // A line may go at most one level deeper than the one before it.
        if (!ParseLine(line, &entry) || (entries.empty() ? entry.depth != 0 : entry.depth > previous_depth + 1)) {
            *error = "line " + std::to_string(number) + " is not \"first-last : name\" at its level";
            return std::nullopt;
        }
        previous_depth = entry.depth;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool IsClaim(const IoportsEntry& entry) { return entry.name.rfind(BUS_WINDOW_PREFIX, 0) != 0; }

// The result points into entries, so it is valid only while that vector is alive and unchanged.
const IoportsEntry* FindClaim(const std::vector<IoportsEntry>& entries, uint32_t first, uint32_t last) {
    const IoportsEntry* found = nullptr;
    for (const IoportsEntry& e : entries) {
        // Both ends are inclusive: 3f8-3ff overlaps a query that starts at 3ff.
        if (!IsClaim(e) || e.last < first || e.first > last) continue;
        // The strict comparison keeps the earlier entry when depths are equal.
        if (!found || e.depth > found->depth) found = &e;
    }
    return found;
}

bool AddressesHidden(const std::vector<IoportsEntry>& entries) {
    // Without this, an empty list would pass the loop and count as hidden.
    if (entries.empty()) return false;
    for (const IoportsEntry& e : entries)
        if (e.first != 0 || e.last != 0) return false;
    return true;
}

}  // namespace talvorn::native
