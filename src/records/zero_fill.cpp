// zero_fill.cpp: the zeros that ZeroFill copies.
#include "records/zero_fill.h"

namespace talvorn::records {

alignas(16) constinit const unsigned char ZERO_BYTES[ZERO_BYTE_COUNT] = {};

}  // namespace talvorn::records
