// record_test.cpp: --record FILE: a recording replays its run byte for byte, the recording of the replay is the
// recording again, and recording changes nothing of the run; for every bundled simulated machine and for
// random machines of every kind.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/machine/bundled.h"
#include "support/run_command.h"

namespace talvorn::testing {
namespace {

// The lines that are not comments: what a recording says.
std::string WithoutComments(const std::string& text) {
    // Only a '#' in the first column makes a line a comment; blank lines, indented '#' lines and
    // comments after a value all stay. Each kept line gets a newline, so a missing newline at the
    // end of the text makes no difference.
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line))
        if (line.empty() || line[0] != '#') out += line + "\n";
    return out;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// One finished run of the command: its exit, output streams and the text of its report file, held
// in memory because the next run reuses the same report path.
struct Run {
    CommandRun command;
    std::string report;
};

// The run as the round trip compares it: the trace on standard output, the
// JSON report with its event log in a file.
Run Detect(const TempDir& dir, const std::string& machine, int calls, const std::string& record, const Env& env) {
    std::string report = dir.path() + "/report.json";
    // All runs share one report path, so the old file goes first; otherwise a run that died before
    // writing its report would be credited with the previous one's.
    std::remove(report.c_str());
    std::vector<std::string> args = {"-t", "--log", "-f", "json", "-o", report, "-m", machine, "-n", std::to_string(calls)};
    // An empty record path means a run without --record, the baseline that RoundTrip holds the
    // recorded run against.
    if (!record.empty()) {
        args.push_back("--record");
        args.push_back(record);
    }
    Run run;
    run.command = RunCommand(TALVORN_DETECT_COMMAND, args, env);
    run.report = ReadFile(report);
    return run;
}

// What differs first between two runs, or "". Standard error is compared
// only when asked: a replay's explanations may name the recording's keys
// (open_error) where the machine had others (open_errors).
std::string Difference(const Run& a, const Run& b, bool with_errors = true) {
    // The exit is compared first because a run that ended differently usually differs in its
    // output too, and the exit says more about why. Only the first difference is reported.
    if (a.command.exit_status != b.command.exit_status || a.command.signal != b.command.signal)
        return "exit " + std::to_string(a.command.exit_status) + "/signal " + std::to_string(a.command.signal) +
               " then " + std::to_string(b.command.exit_status) + "/signal " + std::to_string(b.command.signal);
    if (a.command.out != b.command.out) return "standard output";
    if (with_errors && a.command.err != b.command.err) return "standard error: " + a.command.err + " then " + b.command.err;
    if (a.report != b.report) return "the report";
    return "";
}

// The round trip of one machine file: "" when it holds, else what broke.
// The replay runs with the recovery switch the other way round, which the
// recording must override.
std::string RoundTrip(const TempDir& dir, const std::string& machine, int calls, bool recovery_off,
                      bool replay_errors = true) {
    Env env = {{"MULTIMEDIAEXCEPTIONHANDLER", recovery_off ? "OFF" : ""}};
    Env other = {{"MULTIMEDIAEXCEPTIONHANDLER", recovery_off ? "" : "OFF"}};
    std::string first = dir.path() + "/first.rec.toml", second = dir.path() + "/second.rec.toml";
    // Three runs follow: plain, recorded, and a replay that is itself recorded. The first two
    // share machine and environment, so a difference between them can only come with --record.
    Run plain = Detect(dir, machine, calls, "", env);
    Run recorded = Detect(dir, machine, calls, first, env);
    if (std::string d = Difference(plain, recorded); !d.empty()) return "recording changed the run: " + d;
    // The first recording is passed as the machine file. The call count is given again, and must
    // match for the outputs to be comparable.
    Run replayed = Detect(dir, first, calls, second, other);
    if (std::string d = Difference(recorded, replayed, replay_errors); !d.empty())
        return "the replay differs: " + d + "\n" + ReadFile(first);
    // Both files were written by --record, one from the machine and one from its replay. Comments
    // are left out, so the two may differ there and the round trip still holds.
    if (WithoutComments(ReadFile(first)) != WithoutComments(ReadFile(second)))
        return "the recording of the replay differs:\n" + ReadFile(first) + "\n---\n" + ReadFile(second);
    return "";
}

// The bundled machines that name no native service, in name order.
std::vector<std::string> BundledSimulatedMachines() {
    std::vector<std::string> names;
    // The test is a plain text search for the quoted word, so a machine that has it anywhere, even
    // in a comment, is left out.
    for (const sim::BundledMachine& m : sim::BundledMachines())
        if (m.text.find("\"native\"") == std::string_view::npos) names.emplace_back(m.name);
    return names;
}

TEST(Record, EveryBundledSimulatedMachineRoundTripsWithOneAndThreeCalls) {
    TempDir dir;
    std::vector<std::string> names = BundledSimulatedMachines();
    // Without this, an empty list would let the loop below pass having tested nothing.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
        for (int calls : {1, 3}) EXPECT_EQ(RoundTrip(dir, name, calls, false), "") << name << ", " << calls << " calls";
}

// ---------------------------------------------------------------------------
// Random machines: both buses, every family of the resource manager, DSP
// quirks, scripts over models, errors of every kind, faults of every signal.

class MachineMaker {
public:
    // Every random choice draws from this one generator, so adding, removing or reordering a draw
    // changes all later machines. A seed repeats its machines only with the same toolchain, since
    // std::shuffle and std::uniform_int_distribution may give other results in another standard
    // library.
    explicit MachineMaker(unsigned seed) : random_(seed) {}

