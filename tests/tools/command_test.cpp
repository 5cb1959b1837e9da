// command_test.cpp: talvorn-detect run as a user runs it: formats, calls, log, output file, exit statuses.
//
// These tests rely on what every detection does (open, bus check, close) and
// on the host's own behaviour, not on what the searches find.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "host/machine/bundled.h"
#include "host/machine/loader.h"
#include "support/run_command.h"
#include "talvorn.h"

namespace talvorn::testing {
namespace {

using nlohmann::json;

CommandRun Detect(const std::vector<std::string>& args) { return RunCommand(TALVORN_DETECT_COMMAND, args); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A usage error or an unusable machine: one line on standard error, nothing
// on standard output, status 2.
void ExpectUnusable(const CommandRun& run) {
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

json JsonReport(const CommandRun& run) {
    json doc = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << run.out;
    return doc;
}

// A machine file in a directory of the test's own.
class Command : public ::testing::Test {
protected:
    std::string Machine(const std::string& text, const std::string& name = "pc.toml") { return dir_.Write(name, text); }
    TempDir dir_;
};

// A machine whose driver opens and that the detection leaves quickly.
constexpr const char* ISA_PC = "summary = \"test\"\n";
constexpr const char* MCA_PC = "hardware_flags = 0x4\n[driver]\npos_ids = [0x6DDC]\n";

// ---------------------------------------------------------------------------
// Exit statuses and errors.

TEST_F(Command, ExitStatusZeroWhenEveryCallReturnsZero) {
    CommandRun run = Detect({"-m", Machine(ISA_PC)});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::regex_search(run.out, std::regex("^simulated machine pc\ncall 1 on pc: result 0, [0-9]+ devices?\n")))
        << run.out;
}

TEST_F(Command, ExitStatusOneWhenACallReturnsNonzero) {
    CommandRun run = Detect({"-m", "no-driver"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              "talvorn-detect: call 1: result 110: no driver could be opened: the open of \"\\DEV\\TESTCFG$\" "
              "returned 110 (the machine's [driver] open_error is 110)\n");
    EXPECT_EQ(run.out, "simulated machine no-driver\ncall 1 on no-driver: result 110, 0 devices\n");
    // A nonzero result in any call, not only the last.
    std::string pc = Machine("[[fault]]\ncall = 1\nat = \"open\"\n");
    CommandRun two = Detect({"-m", pc, "-n", "2", "-f", "json"});
    EXPECT_EQ(two.exit_status, 1);
    json doc = JsonReport(two);
    EXPECT_EQ(doc["calls"][0]["result"], 1);
    EXPECT_EQ(doc["calls"][1]["result"], 0);
}

TEST_F(Command, UsageErrorsGiveOneLineAndStatusTwo) {
    const std::vector<std::vector<std::string>> usages = {
        {"--format", "xml"}, {"-n", "0"}, {"-n", "two"}, {"--calls", "100001"}, {"-n", "0x3"}, {"-n", "+3"},
        {"-n", "3.0"},       {"-n", "1e3"}, {"stray"},
        {"--no-such-option"}, {"-m"},     {"-o", dir_.path() + "/no/such/dir/report"}};
    for (const auto& args : usages) {
        SCOPED_TRACE(args[0]);
        CommandRun run = Detect(args);
        ExpectUnusable(run);
        EXPECT_EQ(run.err.rfind("talvorn-detect: ", 0), 0u) << run.err;
    }
}

// A count is decimal whatever its leading zeros: "010" is ten calls, not
// eight, and "09" is nine.
TEST_F(Command, CallsAreDecimal) {
    std::string pc = Machine(ISA_PC);
    for (const auto& [text, calls] : {std::pair{"010", 10u}, {"09", 9u}, {"0000012", 12u}}) {
        SCOPED_TRACE(text);
        CommandRun run = Detect({"-m", pc, "-n", text, "-f", "json", "-o", dir_.path() + "/calls.json"});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(json::parse(dir_.Read("calls.json"))["calls"].size(), calls);
    }
}

TEST_F(Command, BadMachineFileGivesTheLoadersLine) {
    std::string pc = Machine("[fm]\nstatus = 0x100\n");
    CommandRun run = Detect({"-m", pc, "-t"});
    ExpectUnusable(run);
    EXPECT_EQ(run.err, pc + ":2:10: [fm] status must be an integer from 0 to 0xFF, not 256\n");
    // The same for every fixture of bad machines, and for files and names
    // that do not exist.
    for (const std::string& m : {std::string(TALVORN_SOURCE_DIR) + "/tests/machines_bad/ten-slot-ids.toml",
                                 dir_.path() + "/none.toml", std::string("no-such-machine")}) {
        CommandRun bad = Detect({"--machine", m});
        ExpectUnusable(bad);
        EXPECT_EQ(bad.err, sim::LoadMachine(m).error.Format() + "\n");
    }
}

TEST_F(Command, HelpNamesEveryOptionWithExamples) {
    CommandRun run = Detect({"--help"});
    EXPECT_EQ(run.exit_status, 0);
    for (const char* option : {"-m,--machine", "--list-machines", "-t,--trace", "-f,--format", "-o,--output", "--log",
                               "-n,--calls", "--real-sleep", "--version", "-h,--help", "--allow-port-io",
                               "--allow-claimed-ports", "--check", "Examples:", "Exit status:"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    EXPECT_EQ(Detect({"-h"}).out, run.out);
}

TEST_F(Command, VersionShowsTheLibrarysCompileDateTime) {
    CommandRun run = Detect({"--version"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, std::string("talvorn-detect ") + TALVORN_VERSION + ", library CompileDateTime \"" +
                           CompileDateTime + "\"\n");
}

TEST_F(Command, ListMachinesShowsEachBundledMachineInOrder) {
    CommandRun run = Detect({"--list-machines"});
    EXPECT_EQ(run.exit_status, 0);
    std::vector<std::string> lines = Lines(run.out);
    auto bundled = sim::BundledMachines();
    ASSERT_EQ(lines.size(), bundled.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const sim::Machine machine = *sim::LoadMachine(std::string(bundled[i].name)).machine;
        const std::string summary = machine.summary;
        // A machine that touches this computer says so after its summary.
        const bool ports = machine.host.ports == sim::Service::Native;
        const bool resources = machine.host.resources == sim::Service::Native && (machine.hardware_flags & 4) == 0;
        const std::string mark = ports && resources ? "  [touches this computer: ports, resources]"
                                 : ports            ? "  [touches this computer: ports]"
                                 : resources        ? "  [touches this computer: resources]"
                                                    : "";
        SCOPED_TRACE(lines[i]);
        ASSERT_GE(lines[i].size(), mark.size());
        EXPECT_EQ(lines[i].substr(lines[i].size() - mark.size()), mark);
        lines[i].resize(lines[i].size() - mark.size());
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(std::string(bundled[i].name) + " +(.*)")));
        EXPECT_EQ(lines[i].substr(lines[i].size() - summary.size()), summary);
        // Summaries start in one column.
        EXPECT_EQ(lines[i].find(summary), lines[0].find(sim::LoadMachine(std::string(bundled[0].name)).machine->summary));
    }
}

TEST_F(Command, ListMachinesGoesToTheOutputFile) {
    std::string file = dir_.path() + "/machines";
    CommandRun run = Detect({"--list-machines", "-o", file});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir_.Read("machines"), Detect({"--list-machines"}).out);
    // A list that cannot be written is an error, as a report is.
    ExpectUnusable(Detect({"--list-machines", "-o", "/dev/full"}));
}

// Help and version that cannot be written are errors too, not a silent 0.
TEST_F(Command, HelpAndVersionThatCannotBeWrittenAreErrors) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        CommandRun run = RunCommand("/bin/sh", {"-c", std::string("exec \"$0\" ") + option + " > /dev/full",
                                                TALVORN_DETECT_COMMAND});
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_NE(run.err.find("cannot write to standard output"), std::string::npos) << run.err;
    }
}

TEST_F(Command, DefaultMachineIsTypical) {
    EXPECT_EQ(Detect({}).out.rfind("simulated machine typical\ncall 1 on typical: ", 0), 0u);
}

// TALVORN_MACHINE is for programs that only load the library; the command
// names its machine itself.
TEST_F(Command, IgnoresTalvornMachine) {
    CommandRun run = RunCommand(TALVORN_DETECT_COMMAND, {"-m", "empty"}, {{"TALVORN_MACHINE", "no-driver"}});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out.rfind("simulated machine empty\ncall 1 on empty: result 0", 0), 0u);
    EXPECT_EQ(RunCommand(TALVORN_DETECT_COMMAND, {}, {{"TALVORN_MACHINE", "no-driver"}})
                  .out.rfind("simulated machine typical\ncall 1 on typical:", 0),
              0u);
}

// ---------------------------------------------------------------------------
// Formats.

TEST_F(Command, JsonReportHoldsAllSixteenRecords) {
    CommandRun run = Detect({"-m", "typical", "-f", "json"});
    EXPECT_EQ(run.exit_status, 0);
    json doc = JsonReport(run);
    EXPECT_EQ(doc["machine"], "typical");
    EXPECT_EQ(doc["compile_date_time"], CompileDateTime);
    ASSERT_EQ(doc["calls"].size(), 1u);
    const json& call = doc["calls"][0];
    EXPECT_EQ(call["call"], 1);
    EXPECT_EQ(call["result"], 0);
    EXPECT_FALSE(call.contains("log"));
    ASSERT_EQ(call["records"].size(), static_cast<size_t>(MAX_DEVICES));
    int count = MAX_DEVICES;
    for (int i = 0; i < MAX_DEVICES; ++i) {
        const json& r = call["records"][i];
        EXPECT_EQ(r["index"], i);
        const std::string bytes = r["bytes"];
        ASSERT_EQ(bytes.size(), 224u);
        EXPECT_TRUE(std::regex_match(bytes, std::regex("[0-9a-f]*")));
        // The fields read back from the bytes: type first, port at 4 (little-endian).
        EXPECT_EQ(r["type"], std::stoi(bytes.substr(0, 2), nullptr, 16));
        if (r["type"] == 0 && count == MAX_DEVICES) count = i;
        for (const char* field : {"type", "type_name", "port", "description", "IOBase", "MPUBase", "IRQ", "MPUIRQ",
                                  "DMA8", "DMA16"})
            EXPECT_TRUE(r.contains(field)) << field;
    }
    EXPECT_EQ(call["count"], count);
}

TEST_F(Command, HexReportDumpsEveryRecordOfEveryCall) {
    std::string pc = Machine(ISA_PC);
    CommandRun hex = Detect({"-m", pc, "-f", "hex", "-n", "2"});
    EXPECT_EQ(hex.exit_status, 0);
    json doc = JsonReport(Detect({"-m", pc, "-f", "json", "-n", "2"}));
    std::vector<std::string> lines = Lines(hex.out);
    const std::regex dump_line("([0-9a-f]{4}) ((?: [0-9a-f]{2}){8}) ((?: [0-9a-f]{2}){8})  \\|.{16}\\|");
    size_t at = 0;
    EXPECT_EQ(lines.at(at++), "simulated machine pc");
    for (int call = 0; call < 2; ++call) {
        if (call) {
            EXPECT_EQ(lines.at(at++), "");
        }
        EXPECT_EQ(lines.at(at++).rfind("call " + std::to_string(call + 1) + " on pc: result 0", 0), 0u);
        std::string all_bytes;
        for (int line = 0; line < 1792 / 16; ++line) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines.at(at), m, dump_line)) << lines.at(at);
            EXPECT_EQ(std::stoi(m[1], nullptr, 16), line * 16);
            std::string digits = m[2].str() + m[3].str();
            digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
            all_bytes += digits;
            ++at;
        }
        std::string expected;
        for (const json& r : doc["calls"][call]["records"]) expected += r["bytes"].get<std::string>();
        EXPECT_EQ(all_bytes, expected);
    }
    EXPECT_EQ(at, lines.size());
}

