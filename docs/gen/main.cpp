// main.cpp: talvorn-docgen, which writes the generated documents (the machine-file reference, the key tables of
// docs/machines.md and the generated parts of the man pages) to standard output.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <vector>

#include "host/machine/schema.h"
#include "reference.h"
#include "talvorn.h"

namespace {

using namespace talvorn::docgen;

constexpr const char* USAGE =
    "usage: talvorn-docgen reference             the machine-file reference (docs/reference.md)\n"
    "       talvorn-docgen machines-md MACHINES_MD   docs/machines.md with its key tables from the loader's schemas\n"
    "       talvorn-docgen machine-page MACHINES_MD  the page talvorn-machine(5) from docs/machines.md and the reference\n"
    "       talvorn-docgen api-types              the type-code table of talvorn(3), as man(7) source\n";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------
// The key tables of docs/machines.md, from the schemas the loader reads.

namespace schema = talvorn::sim::schema;

struct DocumentedTable {
    std::string label;  // "[driver]"; "" for the top level
    const schema::Table* table;
};

// A key that holds a table written as a header ([fm], [[dsp]]) has a
// section of its own, not a row.
bool HoldsHeaderTable(const schema::Key& key) {
    return !key.read && (key.field == schema::Field::Struct || key.field == schema::Field::Optional ||
                         key.field == schema::Field::Vector);
}

// Every table reached from the top level, but those read by their own code
// (a resource), which the text describes in its own table.
void Collect(const schema::Table& table, const std::string& label, std::vector<DocumentedTable>& out) {
    out.push_back({label, &table});
    for (const schema::Key& key : table.keys)
        if (HoldsHeaderTable(key) && key.table->label.empty()) Collect(*key.table, schema::ChildLabel(label, key), out);
}

std::string Cell(std::string_view text) { return text.empty() ? " |" : " " + std::string(text) + " |"; }

std::string KeyTable(const schema::Table& table) {
    std::string md = "| key | " + std::string(table.type_column) + " | default | " + std::string(table.meaning_column) +
                     " |\n|---|---|---|---|\n";
    for (const schema::Key& key : table.keys) {
        if (HoldsHeaderTable(key)) continue;
        md += "|" + Cell("`" + std::string(key.name) + "`") + Cell(schema::DocType(key)) + Cell(key.doc_default) +
              Cell(key.meaning) + "\n";
    }
    return md;
}

// The table a heading is about: the first `[label]` in it, or the top level.
const DocumentedTable* TableOfHeading(const std::string& heading, const std::vector<DocumentedTable>& tables) {
    if (heading == "## Top level") return &tables.front();
    size_t open = heading.find('`');
    size_t close = open == std::string::npos ? open : heading.find('`', open + 1);
    if (close == std::string::npos) return nullptr;
    std::string label = heading.substr(open + 1, close - open - 1);
    for (const DocumentedTable& t : tables)
        if (!t.label.empty() && t.label == label) return &t;
    return nullptr;
}

// docs/machines.md with each key table (a table whose head begins "| key |")
// written anew from the schema of the table its heading names.
std::string MachinesMarkdown(const std::string& text) {
    std::vector<DocumentedTable> tables;
    Collect(schema::MachineTable(), "", tables);
    std::vector<int> written(tables.size(), 0);
    std::istringstream in(text);
    std::string out, line, heading;
    bool skipping = false;  // inside a key table being replaced
    while (std::getline(in, line)) {
        if (skipping && line.rfind("|", 0) == 0) continue;
        skipping = false;
        if (line.rfind("#", 0) == 0) heading = line;
        if (line.rfind("| key |", 0) == 0) {
            const DocumentedTable* t = TableOfHeading(heading, tables);
            if (!t) throw Failure("docs/machines.md: a key table under \"" + heading + "\", which names no table of the format");
            if (written[t - tables.data()]++)
                throw Failure("docs/machines.md: a second key table of " + (t->label.empty() ? "the top level" : t->label));
            out += KeyTable(*t->table);
            skipping = true;
            continue;
        }
        out += line + "\n";
    }
    for (size_t i = 0; i < tables.size(); ++i)
        if (!written[i])
            throw Failure("docs/machines.md: no key table of " +
                          (tables[i].label.empty() ? "the top level" : tables[i].label) +
                          " (a section whose heading names it in backquotes, and a table whose head begins \"| key |\")");
    return out;
}

std::string MachinePage(const std::string& machines_md) {
    std::string page;
    page += "'\\\" t\n";
    page += ".\\\" talvorn-machine.5: written by talvorn-docgen from docs/machines.md and the library's tables;\n";
    page += ".\\\" `make docs` writes it anew, and a test fails when it is not current.\n";
    page += std::string(".TH TALVORN-MACHINE 5 \"\" \"talvorn ") + TALVORN_VERSION_STRING + "\" \"File Formats\"\n";
    page += ".SH NAME\ntalvorn-machine \\- machine files: the PC that the talvorn library's host simulates\n";
    page += ".SH SYNOPSIS\n.IB name .toml\n.br\n.B talvorn-detect \\-\\-machine\n.I FILE\n.br\n.BI TALVORN_MACHINE= FILE\n";
    page += ".SH DESCRIPTION\n";
    page += MarkdownToRoff(ReadFile(machines_md));
    page += ".SH \"WHAT THE DETECTION READS\"\n";
    page += MarkdownToRoff(MachineReference());
    page += ".SH \"SEE ALSO\"\n.BR talvorn-detect (1),\n.BR talvorn (3)\n.PP\n";
    page += "The same text as Markdown: \\fImachines.md\\fR and \\fIreference.md\\fR in the documentation folder\n"
            "of the installation (\\fIshare/doc/talvorn\\fR under its prefix), beside \\fInative.md\\fR (real machines).\n";
    return page;
}

std::string ApiTypes() {
    std::string md = "| code | name |\n|---|---|\n";
#define TALVORN_DOCGEN_TYPE_ROW(name, value) md += "| " #value " | `" #name "` |\n";
    TALVORN_DEVICE_TYPES(TALVORN_DOCGEN_TYPE_ROW)
#undef TALVORN_DOCGEN_TYPE_ROW
    return MarkdownToRoff(md);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        std::string text;
        if (mode == "reference" && argc == 2)
            text = MachineReference();
        else if (mode == "machines-md" && argc == 3)
            text = MachinesMarkdown(ReadFile(argv[2]));
        else if (mode == "machine-page" && argc == 3)
            text = MachinePage(argv[2]);
        else if (mode == "api-types" && argc == 2)
            text = ApiTypes();
        else {
            std::fputs(USAGE, stderr);
            return 2;
        }
        std::cout << text;
        std::cout.flush();
        if (!std::cout) {
            std::fputs("talvorn-docgen: standard output cannot be written\n", stderr);
            return 1;
        }
        return 0;
    } catch (const Failure& e) {
        std::fprintf(stderr, "talvorn-docgen: %s\n", e.what());
        return 1;
    }
}
