// awe32_test.cpp: the AWE-32 probe's steps, sleeps and ports.
#include <gtest/gtest.h>

#include "soundblaster/soundblaster.h"
#include "support/driver_session.h"

namespace talvorn::testing {
namespace {

using host::RequestKind;

// The host calls of a probe that ran `steps` steps: a sleep before every
// index write but the first, and one between each write and its read.
std::vector<std::string> ProbeCalls(int steps) {
    // Two steps, for example, give request, sleep, request, sleep, request, sleep, request: four
    // requests and three sleeps, or 2 * steps - 1 sleeps in general.
    std::vector<std::string> calls;
    for (int i = 0; i < steps; ++i) {
        if (i > 0) calls.push_back("DosSleep");
        calls.insert(calls.end(), {"DosDevIOCtl", "DosSleep", "DosDevIOCtl"});
    }
    return calls;
}

// The four chip values are what steps 1 to 4 read, in that order. A result of 1 means that all
// four steps passed; `steps` is 4 both for a pass and for a failure at the last step.
struct ProbeCase {
    const char* name;
    sim::Awe32Config chip;
    int result;
    int steps;  // steps run; a failing probe stops at its last
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class Awe32Probe : public ::testing::TestWithParam<ProbeCase> {};

// Checks the order of calls first, then the sleep times, then each port request, because the list
// of call names carries neither durations nor ports.
TEST_P(Awe32Probe, RunsItsStepsWithTheirSleepsOnItsThreePortsOnly) {
    const ProbeCase& c = GetParam();
    sim::DspConfig dsp = Dsp(0x220);
    dsp.awe32 = c.chip;
    sim::Machine m = IsaMachine();
    m.dsps.push_back(dsp);
    DriverSession s(m);
    EXPECT_EQ(ProbeAwe32(0x220), c.result);
    auto log = s.TakeLog();
    EXPECT_EQ(OpNames(log), ProbeCalls(c.steps));
    EXPECT_EQ(CountSleeps(log, 31), 2 * c.steps - 1);
    auto ops = PortOps(log);
    const uint16_t indexes[] = {0x00E0, 0x003D, 0x003E, 0x003F};
    const uint16_t data_ports[] = {0xE20, 0xA20, 0xA20, 0xA20};
    // Guards the indexing below: each step owns two entries, the index write at 2 * i and the data
    // read at 2 * i + 1.
    ASSERT_EQ(ops.size(), 2u * c.steps);
    for (int i = 0; i < c.steps; ++i) {
        EXPECT_EQ(ops[2 * i], (PortOp{RequestKind::Write, 0xE22, 2, indexes[i]}));
        EXPECT_EQ(ops[2 * i + 1].kind, RequestKind::Read);
        EXPECT_EQ(ops[2 * i + 1].port, data_ports[i]);
        EXPECT_EQ(ops[2 * i + 1].width, 2);
    }
}

// Steps 1 to 3 tolerate extra bits but need certain ones: 0x000F passes step 1 and 0x0008 fails
// it. Step 4 fails on any set bit. AllOnes therefore gets through three steps and fails the
// fourth.
const ProbeCase PROBE_CASES[] = {
    {"Passes", {0x000C, 0x0058, 0x0003, 0x0000}, 1, 4},
    {"ExtraBitsPass", {0x000F, 0x00FF, 0x0003, 0x0000}, 1, 4},
    {"FailsStep1", {0x0008, 0x0058, 0x0003, 0x0000}, 0, 1},
    {"FirstReadZero", {0x0000, 0x0058, 0x0003, 0x0000}, 0, 1},
    {"FailsStep2", {0x000C, 0x0050, 0x0003, 0x0000}, 0, 2},
    {"FailsStep3", {0x000C, 0x0058, 0x0001, 0x0000}, 0, 3},
    {"FailsStep4", {0x000C, 0x0058, 0x0003, 0x0001}, 0, 4},
    {"FailsStep4AnyBit", {0x000F, 0x00FF, 0x0003, 0x8000}, 0, 4},
    {"AllOnes", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0, 4},
};

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Awe32, Awe32Probe, ::testing::ValuesIn(PROBE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs as the AllOnes case does: unanswered reads satisfy the first three steps, and only the zero
// wanted by the last one tells an empty port from a chip.
TEST(Awe32, NothingBehindThePortsFailsTheLastStepAfterSevenSleeps) {
    DriverSession s(IsaMachine());
    EXPECT_EQ(ProbeAwe32(0x220), 0);
    auto log = s.TakeLog();
    EXPECT_EQ(CountSleeps(log, 31), 7);
    auto ops = PortOps(log);
    EXPECT_EQ(CountOps(ops, RequestKind::Write, 0xE22), 4);
    EXPECT_EQ(CountOps(ops, RequestKind::Read, 0xE20), 1);
    EXPECT_EQ(CountOps(ops, RequestKind::Read, 0xA20), 3);
}

// For 0x320 only the 0x20 is kept, which gives 0xE22, 0xE20 and 0xA20 just as 0x220 does; the low
// digit of 0x22F is dropped too.
TEST(Awe32, OnlyBits4To7OfTheBaseChooseThePorts) {
    struct {
        int base;
        std::vector<uint16_t> ports;  // index, first data, second data
    } const cases[] = {
        {0x220, {0xE22, 0xE20, 0xA20}},
        {0x240, {0xE42, 0xE40, 0xA40}},
        {0x320, {0xE22, 0xE20, 0xA20}},
        {0x22F, {0xE22, 0xE20, 0xA20}},
        {0x2F0, {0xEF2, 0xEF0, 0xAF0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        // An empty machine is enough, because its reads carry the probe to step 4 and so to all
        // three ports.
        DriverSession s(IsaMachine());
        ProbeAwe32(c.base);
        EXPECT_EQ(PortsTouched(s.TakePortOps()), c.ports);
    }
}

// The default chip configuration passes the probe, so the 0 for 0x220 comes from the ports alone.
TEST(Awe32, AChipBeside0x240AnswersOnlyAProbeOf0x240) {
    sim::DspConfig dsp = Dsp(0x240);
    dsp.awe32 = sim::Awe32Config{};
    sim::Machine m = IsaMachine();
    m.dsps.push_back(dsp);
    DriverSession s(m);
    EXPECT_EQ(ProbeAwe32(0x240), 1);
    EXPECT_EQ(ProbeAwe32(0x220), 0);
}

}  // namespace
}  // namespace talvorn::testing
