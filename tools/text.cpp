// text.cpp: small text helpers of the command's reports.
#include "text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace talvorn::tool {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void AppendDecimal(std::string& out, uint64_t value) {
    char digits[20];
    char* start = digits + sizeof digits;
    do {
        *--start = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.append(start, static_cast<size_t>(digits + sizeof digits - start));
}

void AppendSigned(std::string& out, int64_t value) {
    if (value < 0) {
        out += '-';
        AppendDecimal(out, 0 - static_cast<uint64_t>(value));
    } else {
        AppendDecimal(out, static_cast<uint64_t>(value));
    }
}

void AppendHex(std::string& out, uint32_t value, unsigned digits) {
    constexpr char HEX[] = "0123456789abcdef";
    char text[8];
    unsigned n = 0;
    do {
        text[7 - n++] = HEX[value & 0xF];
        value >>= 4;
    } while (value != 0);
    if (digits > n) out.append(digits - n, '0');
    out.append(text + 8 - n, n);
}

namespace {

// Characters that change how the text around them is shown without being
// seen themselves.
bool Invisible(uint32_t cp) {
    return cp == 0x061C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

}  // namespace

std::string Escaped(std::string_view text, bool line_feed_as_n) {
    std::string out;
    out.reserve(text.size());
    auto at = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        unsigned char byte = at(i);
        // The length of a well-formed UTF-8 sequence starting here, or 0
        // (overlong forms, surrogates and values above U+10FFFF included).
        size_t length = byte < 0x80 ? 1 : byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                                          : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
        if (i + length > text.size()) length = 0;
        for (size_t k = 1; k < length; ++k)
            if ((at(i + k) & 0xC0) != 0x80) length = 0;
        if (length == 3 && ((byte == 0xE0 && at(i + 1) < 0xA0) || (byte == 0xED && at(i + 1) >= 0xA0))) length = 0;
        if (length == 4 && ((byte == 0xF0 && at(i + 1) < 0x90) || (byte == 0xF4 && at(i + 1) >= 0x90))) length = 0;
        uint32_t cp = byte;
        if (length == 2) cp = ((byte & 0x1Fu) << 6) | (at(i + 1) & 0x3Fu);
        if (length == 3) cp = ((byte & 0x0Fu) << 12) | ((at(i + 1) & 0x3Fu) << 6) | (at(i + 2) & 0x3Fu);
        if (length == 4)
            cp = ((byte & 0x07u) << 18) | ((at(i + 1) & 0x3Fu) << 12) | ((at(i + 2) & 0x3Fu) << 6) | (at(i + 3) & 0x3Fu);
        if (length == 1 && byte == '\n' && line_feed_as_n) {
            out += "\\n";
            ++i;
        } else if (length == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
            size_t n = length ? length : 1;
            for (size_t k = 0; k < n; ++k) out += Format("\\x%02X", at(i + k));
            i += n;
        } else if (Invisible(cp)) {
            out += Format("\\u%04X", cp);
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace talvorn::tool
