// testcfg_test.cpp: the driver's packets byte for byte, failed requests and open counting.
#include <gtest/gtest.h>

#include <vector>

#include "host/setup/install.h"
#include "interface/library_state.h"
#include "portio/testcfg.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

using host::Event;
using host::EventOp;
using Bytes = std::vector<uint8_t>;

// A machine installed and the driver opened, as a search finds it.
struct DriverFixture : ::testing::Test {
    // Taking the log here drops the events of the installation and the open, so a test sees just
    // its own requests. Tests that count opens and closes install the machine by hand instead. A
    // failed assertion leaves only this helper, not the test that called it.
    void Open(const sim::Machine& m) {
        ResetLibraryState();
        sim::InstallMachine(m);
        ASSERT_EQ(OpenTestCfg(), NO_ERROR);
        host::TakeLog();
    }
    void TearDown() override { ResetLibraryState(); }
    // Returns a copy of the newest event, so it stays valid when later requests extend the log. At
    // least one event must have been logged since Open, as back() on an empty log is undefined.
    static Event Last() { return host::Log().back(); }
};

TEST_F(DriverFixture, OutByteSendsEightParameterBytesAndNoDataPacket) {
    Open(IsaMachine());
    EXPECT_EQ(OutByte(0x226, 1), NO_ERROR);
    Event e = Last();
    EXPECT_EQ(e.category, 0x80u);
    EXPECT_EQ(e.function, 0x42u);
    // The fields are little-endian: port 0x226 as 26 02, the width 1 as 01 00, then the value 1 as
    // four bytes, 01 00 00 00.
    EXPECT_EQ(e.params, (Bytes{0x26, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(e.param_max, 8u);
    EXPECT_EQ(e.data_max, 0u);
    EXPECT_FALSE(e.data.has_value());
}

TEST_F(DriverFixture, ReadsAndWritesBuildTheirPackets) {
    Open(IsaMachine());
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each read goes
        // into a local that is thrown away, as only the packet matters here.
        APIRET (*op)();
        uint32_t function;
        Bytes params;
    };
    const Case cases[] = {
        {"InWord(0xA20)", [] { uint16_t w; return InWord(&w, 0xA20); }, 0x41,
         {0x20, 0x0A, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"InByte(0x388)", [] { uint8_t b; return InByte(&b, 0x388); }, 0x41,
         {0x88, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"OutWord(0xE22, 0x3D)", [] { return OutWord(0xE22, 0x003D); }, 0x42,
         {0x22, 0x0E, 0x02, 0x00, 0x3D, 0x00, 0x00, 0x00}},
        {"OutByte(0x22C, 0xE1)", [] { return OutByte(0x22C, 0xE1); }, 0x42,
         {0x2C, 0x02, 0x01, 0x00, 0xE1, 0x00, 0x00, 0x00}},
        {"InByte(0x10388): the low 16 bits of the port", [] { uint8_t b; return InByte(&b, 0x10388); }, 0x41,
         {0x88, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.op(), NO_ERROR) << c.what;
        Event e = Last();
        EXPECT_EQ(e.function, c.function) << c.what;
        EXPECT_EQ(e.params, c.params) << c.what;
        // A read (0x41) offers four bytes for the answer whatever its width; a write (0x42)
        // carries its value in the parameters and has no data packet.
        EXPECT_EQ(e.data_max, c.function == 0x41 ? 4u : 0u) << c.what;
    }
}

TEST_F(DriverFixture, UnclaimedPortsReadAllOnes) {
    Open(IsaMachine());
    uint8_t b = 0;
    uint16_t w = 0;
    EXPECT_EQ(InByte(&b, 0x388), NO_ERROR);
    EXPECT_EQ(b, 0xFF);
    // The driver fills all four bytes even for a byte read, so FF 00 00 00 marks a served request.
    // A failed one keeps FF FF FF FF, as the next test shows.
    EXPECT_EQ(Last().data, (Bytes{0xFF, 0x00, 0x00, 0x00})) << "the packet is written zero-extended";
    EXPECT_EQ(InWord(&w, 0xE20), NO_ERROR);
    EXPECT_EQ(w, 0xFFFF);
    EXPECT_EQ(Last().data, (Bytes{0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(OutByte(0x300, 0x12), NO_ERROR) << "writes to nothing succeed";
}

TEST_F(DriverFixture, FailedReadDeliversAllOnesAndTheCode) {
    sim::Machine m = IsaMachine();
    m.driver.request_error = 0x13;
    m.ports.push_back({0x388, {0x00}, 0});  // would read 0x00, were the request served
    Open(m);
    uint8_t b = 0;
    uint16_t w = 0;
    EXPECT_EQ(InByte(&b, 0x388), 0x13u);
    // The library sets the packet to all ones before the request and hands it on even when the
    // request fails. The caller therefore sees 0xFF or 0xFFFF, the same as from an empty port, and
    // only the return code tells them apart.
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(Last().data, (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << "the packet as the library set it";
    EXPECT_EQ(InWord(&w, 0xA20), 0x13u);
    EXPECT_EQ(w, 0xFFFF);
    EXPECT_EQ(OutByte(0x226, 1), 0x13u);
}

TEST_F(DriverFixture, ScriptedPortReadsInOrderTheLastRepeating) {
    sim::Machine m = IsaMachine();
    // Each read uses up one whole entry whatever its width. The byte read takes 0x1234 and yields
    // 0x34, the word read then gets 0x006C rather than the leftover 0x12, and the third read
    // repeats the last entry.
    m.ports.push_back({0x317, {0x1234, 0x6C}, 0});
    m.ports.push_back({0x316, {0x20}, 0x1F});  // every request fails
    Open(m);
    uint8_t b = 0;
    uint16_t w = 0;
    InByte(&b, 0x317);
    EXPECT_EQ(b, 0x34) << "a byte read takes the low 8 bits";
    InWord(&w, 0x317);
    EXPECT_EQ(w, 0x006C);
    InByte(&b, 0x317);
    EXPECT_EQ(b, 0x6C);
    EXPECT_EQ(InByte(&b, 0x316), 0x1Fu);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(OutByte(0x316, 0), 0x1Fu);
}

TEST_F(DriverFixture, SlotIdRequestPassesFourAndEighteen) {
    sim::Machine m = McaMachine();
    m.driver.pos_ids = {0, 0x5103, 0, 0, 0, 0x6E6C, 0, 0, 0xFFFF};
    Open(m);
    uint16_t ids[9];
    EXPECT_EQ(QueryPosIds(ids), NO_ERROR);
    Event e = Last();
    EXPECT_EQ(e.function, 0x61u);
    EXPECT_EQ(e.param_max, 4u);
    EXPECT_EQ(e.params, (Bytes{0, 0, 0, 0}));
    // Room for nine 16-bit IDs, 9 * 2 = 18 bytes, which is why callers must pass an array of nine.
    EXPECT_EQ(e.data_max, 18u);
    EXPECT_EQ(e.request, host::RequestKind::Pos);
    const uint16_t expected[9] = {0, 0x5103, 0, 0, 0, 0x6E6C, 0, 0, 0xFFFF};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ids[i], expected[i]) << "slot " << i;
}

TEST_F(DriverFixture, FailedSlotIdRequestLeavesTheBufferAlone) {
    sim::Machine m = McaMachine();
    m.driver.pos_ids[0] = 0x5103;
    m.driver.pos_error = 6;
    Open(m);
    uint16_t ids[9];
    // The fill value is neither 0 nor the configured 0x5103, so any write to the buffer would
    // show. Unlike a failed port read, which delivers all ones, a failed slot-ID request must
    // leave the caller's data as it was.
    for (uint16_t& id : ids) id = 0xABCD;
    EXPECT_EQ(QueryPosIds(ids), 6u);
    for (uint16_t id : ids) EXPECT_EQ(id, 0xABCD);
    EXPECT_FALSE(Last().data.has_value()) << "the log shows no data for a failed slot-ID request";
}

// Counts over the whole current log, so the result includes events from before the latest step;
// the tests compare running totals. Each comparison adds 1 when it matches and 0 otherwise.
int Count(EventOp op) {
    int n = 0;
    for (const Event& e : host::Log()) n += e.op == op;
    return n;
}

TEST_F(DriverFixture, OnlyTheFirstOpenAndTheLastCloseReachTheHost) {
    ResetLibraryState();
    sim::InstallMachine(IsaMachine());
    EXPECT_EQ(OpenTestCfg(), NO_ERROR);
    EXPECT_EQ(OpenTestCfg(), NO_ERROR);
    // The second open raises the count to 2 but reuses the handle, so the host has seen one
    // DosOpen. The closes mirror this: 2 to 1 stays inside the library, 1 to 0 reaches the host.
    EXPECT_EQ(TestCfgOpenCount, 2);
    EXPECT_EQ(Count(EventOp::DosOpen), 1);
    EXPECT_EQ(CloseTestCfg(), NO_ERROR);
    EXPECT_EQ(Count(EventOp::DosClose), 0) << "the first close only lowers the count";
    EXPECT_EQ(CloseTestCfg(), NO_ERROR);
    EXPECT_EQ(Count(EventOp::DosClose), 1);
    EXPECT_EQ(TestCfgOpenCount, 0);
    EXPECT_EQ(TestCfgHandle, 0u);
    EXPECT_EQ(CloseTestCfg(), NO_ERROR) << "a close without an open reaches nothing";
    EXPECT_EQ(TestCfgOpenCount, 0) << "never more closes than opens";
    EXPECT_EQ(Count(EventOp::DosClose), 1);
}

TEST_F(DriverFixture, FailedOpenLeavesTheCountAtZero) {
    sim::Machine m = IsaMachine();
    m.driver.open_error = 0x2A;
    ResetLibraryState();
    sim::InstallMachine(m);
    EXPECT_EQ(OpenTestCfg(), 0x2Au);
    // A count raised despite the failure would make the next open skip the host and send requests
    // on handle 0.
    EXPECT_EQ(TestCfgOpenCount, 0);
    EXPECT_EQ(TestCfgHandle, 0u);
}

TEST_F(DriverFixture, OpenAfterAFailedCloseOpensTheDriverAgain) {
    sim::Machine m = IsaMachine();
    m.driver.close_error = 0x0C;
    ResetLibraryState();
    sim::InstallMachine(m);
    ASSERT_EQ(OpenTestCfg(), NO_ERROR);
    const HFILE first = TestCfgHandle;
    EXPECT_EQ(CloseTestCfg(), 0x0Cu);
    // A failed close clears the handle but keeps the count at 1, so the count alone does not tell
    // whether the driver is open.
    EXPECT_EQ(TestCfgHandle, 0u);
    EXPECT_EQ(TestCfgOpenCount, 1);

    // Handle 0 designates nothing: the next open must not send requests on it.
    ASSERT_EQ(OpenTestCfg(), NO_ERROR);
    EXPECT_EQ(Count(EventOp::DosOpen), 2);
    EXPECT_NE(TestCfgHandle, 0u);
    EXPECT_NE(TestCfgHandle, first);
    // The reopening goes by the missing handle and leaves the count at 1 instead of raising it to
    // 2, so one successful close is again enough to balance it.
    EXPECT_EQ(TestCfgOpenCount, 1);
    uint8_t b;
    EXPECT_EQ(InByte(&b, 0x388), NO_ERROR) << "requests go out on the new handle";
}

}  // namespace
}  // namespace talvorn::testing
