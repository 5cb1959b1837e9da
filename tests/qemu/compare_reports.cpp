// compare_reports.cpp: compares an emulator guest's report and trace with its twin's, entry by entry and byte by byte.
//
// Usage: compare_reports GUEST.json TWIN.json [GUEST.trace TWIN.trace]
//
// The reports are talvorn-detect JSON reports made with --log. They must
// agree in everything but the keys that name the machine (`machine`,
// `simulated`, `native_services`): every call's result, count and 16 records, and every entry
// of its event log in order, with all its fields (opens, closes, sleeps,
// resource-manager calls, port requests and their values and return
// codes). The traces, when given, must be identical byte for byte.
//
// Exit 0 when they agree, after one line saying what was compared; 1 after
// one line naming the first difference; 2 when a file cannot be read or a
// report is not one.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Top-level keys that say which machine ran, and so differ between a guest
// on real ports and its simulated twin.
const std::set<std::string> MACHINE_KEYS = {"machine", "simulated", "native_services"};

bool ReadFile(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << path << ": cannot read\n";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool Load(const char* path, json* out) {
    std::string text;
    if (!ReadFile(path, &text)) return false;
    *out = json::parse(text, nullptr, false);
    if (out->is_discarded() || !out->is_object() || !out->contains("calls") || !(*out)["calls"].is_array()) {
        std::cerr << path << ": not a talvorn-detect JSON report\n";
        return false;
    }
    return true;
}

std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A log entry as one readable line: a port request as the table format
// shows it, anything else as its JSON.
std::string Describe(const json& e) {
    if (e.is_object() && e.value("op", "") == "DosDevIOCtl") {
        std::string kind = e.value("request", "");
        if ((kind == "read" || kind == "write") && e.contains("port") && e.contains("value")) {
            char text[96];
            std::snprintf(text, sizeof text, "%-5s 0x%03x width %d %s 0x%x rc %d", kind.c_str(), e.value("port", 0),
                          e.value("width", 0), kind == "read" ? "->" : "<-", e.value("value", 0u), e.value("rc", 0));
            return text;
        }
    }
    return Dump(e);
}

// The first key, in the order of `a` then of `b`, whose value differs.
std::string FirstDifferingKey(const json& a, const json& b) {
    if (!a.is_object() || !b.is_object()) return "";
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!b.contains(it.key()) || b[it.key()] != it.value()) return it.key();
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key())) return it.key();
    return "";
}

int Differ(const std::string& what) {
    std::cout << "first difference: " << what << "\n";
    return 1;
}

std::string Value(const json& object, const std::string& key) {
    return object.contains(key) ? Dump(object[key]) : "absent";
}

int CompareRecords(const std::string& where, const json& gr, const json& tr) {
    if (!gr.is_array() || !tr.is_array()) return Differ(where + "records guest " + Dump(gr) + ", twin " + Dump(tr));
    for (size_t r = 0; r < gr.size() || r < tr.size(); ++r) {
        if (r >= gr.size() || r >= tr.size())
            return Differ(where + "guest has " + std::to_string(gr.size()) + " records, twin " +
                          std::to_string(tr.size()));
        if (gr[r] == tr[r]) continue;
        std::string key = FirstDifferingKey(gr[r], tr[r]);
        return Differ(where + "record " + std::to_string(r) + " field " + key + ": guest " + Value(gr[r], key) +
                      ", twin " + Value(tr[r], key));
    }
    return 0;
}

