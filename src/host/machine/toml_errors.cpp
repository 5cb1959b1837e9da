// toml_errors.cpp: the parser's errors said in our words, and where a key or table given twice was first given.
//
// The parser tells what it was reading (its scope: a string, a table
// header, a hexadecimal integer...), why it stopped, and where. The scope
// and the reason choose one of our messages; what the message quotes of
// the input is read from the input at that place, never from the parser's
// text. A key or a table given twice is found again from the text: the
// statement at the error is read back, the part of the file before it is
// parsed on its own, and its tree says where the first definition is.
#include "host/machine/toml_errors.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/machine/loader.h"
#include "host/machine/toml_chars.h"

namespace talvorn::sim {
namespace {

using std::string_view_literals::operator""sv;

constexpr size_t NONE = std::string_view::npos;

// ---------------------------------------------------------------------------
// Places in the text: offsets, lines and columns in characters.

size_t Utf8Length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// The byte order mark that may open the text: not a character of line 1
// for the parser.
size_t Bom(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

size_t LineStart(std::string_view text, uint32_t line) {
    if (line <= 1) return Bom(text);
    size_t at = 0;
    for (uint32_t l = 1; l < line && at < text.size(); ++l) {
        size_t end = text.find('\n', at);
        if (end == NONE) return text.size();
        at = end + 1;
    }
    return at;
}

size_t LineStartOf(std::string_view text, size_t offset) {
    size_t before = offset ? text.rfind('\n', offset - 1) : NONE;
    return before == NONE ? Bom(text) : before + 1;
}

// The offset of a parser position; the end of the text when past it.
size_t OffsetOf(std::string_view text, uint32_t line, uint32_t column) {
    size_t at = LineStart(text, line);
    for (uint32_t c = 1; c < column && at < text.size() && text[at] != '\n'; ++c)
        at += Utf8Length(static_cast<unsigned char>(text[at]));
    return at < text.size() ? at : text.size();
}

TextProblem At(std::string_view text, size_t offset, std::string message) {
    uint32_t line = 1, column = 1;
    for (size_t i = Bom(text); i < offset && i < text.size();) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
            ++i;
        } else {
            ++column;
            i += Utf8Length(static_cast<unsigned char>(text[i]));
        }
    }
    return {line, column, std::move(message)};
}

// What stands at an offset, for "found X".
std::string Found(std::string_view text, size_t offset) {
    if (offset >= text.size()) return "the end of the file";
    if (text[offset] == '\n' || (text[offset] == '\r' && offset + 1 < text.size() && text[offset + 1] == '\n'))
        return "the end of the line";
    size_t length = Utf8Length(static_cast<unsigned char>(text[offset]));
    std::string shown = Printable(text.substr(offset, length));
    return "'" + shown + "'";
}

using toml_chars::Blank;
using toml_chars::BareKeyChar;
using toml_chars::IsBareKey;

// The first character of a line that is not blank.
size_t FirstNonBlank(std::string_view text, size_t line_start) {
    size_t at = line_start;
    while (at < text.size() && Blank(text[at])) ++at;
    return at;
}

// ---------------------------------------------------------------------------
// Keys read back from the text.

struct KeyText {
    size_t begin = 0, end = 0;
    std::vector<std::string> parts;
};

// A quoted key part decoded as the parser decodes it.
std::optional<std::string> DecodeQuoted(std::string_view raw) {
    if (raw.front() == '\'') return std::string(raw.substr(1, raw.size() - 2));
    std::string line = "k = " + std::string(raw);
    toml::parse_result parsed = toml::parse(std::string_view(line), "k"sv);
    if (!parsed) return std::nullopt;
    const std::string* value = parsed.table()["k"].as_string() ? &parsed.table()["k"].as_string()->get() : nullptr;
    if (!value) return std::nullopt;
    return *value;
}

// Reads the key that begins at `at`: its parts and where it ends.
std::optional<KeyText> ScanKey(std::string_view text, size_t at) {
    KeyText key;
    key.begin = at;
    for (;;) {
        if (at >= text.size()) return std::nullopt;
        size_t start = at;
        char ch = text[at];
        if (BareKeyChar(ch)) {
            while (at < text.size() && BareKeyChar(text[at])) ++at;
            key.parts.emplace_back(text.substr(start, at - start));
        } else if (ch == '"' || ch == '\'') {
            ++at;
            while (at < text.size() && text[at] != ch && text[at] != '\n') at += (ch == '"' && text[at] == '\\') ? 2 : 1;
            if (at >= text.size() || text[at] != ch) return std::nullopt;
            ++at;
            std::optional<std::string> part = DecodeQuoted(text.substr(start, at - start));
            if (!part) return std::nullopt;
            key.parts.push_back(std::move(*part));
        } else {
            return std::nullopt;
        }
        key.end = at;
        while (at < text.size() && Blank(text[at])) ++at;
        if (at >= text.size() || text[at] != '.') return key;
        ++at;
        while (at < text.size() && Blank(text[at])) ++at;
    }
}

// Where the key part that ends just before `end` begins.
size_t PartStartBefore(std::string_view text, size_t end) {
    if (end == 0) return NONE;
    char last = text[end - 1];
    if (last == '"' || last == '\'') {
        for (size_t i = end - 1; i-- > 0;) {
            if (text[i] == '\n') return NONE;
            if (text[i] != last) continue;
            size_t slashes = 0;
            while (last == '"' && i > slashes && text[i - 1 - slashes] == '\\') ++slashes;
            if (slashes % 2 == 0) return i;
        }
        return NONE;
    }
    size_t at = end;
    while (at > 0 && BareKeyChar(text[at - 1])) --at;
    return at == end ? NONE : at;
}

// Where the key that has a part beginning at `part` begins.
size_t KeyStartFrom(std::string_view text, size_t part) {
    while (part != NONE) {
        size_t at = part;
        while (at > 0 && Blank(text[at - 1])) --at;
        if (at == 0 || text[at - 1] != '.') return part;
        --at;
        while (at > 0 && Blank(text[at - 1])) --at;
        part = PartStartBefore(text, at);
    }
    return NONE;
}

}  // namespace

