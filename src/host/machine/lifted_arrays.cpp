// lifted_arrays.cpp: the lexer that finds the long arrays of integers of a machine file (lifted_arrays.h).
//
// It reads the text statement by statement, as the parser does: a statement
// begins on a line of its own and ends at a line end outside strings,
// comments, arrays and inline tables. At the start of a statement a `[`
// opens a table header; anything else must be a key (bare, quoted, dotted)
// and '='. Only the value of such a key may be lifted.
#include "host/machine/lifted_arrays.h"

#include <algorithm>

namespace talvorn::sim {
namespace {

using toml_chars::BareKeyChar;

class Lexer {
public:
    Lexer(std::string_view text, size_t from) : text_(text), from_(from) {}

    LiftedText Run() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;  // the byte order mark, not a character for the parser
        while (Statement()) {
        }
        if (!lifted_.arrays.empty()) lifted_.parsed.append(text_.substr(copied_));
        return std::move(lifted_);
    }

private:
    bool End() const { return at_ >= text_.size(); }
    bool At(std::string_view what) const { return text_.substr(at_, what.size()) == what; }
    void SkipBlanks() {
        while (!End() && lifted::Blank(text_[at_])) ++at_;
    }
    void SkipComment() {
        size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end;
    }

    // One statement, or blank lines and comments; false at the end of the
    // text or at something the lexer does not know (lifting stops there).
    bool Statement() {
        for (;;) {
            SkipBlanks();
            if (End()) return false;
            char ch = text_[at_];
            if (ch == '\n') {
                ++at_;
            } else if (ch == '\r') {
                if (!At("\r\n")) return false;
                at_ += 2;
            } else if (ch == '#') {
                SkipComment();
            } else {
                break;
            }
        }
        if (text_[at_] == '[') return RestOfStatement();  // a table header: its brackets counted there
        if (!Key()) return false;
        SkipBlanks();
        if (!End() && text_[at_] == '[') Lift();
        return RestOfStatement();
    }

    // A key and its '=': parts bare or quoted on one line, joined by dots.
    bool Key() {
        for (;;) {
            if (End()) return false;
            char ch = text_[at_];
            if (BareKeyChar(ch)) {
                while (!End() && BareKeyChar(text_[at_])) ++at_;
            } else if (ch == '"' || ch == '\'') {
                if (At(ch == '"' ? "\"\"\"" : "'''") || !OneLineString()) return false;
            } else {
                return false;
            }
            SkipBlanks();
            if (End()) return false;
            if (text_[at_] == '=') {
                ++at_;
                return true;
            }
            if (text_[at_] != '.') return false;
            ++at_;
            SkipBlanks();
        }
    }

    // The array at `at_`, lifted when it is of the lifted form and long
    // enough; `at_` is then past it.
    void Lift() {
        size_t count = 0;
        size_t length = ScanArray(text_.substr(at_), [&](const LiftedElement&) { ++count; });
        if (length == 0 || count < from_) return;
        std::string_view before = text_.substr(copied_, at_ - copied_);
        lines_ += static_cast<uint32_t>(std::count(before.begin(), before.end(), '\n'));
        lifted_.parsed.append(before);
        lifted_.parsed.append("[]");
        lifted_.arrays.push_back({lines_ + 1, text_.substr(at_, length), count});
        at_ += length;
        copied_ = at_;
    }

    // The rest of a statement, to its line end: strings, comments, arrays
    // and inline tables passed over; false where the lexer is not sure.
    bool RestOfStatement() {
        int depth = 0;  // of arrays and inline tables (a header's brackets among them)
        while (!End()) {
            char ch = text_[at_];
            if (ch == '\n') {
                ++at_;
                if (depth == 0) return true;
            } else if (ch == '#') {
                SkipComment();
            } else if (ch == '"' || ch == '\'') {
                if (!(At(ch == '"' ? "\"\"\"" : "'''") ? ManyLineString() : OneLineString())) return false;
            } else if (ch == '[' || ch == '{') {
                ++depth;
                ++at_;
            } else if (ch == ']' || ch == '}') {
                if (depth == 0) return false;
                --depth;
                ++at_;
            } else {
                ++at_;
            }
        }
        return false;
    }

    // "..." or '...' on one line; `at_` past its closing quote.
    bool OneLineString() {
        char quote = text_[at_++];
        while (!End()) {
            char ch = text_[at_];
            if (ch == '\n') return false;
            if (quote == '"' && ch == '\\') {
                at_ += 2;
                continue;
            }
            ++at_;
            if (ch == quote) return true;
        }
        return false;
    }

    // """...""" or '''...''': it ends at the first run of three or more
    // quotes (up to two of them its own) outside an escape.
    bool ManyLineString() {
        char quote = text_[at_];
        at_ += 3;
        while (!End()) {
            char ch = text_[at_];
            if (quote == '"' && ch == '\\') {
                at_ += 2;
                continue;
            }
            if (ch != quote) {
                ++at_;
                continue;
            }
            size_t run = 0;
            while (!End() && text_[at_] == quote) ++at_, ++run;
            if (run >= 3) return true;
        }
        return false;
    }

    std::string_view text_;
    size_t from_;
    size_t at_ = 0;
    size_t copied_ = 0;   // the text before this is in lifted_.parsed
    uint32_t lines_ = 0;  // the line ends in lifted_.parsed
    LiftedText lifted_;
};

}  // namespace

LiftedText LiftArrays(std::string_view text, size_t from) { return Lexer(text, std::max<size_t>(from, 1)).Run(); }

const LiftedArray* LiftedText::Take(const toml::node& node) const {
    const toml::array* array = node.as_array();
    if (!array || !array->empty()) return nullptr;
    uint32_t line = node.source().begin.line;
    auto it = std::lower_bound(arrays.begin(), arrays.end(), line,
                               [](const LiftedArray& a, uint32_t l) { return a.line < l; });
    if (it == arrays.end() || it->line != line) return nullptr;
    it->taken = true;
    return &*it;
}

bool LiftedText::AllTaken() const {
    return std::all_of(arrays.begin(), arrays.end(), [](const LiftedArray& a) { return a.taken; });
}

}  // namespace talvorn::sim
