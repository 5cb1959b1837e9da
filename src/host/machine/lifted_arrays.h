// lifted_arrays.h: long arrays of integers lifted out of a machine file's text before the parser reads it, and
// read from the text by the schema reader instead.
//
// A recording is mostly long lists of answers (`reads = [0xFF, 0x80, ...]`),
// and the parser makes a node with its source region of every element, a
// few hundred nanoseconds and some two hundred bytes each. So the loader
// first looks over the text with a small TOML lexer of its own: each array
// of plain integers that is the whole value of a `key = [...]` line, and
// long enough to be worth it, stands as `[]` in the copy of the text that
// the parser reads, and its elements stay in the original text, where the
// key's reader reads them (LiftedText::Take, ForEachLifted).
//
// The lexer knows strings of every kind, comments, table headers, inline
// tables and nested arrays well enough never to take text inside them for
// such a line; whatever it is not sure of, it leaves to the parser, and at
// the first thing it does not understand it stops lifting. An array is
// lifted only when every element is an integer as TOML writes it (decimal,
// 0x, 0o or 0b, underscores between digits; a sign only on a decimal), from
// 0 to 0xFFFFFFFF, or the run `{ value = V, times = N }` of a recording,
// with spaces, line ends (LF or CR LF), commas and comments of printable
// ASCII between them; anything else in the array leaves it to the parser.
//
// The copy keeps everything but the lifted arrays' insides, so the parser
// builds the same tree with those arrays empty. Its lines are not the
// original's: a load that reads lifted arrays is only good when it
// succeeds, and the loader loads the original text again the whole way for
// the error of any that fails (host/machine/loader.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/machine/toml_chars.h"
#include "host/machine/toml_parser.h"

namespace talvorn::sim {

// Arrays of fewer integers are left to the parser.
constexpr size_t LIFT_FROM = 64;

// One element of a lifted array: an integer (times 1), or a run.
struct LiftedElement {
    uint32_t value = 0;
    uint32_t times = 1;
    bool run = false;  // written { value = V, times = N }
};

struct LiftedArray {
    uint32_t line = 0;      // the line of its "[]" in the text the parser reads
    std::string_view text;  // the array in the original text, from '[' to ']'
    size_t count = 0;       // its elements
    mutable bool taken = false;  // a reader has taken it
};

struct LiftedText {
    // What the parser reads; empty when no array was lifted (the parser
    // then reads the original text).
    std::string parsed;
    std::vector<LiftedArray> arrays;  // in the order of the text