std::string ShowKey(const std::vector<std::string>& parts) {
    std::string shown;
    for (const std::string& part : parts) {
        if (!shown.empty()) shown += '.';
        if (IsBareKey(part)) {
            shown += part;
            continue;
        }
        std::string quoted;
        for (char ch : part) {
            if (ch == '"' || ch == '\\') quoted += '\\';
            quoted += ch;
        }
        shown += "\"" + Printable(quoted) + "\"";
    }
    return shown;
}

namespace {

// ---------------------------------------------------------------------------
// Keys and tables given twice.

// A key that no machine file has: it marks a place in a tree.
constexpr std::string_view MARK_TEXT = "\"\\u0001talvorn\\u0001\"";
constexpr std::string_view MARK_KEY = "\x01talvorn\x01";

// The table that holds the mark, searched without recursion.
const toml::table* TableWithMark(const toml::table& root) {
    std::vector<const toml::node*> pending{&root};
    while (!pending.empty()) {
        const toml::node* node = pending.back();
        pending.pop_back();
        if (const toml::table* t = node->as_table()) {
            if (t->contains(MARK_KEY)) return t;
            for (auto&& [key, child] : *t) pending.push_back(&child);
        } else if (const toml::array* a = node->as_array()) {
            for (const toml::node& child : *a) pending.push_back(&child);
        }
    }
    return nullptr;
}

bool HeaderTableArray(const toml::node& node) {
    const toml::array* a = node.as_array();
    return a && !a->empty() && a->back().is_table() && !a->back().as_table()->is_inline();
}

// What a node already is, for messages.
std::string Kind(const toml::node& node) {
    if (const toml::table* t = node.as_table()) return t->is_inline() ? "an inline table" : "a table";
    if (HeaderTableArray(node)) return "an array of tables";
    return "a value";
}

// The first definition that a new one meets on its path: the part at
// `depth` exists and is `node`, given on `line`.
struct Meeting {
    size_t depth;
    const toml::node* node;
    uint32_t line;
};

// Follows parts from a table as a new definition would. A header may go on
// into tables and the last table of an array of tables; a key into tables
// that dotted keys made.
std::optional<Meeting> Follow(const toml::table& from, const std::vector<std::string>& parts, bool header) {
    const toml::table* table = &from;
    std::optional<Meeting> last;
    for (size_t depth = 0; depth < parts.size(); ++depth) {
        auto it = table->find(parts[depth]);
        if (it == table->end()) return last;
        // A table's own line is where it was defined: a header that
        // defines a table made before by a longer header moves it there.
        const toml::table* defined = it->second.as_table();
        uint32_t line = defined && !defined->is_inline() ? defined->source().begin.line : it->first.source().begin.line;
        last = Meeting{depth, &it->second, line};
        if (depth + 1 == parts.size()) return last;
        const toml::node& node = it->second;
        if (const toml::table* t = node.as_table(); t && !t->is_inline()) {
            table = t;
        } else if (header && HeaderTableArray(node)) {
            table = node.as_array()->back().as_table();
        } else {
            return last;
        }
    }
    return last;
}

std::string Defined(const KeyText& key, bool header, bool array) {
    std::string shown = ShowKey(key.parts);
    return header ? (array ? "[[" + shown + "]]" : "[" + shown + "]") : shown;
}

// Our message for a definition that meets an earlier one.
std::string TwiceMessage(const KeyText& key, bool header, bool array, const Meeting& met) {
    std::string what = Defined(key, header, array);
    std::string line = std::to_string(met.line);
    std::string kind = Kind(*met.node);
    if (met.depth + 1 == key.parts.size()) {
        std::string is = header ? " is defined twice" : " is given twice";
        std::string now = header ? (array ? "an array of tables" : "a table") : "a value";
        bool same = kind == now || (!header && kind == "an inline table");
        return what + is + " (first on line " + line + (same ? ")" : ", as " + kind + ")");
    }
    std::vector<std::string> prefix(key.parts.begin(), key.parts.begin() + static_cast<std::ptrdiff_t>(met.depth) + 1);
    std::string reason = ShowKey(prefix) + " is " + kind + " (line " + line + ")";
    if (kind == "an inline table") reason += ", which cannot be extended";
    else if (kind != "a value") reason += ", which a dotted key cannot extend";
    return what + (header ? " cannot be defined: " : " cannot be given: ") + reason;
}

std::optional<toml::table> ParsePrefix(std::string_view text) {
    toml::parse_result parsed = toml::parse(text, "prefix"sv);
    if (!parsed) return std::nullopt;
    return std::move(parsed).table();
}

// A table header at `at`: whether it is [[...]], and its key.
std::optional<KeyText> ScanHeader(std::string_view text, size_t at, bool& array) {
    if (at >= text.size() || text[at] != '[') return std::nullopt;
    ++at;
    array = at < text.size() && text[at] == '[';
    if (array) ++at;
    while (at < text.size() && Blank(text[at])) ++at;
    return ScanKey(text, at);
}

std::optional<TextProblem> HeaderTwice(std::string_view text, uint32_t error_line) {
    // The parser places the error at the header, or at the start of the
    // line after it: try the header's line, then the line before.
    for (uint32_t line = error_line; line >= 1 && line + 2 > error_line; --line) {
        size_t start = LineStart(text, line);
        size_t bracket = FirstNonBlank(text, start);
        bool array = false;
        std::optional<KeyText> key = ScanHeader(text, bracket, array);
        if (!key) continue;
        std::optional<toml::table> before = ParsePrefix(text.substr(0, start));
        if (!before) continue;
        std::optional<Meeting> met = Follow(*before, key->parts, true);
        if (!met) continue;
        return At(text, bracket, TwiceMessage(*key, true, array, *met));
    }
    return std::nullopt;
}

std::optional<TextProblem> KeyTwice(std::string_view text, size_t error_offset) {
    // At a value, after "key = ": the key that precedes it. Anywhere else
    // the parser points at a part of a dotted key.
    size_t at = error_offset;
    while (at > 0 && Blank(text[at - 1])) --at;
    size_t part = error_offset;
    if (at > 0 && text[at - 1] == '=') {
        --at;
        while (at > 0 && Blank(text[at - 1])) --at;
        part = PartStartBefore(text, at);
    }
    size_t begin = KeyStartFrom(text, part);
    if (begin == NONE) return std::nullopt;
    std::optional<KeyText> key = ScanKey(text, begin);
    if (!key) return std::nullopt;

    // The table that the key is in: at the start of a line, the text before
    // it with the mark in the key's place; inside an inline table, the
    // whole text with the mark instead of the key.
    size_t line_start = LineStartOf(text, begin);
    std::string marked;
    if (FirstNonBlank(text, line_start) == begin)
        marked = std::string(text.substr(0, line_start)) + std::string(MARK_TEXT) + " = 0\n";
    else
        marked = std::string(text.substr(0, begin)) + std::string(MARK_TEXT) + std::string(text.substr(key->end));
    std::optional<toml::table> tree = ParsePrefix(marked);
    if (!tree) return std::nullopt;
    const toml::table* context = TableWithMark(*tree);
    if (!context) return std::nullopt;
    std::optional<Meeting> met = Follow(*context, key->parts, false);
    if (!met) return std::nullopt;
    return At(text, begin, TwiceMessage(*key, false, false, *met));
}

// ---------------------------------------------------------------------------
// Syntax errors.

bool Starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool Has(std::string_view text, std::string_view part) { return text.find(part) != NONE; }

// "a hexadecimal number" for a number scope of the parser, or null.
const char* NumberNoun(std::string_view scope) {
    if (scope == "decimal integer") return "a decimal number";
    if (scope == "hexadecimal integer") return "a hexadecimal number";
    if (scope == "octal integer") return "an octal number";
    if (scope == "binary integer") return "a binary number";
    if (scope == "floating-point" || scope == "hexadecimal floating-point") return "a floating-point number";
    return nullptr;
}

const char* DateForm(std::string_view scope) {
    if (scope == "date") return "this is not a date (YYYY-MM-DD)";
    if (scope == "time") return "this is not a time of day (HH:MM:SS)";
    if (scope == "date-time") return "this is not a date and time (YYYY-MM-DDTHH:MM:SS)";
    if (scope == "date-time offset") return "this is not a time offset (Z, +HH:MM or -HH:MM)";
    return nullptr;
}

// The last blank-free character before an offset on its line, or 0.
char PreviousOnLine(std::string_view text, size_t offset) {
    size_t at = offset < text.size() ? offset : text.size();
    while (at > 0 && text[at - 1] != '\n') {
        if (!Blank(text[at - 1])) return text[at - 1];
        --at;
    }
    return 0;
}

// The first character of the number or word that ends at or before an
// offset.
size_t NumberStart(std::string_view text, size_t at) {
    auto in_number = [](char ch) { return BareKeyChar(ch) || ch == '+' || ch == '.'; };
    if (at > 0 && (at >= text.size() || !in_number(text[at]))) --at;
    while (at > 0 && in_number(text[at - 1])) --at;
    return at;
}

std::string SyntaxMessage(std::string_view text, size_t at, std::string_view scope, std::string_view reason) {
    const std::string found = Found(text, at);
    const bool line_end = found == "the end of the line";
    const bool eof = Has(reason, "end-of-file");
    const std::string control = "a control character (" + found + ")";

    // Line breaks and blanks, wherever they stand.
    if (Has(reason, "vertical tabs")) return "a vertical tab or form feed is not a line break";
    if (Has(reason, "after '\\r'")) return "a carriage return must be followed by a line feed";
    if (Starts(reason, "expected space or tab")) return "unexpected " + found;

    if (scope == "comment") return Has(reason, "surrogate") ? "a surrogate code point in a comment" : control + " in a comment";

    if (scope == "string" || scope == "literal string" || scope == "unicode scalar sequence") {
        if (eof) return "the string is not closed before the end of the file";
        if (Has(reason, "control character"))
            return line_end ? "the string is not closed on its line (a string of several lines is written in \"\"\")"
                            : control + " in a string; write it as an escape such as \\u0001 in a \"...\" string";
        if (Has(reason, "surrogate") && scope == "unicode scalar sequence")
            return "an escape names a surrogate (U+D800 to U+DFFF), which is not a character";
        if (Has(reason, "surrogate")) return "a surrogate code point in a string";
        if (Has(reason, "U+10FFFF")) return "an escape names a character above U+10FFFF, the last one";
        if (Has(reason, "hex digit"))
            return "expected a hexadecimal digit in the escape, found " + found + " (\\u takes 4, \\U 8)";
        if (Has(reason, "line-ending backslash"))
            return "a backslash that ends a line may be followed only by blanks on that line";
        if (Has(reason, "escape sequence") && line_end)
            return "a backslash at the end of a line continues only a string of several lines (\"\"\")";
        if (Has(reason, "escape sequence")) {
            std::string escape = "\\" + (at < text.size() ? Printable(text.substr(at, Utf8Length(static_cast<unsigned char>(text[at])))) : "");
            return "unknown escape " + escape + " in a string (the escapes are \\b \\t \\n \\f \\r \\\" \\\\ \\uXXXX \\UXXXXXXXX)";
        }
        return "this is not a valid string";
    }

    if (const char* noun = NumberNoun(scope)) {
        if (eof) return "the file ends inside " + std::string(noun);
        if (line_end) return "expected a digit, found the end of the line";
        if (Has(reason, "underscore")) return "an underscore in a number must stand between two digits";
        if (Has(reason, "leading zero")) return "a decimal number cannot begin with 0 (hexadecimal is written 0x...)";
        if (Has(reason, "64 bits")) return "the number does not fit in 64 bits";
        if (Has(reason, "length") || Has(reason, "too long")) return "the number is too long";
        if (Has(reason, "missing exponent")) return "the exponent of the number has no digits";
        if (Has(reason, "hexadecimal floating-point")) return "a hexadecimal number cannot have a fraction or an exponent";
        if (Has(reason, "value-terminator")) return "unexpected " + found + " after the number";
        if (at < text.size() && (text[at] == '+' || text[at] == '-') && scope != "decimal integer" &&
            scope != "floating-point")
            return std::string(noun) + " cannot have a sign";
        if (Has(reason, "saw")) return found + " cannot stand in " + noun;
        return "this is not a valid number";
    }

    if (const char* form = DateForm(scope)) {
        if (Has(reason, "month between")) return "the month must be from 1 to 12";
        if (Has(reason, "day between")) return "that month has no such day";
        if (Has(reason, "hour between")) return "the hour must be from 0 to 23";
        if (Has(reason, "minute between")) return "the minute must be from 0 to 59";
        if (Has(reason, "second between")) return "the second must be from 0 to 59";
        if (Has(reason, "fractional component")) return "the fraction of a second has too many digits";
        if (Has(reason, "value-terminator")) return "unexpected " + found + " after the date or time";
        return form;
    }

    if (scope == "boolean") {
        if (Has(reason, "value-terminator")) return "unexpected " + found + " after the value";
        return "this is not a value: text is written in quotes (\"...\"), a boolean as true or false";
    }

    if (scope == "value") {
        if (eof) return "the file ends where a value should be";
        if (Has(reason, "control character")) return control + " where a value should be";
        if (Has(reason, "underscore")) return "a value cannot begin with '_'";
        if (Has(reason, "nested value depth")) return "arrays and inline tables are nested too deep";
        if (Has(reason, "too long")) return "the number is too long";
        return "this is not a value: expected a number, a string in quotes, true, false, a date, an array [...] "
               "or an inline table {...}";
    }

    if (scope == "key") {
        if (Has(reason, "multi-line")) return "a key cannot be a string of several lines";
        if (eof) return "the file ends where a key should be";
        return "expected a key, found " + found;
    }

    if (scope == "table header") {
        if (Has(reason, "contiguous")) return "the brackets of [[...]] must be written together, without blanks";
        if (Has(reason, "blank bare keys")) return "the table header has no name";
        if (eof) return "the file ends inside a table header";
        if (Has(reason, "expected ']'")) return "expected ']' to close the table header, found " + found;
        if (Has(reason, "comment or whitespace")) return "unexpected " + found + " after the table header";
        return "this is not a valid table header";
    }

    if (scope == "key-value pair") {
        if (eof) return PreviousOnLine(text, at) == '=' ? "the value is missing after '='"
                                                        : "expected '=' after the key, found the end of the file";
        if (Has(reason, "expected '='")) return "expected '=' after the key, found " + found;
        if (Has(reason, "expected value")) return "the value is missing after '='";
        if (Has(reason, "comment or whitespace"))
            return "unexpected " + found + " after the value (one key = value on a line)";
        return "this is not a valid key = value line";
    }

    if (scope == "root table") return "expected a key, a [table] or a comment, found " + found;

    if (scope == "array") {
        if (eof) return "the array is not closed before the end of the file";
        if (Has(reason, "saw comma")) return "a comma without a value before it in an array";
        return "expected ',' or ']' in the array, found " + found;
    }

    if (scope == "inline table") {
        if (eof) return "the inline table is not closed before the end of the file";
        if (line_end) return "an inline table must end on the line where it begins";
        if (Has(reason, "dangling comma")) return "a comma after the last entry of an inline table";
        if (Has(reason, "saw comma")) return "a comma without a key = value before it in an inline table";
        if (Has(reason, "comma or closing")) return "expected ',' or '}' in the inline table, found " + found;
        return "expected a key or '}' in the inline table, found " + found;
    }

    if (eof) return "the file ends too early";
    return "this is not valid TOML";
}

}  // namespace

