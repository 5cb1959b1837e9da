// trace.h: the library's diagnostic trace on standard output.
#pragma once

#include "records/state.h"

namespace talvorn::records {

// 1 while tracing is on (ProcessState.trace_enabled nonzero), else 0.
inline int TraceIsOn() { return ProcessState.trace_enabled != 0 ? 1 : 0; }

// printf-style output to standard output. Adds nothing to the text: line
// ends and prefixes are the caller's. Called through TRACE.
void PrintTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace talvorn::records

// A trace line, printed only while tracing is on. The test is made where the
// line is traced (and the line's arguments are evaluated only when it is
// printed): an out-of-line call, even one that returns at once, first saves
// its argument registers, and a run makes dozens of them with the trace off.
// The format is checked against the arguments as printf's is.
#define TRACE(...) (::talvorn::records::TraceIsOn() ? ::talvorn::records::PrintTrace(__VA_ARGS__) : void())
