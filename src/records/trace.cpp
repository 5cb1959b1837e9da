// trace.cpp: the diagnostic trace.
#include "records/trace.h"

#include <cstdarg>
#include <cstdio>

namespace talvorn::records {

void PrintTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

}  // namespace talvorn::records