std::optional<TextProblem> FindInvalidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Eight bytes of ASCII at a time, the whole of most files.
        if (uint64_t word; text.size() - i >= sizeof word) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += sizeof word;
                continue;
            }
        }
        auto byte = static_cast<unsigned char>(text[i]);
        size_t length = byte < 0x80 ? 1 : byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                                        : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
        auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
        // The second byte's range excludes overlong forms, encoded
        // surrogates and code points above U+10FFFF.
        unsigned low = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
        unsigned high = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
        bool good = length > 0;
        for (size_t k = 1; good && k < length; ++k)
            good = k == 1 ? at(k) >= low && at(k) <= high : (at(k) & 0xC0) == 0x80;
        if (!good) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            return At(text, i, std::string("the text is not UTF-8 here (byte ") + hex + ")");
        }
        i += length;
    }
    return std::nullopt;
}

TextProblem DescribeParseError(std::string_view text, const toml::parse_error& error) {
    std::string_view description = error.description();
    std::string_view scope, reason = description;
    constexpr std::string_view LEAD = "Error while parsing ";
    if (Starts(description, LEAD)) {
        size_t colon = description.find(": ", LEAD.size());
        if (colon != NONE) {
            scope = description.substr(LEAD.size(), colon - LEAD.size());
            reason = description.substr(colon + 2);
        }
    }
    const toml::source_position where = error.source().begin;
    size_t at = OffsetOf(text, where.line, where.column);

    if (Starts(reason, "cannot redefine existing") || Starts(reason, "cannot insert")) {
        std::optional<TextProblem> twice = scope == "table header" ? HeaderTwice(text, where.line) : KeyTwice(text, at);
        if (twice) return *twice;
        return At(text, at, scope == "table header" ? "this table is already defined" : "this key is already given");
    }
    // What is wrong with a whole number, or with a word that is no value, is
// shown where it begins.
    if ((NumberNoun(scope) && (Has(reason, "leading zero") || Has(reason, "64 bits") || Has(reason, "length"))) ||
        (scope == "boolean" && !Has(reason, "value-terminator")))
        at = NumberStart(text, at);
    return At(text, at, SyntaxMessage(text, at, scope, reason));
}

}  // namespace talvorn::sim
