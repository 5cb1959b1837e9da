// report_hex.cpp: the hex report: each call's 16 records as a dump, 16 bytes a line, 7 lines a record.
#include <cstring>

#include "report.h"
#include "text.h"

namespace talvorn::tool {
namespace {

constexpr size_t BYTES_PER_LINE = 16;

// "0070  0a 00 00 00 20 02 00 00  50 6e 50 49 44 3d 50 4e  |.... ...PnPID=PN|"
std::string DumpLine(const uint8_t* bytes, size_t offset) {
    std::string line = Format("%04zx ", offset);
    std::string ascii;
    for (size_t i = 0; i < BYTES_PER_LINE; ++i) {
        uint8_t b = bytes[offset + i];
        line += Format(i == BYTES_PER_LINE / 2 ? "  %02x" : " %02x", b);
        ascii += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    }
    return line + "  |" + ascii + "|\n";
}

std::string HexCall(const Report& report, const CallReport& call, bool first) {
    std::string out = first ? "" : "\n";
    out += CallHeading(report, call);
    uint8_t bytes[sizeof call.records];
    std::memcpy(bytes, call.records, sizeof bytes);
    for (size_t offset = 0; offset < sizeof bytes; offset += BYTES_PER_LINE) out += DumpLine(bytes, offset);
    if (report.with_log) out += LogSection(call);
    return out;
}

}  // namespace

const ReportFormat HEX_FORMAT{RunsOnHeading, HexCall, NothingAfter};

}  // namespace talvorn::tool
