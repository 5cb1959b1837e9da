// qemu_compare_test.cpp: the report comparison of the emulator checks passes twins and names the first difference of others.
//
// The guest's report and trace are played by simulated machines that differ
// from the twin in one thing each, as an emulator's devices might, and by
// reports edited in one entry.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_command.h"

namespace talvorn::testing {
namespace {

// The bundled twin, written out so that one line can change.
constexpr const char* TWIN = R"(hardware_flags = 0x4
[driver]
pos_ids = [0, 0, 0, 0, 0, 0, 0, 0, 0]
[fm]
status = 0x00
[[dsp]]
base = 0x220
)";

// The default machine, for a twin whose detection asks the resource manager.
constexpr const char* RM_TWIN = R"([[adapter]]
id = "PNPB003"
resources = ["io 0x220", "io 0x330", "dma 1", "dma 5", "irq 5"]
[fm]
status = 0x00
[[dsp]]
base = 0x220
)";

// Both members are paths, not contents, so they can go straight onto the comparison command's
// argument list.
struct Report {
    std::string json, trace;  // the two files
};

// The report goes to NAME.json (-o), the trace to NAME.trace.
Report Detect(const TempDir& dir, const std::string& name, const std::string& machine,
           const std::vector<std::string>& extra = {"--log"}) {
    // The machine is either a bundled name such as "native-probe-twin" or the path of a machine
    // file the test has written. Since -o sends the report to a file, standard output is left to
    // the trace of -t.
    std::vector<std::string> args{"-m", machine, "-f", "json", "-t", "-o", dir.path() + "/" + name + ".json"};
    // A caller's list replaces the default one whole, so passing {} runs the detection without
    // --log.
    args.insert(args.end(), extra.begin(), extra.end());
    CommandRun run = RunCommand(TALVORN_DETECT_COMMAND, args);
    // EXPECT is used here because the fatal ASSERT macros work only in functions that return void.
    // A failed run therefore still returns its paths, and the message carries the machine and the
    // command's error text.
    EXPECT_EQ(run.exit_status, 0) << machine << ": " << run.err;
    EXPECT_EQ(run.err, "") << machine;
    return {dir.path() + "/" + name + ".json", dir.Write(name + ".trace", run.out)};
}

// Changes the first occurrence only. When the searched text is absent the test fails, but the text
// comes back unchanged and the test goes on.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The guest goes first in both pairs, because the messages say "guest ..., twin ..." by position.
// With traces false only the two reports are handed over.
CommandRun Compare(const Report& guest, const Report& twin, bool traces = true) {
    std::vector<std::string> args{guest.json, twin.json};
    if (traces) args.insert(args.end(), {guest.trace, twin.trace});
    return RunCommand(TALVORN_COMPARE_REPORTS, args);
}

// Matches a prefix, so a case can leave out the part of the line that it does not fix, such as the
// trace's size.
void ExpectFirstLine(const CommandRun& compare, int status, const std::string& first_line) {
    EXPECT_EQ(compare.exit_status, status);
    EXPECT_EQ(compare.out.substr(0, first_line.size()), first_line) << compare.out;
    // The first newline must also be the last character, which rules out a second line. Empty
    // output would satisfy this check, since npos equals 0 - 1, but it fails the prefix check
    // above.
    EXPECT_EQ(compare.out.find('\n'), compare.out.size() - 1) << "one line: " << compare.out;
}

