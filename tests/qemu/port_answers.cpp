// port_answers.cpp: what an emulator answered on each port the detection touched, and the table of docs/emulators.md made from it.
//
//   port_answers summary LABEL REPORT.json
//       prints a summary of a guest's JSON report (made with --log): a first
//       line "# LABEL", then one line per port and access in the order the
//       detection first touched it: "read 0x22e 1 0xff 0x7f", the values
//       read (or written) in the order they first appeared.
//   port_answers table [--check] DOC.md SUMMARY...
//       writes the table of the summaries, one column each, between the
//       lines "<!-- port answers: begin -->" and "<!-- port answers: end -->"
//       of DOC.md; with --check writes nothing and exits 1 when DOC.md's
//       table is not the one the summaries give.
//
// Exit 0 done, 1 the table differs (--check), 2 bad input.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr const char* BEGIN = "<!-- port answers: begin -->";
constexpr const char* END = "<!-- port answers: end -->";

struct Row {
    std::string access;  // "read", "write"
    std::string port;    // "0x22e"
    int width = 1;
    std::vector<std::string> values;
};

struct Summary {
    std::string label;
    std::vector<Row> rows;
};

std::string Hex(unsigned value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, width == 2 ? "0x%04x" : "0x%02x", value);
    return text;
}

template <class Rows>
auto Find(Rows& rows, const std::string& access, const std::string& port, int width) -> decltype(&rows[0]) {
    for (auto& r : rows)
        if (r.access == access && r.port == port && r.width == width) return &r;
    return nullptr;
}

int Summarize(const std::string& label, const char* path) {
    std::ifstream in(path);
    json report = json::parse(in, nullptr, false);
    if (report.is_discarded() || !report.contains("calls")) {
        std::cerr << path << ": not a talvorn-detect JSON report\n";
        return 2;
    }
    std::vector<Row> rows;
    for (const json& call : report["calls"]) {
        if (!call.contains("log")) {
            std::cerr << path << ": no log (--log)\n";
            return 2;
        }
        for (const json& e : call["log"]) {
            std::string access = e.value("request", "");
            if (e.value("op", "") != "DosDevIOCtl" || (access != "read" && access != "write")) continue;
            int width = e.value("width", 1);
            char port[16];
            std::snprintf(port, sizeof port, "0x%03x", e.value("port", 0u));
            Row* row = Find(rows, access, port, width);
            if (!row) {
                rows.push_back({access, port, width, {}});
                row = &rows.back();
            }
            std::string value = e.value("rc", 0) == 0 ? Hex(e.value("value", 0u), width) : "rc " + std::to_string(e.value("rc", 0));
            if (std::find(row->values.begin(), row->values.end(), value) == row->values.end())
                row->values.push_back(value);
        }
    }
    std::cout << "# " << label << "\n";
    for (const Row& r : rows) {
        std::cout << r.access << " " << r.port << " " << r.width;
        for (const std::string& v : r.values) std::cout << " " << v;
        std::cout << "\n";
    }
    return 0;
}

bool ReadSummary(const char* path, Summary* out) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line) || line.rfind("# ", 0) != 0) {
        std::cerr << path << ": not a port summary\n";
        return false;
    }
    out->label = line.substr(2);
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Row r;
        if (!(words >> r.access >> r.port >> r.width)) {
            std::cerr << path << ": bad line \"" << line << "\"\n";
            return false;
        }
        for (std::string v; words >> v;) {
            if (v == "rc" && words >> v) v = "rc " + v;
            r.values.push_back(v);
        }
        out->rows.push_back(r);
    }
    return true;
}

// What the detection does at each port, for the table's reader.
std::string Purpose(const std::string& access, unsigned port) {
    if (port == 0x388) return "FM status";
    if (port == 0xE22) return "AWE-32 index";
    if (port == 0xE20 || port == 0xA20) return "AWE-32 data";
    if (port < 0x220 || port > 0x24F) return "";
    switch (port & 0xF) {
        case 0x6: return "DSP reset";
        case 0xA: return "DSP read data";
        case 0xC: return access == "read" ? "DSP write status" : "DSP command";
        case 0xE: return "DSP read status";
        default: return "";
    }
}

std::string Table(const std::vector<Summary>& summaries) {
    std::vector<Row> rows;  // every port and access, in the order first seen
    for (const Summary& s : summaries)
        for (const Row& r : s.rows)
            if (!Find(rows, r.access, r.port, r.width)) rows.push_back({r.access, r.port, r.width, {}});
    std::ostringstream out;
    out << "| port | access | use |";
    for (const Summary& s : summaries) out << " " << s.label << " |";
    out << "\n|---|---|---|";
    for (size_t i = 0; i < summaries.size(); ++i) out << "---|";
    out << "\n";
    for (const Row& r : rows) {
        out << "| " << r.port << " | " << r.access << (r.width == 2 ? " (word)" : "") << " | " << Purpose(r.access, static_cast<unsigned>(std::stoul(r.port, nullptr, 16)))
            << " |";
        for (const Summary& s : summaries) {
            const Row* mine = Find(s.rows, r.access, r.port, r.width);
            std::string cell;
            if (!mine) {
                cell = "not touched";
            } else {
                // A long run of values (the copyright text at the data
                // port) shows its first ones and how many; the summary
                // file holds them all.
                constexpr size_t SHOWN = 4;
                size_t n = mine->values.size() > SHOWN + 2 ? SHOWN : mine->values.size();
                for (size_t i = 0; i < n; ++i) cell += (i ? ", " : "") + mine->values[i];
                if (n < mine->values.size()) cell += " and " + std::to_string(mine->values.size() - n) + " more";
            }
            out << " " << cell << " |";
        }
        out << "\n";
    }
    return out.str();
}

int MakeTable(bool check, const char* doc_path, const std::vector<const char*>& paths) {
    std::vector<Summary> summaries;
    for (const char* p : paths) {
        Summary s;
        if (!ReadSummary(p, &s)) return 2;
        summaries.push_back(s);
    }
    std::ifstream in(doc_path, std::ios::binary);
    std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t begin = doc.find(std::string(BEGIN) + "\n");
    size_t end = doc.find(END);
    if (!in || begin == std::string::npos || end == std::string::npos || end < begin) {
        std::cerr << doc_path << ": no lines \"" << BEGIN << "\" and \"" << END << "\"\n";
        return 2;
    }
    begin += std::string(BEGIN).size() + 1;
    std::string table = Table(summaries);
    if (doc.compare(begin, end - begin, table) == 0) return 0;
    if (check) {
        std::cout << doc_path << ": the table of port answers is not the one the summaries give; "
                  << "make test-qemu and make test-bochs write it anew\n";
        return 1;
    }
    doc.replace(begin, end - begin, table);
    std::string temporary = std::string(doc_path) + ".new";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << doc;
        if (!out.flush()) {
            std::cerr << temporary << ": cannot write\n";
            return 2;
        }
    }
    if (std::rename(temporary.c_str(), doc_path) != 0) {
        std::cerr << doc_path << ": cannot replace\n";
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "summary") return Summarize(args[1], argv[3]);
    if (args.size() >= 2 && args[0] == "table") {
        bool check = args[1] == "--check";
        size_t first = check ? 2 : 1;
        if (args.size() > first) return MakeTable(check, argv[first + 1], std::vector<const char*>(argv + first + 2, argv + argc));
    }
    std::cerr << "usage: port_answers summary LABEL REPORT.json\n"
                 "       port_answers table [--check] DOC.md SUMMARY...\n";
    return 2;
}
