// detection_run_test.cpp: the exports, the run's open, bus check and close, and its trace.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/detection.h"

namespace talvorn::testing {
namespace {

using host::Event;
using host::EventOp;

// Checks the exported stamp and trace switch, then a detection run as seen from outside: which
// driver calls it makes, in what order, and what it prints. The run tests adjust a simulated
// machine and pass it to Detect, which gives back the result, the records, the log of host calls
// and the trace. The log is read by position or through two helpers that search and count; a
// search returns a pointer into the log, or null if the operation never happened, so the log must
// outlive it.
const Event* First(const std::vector<Event>& log, EventOp op) {
    for (const Event& e : log)
        if (e.op == op) return &e;
    return nullptr;
}

int CountOf(const std::vector<Event>& log, EventOp op) {
    int n = 0;
    for (const Event& e : log) n += e.op == op;
    return n;
}

TEST(Exports, CompileDateTimeIsDateDirectlyFollowedByTime) {
    // Eleven characters of date and eight of time make 19. The fixed positions below rely on this
    // length, hence the ASSERT.
    ASSERT_EQ(std::strlen(CompileDateTime), 19u);
    EXPECT_EQ(CompileDateTime[19], '\0');
    const std::string stamp(CompileDateTime);
    EXPECT_EQ(stamp.substr(0, 11), __DATE__);  // "Mmm dd yyyy"
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[10])));
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[11]))) << "no blank between year and hour";
    // The time "hh:mm:ss" starts at index 11, which puts its colons at 13 and 16.
    EXPECT_EQ(stamp[13], ':');
    EXPECT_EQ(stamp[16], ':');
}

// The switch is any nonzero value; the call is made here, not through the
// test helpers, which set the switch themselves.
TEST(Exports, DisplayEnableTakesAnyNonzeroValueForOn) {
    static DeviceRecord devices[MAX_DEVICES];
    // 0x100 has a zero low byte, so a switch cut down to one byte would wrongly read it as off.
    for (int value : {1, 5, -1, 0x100, 0}) {
        // Installs the machine and leaves tracing off, so output captured below is due to the
        // direct call.
        Detect(IsaMachine(), /*trace=*/false);
        EXPECT_EQ(TALVORN_DisplayEnable(value), 0);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(TALVORN_FindDevices(devices), 0);
        std::fflush(stdout);
        std::string trace = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(trace.empty(), value == 0) << value << ": " << trace;
    }
}

TEST(DetectionRun, OpensTheDriverOnceAndClosesItInsideTheGuard) {
    Detection d = Detect(IsaMachine());
    ASSERT_EQ(d.result, 0);
    // Handler set, open, bus check, close and handler unset are the five events that the positions
    // below need.
    ASSERT_GE(d.log.size(), 5u);
    EXPECT_EQ(d.log.front().op, EventOp::DosSetExceptionHandler);
    EXPECT_EQ(d.log[1].op, EventOp::DosOpen);
    EXPECT_EQ(d.log[2].op, EventOp::DosQueryABIOSSupport);
    EXPECT_EQ(d.log[d.log.size() - 2].op, EventOp::DosClose);
    EXPECT_EQ(d.log.back().op, EventOp::DosUnsetExceptionHandler);

    const Event& open = d.log[1];
    EXPECT_EQ(open.text, "\\DEV\\TESTCFG$");
    EXPECT_EQ(open.size, 0u);
    EXPECT_EQ(open.attributes, 0u);
    EXPECT_EQ(open.open_flags, 0x0001u);
    EXPECT_EQ(open.open_mode, 0x2012u);
    ASSERT_TRUE(open.handle.has_value());
    EXPECT_EQ(d.log[d.log.size() - 2].handle, open.handle);
    EXPECT_EQ(CountOf(d.log, EventOp::DosOpen), 1);
    EXPECT_EQ(CountOf(d.log, EventOp::DosClose), 1);
}

TEST(DetectionRun, FirstTraceLineIsTheHardwareFlags) {
    struct Case {
        uint32_t flags;
        const char* line;
    };
    // The number is printed in small hex letters without leading zeros, and zero still gets one
    // digit.
    const Case cases[] = {
        {0x0, "\nTALV: Hardware flags = 0x0\n"},
        {0x4, "\nTALV: Hardware flags = 0x4\n"},
        {0xFFFFFFFB, "\nTALV: Hardware flags = 0xfffffffb\n"},  // every bit but bit 2
        {0x6, "\nTALV: Hardware flags = 0x6\n"},
    };
    for (const Case& c : cases) {
        sim::Machine m = IsaMachine();
        m.hardware_flags = c.flags;
        Detection d = Detect(m);
        EXPECT_EQ(d.trace.substr(0, std::strlen(c.line)), c.line);
    }
}

TEST(DetectionRun, OpenFailureGivesTheCodeClearedRecordsAndOneTraceLine) {
    sim::Machine m = IsaMachine();
    m.driver.open_error = 0x6E;
    Detection d = Detect(m);
    EXPECT_EQ(d.result, 0x6E);
    EXPECT_EQ(d.trace, "\nTALV: Cannot open testcfg$!\n");
    const DeviceRecord cleared = ClearedRecord();
    // Compares whole records bytewise, so a field left over from an earlier run would show.
    for (const DeviceRecord& r : d.records) EXPECT_EQ(std::memcmp(&r, &cleared, sizeof r), 0);
    EXPECT_EQ(First(d.log, EventOp::DosQueryABIOSSupport), nullptr) << "no bus check after a failed open";
    EXPECT_EQ(First(d.log, EventOp::DosClose), nullptr) << "nothing to close";
    // The guard comes off on this early way out too.
    EXPECT_EQ(d.log.back().op, EventOp::DosUnsetExceptionHandler);
}

TEST(DetectionRun, TracingOffPrintsNothing) {
    sim::Machine m = IsaMachine();
    EXPECT_EQ(Detect(m, /*trace=*/false).trace, "");
    // Covers the failure message as well, which comes from a different path than the lines of a
    // full run.
    m.driver.open_error = 2;
    EXPECT_EQ(Detect(m, /*trace=*/false).trace, "");
}

}  // namespace
}  // namespace talvorn::testing
