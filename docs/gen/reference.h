// reference.h: the machine-file reference as Markdown, and the Markdown-to-roff conversion of the man pages.
#pragma once

#include <stdexcept>
#include <string>

namespace talvorn::docgen {

// The tables and the library disagree, or an example does not give what its
// layout says: the reference cannot be written.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The reference, from the library's tables; each example is run on the
// simulated host and checked. Leaves a host without a driver installed.
std::string MachineReference();

// Markdown as this project writes it (headings, paragraphs, lists, tables,
// fenced code, inline code, bold and links) as man(7) source for tbl. The
// first-level heading is left out; second-level headings become sections,
// third-level ones subsections.
std::string MarkdownToRoff(const std::string& markdown);

}  // namespace talvorn::docgen