    // Builds the TOML text section by section. The name and hardware_flags are top-level keys, so
    // they must come before the first table header, or they would belong to that table.
    std::string Make(unsigned index) {
        std::string t = "name = \"random-" + std::to_string(index) + "\"\n";
        bool mca = Chance(40);
        if (mca) t += "hardware_flags = 0x4\n";
        t += Driver(mca);
        if (Chance(50)) t += "[fm]\nstatus = " + Hex(Pick<unsigned>({0x00, 0x06, Below(256)})) + "\n";
        // Shuffling and then taking from the front gives each DSP its own base. Below(3) yields 0
        // to 2, which the two bases just cover; a larger count needs more bases.
        std::vector<unsigned> bases = {0x220, 0x240};
        std::shuffle(bases.begin(), bases.end(), random_);
        for (unsigned i = 0, n = Below(3); i < n; ++i) t += Dsp(bases[i]);
        if (Chance(30))
            t += "[ktrx]\nsignature = " + Hex(Chance(70) ? 0x6C : Below(256)) + "\nirq_byte = " + Hex(Below(256)) + "\n";
        t += Ports();
        for (unsigned i = 0, n = Below(4); i < n; ++i) t += Adapter();
        for (unsigned i = 0, n = Below(3); i < n; ++i) t += Fault();
        // The recovery switch in the machine's own environment.
        if (Chance(8)) t += "[host]\nenv = { MULTIMEDIAEXCEPTIONHANDLER = " + Pick<std::string>({"\"OFF\"", "false", "\"on\""}) + " }\n";
        return t;
    }

    // True for percent of the 100 equally likely values: Chance(8) holds for 0 to 7. Chance(0) is
    // never true, Chance(100) always.
    bool Chance(unsigned percent) { return Below(100) < percent; }
    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest unsigned value.
    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }
    // The whole list is evaluated before the choice, so a Below(256) inside it uses up a draw even
    // when another entry is picked. The list must not be empty.
    template <class T>
    T Pick(std::initializer_list<T> choices) {
        return *(choices.begin() + Below(static_cast<unsigned>(choices.size())));
    }

private:
    static std::string Hex(unsigned v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", v);
        return text;
    }

    // Never 0: the last choice runs from 1 to 300. Callers that want a success among the codes add
    // the 0 themselves, as Codes does.
    unsigned Code() { return Pick<unsigned>({5, 21, 0x1F, 87, 0xFFFFFFFFu, 1 + Below(300)}); }

    // A list of codes, successes among them.
    std::string Codes(unsigned most) {
        // Has 1 to most entries, never none, each 0 half of the time: Codes(3) may give [0x0,
        // 0x15].
        std::string t = "[";
        for (unsigned i = 0, n = 1 + Below(most); i < n; ++i) t += (i ? ", " : "") + Hex(Chance(50) ? 0 : Code());
        return t + "]";
    }

    std::string Driver(bool mca) {
        std::string t = "[driver]\n";
        if (Chance(8)) t += "open_error = " + Hex(Code()) + "\n";
        if (Chance(10)) t += "close_error = " + Hex(Code()) + "\n";
        if (Chance(8)) t += "request_error = " + Hex(Code()) + "\n";
        // The pos keys are written only when Make chose mca. As && stops early, a machine without
        // it makes no draw here.
        if (mca && Chance(10)) t += "pos_error = " + Hex(Code()) + "\n";
        // Answers that differ from call to call.
        if (Chance(10)) t += "open_errors = " + Codes(3) + "\n";
        if (Chance(10)) t += "close_errors = " + Codes(3) + "\n";
        if (mca && Chance(15)) {
            // One inner list per call, for one to three calls. The std::string is needed because
            // two string literals cannot be joined with +.
            t += "pos_ids_by_call = [";
            for (unsigned call = 0, n = 1 + Below(3); call < n; ++call)
                t += std::string(call ? ", " : "") + "[0, " + Hex(Pick<unsigned>({0, 0x5103, 0x5084, 0x6E6C})) + "]";
            t += "]\n";
        }
        if (mca) {
            t += "pos_ids = [";
            for (int slot = 0; slot < 9; ++slot)
                t += (slot ? ", " : "") + Hex(Chance(70) ? 0 : Pick<unsigned>({0x5103, 0x5084, 0x6E6C, Below(0x10000)}));
            t += "]\n";
        }
        return t;
    }

