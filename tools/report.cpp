// report.cpp: what every report format reads off a call: the device count, type names, descriptions.
#include "report.h"

#include <cstring>

namespace talvorn::tool {
namespace {

// Joins a format's begin, call and end pieces into a whole report, and holds the helpers that read
// a device record. The format comes from FindFormat by name, or is fixed by a wrapper such as
// FormatHex. The pieces return text and keep no state between calls.
struct TypeCodeName {
    unsigned code;
    const char* name;
};
// Made from the public header's list, so that no second list can drift.
#define TALVORN_TYPE_NAME_ROW(name, value) {value, #name},
constexpr TypeCodeName TYPE_NAMES[] = {TALVORN_DEVICE_TYPES(TALVORN_TYPE_NAME_ROW)};
#undef TALVORN_TYPE_NAME_ROW

}  // namespace

int DeviceCount(const DeviceRecord (&records)[MAX_DEVICES]) {
    // The bound is tested first, so a full list never reads past the array. A used record after an
    // empty one is not counted: used, empty, used gives 1.
    int n = 0;
    while (n < MAX_DEVICES && records[n].type != DT_EMPTY) ++n;
    return n;
}

const char* TypeName(unsigned code) {
    for (const TypeCodeName& row : TYPE_NAMES)
        if (row.code == code) return row.name;
    return nullptr;
}

std::string DescriptionText(const DeviceRecord& record) {
    const char* text = record.description;
    // The search is bounded because a description filling its field has no NUL; the whole field is
    // then taken.
    const void* nul = std::memchr(text, '\0', sizeof record.description);
    size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : sizeof record.description;
    return std::string(text, length);
}

std::string NothingBefore(const Report&, const char*) { return ""; }
std::string RunsOnHeading(const Report& report, const char*) {
    return report.runs_on.heading.empty() ? "" : report.runs_on.heading + "\n";
}
std::string NothingAfter(const Report&, bool) { return ""; }

const ReportFormat* FindFormat(const std::string& name) {
    if (name == "table") return &TABLE_FORMAT;
    if (name == "json") return &JSON_FORMAT;
    if (name == "hex") return &HEX_FORMAT;
    return nullptr;
}

std::string FormatReport(const ReportFormat& format, const Report& report, const char* compile_date_time) {
    std::string out = format.begin(report, compile_date_time);
    for (size_t i = 0; i < report.calls.size(); ++i) out += format.call(report, report.calls[i], i == 0);
    // The flag lets JSON close an empty "calls" array without a line break.
    return out + format.end(report, !report.calls.empty());
}

// The empty time is unused, since RunsOnHeading ignores that parameter.
std::string FormatTable(const Report& report) { return FormatReport(TABLE_FORMAT, report, ""); }
std::string FormatHex(const Report& report) { return FormatReport(HEX_FORMAT, report, ""); }
std::string FormatJson(const Report& report, const char* compile_date_time) {
    return FormatReport(JSON_FORMAT, report, compile_date_time);
}

}  // namespace talvorn::tool
