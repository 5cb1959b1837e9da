// command_explain_test.cpp: what talvorn-detect says about a run: real ports refused without --allow-port-io,
// what the calls ran on, the reasons on standard error, --check, option errors and escaped names.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "describe.h"
#include "host/machine/bundled.h"
#include "host/machine/loader.h"
#include "reasons.h"
#include "support/detection.h"
#include "support/run_command.h"
#include "text.h"

namespace talvorn::testing {
namespace {

using nlohmann::json;

// Checks what the command says, from outside and from inside. Detect runs the built talvorn-detect
// as a process of its own and returns its two streams and exit status, which the tests compare
// mostly with exact text; Load parses a machine in this process for the tests that call the tool's
// functions directly. The Explain tests write their machine texts to a temporary directory and
// pass the path with -m. The exit status separates the outcomes: 2 when the command refuses its
// input, 1 when a call gave a nonzero result, and 0 otherwise, also when a note was printed.
CommandRun Detect(const std::vector<std::string>& args) { return RunCommand(TALVORN_DETECT_COMMAND, args); }

// The last argument names a machine whose text gives no name, hence the "pc" in the expected
// headings. A load error is recorded without stopping the test, which goes on with a default
// Machine.
sim::Machine Load(const std::string& text) {
    sim::LoadResult loaded = sim::LoadMachineText(text, "pc.toml", "pc");
    EXPECT_TRUE(loaded.ok()) << loaded.error.Format();
    return loaded.ok() ? *loaded.machine : sim::Machine{};
}

// GoogleTest makes a new fixture for each test, so the files written through dir_ last until that
// test ends and no two tests share them.
class Explain : public ::testing::Test {
protected:
    // Writing the same name again replaces the file. A table that writes its machines up front
    // therefore needs a different name for each, while a loop that writes one and runs it at once
    // can keep the default. The file name without .toml also becomes the machine's name if the
    // text sets none.
    std::string Machine(const std::string& text, const std::string& name = "pc.toml") { return dir_.Write(name, text); }
    TempDir dir_;
};

// ---------------------------------------------------------------------------
// Real ports only on purpose.

// Every machine that hands the ports over is refused before it is
// installed: one line naming the machine, the ports and the option, and
// nothing on standard output. (These runs never reach a port: the refusal
// comes first, as root too.)
TEST_F(Explain, RealPortsAreRefusedWithoutTheOption) {
    // The ranges follow from the two DSP bases. For 0x220 they are base+0x6 to base+0xe, then
    // base+0x800 (0xa20) and base+0xc00 (0xe20); for 0x240 the same sums give 0x246, 0xa40 and
    // 0xe40. The FM port 0x388 stands apart from both.
    const std::string sb_ports = "0x226-0x22e, 0x246-0x24e, 0x388, 0xa20-0xa21, 0xa40-0xa41, 0xe20-0xe23, 0xe40-0xe43";
    struct Case {
        std::string machine;
        std::string name;
        std::string ports;
    };
    // With hardware_flags 4 the slot IDs in pos_ids decide which ports are listed: 0x5103 gives
    // the DSP and FM ports, 0x6E6C none. A machine without a port to touch is refused all the
    // same.
    const Case cases[] = {
        {"native-probe", "native-probe", "ports " + sb_ports},
        {"native", "native", "ports 0x316-0x317"},
        {Machine("[host]\nports = \"native\"\n", "isa.toml"), "isa", "ports 0x316-0x317"},
        {Machine("hardware_flags = 4\n[driver]\npos_ids = [0x5103]\n[host]\nports = \"native\"\n", "sbpro.toml"),
         "sbpro", "ports " + sb_ports},
        {Machine("hardware_flags = 4\n[driver]\npos_ids = [0x6E6C]\n[host]\nports = \"native\"\n", "ktrx.toml"), "ktrx",
         "no port with these slot IDs"},
    };
    for (const Case& c : cases) {
        for (const char* format : {"table", "json", "hex"}) {
            SCOPED_TRACE(c.machine + " " + format);
            // --log and -t are there so that a run that got past the refusal would print something
            // and fail the empty-output check below.
            CommandRun run = Detect({"-m", c.machine, "-f", format, "--log", "-t"});
            EXPECT_EQ(run.exit_status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "talvorn-detect: machine " + c.name +
                                   " hands the ports to this computer: the detection would touch " + c.ports +
                                   " of real hardware; give --allow-port-io to allow it\n");
        }
    }
    // Native resources alone need no permission.
    CommandRun pnp = Detect({"-m", Machine("[host]\nresources = \"native\"\n", "pnp.toml"), "-f", "json"});
    // What this computer's devices lead to is not known here, so the run may end with 0 or 1; only
    // the refusal's 2 is ruled out.
    EXPECT_NE(pnp.exit_status, 2) << pnp.err;
}

// The list of ports comes from what the detection probes: on a simulated
// machine where everything answers, every port request falls in the list,
// and every range of the list is asked.
TEST(PortsTheDetectionTouches, AreThePortsTheDetectionAsks) {
    // Two DSPs and an FM chip that all answer carry the detection through its later probes as
    // well. With a silent DSP the ports behind it might not be asked, and the second half of the
    // check would fail.
    sim::Machine mca = Load(
        "hardware_flags = 4\n[fm]\nstatus = 0\n"
        "[[dsp]]\nbase = 0x220\n[dsp.awe32]\n[[dsp]]\nbase = 0x240\n[dsp.awe32]\n");
    sim::Machine isa = Load("[ktrx]\n");
    for (const sim::Machine& machine : {mca, isa}) {
        // The qualifier is needed: inside the unnamed namespace a plain Detect would find the one
        // above, which takes command arguments, and not the one that takes a machine.
        Detection d = testing::Detect(machine, false);
        std::vector<tool::PortRange> ranges = tool::PortsTheDetectionTouches(machine);
        std::vector<bool> asked(ranges.size(), false);
        for (const PortOp& op : PortOps(d.log)) {
            bool inside = false;
            for (size_t i = 0; i < ranges.size(); ++i) {
                // The whole access must fit in one range, not just its first port: two bytes at
                // 0xa20 cover 0xa20 and 0xa21, so a range ending at 0xa20 would not do.
                if (op.port >= ranges[i].first && op.port + op.width - 1 <= ranges[i].last) {
                    inside = true;
                    asked[i] = true;
                }
            }
            EXPECT_TRUE(inside) << Describe(op);
        }
        // The other direction: a listed range that no request fell into would make the refusal
        // name ports the detection leaves alone.
        for (size_t i = 0; i < ranges.size(); ++i)
            EXPECT_TRUE(asked[i]) << tool::PortList({ranges[i]});
    }
}

// ---------------------------------------------------------------------------
// What the calls ran on.

TEST(RunsOn, NamesTheServicesTheDetectionAsks) {
    struct Case {
        const char* text;
        tool::RunsOn::Kind kind;
        std::vector<std::string> native;
        const char* heading;
    };
    using Kind = tool::RunsOn::Kind;
    // The kind depends on the services this bus uses, not on the [host] keys alone. Native ports
    // by themselves are Native on Micro Channel, where nothing else is asked, but Mixed on ISA,
    // where the resource manager is still simulated.
    const Case cases[] = {
        {"", Kind::Simulated, {}, "simulated machine pc"},
        {"hardware_flags = 4\n[host]\nports = \"native\"\n", Kind::Native, {"ports"}, "this computer's ports (pc)"},
        {"[host]\nports = \"native\"\nresources = \"native\"\n", Kind::Native, {"ports", "resources"},
         "this computer's ports and Plug and Play devices (pc)"},
        {"[host]\nports = \"native\"\n", Kind::Mixed, {"ports"}, "this computer's ports, a simulated resource manager (pc)"},
        {"[host]\nresources = \"native\"\n", Kind::Mixed, {"resources"},
         "this computer's Plug and Play devices, simulated ports (pc)"},
        // A Micro Channel detection never asks the resource manager.
        {"hardware_flags = 4\n[host]\nresources = \"native\"\n", Kind::Simulated, {}, "simulated machine pc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tool::RunsOn r = tool::DescribeRunsOn(Load(c.text));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.native_services, c.native);
        EXPECT_EQ(r.heading, c.heading);
    }
}

TEST(RunsOn, JsonSaysItBesideTheMachine) {
    using Kind = tool::RunsOn::Kind;
    // The JSON value has two types: a boolean when everything is simulated or everything is
    // native, and the string "mixed" between them. A reader that tests only for true or false
    // would miss the third case.
    for (const auto& [kind, simulated] : {std::pair{Kind::Simulated, json(true)}, std::pair{Kind::Native, json(false)},
                                          std::pair{Kind::Mixed, json("mixed")}}) {
        // The report carries no calls, so whatever the table and hex print here is the heading
        // alone.
        tool::Report report{"pc", false, {}, {kind, {"ports"}, "heading"}};
        std::string text = tool::FormatJson(report, "");
        json doc = json::parse(text);
        EXPECT_EQ(doc["simulated"], simulated);
        EXPECT_EQ(doc["native_services"], json({"ports"}));
        // Beside machine, before what was there already.
        EXPECT_LT(text.find("\"machine\""), text.find("\"simulated\""));
        // The order is checked in the text because a parsed nlohmann json object sorts its keys
        // and no longer shows how they were written.
        EXPECT_LT(text.find("\"native_services\""), text.find("\"compile_date_time\""));
        // Table and hex: the heading first.
        EXPECT_EQ(tool::FormatTable(report), "heading\n");
        EXPECT_EQ(tool::FormatHex(report), "heading\n");
    }
    // The same fields through the command itself. Without -m it takes a simulated machine, and
    // native_services is then an empty array, not a missing key.
    json doc = json::parse(Detect({"-f", "json"}).out);
    EXPECT_EQ(doc["simulated"], true);
    EXPECT_EQ(doc["native_services"], json::array());
}

TEST(ListMachines, JsonIsAnArrayOfNameSummaryAndSimulated) {
    CommandRun run = Detect({"--list-machines", "-f", "json"});
    EXPECT_EQ(run.exit_status, 0);
    // With exceptions off, bad JSON gives a discarded value; the assertion below then fails and
    // shows the output, where a throw would hide it.
    json list = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(list.is_array()) << run.out;
    auto bundled = sim::BundledMachines();
    ASSERT_EQ(list.size(), bundled.size());
    // Entries are compared by index, so the command must list the machines in the order
    // BundledMachines gives them.
    for (size_t i = 0; i < bundled.size(); ++i) {
        sim::Machine m = *sim::LoadMachine(std::string(bundled[i].name)).machine;
        EXPECT_EQ(list[i]["name"], std::string(bundled[i].name));
        EXPECT_EQ(list[i]["summary"], m.summary);
        tool::RunsOn r = tool::DescribeRunsOn(m);
        EXPECT_EQ(list[i]["simulated"], r.kind == tool::RunsOn::Kind::Simulated ? json(true)
                                        : r.kind == tool::RunsOn::Kind::Native  ? json(false)
                                                                                : json("mixed"));
        EXPECT_EQ(list[i]["native_services"], json(r.native_services));
    }
    // The two machines that touch this computer are the ones marked.
    std::set<std::string> native;
    // Comparing with true catches both false and "mixed", so a machine that uses even one native
    // service is collected.
    for (const json& m : list)
        if (m["simulated"] != true) native.insert(m["name"]);
    EXPECT_EQ(native, (std::set<std::string>{"native", "native-probe"}));
}

// ---------------------------------------------------------------------------
// Reasons on standard error.

TEST_F(Explain, EveryNonzeroResultIsExplainedOnce) {
    const std::string open = "the open of \"\\DEV\\TESTCFG$\"";
    struct Case {
        const char* what;
        std::string machine;
        std::vector<std::string> args;
        std::string err;
    };
    // In the first case all three calls could fail with 110, yet one line is expected, for call 1.
    // In two.toml the faults are in calls 2 and 3, and call 2 alone is explained. Its open returns
    // handle 17 because call 1 already took 16.
    const Case cases[] = {
        {"no driver", "no-driver", {"-n", "3"},
         "talvorn-detect: call 1: result 110: no driver could be opened: " + open +
             " returned 110 (the machine's [driver] open_error is 110)\n"},
        {"another open error", Machine("[driver]\nopen_error = 5\n", "open5.toml"), {},
         "talvorn-detect: call 1: result 5: " + open + " returned 5 (the machine's [driver] open_error is 5)\n"},
        {"an access violation", Machine("[[fault]]\nat = \"close\"\n", "close.toml"), {"-n", "2"},
         "talvorn-detect: call 1: result 1: an access violation was caught during the call, in the host call "
         "\"DosClose handle 16 -> rc 0\"; the list was left empty\n"},
        {"faults in two calls alike", Machine("[[fault]]\ncall = 2\nat = \"open\"\n[[fault]]\ncall = 3\nat = \"open\"\n", "two.toml"),
         {"-n", "4"},
         "talvorn-detect: call 2: result 1: an access violation was caught during the call, in the host call "
         "\"DosOpen \"\\DEV\\TESTCFG$\" size 0 attributes 0x0 flags 0x1 mode 0x2012 -> rc 0, handle 17\"; the "
         "list was left empty\n"},
        {"every call returns 0", "typical", {"-n", "2"}, ""},
    };
    for (const Case& c : cases) {
        for (const char* format : {"table", "json"}) {
            SCOPED_TRACE(std::string(c.what) + " " + format);
            std::vector<std::string> args = {"-m", c.machine, "-f", format};
            args.insert(args.end(), c.args.begin(), c.args.end());
            CommandRun run = Detect(args);
            // The whole of standard error is compared, so a reason repeated for a later call fails
            // here just as a missing one does.
            EXPECT_EQ(run.err, c.err);
            // Any nonzero result gives exit status 1, whatever its number: 110 and 5 both end this
            // way.
            EXPECT_EQ(run.exit_status, c.err.empty() ? 0 : 1);
            // The log is read for the reasons, printed only with --log.
            EXPECT_EQ(run.out.find("host calls"), std::string::npos);
            EXPECT_EQ(run.out.find("\"log\""), std::string::npos);
        }
    }
}

// A DSP answered the reset but no device type takes its answers: a note
// with its version and the FM status, once however many calls.
TEST_F(Explain, ADspThatAnsweredWithoutARecordGetsANote) {
    struct Case {
        const char* what;
        std::string text;
        std::string err;
    };
    // Bit 2 of hardware_flags selects Micro Channel, where the detection probes the ports itself
    // and so gets to see a DSP's answers.
    const std::string mca = "hardware_flags = 4\n";
    // The version in the note is built from the first two bytes that count: [2, 1] reads 0x0201,
    // and [0, 4, 13] reads 0x040d, the leading zero skipped and 13 being 0x0d. The last two cases
    // expect silence: one DSP got its record, the other never gave 0xaa.
    const Case cases[] = {
        {"a 2.x DSP beside an OPL-3", mca + "[fm]\nstatus = 0\n[[dsp]]\nbase = 0x220\nversion = [2, 1]\n",
         "talvorn-detect: call 1: note: the DSP at 0x220 answered the reset (0xaa), version 0x0201, FM status 0x00, "
         "but no record came of it: no device type takes that answer\n"},
        {"a 4.x DSP with another copyright, behind a leading zero",
         mca + "[fm]\nstatus = 6\n[[dsp]]\nbase = 0x240\nversion = [0, 4, 13]\ncopyright = \"(C) SOMEONE ELSE\"\n",
         "talvorn-detect: call 1: note: the DSP at 0x240 answered the reset (0xaa), version 0x040d, FM status 0x06, "
         "but no record came of it: no device type takes that answer\n"},
        // 0x0405, then nothing: the two versions differ, a record of the
        // mismatch; in the next call 0xffff twice, which no type takes.
        {"a DSP that stops answering after its first version",
         mca + "[fm]\nstatus = 0\n[[dsp]]\nbase = 0x220\nversion_answers = [[4, 5], []]\n",
         "talvorn-detect: call 2: note: the DSP at 0x220 answered the reset (0xaa), version 0xffff, FM status 0x00, "
         "but no record came of it: no device type takes that answer\n"},
        {"a DSP that is found", mca + "[fm]\nstatus = 0\n[[dsp]]\nbase = 0x220\n", ""},
        {"a reset answered with another byte", mca + "[fm]\nstatus = 0\n[[dsp]]\nbase = 0x220\nreset_reply = 0x55\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three calls, so that a note printed for every call would show up as extra lines.
        CommandRun run = Detect({"-m", Machine(c.text), "-n", "3"});
        // This case alone has a first call that does give a record, which explains why its note
        // names call 2. Without this check a device lost from call 1 would go unnoticed.
        if (std::string(c.what).find("stops answering") != std::string::npos) {
            EXPECT_NE(run.out.find("call 1 on pc: result 0, 1 device\n"), std::string::npos) << run.out;
        }
        // A note is not an error: the calls returned 0, so the exit status stays 0 even with text
        // on standard error.
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.err, c.err);
    }
}

// Each pair is a key and the line to print. The key alone decides: "call 2: a" is dropped although
// its text is new, because "a" was given before. The printer remembers keys between calls of New,
// so one printer must serve a whole run.
TEST(ReasonPrinter, SaysEachReasonOnce) {
    tool::ReasonPrinter printer;
    EXPECT_EQ(printer.New({{"a", "call 1: a"}, {"b", "call 1: b"}}), (std::vector<std::string>{"call 1: a", "call 1: b"}));
    EXPECT_EQ(printer.New({{"a", "call 2: a"}, {"c", "call 2: c"}}), (std::vector<std::string>{"call 2: c"}));
}

// ---------------------------------------------------------------------------
// --check.

TEST_F(Explain, CheckDescribesAndRunsNothing) {
    struct Case {
        std::string machine;
        std::vector<std::string> lines;  // each must be in the description
        std::vector<std::string> absent;
    };
    // The ID shown for PNPB003 is its packed EISA form: PNP gives the bytes 0x41 0xd0 and B003
    // gives 0xb0 0x03, which read as a little-endian number make 0x03b0d041. In the last machine
    // port 0x317 is listed twice, since a [[port]] answers before the [ktrx] model that covers the
    // same address. Being Micro Channel, it must also say that its [[adapter]] and [ktrx] tables
    // are not read.
    const Case cases[] = {
        {"typical",
         {"machine typical\n", "bus: ISA (hardware_flags 0x0, bit 2 clear)\n", "runs on: simulated machine typical\n",
          "adapters:\n  \"PNPB003\" ID 0x03b0d041: io 0x220, io 0x330, dma 1, dma 5, irq 5\n"},
         {"slots:"}},
        {"mca-awe32",
         {"bus: Micro Channel (hardware_flags 0x4, bit 2 set)\n", "slots: 0:0x0000 1:0x0000",
          "port map:\n  0x220-0x22f            [[dsp]] base 0x220\n  0x388                  [fm] status 0x00\n"
          "  0xa20, 0xe20, 0xe22    [dsp.awe32] of the DSP at 0x220\n"},
         {"adapters:"}},
        {"native-probe",
         {"runs on: this computer's ports (native-probe)\n",
          "ports: this computer's own; the detection would touch 0x226-0x22e, 0x246-0x24e, 0x388, 0xa20-0xa21, "
          "0xa40-0xa41, 0xe20-0xe23, 0xe40-0xe43 (needs --allow-port-io)\n"},
         {"port map:"}},
        {Machine("hardware_flags = 4\n[[adapter]]\nid = \"PNPB003\"\n[ktrx]\n[[port]]\naddress = 0x317\nreads = [0x6C]\n"
                 "[[fault]]\ncall = 2\nat = \"read 0x317\"\nsignal = \"bus\"\n"),
         {"  0x316-0x317            [ktrx] signature 0x6c, irq_byte 0x20\n",
          "  0x317                  [[port]] reads 0x6c (before any model)\n", "faults:\n  call 2, at read 0x317: bus\n",
          "not read on this machine: [[adapter]]", "not read on this machine: [ktrx]"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        // -t would print trace lines starting with TALV if a detection ran, which is what the
        // search below relies on.
        CommandRun run = Detect({"--check", "-m", c.machine, "-t"});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("TALV"), std::string::npos);  // nothing ran
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        for (const std::string& line : c.absent) EXPECT_EQ(run.out.find(line), std::string::npos) << line;
    }
}

TEST_F(Explain, CheckReadsStandardInputAndGivesTheLoadError) {
    std::string good = Machine("name = \"from-stdin\"\nhardware_flags = 4\n");
    // RunCommand ties standard input to /dev/null, so a shell does the redirection. The command
    // and the file arrive as $0 and $1 and need no quoting inside the script, and exec makes the
    // exit status the command's own.
    CommandRun run = RunCommand("/bin/sh", {"-c", "exec \"$0\" --check -m - < \"$1\"", TALVORN_DETECT_COMMAND, good});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // rfind with position 0 can match at the start only, so this asks whether the output begins
    // with the line.
    EXPECT_EQ(run.out.rfind("machine from-stdin\n", 0), 0u) << run.out;

    std::string bad = Machine("[fm]\nstatus = 0x100\n", "bad.toml");
    CommandRun from_file = Detect({"--check", "-m", bad});
    EXPECT_EQ(from_file.exit_status, 2);
    EXPECT_EQ(from_file.out, "");
    // 2:10 is line and column: the value of "status = 0x100" starts at the tenth character of the
    // second line. The number is repeated in decimal, 0x100 being 256.
    EXPECT_EQ(from_file.err, bad + ":2:10: [fm] status must be an integer from 0 to 0xFF, not 256\n");
    CommandRun from_stdin = RunCommand("/bin/sh", {"-c", "exec \"$0\" --check -m - < \"$1\"", TALVORN_DETECT_COMMAND, bad});
    EXPECT_EQ(from_stdin.exit_status, 2);
    // The same text from standard input must give the same message and position, with only the
    // name of the source changed.
    EXPECT_EQ(from_stdin.err, "standard input:2:10: [fm] status must be an integer from 0 to 0xFF, not 256\n");
    // A detection from standard input too.
    CommandRun detect = RunCommand("/bin/sh", {"-c", "exec \"$0\" -m - < \"$1\"", TALVORN_DETECT_COMMAND, good});
    EXPECT_EQ(detect.out.rfind("simulated machine from-stdin\ncall 1 on from-stdin: result 0", 0), 0u) << detect.out;
}

// ---------------------------------------------------------------------------
// Option errors in the tool's words.

TEST(OptionErrors, ReadLikeTheToolsOtherMessages) {
    // Each message is the middle part; the prefix and the "(see --help)" ending are added below.
    // An option given twice is named by its second spelling, so --machine followed by -m is
    // reported as -m. A close misspelling gets a suggestion, while --frobnicate resembles nothing
    // and gets none. For -o followed by --log, the second word counts as an option and not as the
    // file name.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-m", "a", "-m", "b"}, "-m is given twice (\"a\", then \"b\"); give it once"},
        {{"--machine", "a", "-m", "b"}, "-m is given twice (\"a\", then \"b\"); give it once"},
        {{"-f", "json", "--format=table"}, "--format is given twice (\"json\", then \"table\"); give it once"},
        {{"--formt", "json"}, "unknown option --formt; did you mean --format?"},
        {{"--allow-portio"}, "unknown option --allow-portio; did you mean --allow-port-io?"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-x"}, "unknown option -x"},
        {{"-tx"}, "unknown option -x in -tx"},
        {{"-f", "xml"}, "-f must be table, json or hex, not \"xml\""},
        {{"--format", "jsno"}, "--format must be table, json or hex, not \"jsno\"; did you mean json?"},
        {{"-m"}, "-m needs a value: NAME|FILE"},
        {{"-o", "--log"}, "-o needs a value: FILE"},
        {{"-n"}, "-n needs a value: N"},
        {{"-m", ""}, "-m needs a value, not an empty one"},
        {{"-n", "0"}, "-n must be a whole number from 1 to 100000 in decimal, not \"0\""},
        {{"--calls=0x3"}, "--calls must be a whole number from 1 to 100000 in decimal, not \"0x3\""},
        {{"-n", "100001"}, "-n must be a whole number from 1 to 100000 in decimal, not \"100001\""},
        {{"--trace=yes"}, "--trace takes no value, not \"yes\""},
        {{"typical"}, "unexpected argument \"typical\": values follow their options, as in -m typical"},
        {{"--", "-t"}, "unexpected argument \"-t\" after --"},
        {{"--list-machines", "--check"}, "--list-machines and --check do not go together"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args[0]);
        CommandRun run = Detect(args);
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "talvorn-detect: " + message + " (see --help)\n");
    }
    // The forms that are right.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-tn3", "-mempty"}, {"--calls=2", "--machine=empty", "-ffjson"}, {"-t", "-f", "json", "-n", "2"}}) {
        SCOPED_TRACE(args[0]);
        // Short options may be joined: -tn3 is -t with -n 3, and -mempty is -m with the value
        // empty.
        CommandRun run = Detect(args);
        // An option takes the rest of its word as its value, so the second f is no option here and
        // the run must be refused, unlike its neighbours in the list.
        if (args.size() > 2 && args[2] == "-ffjson") {
            EXPECT_EQ(run.exit_status, 2);  // -f given "fjson"
            continue;
        }
        EXPECT_EQ(run.exit_status, 0) << run.err;
    }
}

// ---------------------------------------------------------------------------
// Names and texts in table and hex, escaped.

TEST(Escaped, ShowsWhatCouldDriveOrReorderATerminal) {
    const std::pair<std::string, std::string> cases[] = {
        {"typical", "typical"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},                     // UTF-8 passes
        {"a\xE2\x80\xAE" "b", "a\\u202Eb"},                  // right-to-left override
        {"\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},   // an isolate
        {"\xE2\x80\x8B", "\\u200B"},                         // zero width space
        {"\xEF\xBB\xBF", "\\uFEFF"},
        {"x\xFFy", "x\\xFFy"},                               // not UTF-8
        {"\xC0\xAF", "\\xC0\\xAF"},                          // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                 // a surrogate
        {"\xE2\x80", "\\xE2\\x80"},                          // cut short
        {"\x1B[2J", "\\x1B[2J"},                             // C0
        {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},                   // C1
        {"\x7F", "\\x7F"},
        {"a\nb", "a\\x0Ab"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(tool::Escaped(text), shown) << shown;
    // With true as the second argument a newline appears as \\n, not as \\x0A.
    EXPECT_EQ(tool::Escaped("a\nb", true), "a\\nb");
}

TEST_F(Explain, TableAndHexEscapeTheMachinesName) {
    // The loader refuses controls in a name, so they reach the report only
    // through a file name; a right-to-left override is allowed in both.
    std::string named = Machine("name = \"evil\\u202Eexe\"\n");
    // Here the compiler puts the override into the file name as UTF-8, while in the text above the
    // loader decodes the TOML escape. The empty text sets no name, so the file name reaches the
    // report with its escape byte.
    std::string file = Machine("", "evil\u202Eexe\x1B[31m.toml");
    for (const auto& [pc, shown] : {std::pair{named, "evil\\u202Eexe"}, std::pair{file, "evil\\u202Eexe\\x1B[31m"}}) {
        for (const char* format : {"table", "hex"}) {
            SCOPED_TRACE(std::string(format) + " " + shown);
            CommandRun run = Detect({"-m", pc, "-f", format});
            // The name is printed in the heading and again in the call line, and both places must
            // escape it.
            std::string head = std::string("simulated machine ") + shown + "\ncall 1 on " + shown + ": ";
            EXPECT_EQ(run.out.rfind(head, 0), 0u) << run.out;
        }
    }
    // A file name that is not UTF-8 names the machine.
    std::string raw = Machine("", "caf\xE9.toml");
    CommandRun run = Detect({"-m", raw});
    EXPECT_EQ(run.out.rfind("simulated machine caf\\xE9\ncall 1 on caf\\xE9: ", 0), 0u) << run.out;
}

}  // namespace
}  // namespace talvorn::testing