int CompareLog(const std::string& where, const json& gl, const json& tl) {
    if (!gl.is_array() || !tl.is_array()) return Differ(where + "log guest " + Dump(gl) + ", twin " + Dump(tl));
    for (size_t i = 0; i < gl.size() || i < tl.size(); ++i) {
        std::string entry = where + "log entry " + std::to_string(i + 1);
        if (i >= gl.size()) return Differ(entry + ": guest (none), twin " + Describe(tl[i]));
        if (i >= tl.size()) return Differ(entry + ": guest " + Describe(gl[i]) + ", twin (none)");
        if (gl[i] == tl[i]) continue;
        std::string key = FirstDifferingKey(gl[i], tl[i]);
        return Differ(entry + (key.empty() ? "" : " (" + key + ")") + ": guest " + Describe(gl[i]) + ", twin " +
                      Describe(tl[i]));
    }
    return 0;
}

// Line n (from 1) of text, without its line feed.
std::string Line(const std::string& text, size_t n) {
    size_t start = 0;
    for (size_t i = 1; i < n && start != std::string::npos; ++i) {
        start = text.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos || start >= text.size()) return "";
    size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int CompareTraces(const std::string& guest, const std::string& twin) {
    auto [g, t] = std::mismatch(guest.begin(), guest.end(), twin.begin(), twin.end());
    if (g == guest.end() && t == twin.end()) return 0;
    size_t offset = static_cast<size_t>(g - guest.begin());
    size_t line = 1 + static_cast<size_t>(std::count(guest.begin(), g, '\n'));
    auto shown = [&](const std::string& text) {
        return offset >= text.size() ? std::string("(the end)") : Dump(Line(text, line));
    };
    return Differ("trace byte " + std::to_string(offset) + ", line " + std::to_string(line) + ": guest " +
                  shown(guest) + ", twin " + shown(twin));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::cerr << "usage: compare_reports GUEST.json TWIN.json [GUEST.trace TWIN.trace]\n";
        return 2;
    }
    json guest, twin;
    if (!Load(argv[1], &guest) || !Load(argv[2], &twin)) return 2;
    std::string guest_trace, twin_trace;
    if (argc == 5 && (!ReadFile(argv[3], &guest_trace) || !ReadFile(argv[4], &twin_trace))) return 2;

    for (const json* side : {&guest, &twin})
        for (auto it = side->begin(); it != side->end(); ++it) {
            const std::string& key = it.key();
            if (key == "calls" || MACHINE_KEYS.count(key)) continue;
            if (guest.contains(key) && twin.contains(key) && guest[key] == twin[key]) continue;
            return Differ(key + ": guest " + Value(guest, key) + ", twin " + Value(twin, key));
        }

    const json& gc = guest["calls"];
    const json& tc = twin["calls"];
    if (gc.size() != tc.size())
        return Differ("guest made " + std::to_string(gc.size()) + " calls, twin " + std::to_string(tc.size()));
    size_t entries = 0;
    for (size_t c = 0; c < gc.size(); ++c) {
        std::string where = "call " + std::to_string(c + 1) + ": ";
        const json& g = gc[c];
        const json& t = tc[c];
        if (!g.is_object() || !t.is_object()) return Differ(where + "guest " + Dump(g) + ", twin " + Dump(t));
        for (const char* key : {"call", "result", "count"})
            if (Value(g, key) != Value(t, key))
                return Differ(where + key + " guest " + Value(g, key) + ", twin " + Value(t, key));
        if (int rc = CompareRecords(where, g.value("records", json()), t.value("records", json()))) return rc;
        if (!g.contains("log") || !t.contains("log")) return Differ(where + "a report has no log (--log)");
        if (int rc = CompareLog(where, g["log"], t["log"])) return rc;
        std::string other = FirstDifferingKey(g, t);  // any key beside these
        if (!other.empty()) return Differ(where + other + " guest " + Value(g, other) + ", twin " + Value(t, other));
        entries += g["log"].size();
    }
    if (argc == 5)
        if (int rc = CompareTraces(guest_trace, twin_trace)) return rc;

    std::cout << "identical: " << gc.size() << " call(s), their records and " << entries << " log entries";
    if (argc == 5) std::cout << ", and the trace (" << guest_trace.size() << " bytes)";
    std::cout << "\n";
    return 0;
}