TEST_F(Command, TableHeadingPerCall) {
    CommandRun run = Detect({"-m", Machine(ISA_PC, "my-pc.toml"), "--calls", "3"});
    EXPECT_EQ(run.exit_status, 0);
    std::vector<std::string> headings;
    for (const std::string& line : Lines(run.out))
        if (line.rfind("call ", 0) == 0) headings.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(headings, (std::vector<std::string>{"call 1 on my-pc", "call 2 on my-pc", "call 3 on my-pc"}));
}

// ---------------------------------------------------------------------------
// The log.

// Each op and exactly the fields the report gives it.
const std::map<std::string, std::set<std::string>> LOG_FIELDS = {
    {"DosOpen", {"op", "name", "size", "attributes", "open_flags", "open_mode", "rc", "handle"}},
    {"DosDevIOCtl", {"op", "handle", "category", "function", "params", "param_max", "data_max", "data", "rc", "request"}},
    {"DosClose", {"op", "handle", "rc"}},
    {"DosSleep", {"op", "ms"}},
    {"DosQueryABIOSSupport", {"op", "result"}},
    {"DosScanEnv", {"op", "name", "rc", "value"}},
    {"DosSetExceptionHandler", {"op"}},
    {"DosUnsetExceptionHandler", {"op"}},
    {"RMConvertID", {"op", "text", "rc", "id"}},
    {"RMDevIDToHandleList", {"op", "id", "count", "rc"}},
    {"RMHandleToResourceHandleList", {"op", "capacity", "count", "rc"}},
    {"RMGetNodeInfo", {"op", "handle", "size", "rc", "node_type"}},
    {"fault", {"op", "signal"}},
};

