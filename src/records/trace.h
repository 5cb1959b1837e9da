// trace.h: the library's diagnostic trace on standard output.
#pragma once

#include "records/state.h"

namespace talvorn::records {

// 1 while tracing is on (ProcessState.trace_enabled nonzero), else 0.
inline int TraceIsOn() { return ProcessState.trace_enabled != 0 ? 1 : 0; }

// printf-style output to standard output, made only while tracing is on.
// Adds nothing to the text: line ends and prefixes are the caller's.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace talvorn::records
