// text.h: small text helpers of the command's reports.
#pragma once

#include <string>

namespace talvorn::tool {

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace talvorn::tool
