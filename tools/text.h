// text.h: small text helpers of the command's reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvorn::tool {

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Numbers onto the end of a text, as printf's %u, %d and %0Nx would write
// them, without its format parsing: the reports write thousands a call.
void AppendDecimal(std::string& out, uint64_t value);
void AppendSigned(std::string& out, int64_t value);
// Lower-case hexadecimal digits, at least `digits` of them (zeros in front).
void AppendHex(std::string& out, uint32_t value, unsigned digits = 1);

// The text as a table, a hex heading or a message may show it on a
// terminal: bytes that are not UTF-8 and the controls (C0, DEL, C1) as
// \xNN of each byte, as the loader's messages show them, and the characters
// that reorder or hide text (the bidirectional overrides, embeddings and
// isolates such as U+202E, the directional marks, zero-width characters,
// the line and paragraph separators, U+FEFF) as \uXXXX, as the JSON report
// shows them. Other UTF-8 passes unchanged. With line_feed_as_n a line feed
// is shown as \n.
std::string Escaped(std::string_view text, bool line_feed_as_n = false);

}  // namespace talvorn::tool