void ExpectDocumentedFields(const json& event) {
    auto known = LOG_FIELDS.find(event["op"]);
    ASSERT_NE(known, LOG_FIELDS.end()) << event.dump();
    std::set<std::string> expected = known->second;
    if (event["op"] == "DosDevIOCtl" && (event["request"] == "read" || event["request"] == "write"))
        expected.insert({"port", "width", "value"});
    std::set<std::string> fields;
    for (auto it = event.begin(); it != event.end(); ++it) fields.insert(it.key());
    EXPECT_EQ(fields, expected) << event.dump();
}

TEST_F(Command, JsonLogOfAFailedOpen) {
    CommandRun run = Detect({"-m", Machine("[driver]\nopen_error = 5\n"), "-f", "json", "--log"});
    EXPECT_EQ(run.exit_status, 1);
    json call = JsonReport(run)["calls"][0];
    EXPECT_EQ(call["result"], 5);
    ASSERT_TRUE(call["log"].is_array());
    json open;
    for (const json& e : call["log"]) {
        ExpectDocumentedFields(e);
        if (e["op"] == "DosOpen") open = e;
    }
    EXPECT_EQ(call["log"].front()["op"], "DosSetExceptionHandler");
    EXPECT_EQ(call["log"].back()["op"], "DosUnsetExceptionHandler");
    EXPECT_EQ(open["name"], "\\DEV\\TESTCFG$");
    EXPECT_EQ(open["rc"], 5);
    EXPECT_TRUE(open["handle"].is_null());
}

