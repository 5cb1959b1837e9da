// report_table.cpp: the table report: a heading per call, one aligned row per device, the log lines.
#include <vector>

#include "log_lines.h"
#include "report.h"
#include "text.h"

namespace talvorn::tool {
namespace {

constexpr const char* COLUMN_GAP = "  ";
constexpr const char* INDENT = "  ";

// -1 means no value. Ports read best in hex, interrupt lines and DMA
// channels in decimal; any other negative value is shown as it is.
std::string Field(int32_t value, bool hex) {
    if (value == -1) return "-";
    std::string text;
    if (hex && value >= 0) {
        text = "0x";
        AppendHex(text, static_cast<uint32_t>(value));
    } else {
        AppendSigned(text, value);
    }
    return text;
}

// A text on one line, safe for a terminal: a line feed shown as \n, the
// rest escaped as Escaped does.
std::string OneLine(const std::string& text) { return Escaped(text, true); }

// The code right-aligned in three places, then its name if it has one.
std::string TypeCell(uint8_t code) {
    std::string text(code < 10 ? 2 : code < 100 ? 1 : 0, ' ');
    AppendDecimal(text, code);
    if (const char* name = TypeName(code)) {
        text += ' ';
        text += name;
    }
    return text;
}

using Row = std::vector<std::string>;

// The rows with each column padded to its widest cell; the last column
// is left ragged.
std::string Aligned(const std::vector<Row>& rows) {
    std::vector<size_t> widths;
    for (const Row& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            if (row[i].size() > widths[i]) widths[i] = row[i].size();
        }
    std::string out;
    for (const Row& row : rows) {
        std::string line = INDENT;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size(), ' ') + COLUMN_GAP;
        }
        out += line + "\n";
    }
    return out;
}

std::string DeviceRows(const CallReport& call) {
    std::vector<Row> rows = {
        {"#", "type", "port", "IOBase", "MPUBase", "IRQ", "MPUIRQ", "DMA8", "DMA16", "description"}};
    int count = DeviceCount(call.records);
    for (int i = 0; i < count; ++i) {
        const DeviceRecord& r = call.records[i];
        rows.push_back({std::to_string(i), TypeCell(r.type), Field(r.port, true), Field(r.IOBase, true),
                        Field(r.MPUBase, true), Field(r.IRQ, false), Field(r.MPUIRQ, false), Field(r.DMA8, false),
                        Field(r.DMA16, false), OneLine(DescriptionText(r))});
    }
    return Aligned(rows);
}

}  // namespace

std::string CallHeading(const Report& report, const CallReport& call) {
    int count = DeviceCount(call.records);
    std::string text = "call ";
    AppendDecimal(text, call.number);
    text += " on ";
    text += OneLine(report.machine);
    text += ": result ";
    AppendSigned(text, call.result);
    text += ", ";
    AppendSigned(text, count);
    text += count == 1 ? " device\n" : " devices\n";
    return text;
}

std::string LogSection(const CallReport& call) {
    std::string out = INDENT;
    out += "host calls (";
    AppendDecimal(out, call.log.size());
    out += "):\n";
    out.reserve(out.size() + call.log.size() * 48);
    for (const host::Event& e : call.log) {
        out += INDENT;
        out += INDENT;
        AppendLogLine(out, e);
        out += '\n';
    }
    return out;
}

namespace {

std::string TableCall(const Report& report, const CallReport& call, bool first) {
    std::string out = first ? "" : "\n";
    out += CallHeading(report, call);
    if (DeviceCount(call.records) > 0) out += DeviceRows(call);
    if (report.with_log) out += LogSection(call);
    return out;
}

}  // namespace

const ReportFormat TABLE_FORMAT{RunsOnHeading, TableCall, NothingAfter};

}  // namespace talvorn::tool
