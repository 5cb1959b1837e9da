// trace.h: the library's diagnostic trace on standard output.
#pragma once

// Nonzero while tracing is on; 0 at load.
extern int TraceEnabled;

// printf-style output to standard output, made only while TraceEnabled is
// nonzero. Adds nothing to the text: line ends and prefixes are the caller's.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