TEST_F(Command, JsonLogOfAMicroChannelMachine) {
    CommandRun run = Detect({"-m", Machine(MCA_PC), "-f", "json", "--log"});
    EXPECT_EQ(run.exit_status, 0);
    json log = JsonReport(run)["calls"][0]["log"];
    bool flags_seen = false;
    for (const json& e : log) {
        ExpectDocumentedFields(e);
        if (e["op"] == "DosQueryABIOSSupport") {
            EXPECT_EQ(e["result"], 4);
            flags_seen = true;
        }
        if (e["op"] == "DosOpen") {
            EXPECT_EQ(e["rc"], 0);
            EXPECT_TRUE(e["handle"].is_number());
        }
        if (e["op"] == "DosDevIOCtl") {
            EXPECT_TRUE(std::regex_match(e["params"].get<std::string>(), std::regex("([0-9a-f]{2})*")));
        }
    }
    EXPECT_TRUE(flags_seen);
}

TEST_F(Command, TableLogHasOneLinePerHostCall) {
    std::string pc = Machine(MCA_PC);
    CommandRun table = Detect({"-m", pc, "--log"});
    json log = JsonReport(Detect({"-m", pc, "--log", "-f", "json"}))["calls"][0]["log"];
    std::vector<std::string> lines = Lines(table.out);
    auto heading = std::find(lines.begin(), lines.end(), "  host calls (" + std::to_string(log.size()) + "):");
    ASSERT_NE(heading, lines.end()) << table.out;
    EXPECT_EQ(lines.end() - heading - 1, static_cast<long>(log.size()));
    EXPECT_NE(table.out.find("    DosQueryABIOSSupport -> 0x4\n"), std::string::npos);
    EXPECT_NE(table.out.find("    DosOpen \"\\DEV\\TESTCFG$\" "), std::string::npos);
    // Without --log there is none.
    EXPECT_EQ(Detect({"-m", pc}).out.find("host calls"), std::string::npos);
}

