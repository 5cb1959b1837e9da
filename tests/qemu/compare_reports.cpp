// compare_reports.cpp: compares the guest's JSON report with the twin's: results, records, port requests.
//
// Usage: compare_reports GUEST.json TWIN.json. Exit 0 when every call has the
// same result, the same 16 records (all their bytes) and the same sequence
// of driver requests with the same values and return codes; else exit 1
// after one line naming the first difference. Exit 2 when a report cannot
// be read.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

bool Load(const char* path, json* out) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << path << ": cannot read\n";
        return false;
    }
    *out = json::parse(in, nullptr, false);
    if (out->is_discarded() || !out->contains("calls")) {
        std::cerr << path << ": not a talvorn-detect JSON report\n";
        return false;
    }
    return true;
}

// The driver requests of a call's log (port reads, port writes, slot-ID
// requests), each as one readable line.
std::vector<std::string> Requests(const json& call) {
    std::vector<std::string> out;
    if (!call.contains("log")) return out;
    for (const json& e : call["log"]) {
        if (e.value("op", "") != "DosDevIOCtl") continue;
        std::ostringstream line;
        std::string kind = e.value("request", "other");
        char text[96];
        if (kind == "read" || kind == "write") {
            std::snprintf(text, sizeof text, "%-5s 0x%03x width %d %s 0x%x rc %d", kind.c_str(),
                          e.value("port", 0), e.value("width", 0), kind == "read" ? "->" : "<-",
                          e.value("value", 0u), e.value("rc", 0));
        } else {
            std::snprintf(text, sizeof text, "%s rc %d data %s", kind.c_str(), e.value("rc", 0),
                          e.contains("data") && e["data"].is_string() ? e["data"].get<std::string>().c_str() : "null");
        }
        out.push_back(text);
    }
    return out;
}

int Differ(const std::string& what) {
    std::cout << "first difference: " << what << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: compare_reports GUEST.json TWIN.json\n";
        return 2;
    }
    json guest, twin;
    if (!Load(argv[1], &guest) || !Load(argv[2], &twin)) return 2;
    const json& gc = guest["calls"];
    const json& tc = twin["calls"];
    if (gc.size() != tc.size())
        return Differ("guest made " + std::to_string(gc.size()) + " calls, twin " + std::to_string(tc.size()));

    size_t request_total = 0;
    for (size_t c = 0; c < gc.size(); ++c) {
        std::string where = "call " + std::to_string(c + 1) + ": ";
        if (gc[c]["result"] != tc[c]["result"])
            return Differ(where + "result guest " + gc[c]["result"].dump() + ", twin " + tc[c]["result"].dump());
        const json& gr = gc[c]["records"];
        const json& tr = tc[c]["records"];
        for (size_t r = 0; r < gr.size() || r < tr.size(); ++r) {
            if (r >= gr.size() || r >= tr.size()) return Differ(where + "the number of records differs");
            if (gr[r] == tr[r]) continue;
            for (auto it = tr[r].begin(); it != tr[r].end(); ++it)
                if (!gr[r].contains(it.key()) || gr[r][it.key()] != it.value())
                    return Differ(where + "record " + std::to_string(r) + " field " + it.key() + ": guest " +
                                  (gr[r].contains(it.key()) ? gr[r][it.key()].dump() : "absent") + ", twin " +
                                  it.value().dump());
            return Differ(where + "record " + std::to_string(r) + " has fields the twin's lacks");
        }
        if (!gc[c].contains("log") || !tc[c].contains("log")) return Differ(where + "a report has no log (--log)");
        std::vector<std::string> greq = Requests(gc[c]), treq = Requests(tc[c]);
        for (size_t i = 0; i < greq.size() || i < treq.size(); ++i) {
            std::string g = i < greq.size() ? greq[i] : "(none)";
            std::string t = i < treq.size() ? treq[i] : "(none)";
            if (g != t)
                return Differ(where + "driver request " + std::to_string(i + 1) + ": guest " + g + ", twin " + t);
        }
        request_total += greq.size();
    }
    std::cout << "identical: " << gc.size() << " call(s), records and " << request_total << " driver requests\n";
    return 0;
}
