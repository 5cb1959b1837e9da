// report.h: what the command reports of its calls, and the three formats it writes them in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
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
};

// The records before the first of type DT_EMPTY (MAX_DEVICES when all are
// used): the list as a caller reads it.
int DeviceCount(const DeviceRecord (&records)[MAX_DEVICES]);

// The name of a type code ("DT_SB16"), or null for a code that has none.
const char* TypeName(unsigned code);

// The description up to its first NUL, never beyond the field.
std::string DescriptionText(const DeviceRecord& record);

// The heading of a call ("call 1 on typical: result 0, 1 device") and its
// host calls as readable lines; shared by the table and hex formats.
std::string CallHeading(const Report& report, const CallReport& call);
std::string LogSection(const CallReport& call);

// The formats. Each returns the whole report text.
std::string FormatTable(const Report& report);
std::string FormatJson(const Report& report, const char* compile_date_time);
std::string FormatHex(const Report& report);

}  // namespace talvorn::tool
