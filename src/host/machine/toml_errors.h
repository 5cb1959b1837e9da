// toml_errors.h: the first problem of a text that is not TOML, in this project's words and with its place.
//
// The loader never shows the parser's own text: a file that is not UTF-8 is
// found before the parser runs, every syntax error the parser reports is
// said again here from what the parser was reading and the character at
// the place, and a key or table given twice names the line of its first
// definition.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/machine/toml_parser.h"

namespace talvorn::sim {

// A problem and its place: line and column from 1, the column counted in
// characters (as the parser counts them); 0 when not known.
struct TextProblem {
    uint32_t line = 0;
    uint32_t column = 0;
    std::string message;
};

// The first byte of text that is not part of well-formed UTF-8, or nothing.
std::optional<TextProblem> FindInvalidUtf8(std::string_view text);

// The parser's error for text, in our words. text is the whole text that
// was parsed and must be UTF-8 (FindInvalidUtf8 found nothing).
TextProblem DescribeParseError(std::string_view text, const toml::parse_error& error);

// A key as this project shows it in messages: its parts joined by '.', each
// bare when it can be written bare, else in quotes; controls shown as bytes.
std::string ShowKey(const std::vector<std::string>& parts);

}  // namespace talvorn::sim
