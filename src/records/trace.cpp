// trace.cpp: the diagnostic trace.
#include "records/trace.h"

#include <cstdarg>
#include <cstdio>

int TraceEnabled = 0;

void Trace(const char* format, ...) {
    if (!TraceEnabled) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}