// A fault at the close of call 1: the library still counts the driver as
// open, so call 2 opens nothing. The host's call numbers carry over too.
TEST_F(Command, StateCarriesOverFromCallToCall) {
    CommandRun run = Detect({"-m", Machine("[[fault]]\ncall = 1\nat = \"close\"\n"), "-f", "json", "--log", "-n", "2"});
    EXPECT_EQ(run.exit_status, 1);
    json calls = JsonReport(run)["calls"];
    ASSERT_EQ(calls.size(), 2u);
    auto ops = [](const json& call) {
        std::vector<std::string> names;
        for (const json& e : call["log"]) names.push_back(e["op"]);
        return names;
    };
    std::vector<std::string> first = ops(calls[0]), second = ops(calls[1]);
    EXPECT_EQ(calls[0]["result"], 1);
    EXPECT_NE(std::find(first.begin(), first.end(), "DosOpen"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "fault"), first.end());
    EXPECT_EQ(calls[1]["result"], 0);
    EXPECT_EQ(std::find(second.begin(), second.end(), "DosOpen"), second.end());
    EXPECT_EQ(std::find(second.begin(), second.end(), "fault"), second.end());
}

TEST_F(Command, AFaultOnTheSecondCallOnly) {
    CommandRun run = Detect({"-m", Machine("[[fault]]\ncall = 2\nat = \"open\"\n"), "-f", "json", "-n", "3"});
    json calls = JsonReport(run)["calls"];
    EXPECT_EQ(calls[0]["result"], 0);
    EXPECT_EQ(calls[1]["result"], 1);
    EXPECT_EQ(calls[2]["result"], 0);
}

// A fault the library must not handle ends the process as it would any.
TEST_F(Command, UnhandledFaultEndsTheProcess) {
    CommandRun run = Detect({"-m", Machine("[[fault]]\nat = \"open\"\nsignal = \"ill\"\n")});
    EXPECT_EQ(run.signal, SIGILL);
    EXPECT_EQ(run.out, "");  // the report never came
}

// ---------------------------------------------------------------------------
// Trace and --output.

TEST_F(Command, TraceComesBeforeTheReport) {
    CommandRun run = Detect({"-m", Machine(MCA_PC), "-t"});
    EXPECT_EQ(run.exit_status, 0);
    size_t trace = run.out.find("TALV: Hardware flags = 0x4\n");
    size_t report = run.out.find("call 1 on pc:");
    ASSERT_NE(trace, std::string::npos) << run.out;
    ASSERT_NE(report, std::string::npos);
    EXPECT_LT(trace, report);
    EXPECT_EQ(Detect({"-m", Machine(MCA_PC)}).out.find("TALV:"), std::string::npos);  // no trace without -t
}

