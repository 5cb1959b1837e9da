// roff.cpp: Markdown as this project writes it, turned into man(7) source with tbl tables.
#include <sstream>
#include <string>
#include <vector>

#include "reference.h"

namespace talvorn::docgen {
namespace {

// Text that roff prints as it is: backslashes escaped, and in code a minus
// sign that stays one when copied.
std::string Escape(const std::string& text, bool code) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && code)
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// A line of output may not start with a control character.
std::string Guard(const std::string& line) {
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) return "\\&" + line;
    return line;
}

// Scans left to right and tries code first, then bold, then links, so asterisks or brackets inside
// a code span are kept as text. An opening mark without its closing one is printed as an ordinary
// character. `a-b` in backticks becomes \fBa\-b\fR.
std::string Inline(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '`') {
            size_t end = text.find('`', i + 1);
            if (end != std::string::npos) {
                out += "\\fB" + Escape(text.substr(i + 1, end - i - 1), true) + "\\fR";
                i = end + 1;
                continue;
            }
        }
        if (text.compare(i, 2, "**") == 0) {
            size_t end = text.find("**", i + 2);
            if (end != std::string::npos) {
                // The inside goes through Inline again, so code and links within bold are
                // converted too.
                out += "\\fB" + Inline(text.substr(i + 2, end - i - 2)) + "\\fR";
                i = end + 2;
                continue;
            }
        }
        if (text[i] == '[') {
            size_t close = text.find("](", i);
            // A missing "](" carries npos into end, so the one test below covers both missing
            // parts.
            size_t end = close == std::string::npos ? close : text.find(')', close);
            if (end != std::string::npos) {
                out += Inline(text.substr(i + 1, close - i - 1));  // the link's text; the target is this page or a file beside it
                i = end + 1;
                continue;
            }
        }
        out += Escape(std::string(1, text[i]), false);
        ++i;
    }
    return out;
}

// Heading text for .SH and .SS: no font changes, quoted.
std::string HeadingText(const std::string& text) {
    std::string plain;
    for (char c : text)
        if (c != '`') plain += c;
    std::string out;
    // Quotes are replaced after Escape has run; the other way round, the backslash of \(dq would
    // itself be escaped.
    for (char c : Escape(plain, false)) out += c == '"' ? std::string("\\(dq") : std::string(1, c);
    return "\"" + out + "\"";
}

// Splits a table row, which must begin with a pipe, into cells without their outer spaces. A cell
// is stored only when its closing pipe is met, so text after the last pipe is dropped. A pipe
// inside backticks does not split: "| a | `b|c` |" gives two cells.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    bool code = false;
    for (size_t i = 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '`') code = !code;
        if (c == '|' && !code) {
            size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
            cell.clear();
            continue;
        }
        cell += c;
    }
    return cells;
}

void Table(std::ostream& out, const std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < lines.size(); ++i)
        if (i != 1) rows.push_back(Cells(lines[i]));  // line 1 is the |---| rule
    // The header row sets the width: shorter rows are filled with empty cells, and surplus cells
    // are left out.
    size_t columns = rows.front().size();
    // Narrow columns: fill without adjusting or hyphenating.
    out << ".na\n.nh\n.TS\nallbox tab(\t);\n";
    for (size_t c = 0; c < columns; ++c) out << (c ? " " : "") << "lB";
    out << "\n";
    // The second format line serves every row after the header, and its period ends the format.
    // Two columns give "lB lB" and then "l lx.", where x lets the last column take the remaining
    // width.
    for (size_t c = 0; c < columns; ++c) out << (c ? " " : "") << (c + 1 == columns ? "lx" : "l");
    out << ".\n";
    for (const std::vector<std::string>& row : rows) {
        for (size_t c = 0; c < columns; ++c) {
            std::string source = c < row.size() ? row[c] : "";
            std::string cell = Inline(source);
            if (c) out << "\t";
            // Long cells wrap in a text block.
            if (source.size() > 30)
                out << "T{\n" << Guard(cell) << "\nT}";
            else
                out << Guard(cell);
        }
        out << "\n";
    }
    out << ".TE\n.ad\n.hy\n";
}

// Sets marker and rest only when it returns true. The marker carries the indent that .IP takes as
// its second argument: "12. text" gives "12. 4" and "text".
bool IsListItem(const std::string& line, std::string* marker, std::string* rest) {
    if (line.rfind("- ", 0) == 0) {
        *marker = "\\(bu 2";
        *rest = line.substr(2);
        return true;
    }
    // npos means the line is all digits, and 0 means it starts with none; neither is an item.
    size_t digits = line.find_first_not_of("0123456789");
    if (digits != std::string::npos && digits > 0 && line.compare(digits, 2, ". ") == 0) {
        *marker = line.substr(0, digits) + ". 4";
        *rest = line.substr(digits + 2);
        return true;
    }
    return false;
}

std::string Trimmed(const std::string& line) {
    size_t a = line.find_first_not_of(' ');
    return a == std::string::npos ? "" : line.substr(a);
}

}  // namespace

std::string MarkdownToRoff(const std::string& markdown) {
    std::vector<std::string> lines;
    std::istringstream in(markdown);
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    std::ostringstream out;
    // A paragraph or list item is gathered whole, so that code and bold
    // spans may run across its lines.
    std::string pending;
    // Does nothing when no text is pending, so every block start can call it. It leaves block
    // alone; the caller sets that.
    auto flush = [&] {
        if (!pending.empty()) out << Guard(Inline(pending)) << "\n";
        pending.clear();
    };
    enum class Block { None, Paragraph, Item } block = Block::None;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("<!--", 0) == 0) continue;
        // Lines that get past this test are not empty, so line[0] below can be read.
        if (Trimmed(line).empty()) {
            flush();
            block = Block::None;
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            flush();
            out << ".PP\n.EX\n";
            // Takes blank lines as code too. It stops on the closing fence, which the outer loop
            // then steps over; without one, the rest of the input is code.
            for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) out << Guard(Escape(lines[i], false)) << "\n";
            out << ".EE\n";
            block = Block::None;
            continue;
        }
        if (line.rfind("# ", 0) == 0) continue;  // the page's title is the .TH
        if (line.rfind("## ", 0) == 0 || line.rfind("### ", 0) == 0) {
            flush();
            bool section = line[2] == ' ';
            out << (section ? ".SH " : ".SS ") << HeadingText(line.substr(section ? 3 : 4)) << "\n";
            block = Block::None;
            continue;
        }
        if (line[0] == '|') {
            flush();
            std::vector<std::string> table;
            for (; i < lines.size() && !lines[i].empty() && lines[i][0] == '|'; ++i) table.push_back(lines[i]);
            // The inner loop stopped one line past the table; stepping back lets the outer ++i
            // land on that line.
            --i;
            out << ".PP\n";
            Table(out, table);
            block = Block::None;
            continue;
        }
        std::string marker, rest;
        if (IsListItem(line, &marker, &rest)) {
            flush();
            out << ".IP " << marker << "\n";
            pending = rest;
            block = Block::Item;
            continue;
        }
        // After an item's first line block is Item, so further lines join the item instead of
        // starting a paragraph.
        if (block == Block::None) {
            out << ".PP\n";
            block = Block::Paragraph;
        }
        pending += (pending.empty() ? "" : " ") + Trimmed(line);
    }
    // Writes the last paragraph or item when no blank line follows it.
    flush();
    return out.str();
}

}  // namespace talvorn::docgen
