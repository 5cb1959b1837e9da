// dsp_test.cpp: the DSP operations' port requests, counts and results on modelled DSPs.
#include <gtest/gtest.h>

#include <string>

#include "portio/testcfg.h"
#include "soundblaster/dsp.h"
#include "support/driver_session.h"

namespace talvorn::testing {
namespace {

using host::RequestKind;

// The tests run the DSP calls against a modelled card and compare the port requests they leave in
// the session's log. Most of them set how many polls the card stays busy or silent, because each
// wait gives up after thirty status reads; the cases sit on both sides of that limit. Taking the
// log empties it, so a test that prepares the card first discards what the preparation logged.
constexpr int BASE = 0x220;
// Offsets 6, 0xA, 0xC and 0xE from BASE. WRITE_PORT has two roles: reading it gives the busy
// status, writing it sends a command byte.
constexpr uint16_t RESET_PORT = 0x226, DATA_PORT = 0x22A, WRITE_PORT = 0x22C, STATUS_PORT = 0x22E;

sim::Machine MachineWith(sim::DspConfig dsp) {
    sim::Machine m = IsaMachine();
    m.dsps.push_back(std::move(dsp));
    return m;
}

// `busy` and `wait` are the numbers of polls that still report "not ready" before each byte is
// taken or offered. With 29 the thirtieth poll succeeds; with 30 all thirty are used up and the
// operation fails.
sim::DspConfig Slow(uint32_t busy, uint32_t wait, std::vector<uint8_t> version = {0x04, 0x05}) {
    sim::DspConfig dsp = Dsp(BASE, std::move(version));
    dsp.write_busy_reads = busy;
    dsp.read_wait_reads = wait;
    return dsp;
}

// Queues the reset reply without going through DspReset.
void QueueResetReply() {
    // These two writes alone make the model queue its reply, so DspRead can be tested without the
    // status polls DspReset would add.
    OutByte(RESET_PORT, 0x01);
    OutByte(RESET_PORT, 0x00);
}

// A busy count of 1000 is far beyond the limit, so the number of requests shows the limit itself.
TEST(DspWrite, StuckBusyMakesThirtyStatusReadsAndWritesNothing) {
    DriverSession s(MachineWith(Slow(1000, 0)));
    EXPECT_EQ(DspWrite(BASE, 0xE1), 1);
    auto ops = s.TakePortOps();
    EXPECT_EQ(ops.size(), 30u);
    EXPECT_EQ(CountOps(ops, RequestKind::Read, WRITE_PORT), 30);
}

// 29 busy reads, one ready read and the command write make 31 requests.
TEST(DspWrite, ReadyOnTheThirtiethReadIsStillServed) {
    DriverSession s(MachineWith(Slow(29, 0)));
    EXPECT_EQ(DspWrite(BASE, 0xE1), 0);
    auto ops = s.TakePortOps();
    ASSERT_EQ(ops.size(), 31u);
    EXPECT_EQ(CountOps(ops, RequestKind::Read, WRITE_PORT), 30);
    EXPECT_EQ(ops.back(), (PortOp{RequestKind::Write, WRITE_PORT, 1, 0xE1}));
}

TEST(DspWrite, BusyThroughAllThirtyReadsFails) {
    DriverSession s(MachineWith(Slow(30, 0)));
    EXPECT_EQ(DspWrite(BASE, 0xE1), 1);
    EXPECT_EQ(CountOps(s.TakePortOps(), RequestKind::Write, WRITE_PORT), 0);
}

// A timeout returns 0xFF, the same value a data byte of 0xFF would give, so a caller cannot tell
// the two apart from the result.
TEST(DspRead, ReadStatusNeverSetMakesThirtyReadsAndNeverReadsData) {
    DriverSession s(MachineWith(Dsp(BASE)));  // nothing queued
    EXPECT_EQ(DspRead(BASE), 0xFF);
    auto ops = s.TakePortOps();
    EXPECT_EQ(ops.size(), 30u);
    EXPECT_EQ(CountOps(ops, RequestKind::Read, STATUS_PORT), 30);
    EXPECT_EQ(CountOps(ops, RequestKind::Read, DATA_PORT), 0);
}

TEST(DspRead, ReadyOnTheThirtiethReadIsStillServed) {
    DriverSession s(MachineWith(Slow(0, 29)));
    QueueResetReply();
    // Drops the two reset writes from the log, so the counts below belong to DspRead alone.
    s.TakeLog();
    EXPECT_EQ(DspRead(BASE), 0xAA);
    auto ops = s.TakePortOps();
    ASSERT_EQ(ops.size(), 31u);
    EXPECT_EQ(CountOps(ops, RequestKind::Read, STATUS_PORT), 30);
    EXPECT_EQ(ops.back(), (PortOp{RequestKind::Read, DATA_PORT, 1, 0xAA}));
}

TEST(DspRead, HiddenThroughAllThirtyReadsGivesUp) {
    DriverSession s(MachineWith(Slow(0, 30)));
    QueueResetReply();
    s.TakeLog();
    EXPECT_EQ(DspRead(BASE), 0xFF);
    EXPECT_EQ(CountOps(s.TakePortOps(), RequestKind::Read, DATA_PORT), 0);
}

// The sum is one write, five reads of the reset port, one write, up to thirty status polls and one
// data read: 1 + 5 + 1 + 30 + 1 = 38. With a wait of 30 the reply never shows, the data read falls
// away and 37 remain.
TEST(DspReset, MakesItsRequestsInOrderAndAtMostThirtyEight) {
    for (uint32_t wait : {29u, 30u}) {
        SCOPED_TRACE(wait);
        DriverSession s(MachineWith(Slow(0, wait)));
        EXPECT_EQ(DspReset(BASE, 0), wait == 29 ? 0 : 1);
        auto ops = s.TakePortOps();
        ASSERT_EQ(ops.size(), wait == 29 ? 38u : 37u);  // 38 only when the reply is read
        EXPECT_EQ(ops[0], (PortOp{RequestKind::Write, RESET_PORT, 1, 0x01}));
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(ops[i], (PortOp{RequestKind::Read, RESET_PORT, 1, 0xFF}));
        EXPECT_EQ(ops[6], (PortOp{RequestKind::Write, RESET_PORT, 1, 0x00}));
        for (int i = 7; i < 37; ++i) EXPECT_EQ(ops[i].port, STATUS_PORT);
        if (wait == 29) {
            EXPECT_EQ(ops[37], (PortOp{RequestKind::Read, DATA_PORT, 1, 0xAA}));
        }
    }
}

// 0xAB and 0x55 are near misses of 0xAA, by one bit and by all bits; 0xFF is also what a read that
// times out returns.
TEST(DspReset, AnyFirstReplyButOxAAFails) {
    struct {
        uint8_t reply;
        int result;
    } const cases[] = {{0xAA, 0}, {0x00, 1}, {0xFF, 1}, {0xAB, 1}, {0x55, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.reply));
        sim::DspConfig dsp = Dsp(BASE);
        dsp.reset_reply = c.reply;
        DriverSession s(MachineWith(dsp));
        EXPECT_EQ(DspReset(BASE, 0), c.result);
    }
}

// The mode is compared with 1 as a whole: 0xFF has its lowest bit set and still resets with 0x01.
TEST(DspReset, ModeOneResetsWith0x03AnyOtherWith0x01) {
    struct {
        uint8_t mode, value;
    } const cases[] = {{0, 0x01}, {1, 0x03}, {2, 0x01}, {0xFF, 0x01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        DriverSession s(MachineWith(Dsp(BASE)));
        EXPECT_EQ(DspReset(BASE, c.mode), 0);  // both values arm the model's reset
        auto ops = s.TakePortOps();
        EXPECT_EQ(ops[0], (PortOp{RequestKind::Write, RESET_PORT, 1, c.value}));
        EXPECT_EQ(ops[6], (PortOp{RequestKind::Write, RESET_PORT, 1, 0x00}));
    }
}

// The command costs 30 polls and a write, 31 requests. Each of the three data bytes costs 30 polls
// and a read, 93 in all. The leading zero is what forces the third byte, so this is the longest
// run: 31 + 93 = 124.
TEST(DspGetVersion, MakesAtMost124Requests) {
    DriverSession s(MachineWith(Slow(29, 29, {0x00, 0x04, 0x05})));
    EXPECT_EQ(DspGetVersion(BASE), 0x0405);
    auto ops = s.TakePortOps();
    EXPECT_EQ(ops.size(), 124u);
    EXPECT_EQ(CountOps(ops, RequestKind::Read, DATA_PORT), 3);
}

// The major version is the high byte and the minor the low one. Only a zero in first place causes
// one further read; in 0x00, 0x00, 0x04 the first is dropped, the second becomes the major and
// 0x04 the minor.
TEST(DspGetVersion, PassesOverOneLeadingZeroOnly) {
    struct {
        std::vector<uint8_t> answer;
        uint16_t version;
        int data_reads;
    } const cases[] = {
        {{0x00, 0x04, 0x05}, 0x0405, 3},
        {{0x00, 0x00, 0x04}, 0x0004, 3},  // the second zero stands as the major
        {{0x03, 0x02}, 0x0302, 2},
        {{0x04}, 0x04FF, 1},  // the minor timed out
        {{}, 0xFFFF, 0},      // a DSP that does not answer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.answer));
        DriverSession s(MachineWith(Dsp(BASE, c.answer)));
        EXPECT_EQ(DspGetVersion(BASE), c.version);
        auto ops = s.TakePortOps();
        // A card that is not busy is polled once, then gets the command.
        EXPECT_EQ(ops.front(), (PortOp{RequestKind::Read, WRITE_PORT, 1, 0x00}));
        EXPECT_EQ(ops[1], (PortOp{RequestKind::Write, WRITE_PORT, 1, 0xE1}));
        EXPECT_EQ(CountOps(ops, RequestKind::Read, DATA_PORT), c.data_reads);
    }
}

// The major read times out as 0xFF, which is not zero, so no third read follows and the polls stay
// at 2 * 30.
TEST(DspGetVersion, ReadsFollowEvenWhenTheCommandWasNotTaken) {
    DriverSession s(MachineWith(Slow(1000, 0)));
    EXPECT_EQ(DspGetVersion(BASE), 0xFFFF);
    auto ops = s.TakePortOps();
    EXPECT_EQ(CountOps(ops, RequestKind::Write, WRITE_PORT), 0);
    EXPECT_EQ(CountOps(ops, RequestKind::Read, STATUS_PORT), 60);  // two reads, each timing out
}

// Bit 7 has opposite meanings on the two status ports: set means busy before a write but ready
// before a read. An empty port therefore blocks DspWrite until it gives up, while DspRead succeeds
// at once with 0xFF. DspReset fails because that 0xFF is not 0xAA.
TEST(DspOperations, NothingBehindThePortsReadsAllOnes) {
    DriverSession s(IsaMachine());
    EXPECT_EQ(DspWrite(BASE, 0xE1), 1);
    EXPECT_EQ(s.TakePortOps().size(), 30u);
    EXPECT_EQ(DspRead(BASE), 0xFF);
    EXPECT_EQ(s.TakePortOps().size(), 2u);  // 0xFF has bit 7 set: one status read, one data read
    EXPECT_EQ(DspReset(BASE, 0), 1);
    EXPECT_EQ(DspGetVersion(BASE), 0xFFFF);
    char text[10];
    DspGetCopyright(BASE, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(9, '\xFF'));
}

// Only bit 7 of a status port counts: a card whose other bits read as ones
// (0x7F) takes exactly the requests of one whose other bits read as zeros,
// the status values differing by those bits alone.
TEST(DspOperations, TheStatusPortsOtherBitsChangeNothingButTheirValues) {
    // Waits of 2 make every byte pass through both states of bit 7, so the low bits are tested
    // while it is set and while it is clear.
    auto run = [](uint8_t low) {
        sim::DspConfig dsp = Slow(2, 2);
        dsp.write_status_low_bits = low;
        dsp.read_status_low_bits = low;
        DriverSession s(MachineWith(dsp));
        EXPECT_EQ(DspReset(BASE, 0), 0);
        EXPECT_EQ(DspGetVersion(BASE), 0x0405);
        char text[64];
        DspGetCopyright(BASE, text, sizeof text);
        EXPECT_EQ(std::string(text), "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.");
        EXPECT_EQ(DspRead(BASE), 0xFF);  // nothing left: 30 status reads
        return s.TakePortOps();
    };
    std::vector<PortOp> zeros = run(0x00), ones = run(0x7F);
    // Both runs must be equally long before they are compared entry by entry.
    ASSERT_EQ(ones.size(), zeros.size());
    for (size_t i = 0; i < ones.size(); ++i) {
        SCOPED_TRACE(Describe(ones[i]));
        bool status = ones[i].kind == RequestKind::Read && (ones[i].port == WRITE_PORT || ones[i].port == STATUS_PORT);
        PortOp want = zeros[i];
        // Sets the seven low bits and leaves bit 7 as it was in the first run. Requests other than
        // status reads must match unchanged.
        if (status) want.value |= 0x7F;
        EXPECT_EQ(ones[i], want);
    }
}

// A working DSP sits at BASE, but each request fails in the driver, and the results are the same
// as on an empty machine.
TEST(DspOperations, FailingRequestsLookLikeNothingBehindThePorts) {
    sim::Machine m = MachineWith(Dsp(BASE));
    m.driver.request_error = 5;
    DriverSession s(m);
    EXPECT_EQ(DspReset(BASE, 0), 1);
    EXPECT_EQ(DspGetVersion(BASE), 0xFFFF);
}

TEST(DspGetCopyright, StopsAtTheNulOrTheBufferEnd) {
    struct {
        const char* name;
        std::string text;
        bool nul;
        int length;
        std::string want;
        int data_reads;
    } const cases[] = {
        {"with NUL", "COPYRIGHT", true, 260, "COPYRIGHT", 10},
        // Without its NUL the text is read up to the buffer's end; the reads
        // that time out fill the rest with 0xFF.
        {"without NUL", "COPYRIGHT", false, 260, "COPYRIGHT" + std::string(250, '\xFF'), 9},
        {"long text", std::string(300, 'x'), true, 260, std::string(259, 'x'), 259},
        {"exactly 259", std::string(259, 'y'), true, 260, std::string(259, 'y'), 259},
        {"length 1", "COPYRIGHT", true, 1, "", 0},
        {"length 4", "COPYRIGHT", true, 4, "COP", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DspConfig dsp = Dsp(BASE);
        dsp.copyright = c.text;
        dsp.copyright_nul = c.nul;
        DriverSession s(MachineWith(dsp));
        // The filler differs from every expected character, so a byte the call failed to write
        // would show up in the comparison.
        std::vector<char> buffer(c.length, 'Z');
        DspGetCopyright(BASE, buffer.data(), c.length);
        EXPECT_EQ(std::string(buffer.data()), c.want);
        auto ops = s.TakePortOps();
        EXPECT_EQ(ops[1], (PortOp{RequestKind::Write, WRITE_PORT, 1, 0xE3}));
        EXPECT_EQ(CountOps(ops, RequestKind::Read, DATA_PORT), c.data_reads);
    }
}

}  // namespace
}  // namespace talvorn::testing
