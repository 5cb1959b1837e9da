// description.h: a record's description text, written by code made for its format.
//
// A description is what snprintf(out, size, format, text, values...) would
// write, for the formats of the detection's tables: literal characters, %s
// for the text, %d and %x for the values in order, and %%. At most size - 1
// characters and the NUL; nothing behind the NUL is touched. A run writes a
// description for every record it appends, and snprintf's general machinery
// was most of the library's own time in one; so each table's format is
// split into its pieces at compile time, and the code that writes it is
// made for those pieces: each literal run a copy of its own length, each
// conversion the one it is.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace talvorn::records {

// The same for any format, character by character: the way for a format no
// writer can be made for, and what the tables' writers fall back on for a
// text too long for their scratch (longer than any table's).
void FormatDescriptionText(char* out, size_t size, const char* format, const char* text, const int* values,
                           int count);

// True when FormatDescriptionText can write the format (not null): no
// conversions but those above, and no more %d and %x than max_values. (The
// format is not compared with null: whether the address of a writer's
// template argument is null is no constant expression in an
// AddressSanitizer build.)
constexpr bool DescriptionFormatIsKnown(const char* format, int max_values) {
    int values = 0;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') continue;
        ++f;
        if (*f == 'd' || *f == 'x') {
            if (++values > max_values) return false;
        } else if (*f != 's' && *f != '%') {
            return false;
        }
    }
    return true;
}

// A format split at its conversions: each piece is the literal run before a
// conversion. A format of more pieces, or longer than a piece can point
// into, is not planned.
constexpr int MAX_DESCRIPTION_PIECES = 8;

struct DescriptionPiece {
    uint8_t begin = 0, length = 0;  // the literal run, in the format
    char conversion = 0;            // after the run: 's', 'd', 'x', '%', or 0 for the end
};

struct DescriptionPlan {
    bool planned = false;
    DescriptionPiece pieces[MAX_DESCRIPTION_PIECES] = {};
    uint8_t count = 0;      // the pieces used
    uint16_t literals = 0;  // the characters it writes but its texts and numbers: runs, a '%' each
    uint8_t texts = 0;      // its %s
};

// The plan of a format (not null).
constexpr DescriptionPlan PlanDescription(const char* format) {
    DescriptionPlan plan;
    int at = 0, piece = 0;
    for (;;) {
        int begin = at;
        while (format[at] && format[at] != '%') ++at;
        if (piece == MAX_DESCRIPTION_PIECES || at > 255) return plan;  // not planned
        DescriptionPiece& p = plan.pieces[piece++];
        p.begin = static_cast<uint8_t>(begin);
        p.length = static_cast<uint8_t>(at - begin);
        plan.literals = static_cast<uint16_t>(plan.literals + p.length);
        plan.count = static_cast<uint8_t>(piece);
        if (!format[at]) break;  // the end (conversion 0)
        char c = format[at + 1];
        if (c != 's' && c != 'd' && c != 'x' && c != '%') break;  // a conversion no format has: its end, too
        p.conversion = c;
        if (c == 's') ++plan.texts;
        if (c == '%') ++plan.literals;
        at += 2;
    }
    plan.planned = true;
    return plan;
}

