// report.h: what the command reports of its calls, and the three formats it writes them in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "describe.h"
#include "host/core/host.h"
#include "talvorn.h"

namespace talvorn::tool {

// One call of TALVORN_FindDevices and what the caller found after it.
struct CallReport {
    uint32_t number = 0;  // from 1
    int result = 0;
    DeviceRecord records[MAX_DEVICES];
    std::vector<host::Event> log;  // the host calls it made (kept only with --log)
};

struct Report {
    std::string machine;
    bool with_log = false;
    std::vector<CallReport> calls;
    // What the calls ran on: the heading line of table and hex (none when
    // empty), `simulated` and `native_services` in JSON.
    RunsOn runs_on;
};

// The records before the first of type DT_EMPTY (MAX_DEVICES when all are
// used): the list as a caller reads it.
int DeviceCount(const DeviceRecord (&records)[MAX_DEVICES]);

// The name of a type code ("DT_SB16"), or null for a code that has none.
const char* TypeName(unsigned code);

// The description up to its first NUL, never beyond the field.
std::string DescriptionText(const DeviceRecord& record);

// The line that says what the calls ran on, with its line feed ("" when
// the report has none); the head of table and hex.
std::string RunsOnHeading(const Report& report, const char* compile_date_time);

// The heading of a call ("call 1 on typical: result 0, 1 device") and its
// host calls as readable lines; shared by the table and hex formats.
std::string CallHeading(const Report& report, const CallReport& call);
std::string LogSection(const CallReport& call);

// A format in three pieces, so that a long run can be written call by call
// and hold one call at a time: the text before the first call, the text of
// a call (`first` for the first), and the text after the last. The
// report's `calls` are not read; the whole report is begin, each call, end.
struct ReportFormat {
    std::string (*begin)(const Report& report, const char* compile_date_time);
    std::string (*call)(const Report& report, const CallReport& call, bool first);
    std::string (*end)(const Report& report, bool after_calls);  // after_calls: some call was written
};
std::string NothingBefore(const Report& report, const char* compile_date_time);  // for formats without a head
std::string NothingAfter(const Report& report, bool after_calls);
extern const ReportFormat TABLE_FORMAT;
extern const ReportFormat JSON_FORMAT;
extern const ReportFormat HEX_FORMAT;

// The format of that name ("table", "json", "hex"), or null.
const ReportFormat* FindFormat(const std::string& name);

// The whole report text in one format.
std::string FormatReport(const ReportFormat& format, const Report& report, const char* compile_date_time);
std::string FormatTable(const Report& report);
std::string FormatJson(const Report& report, const char* compile_date_time);
std::string FormatHex(const Report& report);

}  // namespace talvorn::tool
