// description.cpp: a description for any format, character by character.
#include "records/description.h"

namespace talvorn::records {

namespace {

using description_code::NumberLength;
using description_code::WriteNumber;

// The value as CONVERSION shows it, into digits; gives its length.
template <char CONVERSION>
int WriteDigits(char* digits, int value) {
    const int length = NumberLength<CONVERSION>(value);
    WriteNumber<CONVERSION>(digits, length, value);
    return length;
}

}  // namespace

// Character by character. The cursor stays in a register: written through a
// reference (or copied by a library call per piece) it made each character
// wait for the last.
void FormatDescriptionText(char* out, size_t size, const char* format, const char* text, const int* values,
                           int count) {
    if (size == 0) return;
    char* at = out;
    char* const last = out + size - 1;  // where the NUL goes at the latest
    int next = 0;
    for (const char* f = format; f && *f; ++f) {
        if (*f != '%') {
            if (at < last) *at++ = *f;
            continue;
        }
        char conversion = *++f;
        if (conversion == 's') {
            for (const char* t = text; t && *t && at < last; ++t) *at++ = *t;
        } else if (conversion == 'd' || conversion == 'x') {
            int value = next < count ? values[next] : 0;
            ++next;
            char digits[11];  // a sign and 4294967295's ten
            const int length = conversion == 'x' ? WriteDigits<'x'>(digits, value) : WriteDigits<'d'>(digits, value);
            for (int d = 0; d < length && at < last; ++d) *at++ = digits[d];
        } else if (conversion == '%') {
            if (at < last) *at++ = '%';
        } else {
            break;  // no format of the tables has it (DescriptionFormatIsKnown); its end, too
        }
    }
    *at = '\0';
}

}  // namespace talvorn::records
