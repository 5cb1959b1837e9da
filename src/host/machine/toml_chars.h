// toml_chars.h: the characters of TOML's syntax that the loader's own readers of a machine file's text look for.
#pragma once

#include <algorithm>
#include <string_view>

namespace talvorn::sim::toml_chars {

// A blank between the tokens of a line: space or tab.
inline bool Blank(char ch) { return ch == ' ' || ch == '\t'; }

// A character of a bare key.
inline bool BareKeyChar(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
}

// A key that may stand bare: not empty, and each character one of a bare key.
inline bool IsBareKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), BareKeyChar);
}

}  // namespace talvorn::sim::toml_chars