// "TALVSB:   Found!" ends the trace of an AWE-32 machine without a line feed;
// the report still starts on a line of its own.
TEST_F(Command, ReportStartsOnItsOwnLineAfterTheTrace) {
    CommandRun run = Detect({"-m", "mca-awe32", "-t"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find("TALVSB:   Found!\nsimulated machine mca-awe32\ncall 1 on mca-awe32:"), std::string::npos)
        << run.out;
}

TEST_F(Command, OutputFileTakesTheReportAlone) {
    std::string pc = Machine(MCA_PC);
    for (const char* format : {"table", "json", "hex"}) {
        SCOPED_TRACE(format);
        CommandRun both = Detect({"-m", pc, "-t", "-f", format, "--log", "-n", "2"});
        std::string file = dir_.path() + "/report";
        CommandRun split = Detect({"-m", pc, "-t", "-f", format, "--log", "-n", "2", "-o", file});
        EXPECT_EQ(split.exit_status, 0);
        EXPECT_EQ(split.err, "");
        std::string report = dir_.Read("report");
        EXPECT_FALSE(report.empty());
        // Standard output holds the trace and nothing else. Sharing
        // standard output, the report comes after a line feed; a JSON
        // report does not share it: its trace goes to standard error.
        if (std::string(format) == "json") {
            EXPECT_EQ(report, both.out);
            EXPECT_EQ(split.out, both.err);
        } else {
            EXPECT_EQ(split.out + "\n" + report, both.out);
            EXPECT_EQ(both.err, "");
        }
        EXPECT_NE(split.out.find("TALV: "), std::string::npos);
        EXPECT_EQ(split.out.find("call 1"), std::string::npos);
    }
    // Without a trace, standard output stays empty.
    CommandRun quiet = Detect({"-m", pc, "-o", dir_.path() + "/quiet"});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(dir_.Read("quiet").rfind("simulated machine pc\ncall 1 on pc:", 0), 0u);
}

TEST_F(Command, AReportThatCannotBeWrittenIsAnError) {
    CommandRun run = Detect({"-m", Machine(ISA_PC), "-o", "/dev/full"});
    ExpectUnusable(run);
    EXPECT_NE(run.err.find("cannot write the report"), std::string::npos) << run.err;
}

// The report file is the old report or the new one, never a mix: a run
// that a fault ends, in its first call or a later one, leaves the previous
// report untouched, and no temporary file beside it.
TEST_F(Command, OutputFileAfterAnUnhandledFault) {
    std::string file = dir_.Write("report", "the previous report\n");
    for (const char* fault : {"[[fault]]\nat = \"open\"\nsignal = \"ill\"\n",
                              "[[fault]]\ncall = 2\nat = \"open\"\nsignal = \"ill\"\n",
                              "[[fault]]\ncall = 3\nat = \"close\"\nsignal = \"bus\"\n"}) {
        SCOPED_TRACE(fault);
        std::string pc = Machine(fault);
        CommandRun run = Detect({"-m", pc, "-n", "3", "-o", file});
        EXPECT_NE(run.signal, 0);
        EXPECT_EQ(dir_.Read("report"), "the previous report\n");
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"pc.toml", "report"}));
    }
}

// A long run with the log holds one call at a time, not the whole report:
// 1000 calls of an AWE-32 machine with their host calls make about 60 MB of
// JSON, which the command once held in memory several times over.
TEST_F(Command, ALongLoggedRunStaysSmall) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#else
    CommandRun run = Detect({"-m", "mca-awe32", "--log", "-f", "json", "-n", "1000", "-o", dir_.path() + "/long.json"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    struct rusage usage {};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB";  // the largest child: this one
#endif
}

TEST_F(Command, RealSleepIsAccepted) {
    CommandRun run = Detect({"-m", Machine(ISA_PC), "--real-sleep"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace talvorn::testing