    // Unlike Codes this may give an empty list, so a DSP with an empty version answer is covered
    // too.
    std::string Bytes(unsigned most) {
        std::string t = "[";
        for (unsigned i = 0, n = Below(most + 1); i < n; ++i)
            t += (i ? ", " : "") + Hex(Pick<unsigned>({0x00, 0x02, 0x03, 0x04, 0x05, Below(256)}));
        return t + "]";
    }

    std::string Dsp(unsigned base) {
        std::string t = "[[dsp]]\nbase = " + Hex(base) + "\n";
        if (Chance(20)) t += "reset_reply = " + Hex(Pick<unsigned>({0xAA, 0x00, Below(256)})) + "\n";
        // The two version keys exclude each other: about 30% of DSPs get version_answers, 35% a
        // single version and 35% neither.
        if (Chance(30)) {
            t += "version_answers = [";
            for (unsigned i = 0, n = 1 + Below(3); i < n; ++i) t += (i ? ", " : "") + Bytes(3);
            t += "]\n";
        } else if (Chance(50)) {
            t += "version = " + Bytes(3) + "\n";
        }
        if (Chance(15)) t += "copyright = \"COPYRIGHT (C) SOMEONE ELSE\"\n";
        if (Chance(15)) t += "copyright_nul = false\n";
        if (Chance(25)) t += "write_busy_reads = " + std::to_string(Below(4)) + "\n";
        if (Chance(25)) t += "read_wait_reads = " + std::to_string(Below(4)) + "\n";
        if (Chance(15)) t += "write_status_low_bits = 0x7F\n";
        if (Chance(15)) t += "read_status_low_bits = 0x7F\n";
        // This subtable must stay last: in TOML, keys written after its header would belong to it
        // and no longer to the DSP.
        if (Chance(30)) {
            t += "[dsp.awe32]\n";
            if (Chance(50)) t += "e0 = " + Hex(Chance(50) ? 0x000C : Below(0x10000)) + "\n";
            if (Chance(50)) t += "3d = " + Hex(Below(0x10000)) + "\n";
        }
        return t;
    }

    std::string Ports() {
        // The 0x22x and 0x24x addresses lie within 16 ports of the bases Make gives to DSPs, so a
        // script can land on a modelled DSP's port. Shuffling keeps the addresses of one machine
        // distinct.
        std::vector<unsigned> addresses = {0x22E, 0x22A, 0x22C, 0x226, 0x24E, 0x24A, 0x24C,
                                           0x388, 0x316, 0x317, 0xE20, 0xA20, 0xE40};
        std::shuffle(addresses.begin(), addresses.end(), random_);
        std::string t;
        for (unsigned i = 0, n = Below(4); i < n; ++i) {
            t += "[[port]]\naddress = " + Hex(addresses[i]) + "\n";
            if (Chance(80)) {
                t += "reads = [";
                for (unsigned k = 0, m = Below(6); k < m; ++k) {
                    std::string value = Hex(Pick<unsigned>({0x80, 0x00, 0xAA, 0xFF, 0x6C, Below(0x10000)}));
                    // One in five entries is a run, the same value repeated 1 to 40 times; the
                    // rest are single values.
                    t += (k ? ", " : "") + (Chance(20) ? "{ value = " + value + ", times = " + std::to_string(1 + Below(40)) + " }" : value);
                }
                t += "]\n";
            }
            // Either one error, or a sequence that succeeds 1 to 20 times, fails once and then has
            // a 0 again, so that the failure comes partway through.
            if (Chance(15))
                t += "error = " + Hex(Code()) + "\n";
            else if (Chance(15))
                t += "errors = [{ value = 0, times = " + std::to_string(Below(20) + 1) + " }, " + Hex(Code()) + ", 0]\n";
        }
        return t;
    }

