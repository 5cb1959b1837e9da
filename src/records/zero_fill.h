// zero_fill.h: setting a small object's bytes to 0 with plain stores.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace talvorn::records {

// Bytes that are all 0, as many as the largest object ZeroFill is used on.
constexpr size_t ZERO_BYTE_COUNT = 256;
extern const unsigned char ZERO_BYTES[ZERO_BYTE_COUNT];

// All bytes of *object 0, by a copy of ZERO_BYTES. GCC makes a memset of a
// hundred-odd bytes one `rep stos`, whose start costs more than the stores
// themselves; a copy of that size becomes plain vector moves. (The zeros
// are defined elsewhere: a copy of a constant it can see, GCC takes for a
// string whose bounds the object's later reads then overstep.)
template <class T>
inline void ZeroFill(T* object) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= ZERO_BYTE_COUNT, "bytes copied from the zeros");
    std::memcpy(object, ZERO_BYTES, sizeof *object);
}

}  // namespace talvorn::records
