// qemu_compare_test.cpp: the report comparison of make test-qemu passes twins and names the first difference of others.
//
// The guest's report is played by simulated machines that differ from the
// twin in one thing each, as QEMU's devices might.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

std::string Report(const TempDir& dir, const std::string& name, const std::string& machine,
                   const std::vector<std::string>& extra = {"--log"}) {
    std::vector<std::string> args{"-m", machine, "-f", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    CommandRun run = RunCommand(TALVORN_DETECT_COMMAND, args);
    EXPECT_EQ(run.err, "") << machine;
    return dir.Write(name, run.out);
}

TEST(QemuCompare, PassesTheTwinAndNamesTheFirstDifference) {
    TempDir dir;
    std::string twin = Report(dir, "twin.json", "native-probe-twin");
    struct Case {
        const char* what;
        std::string guest_machine;            // machine file text, or a bundled name
        std::vector<std::string> guest_args;  // besides -m and -f json
        int status;
        std::string first_line;  // the comparison's first line of standard output
    };
    const Case cases[] = {
        {"the twin itself", TWIN, {"--log"}, 0, "identical: 1 call(s), records and 132 driver requests"},
        {"a DSP 3.02: another card", std::string(TWIN) + "version = [0x03, 0x02]\n", {"--log"}, 1,
         "first difference: call 1: record 0 field bytes: guest "},
        {"a DSP 4.04: the same record, one byte read differs", std::string(TWIN) + "version = [0x04, 0x04]\n",
         {"--log"}, 1,
         "first difference: call 1: driver request 26: guest read  0x22a width 1 -> 0x4 rc 0, "
         "twin read  0x22a width 1 -> 0x5 rc 0"},
        {"a DSP that keeps each byte hidden for one status read: same records, other requests",
         std::string(TWIN) + "read_wait_reads = 1\n", {"--log"}, 1, "first difference: call 1: driver request "},
        {"no FM chip: the search stops early", "hardware_flags = 0x4\n[[dsp]]\nbase = 0x220\n", {"--log"}, 1,
         "first difference: call 1: record 0 field "},
        {"the port of the absent DSP at 0x240 refusing every request: same values, other return codes",
         std::string(TWIN) + "[[port]]\naddress = 0x246\nerror = 5\n", {"--log"}, 1,
         "first difference: call 1: driver request 3: guest write 0x246 width 1 <- 0x1 rc 5, "},
        {"two calls", TWIN, {"--log", "-n", "2"}, 1, "first difference: guest made 2 calls, twin 1"},
        {"no log", TWIN, {}, 1, "first difference: call 1: a report has no log (--log)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string machine = dir.Write("guest.toml", c.guest_machine);
        std::string guest = Report(dir, "guest.json", machine, c.guest_args);
        CommandRun compare = RunCommand(TALVORN_COMPARE_REPORTS, {guest, twin});
        EXPECT_EQ(compare.exit_status, c.status);
        EXPECT_EQ(compare.out.substr(0, c.first_line.size()), c.first_line) << compare.out;
        EXPECT_EQ(compare.out.find('\n'), compare.out.size() - 1) << "one line: " << compare.out;
    }
    // Something that is not a report cannot be compared.
    CommandRun broken = RunCommand(TALVORN_COMPARE_REPORTS, {dir.Write("broken.json", "{\"calls\": "), twin});
    EXPECT_EQ(broken.exit_status, 2);
    EXPECT_EQ(broken.out, "");
    EXPECT_NE(broken.err.find("not a talvorn-detect JSON report"), std::string::npos) << broken.err;
}

}  // namespace
}  // namespace talvorn::testing