    std::string Adapter() {
        static const char* IDS[] = {"PNPB003", "PNPB007", "PNPB000", "PNPB001", "PNPB002", "PNPB00E", "PNPB00F",
                                    "PNPB018", "LEGA00E", "LEGA00F", "LEGA010", "LEGA011", "LEGA012", "LEGA013",
                                    "ESS1681", "ESS1781", "ESS1868", "ESS1881", "ESS6881", "CTL0001", "CTL0021",
                                    "CTL0031", "CSC0000", "BAD-ID"};
        auto id = [&] { return "\"" + std::string(IDS[Below(sizeof IDS / sizeof IDS[0])]) + "\""; };
        std::string t = "[[adapter]]\n";
        // The two ids are drawn independently, so an adapter may list the same id twice.
        t += Chance(15) ? "ids = [" + id() + ", " + id() + "]\n" : "id = " + id() + "\n";
        // Handles of their own, as a resource manager numbering from 1 gives them.
        bool handles = Chance(25);
        // Numbers rise in the order written and are not reset between machines: the maker's first
        // such adapter gets 0x21 and its first resource 0x22.
        if (handles) t += "handle = " + Hex(++handle_) + "\n";
        t += "resources = [";
        for (unsigned i = 0, n = Below(7); i < n; ++i) {
            unsigned value = Pick<unsigned>({0x220, 0x240, 0x330, 0x388, 1, 3, 5, 7, 10, Below(0x10000)});
            std::string extra;
            if (Chance(10)) extra += ", node_type = " + std::to_string(Pick<unsigned>({5, 7}));
            if (Chance(10)) extra += ", node_error = " + Hex(Code());
            if (handles) extra += ", handle = " + Hex(++handle_);
            if (Chance(8)) extra += ", data = \"0102030405060708090a0b0c0d0e\"";
            switch (Below(5)) {
                // The short string form has no room for the extra keys, so they are dropped; a
                // handle already drawn for it is skipped, leaving a gap in the numbers.
                case 0: t += std::string(i ? ", " : "") + "\"io " + Hex(value) + "\""; break;
                // The masks bring any value into range: 0x388 becomes irq 8 here and dma 0 below.
                case 1: t += std::string(i ? ", " : "") + "{ irq = " + std::to_string(value & 15) + extra + " }"; break;
                case 2: t += std::string(i ? ", " : "") + "{ dma = " + std::to_string(value & 7) + extra + " }"; break;
                case 3: t += std::string(i ? ", " : "") + "{ io = " + Hex(value) + extra + " }"; break;
                default: t += std::string(i ? ", " : "") + "{ type = " + Hex(Pick<unsigned>({8, 16, 1})) +
                                  ", value = " + Hex(value) + extra + " }";
            }
        }
        t += "]\n";
        if (Chance(8)) t += "convert_error = " + Hex(Code()) + "\n";
        if (Chance(8)) t += "lookup_error = " + Hex(Code()) + "\n";
        if (Chance(8)) t += "no_handle = true\n";
        if (Chance(8)) t += "list_error = " + Hex(Code()) + "\n";
        return t;
    }

    std::string Fault() {
        // The place is chosen without regard to the rest of the machine, so a fault may name a
        // port or adapter that the machine does not describe.
        std::string at = Pick<std::string>({"open", "close", "pos", "read 0x22e", "read 0x22a", "write 0x226",
                                             "read 0x388", "read 0x317", "request " + std::to_string(1 + Below(40)),
                                             "sleep", "rm PNPB003", "rm LEGA011", "rm ESS1881"});
        std::string signal = Chance(55) ? "segv" : Pick<std::string>({"ill", "fpe", "bus"});
        // The call is 1 to 3 whatever number the test runs, so a fault can be set for a call that
        // is never made.
        return "[[fault]]\ncall = " + std::to_string(1 + Below(3)) + "\nat = \"" + at + "\"\nsignal = \"" + signal + "\"\n";
    }

    std::mt19937 random_;
    unsigned handle_ = 0x20;  // below the numbers a machine's own handles start from
};

// Each machine costs three runs of the command, so 160 of them make 480.
constexpr unsigned RANDOM_MACHINES = 160;

TEST(Record, RandomMachinesRoundTrip) {
    TempDir dir;
    // The fixed seed makes a failure repeatable. The call count and recovery setting below come
    // from the same generator and so repeat with it.
    MachineMaker maker(20261231);
    for (unsigned i = 0; i < RANDOM_MACHINES; ++i) {
        std::string text = maker.Make(i);
        int calls = 1 + static_cast<int>(maker.Below(3));
        bool recovery_off = maker.Chance(25);
        std::string file = dir.Write("random.toml", text);
        // Standard error is not compared between recording and replay, because these machines may
        // carry open_errors. The machine's text is printed on failure, since random.toml is
        // written anew for each machine.
        EXPECT_EQ(RoundTrip(dir, file, calls, recovery_off, false), "")
            << "machine " << i << ", " << calls << " calls, recovery " << (recovery_off ? "off" : "on") << ":\n"
            << text;
    }
}

}  // namespace
}  // namespace talvorn::testing