// Runs the detection on one changed machine per case and compares its files with a twin's. Each
// case pins the exit status, 0 for identical and 1 for different, and the place where the first
// difference is reported.
TEST(QemuCompare, PassesTheTwinAndNamesTheFirstDifferenceOfMachines) {
    TempDir dir;
    Report twin = Detect(dir, "twin", "native-probe-twin");
    // The twins run once and serve every case, so their names must differ from "guest", which the
    // loop below overwrites each time.
    Report rm_twin = Detect(dir, "rm-twin", dir.Write("rm-twin.toml", RM_TWIN));
    struct Case {
        const char* what;
        std::string guest_machine;            // machine file text
        std::vector<std::string> guest_args;  // besides -m, -f json, -t and -o
        int status;
        std::string first_line;  // the comparison's first line of standard output
        bool rm = false;         // compared with the twin that asks the resource manager
    };
    // These keys fill the seven low bits of both status ports: a status of 0x80 then reads as 0x80
    // | 0x7F = 0xff, the value expected in log entry 22 below.
    const std::string bochs_bits = "write_status_low_bits = 0x7F\nread_status_low_bits = 0x7F\n";
    // Text appended to TWIN lands in its last table, [[dsp]], unless it opens a table of its own
    // as [[port]] does. A key for [driver] therefore has to be put in with Replace. Log entries
    // are numbered from 1 in the expected lines.
    const Case cases[] = {
        {"the twin itself, under another name", TWIN, {"--log"}, 0,
         "identical: 1 call(s), their records and 144 log entries, and the trace ("},
        {"a DSP 3.02: another card", std::string(TWIN) + "version = [0x03, 0x02]\n", {"--log"}, 1,
         "first difference: call 1: record 0 field "},
        {"a DSP 4.04: the same record, one byte read differs", std::string(TWIN) + "version = [0x04, 0x04]\n",
         {"--log"}, 1,
         "first difference: call 1: log entry 29 (data): guest read  0x22a width 1 -> 0x4 rc 0, "
         "twin read  0x22a width 1 -> 0x5 rc 0"},
        {"a DSP that keeps each byte hidden for one status read: same records, other requests",
         std::string(TWIN) + "read_wait_reads = 1\n", {"--log"}, 1,
         "first difference: call 1: log entry 22 (data): guest read  0x22e width 1 -> 0x0 rc 0, "
         "twin read  0x22e width 1 -> 0x80 rc 0"},
        {"a DSP whose status ports read their other bits as ones: the same requests, other values",
         std::string(TWIN) + bochs_bits, {"--log"}, 1,
         "first difference: call 1: log entry 22 (data): guest read  0x22e width 1 -> 0xff rc 0, "
         "twin read  0x22e width 1 -> 0x80 rc 0"},
        {"no FM chip: the search stops early", "hardware_flags = 0x4\n[[dsp]]\nbase = 0x220\n", {"--log"}, 1,
         "first difference: call 1: count guest 0, twin 1"},
        {"the port of the absent DSP at 0x240 refusing every request: same values, other return codes",
         std::string(TWIN) + "[[port]]\naddress = 0x246\nerror = 5\n", {"--log"}, 1,
         "first difference: call 1: log entry 6 (rc): guest write 0x246 width 1 <- 0x1 rc 5, "
         "twin write 0x246 width 1 <- 0x1 rc 0"},
        {"the driver's close failing: same records, one log entry differs",
         Replace(TWIN, "[driver]\n", "[driver]\nclose_error = 5\n"), {"--log"}, 1,
         "first difference: call 1: log entry 143 (rc): guest {\"handle\":16,\"op\":\"DosClose\",\"rc\":5}, "
         "twin {\"handle\":16,\"op\":\"DosClose\",\"rc\":0}"},
        {"a resource-manager lookup failing where the twin's finds nothing: same records",
         std::string(RM_TWIN) + "[[adapter]]\nid = \"CTL0001\"\nlookup_error = 7\n", {"--log"}, 1,
         "first difference: call 1: log entry 5 (rc): guest {\"count\":0,\"id\":16813070,\"op\":\"RMDevIDToHandleList\","
         "\"rc\":7}, twin {\"count\":0,\"id\":16813070,\"op\":\"RMDevIDToHandleList\",\"rc\":0}",
         true},
        {"two calls", TWIN, {"--log", "-n", "2"}, 1, "first difference: guest made 2 calls, twin 1"},
        {"no log", TWIN, {}, 1, "first difference: call 1: a report has no log (--log)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round reuses guest.toml, guest.json and guest.trace, which works because the
        // comparison is done before the next round writes them again.
        Report guest = Detect(dir, "guest", dir.Write("guest.toml", c.guest_machine), c.guest_args);
        // A guest built from RM_TWIN is held against that machine's own report, so the one added
        // adapter is all that sets the two apart.
        ExpectFirstLine(Compare(guest, c.rm ? rm_twin : twin), c.status, c.first_line);
    }
}

// Edits the twin's own output instead of running other machines, which allows differences in
// single keys or bytes that a machine file might not produce.
TEST(QemuCompare, ComparesEveryLogEntryEveryTopLevelKeyAndTheTraceByteForByte) {
    TempDir dir;
    Report twin = Detect(dir, "twin", "native-probe-twin");
    std::string twin_json = dir.Read("twin.json"), twin_trace = dir.Read("twin.trace");
    nlohmann::json report = nlohmann::json::parse(twin_json);
    int edits = 0;
    // Each edit works on a fresh copy of the report, so edits do not add up. The counter gives
    // every copy its own file, as all of them are written before the first comparison. The trace
    // stays the twin's, leaving the JSON as the only source of a difference.
    auto edited = [&](auto edit) {
        nlohmann::json copy = report;
        edit(copy);
        return Report{dir.Write("edited" + std::to_string(++edits) + ".json", copy.dump(2)), twin.trace};
    };
    // find gives the offset of the leading 0, and adding 5 reaches the final 5 of "0x0405". That
    // is the one byte that changes when the trace case below puts 0x0406 there, and the message
    // counts trace bytes from 0.
    size_t version_byte = twin_trace.find("0x0405") + 5;  // its last digit
    ASSERT_EQ(twin_trace.substr(0, version_byte).find("\n\n"), std::string::npos);
    struct Case {
        const char* what;
        Report guest;
        std::string first_line;
    };
    nlohmann::json& log = report["calls"][0]["log"];
    // Finds the first DosSleep instead of fixing its index. The index counts from 0 while the
    // messages count from 1, hence the sleep + 1 in the expected line.
    size_t sleep = 0;
    while (sleep < log.size() && log[sleep].value("op", "") != "DosSleep") ++sleep;
    // Must be fatal: with no sleep found, the index would lie past the end of the log, and the
    // edit below would add an entry instead of changing one.
    ASSERT_LT(sleep, log.size()) << "the twin's AWE-32 probe sleeps";
    // The edited files are written while this array is being initialised, so all of them exist
    // before the loop starts.
    const Case cases[] = {
        {"a sleep of another length",
         edited([&](nlohmann::json& r) { r["calls"][0]["log"][sleep]["ms"] = 32; }),
         "first difference: call 1: log entry " + std::to_string(sleep + 1) + " (ms): guest "},
        {"the open's mode", edited([](nlohmann::json& r) { r["calls"][0]["log"][1]["open_mode"] = 0x2042; }),
         "first difference: call 1: log entry 2 (open_mode): guest {"},
        {"a log entry more", edited([](nlohmann::json& r) { r["calls"][0]["log"].push_back({{"op", "DosSleep"}}); }),
         "first difference: call 1: log entry 145: guest {\"op\":\"DosSleep\"}, twin (none)"},
        {"another library build", edited([](nlohmann::json& r) { r["compile_date_time"] = "Jan  1 2000 00:00:00"; }),
         "first difference: compile_date_time: guest \"Jan  1 2000 00:00:00\", twin "},
        {"a key the twin lacks", edited([](nlohmann::json& r) { r["calls"][0]["extra"] = 1; }),
         "first difference: call 1: extra guest 1, twin absent"},
        {"another machine name only", edited([](nlohmann::json& r) {
             // What a guest on real ports says of itself.
             r["machine"] = "native-probe";
             // These keys tell how the report was made, not what the detection found, so changing
             // them must still give "identical".
             r["simulated"] = false;
             r["native_services"] = {"ports"};
         }),
         "identical: 1 call(s), their records and 144 log entries, and the trace (" +
             std::to_string(twin_trace.size()) + " bytes)"},
        {"one byte of the trace",
         {twin.json, dir.Write("edited.trace", Replace(twin_trace, "0x0405", "0x0406"))},
         "first difference: trace byte " + std::to_string(version_byte) +
             ", line 9: guest \"TALVSB:   DSP version (first time)  is 0x0406\", "
             "twin \"TALVSB:   DSP version (first time)  is 0x0405\""},
        {"a trace cut short",
         {twin.json, dir.Write("short.trace", twin_trace.substr(0, twin_trace.size() - 1))},
         "first difference: trace byte " + std::to_string(twin_trace.size() - 1) +
             ", line 11: guest (the end), twin \"TALVSB:   Found!\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected status follows from the expected line: 0 when it begins with "identical",
        // otherwise 1.
        ExpectFirstLine(Compare(c.guest, twin), c.first_line.rfind("identical", 0) == 0 ? 0 : 1, c.first_line);
    }
    // Without the traces only the reports are compared.
    ExpectFirstLine(Compare(twin, twin, false), 0, "identical: 1 call(s), their records and 144 log entries\n");

    // Something that is not a report cannot be compared.
    CommandRun broken = RunCommand(TALVORN_COMPARE_REPORTS, {dir.Write("broken.json", "{\"calls\": "), twin.json});
    // Status 2 keeps unusable input apart from a real difference, which is 1. The reason goes to
    // standard error and standard output stays empty.
    EXPECT_EQ(broken.exit_status, 2);
    EXPECT_EQ(broken.out, "");
    EXPECT_NE(broken.err.find("not a talvorn-detect JSON report"), std::string::npos) << broken.err;
    // The same report is given twice, so the trace path that does not exist is the only thing that
    // can stop the comparison.
    CommandRun no_trace = RunCommand(TALVORN_COMPARE_REPORTS, {twin.json, twin.json, dir.path() + "/none", twin.trace});
    EXPECT_EQ(no_trace.exit_status, 2);
    EXPECT_NE(no_trace.err.find("cannot read"), std::string::npos) << no_trace.err;
}

// Each twin answers on every port as its emulator did when its check last
// passed (docs/emulators/NAME.ports, written by make test-qemu and make
// test-bochs), in the same order: a twin edited away from its emulator
// fails here, without the emulator.
TEST(QemuCompare, EachTwinAnswersAsItsEmulatorsSummarySays) {
    TempDir dir;
    const std::pair<const char*, const char*> twins[] = {
        {"native-probe-twin", "qemu-sb16"}, {"bochs-sb16-twin", "bochs-sb16"}, {"bochs-no-sb16-twin", "bochs-no-sb16"}};
    for (const auto& [twin, summary] : twins) {
        SCOPED_TRACE(twin);
        // Three calls go into one report. The summary merges them, listing each distinct value of
        // a port once in the order it first appeared, so an answer that changes in a later call
        // shows up too.
        Report report = Detect(dir, twin, twin, {"--log", "-n", "3"});
        CommandRun mine = RunCommand(TALVORN_PORT_ANSWERS, {"summary", "LABEL", report.json});
        ASSERT_EQ(mine.exit_status, 0) << mine.err;
        std::ifstream in(std::string(TALVORN_SOURCE_DIR) + "/docs/emulators/" + summary + ".ports");
        std::string emulator((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened reads as an empty string. Stopping here keeps the substr
        // below from being called with npos, which would throw.
        ASSERT_NE(emulator.find('\n'), std::string::npos);
        // Compares from the first newline on, because the first line holds only the label, and
        // "LABEL" is just a placeholder. Everything after it, order included, must match exactly.
        EXPECT_EQ(mine.out.substr(mine.out.find('\n')), emulator.substr(emulator.find('\n')));
    }
}

}  // namespace
}  // namespace talvorn::testing