    // The lifted array whose stand-in a node is (the empty array on its
    // line), now taken; null for any other node.
    const LiftedArray* Take(const toml::node& node) const;
    // Whether every lifted array was taken by a reader that read it.
    bool AllTaken() const;
};

// The text with its arrays of at least `from` integers (from 1) lifted out.
LiftedText LiftArrays(std::string_view text, size_t from = LIFT_FROM);

namespace lifted {

using toml_chars::Blank;

// Blanks, line ends and comments between the elements of an array, from
// `at`; null at a character an array of the lifted form cannot hold there
// (a lone CR, a comment with a control character or a byte outside ASCII).
inline const char* SkipBetween(const char* at, const char* end) {
    while (at < end) {
        char ch = *at;
        if (Blank(ch) || ch == '\n') {
            ++at;
        } else if (ch == '\r') {
            if (at + 1 >= end || at[1] != '\n') return nullptr;
            at += 2;
        } else if (ch == '#') {
            for (++at; at < end && *at != '\n' && *at != '\r'; ++at) {
                auto byte = static_cast<unsigned char>(*at);
                if ((byte < 0x20 && byte != '\t') || byte >= 0x7F) return nullptr;
            }
        } else {
            return at;
        }
    }
    return at;
}

// The value of each character as a digit (of a base up to 16); 0xFF for a
// character that is none.
inline constexpr std::array<uint8_t, 256> DIGIT_VALUES = [] {
    std::array<uint8_t, 256> values{};
    values.fill(0xFF);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) values['a' + i] = values['A' + i] = static_cast<uint8_t>(10 + i);
    return values;
}();

// What may follow a number: in an array, and in a run.
inline bool EndsNumber(char ch, bool in_run) {
    if (Blank(ch) || ch == ',') return true;
    return in_run ? ch == '}' : ch == ']' || ch == '\n' || ch == '\r' || ch == '#';
}

// Longer numbers are left to the parser, which limits their length.
constexpr ptrdiff_t MAX_NUMBER_TEXT = 64;

// An integer from `at`, from 0 to 0xFFFFFFFF, followed by what EndsNumber
// allows (or the end); past it, or null for anything else: a float, a
// date, a negative or larger number, a malformed one.
inline const char* ReadInteger(const char* at, const char* end, bool in_run, uint32_t& value) {
    const char* start = at;
    bool negative = false;
    if (at < end && (*at == '+' || *at == '-')) negative = *at++ == '-';
    unsigned base = 10;
    if (at == start && end - at > 1 && at[0] == '0' && (at[1] == 'x' || at[1] == 'o' || at[1] == 'b')) {
        base = at[1] == 'x' ? 16 : at[1] == 'o' ? 8 : 2;
        at += 2;
    }
    // A decimal number has no leading zero, "0" aside.
    if (base == 10 && end - at > 1 && at[0] == '0' && (at[1] == '_' || DIGIT_VALUES[static_cast<unsigned char>(at[1])] < 10))
        return nullptr;
    uint64_t number = 0;
    bool digit_last = false;  // an underscore must stand between two digits
    for (; at < end; ++at) {
        unsigned digit = DIGIT_VALUES[static_cast<unsigned char>(*at)];
        if (digit >= base) {
            if (*at != '_') break;
            if (!digit_last) return nullptr;
            digit_last = false;
            continue;
        }
        number = number * base + digit;
        if (number > 0xFFFFFFFF) return nullptr;
        digit_last = true;
    }
    if (!digit_last || at - start > MAX_NUMBER_TEXT) return nullptr;
    if (at < end && !EndsNumber(*at, in_run)) return nullptr;
    if (negative && number != 0) return nullptr;
    value = static_cast<uint32_t>(number);
    return at;
}

inline const char* SkipBlanks(const char* at, const char* end) {
    while (at < end && Blank(*at)) ++at;
    return at;
}

// `{ value = V, times = N }` (either order) from `at` ('{'), on one line;
// past it, or null.
inline const char* ReadRun(const char* at, const char* end, LiftedElement& element) {
    ++at;
    bool value = false, times = false;
    for (int entry = 0; entry < 2; ++entry) {
        at = SkipBlanks(at, end);
        std::string_view rest(at, static_cast<size_t>(end - at));
        bool is_value = rest.substr(0, 5) == "value", is_times = rest.substr(0, 5) == "times";
        if ((!is_value && !is_times) || (is_value && value) || (is_times && times)) return nullptr;
        at = SkipBlanks(at + 5, end);
        if (at >= end || *at != '=') return nullptr;
        at = ReadInteger(SkipBlanks(at + 1, end), end, true, is_value ? element.value : element.times);
        if (!at) return nullptr;
        (is_value ? value : times) = true;
        at = SkipBlanks(at, end);
        if (at >= end || *at != (entry == 0 ? ',' : '}')) return nullptr;
        ++at;
    }
    element.run = true;
    return at;
}

}  // namespace lifted

// Reads an array of the lifted form that begins at text[0] ('['), calling
// each(LiftedElement) for every element in order. Returns the array's
// length, through its ']'; 0 when it is not of that form (each may have
// been called for the elements before).
template <class Each>
size_t ScanArray(std::string_view text, Each&& each) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin + 1;
    for (;;) {
        at = lifted::SkipBetween(at, end);
        if (!at || at >= end) return 0;
        if (*at == ']') return static_cast<size_t>(at + 1 - begin);  // after '[' or a comma
        LiftedElement element;
        at = *at == '{' ? lifted::ReadRun(at, end, element) : lifted::ReadInteger(at, end, false, element.value);
        if (!at) return 0;
        each(element);
        at = lifted::SkipBetween(at, end);
        if (!at || at >= end) return 0;
        if (*at == ']') return static_cast<size_t>(at + 1 - begin);
        if (*at != ',') return 0;
        ++at;
    }
}

// Every element of a lifted array, in order.
template <class Each>
void ForEachLifted(const LiftedArray& array, Each&& each) {
    ScanArray(array.text, each);
}

}  // namespace talvorn::sim
