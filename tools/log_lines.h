// log_lines.h: one readable line for each host call of the event log.
#pragma once

#include <string>

#include "host/core/host.h"

namespace talvorn::tool {

// "read  0x22e -> 0x80", "write 0x226 <- 0x01", "DosSleep 31 ms"... Port
// requests show their value in the width they were made with: two hex
// digits for a byte, four for a word.
std::string LogLine(const host::Event& event);
// The same line onto the end of out.
void AppendLogLine(std::string& out, const host::Event& event);

}  // namespace talvorn::tool