// A format as a template argument.
template <size_t N>
struct FormatText {
    char text[N] = {};
    constexpr FormatText(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

// Writes a description: out and its size, the text for %s, the values for
// %d and %x in order (count of them; one missing reads as 0).
using DescriptionWriter = void (*)(char* out, size_t size, const char* text, const int* values, int count);

// A table's description: its format, and the code made for it (DescribedAs).
struct Description {
    const char* format = nullptr;  // nullptr: no description
    DescriptionWriter write = nullptr;
};

namespace description_code {

// The digits of value in base 16 or 10, from the number of its bits (a
// hexadecimal digit per four; a decimal one per log10(2) = 1233 / 4096 of
// a bit, one less below the power of ten). No loop: a number's length was
// a branch on each of its digits.
constexpr uint32_t POWERS_OF_TEN[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

[[gnu::always_inline]] constexpr int HexDigitCount(uint32_t value) {
    return (32 - std::countl_zero(value | 1) + 3) >> 2;
}

[[gnu::always_inline]] constexpr int DecimalDigitCount(uint32_t value) {
    const uint32_t odd = value | 1;  // 0 has the one digit of 1; no power of ten is odd
    const int bits = 32 - std::countl_zero(odd);
    const int guess = (bits * 1233) >> 12;
    return guess + 1 - (odd < POWERS_OF_TEN[guess] ? 1 : 0);
}

// "00" to "ff".
inline constexpr auto HEX_PAIRS = [] {
    struct Table {
        char text[512];
    } t{};
    for (int n = 0; n < 256; ++n) {
        t.text[2 * n] = "0123456789abcdef"[n >> 4];
        t.text[2 * n + 1] = "0123456789abcdef"[n & 15];
    }
    return t;
}();

// The numbers below 100, most of a record's: each one's length and its first
// and last digit (a number below 10 has its one digit as both, so that the
// two stores put it in its one place).
struct SmallDecimal {
    char first, last;
    uint8_t length;
};
constexpr int SMALL_DECIMAL_LIMIT = 100;
inline constexpr auto SMALL_DECIMALS = [] {
    struct Table {
        SmallDecimal n[SMALL_DECIMAL_LIMIT];
    } t{};
    for (int n = 0; n < SMALL_DECIMAL_LIMIT; ++n) {
        char last = static_cast<char>('0' + n % 10);
        t.n[n] = n < 10 ? SmallDecimal{last, last, 1} : SmallDecimal{static_cast<char>('0' + n / 10), last, 2};
    }
    return t;
}();

// %d shows a value's sign and magnitude, of which INT_MIN's has no int of
// its own.
[[gnu::always_inline]] constexpr uint32_t Magnitude(int value) {
    auto bits = static_cast<uint32_t>(value);
    return value < 0 ? 0u - bits : bits;
}

// The length of value as %d or %x shows it: %x shows the value's 32 bits.
template <char CONVERSION>
[[gnu::always_inline]] inline int NumberLength(int value) {
    if constexpr (CONVERSION == 'x') {
        return HexDigitCount(static_cast<uint32_t>(value));
    } else {
        const uint32_t magnitude = Magnitude(value);
        const int sign = value < 0 ? 1 : 0;
        if (magnitude < SMALL_DECIMAL_LIMIT) return sign + SMALL_DECIMALS.n[magnitude].length;
        return sign + DecimalDigitCount(magnitude);
    }
}

// Writes value as %d or %x shows it, in the length NumberLength gives, from
// w on. The length is known before the first digit, so each digit is stored
// once where it stays.
template <char CONVERSION>
[[gnu::always_inline]] inline void WriteNumber(char* w, int length, int value) {
    if constexpr (CONVERSION == 'x') {
        auto bits = static_cast<uint32_t>(value);
        // Two digits a step, from the end.
        int i = length;
        for (; i >= 2; bits >>= 8) {
            i -= 2;
            std::memcpy(w + i, &HEX_PAIRS.text[2 * (bits & 255)], 2);
        }
        if (i) *w = HEX_PAIRS.text[2 * (bits & 15) + 1];  // an odd count: the leading digit alone
    } else {
        const uint32_t magnitude = Magnitude(value);
        const int first = value < 0 ? 1 : 0;
        *w = '-';  // the first digit stores over it when the value is not negative
        if (magnitude < SMALL_DECIMAL_LIMIT) {
            const SmallDecimal& digits = SMALL_DECIMALS.n[magnitude];
            w[first] = digits.first;
            w[length - 1] = digits.last;
            return;
        }
        uint32_t bits = magnitude;
        for (int i = length - 1; i >= first; --i, bits /= 10) w[i] = static_cast<char>('0' + bits % 10);
    }
}

// Copies exactly n bytes: up to 16 in at most two moves of a width that
// fits n (the second overlapping the first), so that no byte behind the n
// is written and no call is made for an ID of a few characters.
inline void CopyText(char* to, const char* from, size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (n == 1) {
        *to = *from;
    }
}

// Which value a piece's number is: the numbers before it.
constexpr int NumberIndex(const DescriptionPlan& plan, int piece) {
    int index = 0;
    for (int i = 0; i < piece; ++i) index += plan.pieces[i].conversion == 'd' || plan.pieces[i].conversion == 'x';
    return index;
}

// Room for the whole of any table's text: its runs, six numbers of eleven
// characters and an ID.
constexpr size_t CUT_SCRATCH_SIZE = 256;

template <class Each, int... I>
[[gnu::always_inline]] inline void ForEachPiece(std::integer_sequence<int, I...>, Each&& each) {
    (each.template operator()<I>(), ...);
}

template <FormatText F>
void Write(char* out, size_t size, const char* text, const int* values, int count) {
    static constexpr DescriptionPlan plan = PlanDescription(F.text);
    constexpr auto pieces = std::make_integer_sequence<int, plan.count>{};
    if (size == 0) return;
    // The whole length first: the literal runs, the texts and each number.
    size_t text_length = 0;
    if constexpr (plan.texts > 0) text_length = text ? std::strlen(text) : 0;
    size_t whole = plan.literals + plan.texts * text_length;
    int number[MAX_DESCRIPTION_PIECES];
    int length[MAX_DESCRIPTION_PIECES];
    ForEachPiece(pieces, [&]<int I>() {
        constexpr char conversion = plan.pieces[I].conversion;
        if constexpr (conversion == 'd' || conversion == 'x') {
            constexpr int index = NumberIndex(plan, I);
            number[I] = index < count ? values[index] : 0;
            length[I] = NumberLength<conversion>(number[I]);
            whole += static_cast<size_t>(length[I]);
        }
    });
    // Then each piece stored once, where it stays. A text that snprintf
    // would cut (an ESS record with its fields at -1 is 83 characters) is
    // written whole into scratch, and the part that fits copied from there.
    char scratch[CUT_SCRATCH_SIZE];
    const bool cut = whole > size - 1;
    if (cut && whole >= sizeof scratch) return FormatDescriptionText(out, size, F.text, text, values, count);
    char* w = cut ? scratch : out;
    ForEachPiece(pieces, [&]<int I>() {
        constexpr DescriptionPiece p = plan.pieces[I];
        std::memcpy(w, F.text + p.begin, p.length);
        w += p.length;
        if constexpr (p.conversion == 's') {
            CopyText(w, text, text_length);
            w += text_length;
        } else if constexpr (p.conversion == '%') {
            *w++ = '%';
        } else if constexpr (p.conversion == 'd' || p.conversion == 'x') {
            WriteNumber<p.conversion>(w, length[I], number[I]);
            w += length[I];
        }
    });
    *w = '\0';
    if (cut) {
        std::memcpy(out, scratch, size - 1);
        out[size - 1] = '\0';
    }
}

}  // namespace description_code

// The description of format F, written by code made for it. F must be one
// FormatDescriptionText can write, with at most max_values numbers, and
// split into at most MAX_DESCRIPTION_PIECES pieces.
template <FormatText F, int MAX_VALUES = 6>
constexpr Description DescribedAs() {
    static_assert(DescriptionFormatIsKnown(F.text, MAX_VALUES), "a conversion it cannot write, or too many values");
    static_assert(PlanDescription(F.text).planned, "more pieces than a plan holds, or a run too long");
    return {F.text, description_code::Write<F>};
}

}  // namespace talvorn::records
