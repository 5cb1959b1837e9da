// main.cpp: talvorn-docgen, which writes the generated documents (the machine-file reference and the generated parts of the man pages) to standard output.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "reference.h"
#include "talvorn.h"

namespace {

using namespace talvorn::docgen;

constexpr const char* USAGE =
    "usage: talvorn-docgen reference             the machine-file reference (docs/reference.md)\n"
    "       talvorn-docgen machine-page MACHINES_MD  the page talvorn-machine(5) from docs/machines.md and the reference\n"
    "       talvorn-docgen api-types              the type-code table of talvorn(3), as man(7) source\n";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
