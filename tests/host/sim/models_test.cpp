// models_test.cpp: the device models as the driver's port requests see them.
#include <gtest/gtest.h>

#include <string>

#include "host/machine/loader.h"
#include "portio/testcfg.h"
#include "support/detection.h"
#include "support/driver_session.h"

namespace talvorn::testing {
namespace {

uint8_t In(int port) {
    uint8_t b = 0;
    InByte(&b, port);
    return b;
}

uint16_t InW(int port) {
    uint16_t w = 0;
    InWord(&w, port);
    return w;
}

void Reset(int base) {
    OutByte(base + 6, 0x01);
    OutByte(base + 6, 0x00);
}

// Every byte the DSP has queued, read as fast as the read status shows them.
std::vector<uint8_t> Drain(int base) {
    std::vector<uint8_t> bytes;
    while (In(base + 0xE) & 0x80) bytes.push_back(In(base + 0xA));
    return bytes;
}

sim::Machine MachineWith(sim::DspConfig dsp) {
    sim::Machine m = IsaMachine();
    m.dsps.push_back(std::move(dsp));
    return m;
}

TEST(Models, UnclaimedPortsReadAllOnesAndTakeWrites) {
    DriverSession s(IsaMachine());
    EXPECT_EQ(In(0x388), 0xFF);
    EXPECT_EQ(In(0x22E), 0xFF);
    EXPECT_EQ(InW(0xE20), 0xFFFF);
    EXPECT_EQ(OutByte(0x226, 0x01), NO_ERROR);
    EXPECT_EQ(OutWord(0xE22, 0x00E0), NO_ERROR);
    EXPECT_EQ(InW(0xE20), 0xFFFF);
}

TEST(Models, FmChipAnswersItsStatusAtPort0x388Only) {
    sim::Machine m = IsaMachine();
    m.fm = sim::FmConfig{0x06};
    DriverSession s(m);
    EXPECT_EQ(In(0x388), 0x06);
    OutByte(0x388, 0x04);  // a timer-test write changes nothing the chip answers
    EXPECT_EQ(In(0x388), 0x06);
    EXPECT_EQ(In(0x389), 0xFF);
}

TEST(Models, DspResetIsArmedByBit0AndCompletedBy0x00) {
    DriverSession s(MachineWith(Dsp(0x220)));
    OutByte(0x226, 0x00);  // not armed: nothing happens
    EXPECT_EQ(In(0x22E), 0x00);
    OutByte(0x226, 0x02);  // bit 0 clear: does not arm
    OutByte(0x226, 0x00);
    EXPECT_EQ(In(0x22E), 0x00);

    OutByte(0x226, 0x01);
    EXPECT_EQ(In(0x226), 0xFF);  // the reset port reads 0xFF
    EXPECT_EQ(In(0x22E), 0x00);  // nothing yet: the reset is only armed
    OutByte(0x226, 0x00);
    EXPECT_EQ(Drain(0x220), std::vector<uint8_t>{0xAA});
    EXPECT_EQ(In(0x22A), 0xFF);  // an empty queue reads 0xFF

    OutByte(0x226, 0x03);  // any value with bit 0 set arms
    OutByte(0x226, 0x00);
    EXPECT_EQ(Drain(0x220), std::vector<uint8_t>{0xAA});
}

TEST(Models, DspResetFlushesTheQueueBeforeItsReply) {
    sim::DspConfig dsp = Dsp(0x220);
    dsp.reset_reply = 0x55;
    DriverSession s(MachineWith(dsp));
    OutByte(0x22C, 0xE1);
    OutByte(0x22C, 0xE3);
    Reset(0x220);
    EXPECT_EQ(Drain(0x220), std::vector<uint8_t>{0x55});
}

TEST(Models, DspVersionAnswersComeInOrderAndTheLastRepeats) {
    sim::DspConfig dsp = Dsp(0x220);
    dsp.version_answers = {{0x02, 0x00}, {0x01, 0x30}};
    DriverSession s(MachineWith(dsp));
    OutByte(0x22C, 0xE1);
    EXPECT_EQ(Drain(0x220), (std::vector<uint8_t>{0x02, 0x00}));
    OutByte(0x22C, 0xE1);
    EXPECT_EQ(Drain(0x220), (std::vector<uint8_t>{0x01, 0x30}));
    OutByte(0x22C, 0xE1);
    EXPECT_EQ(Drain(0x220), (std::vector<uint8_t>{0x01, 0x30}));
}

TEST(Models, DspEmptyVersionAnswerQueuesNothing) {
    sim::DspConfig dsp = Dsp(0x220);
    dsp.version_answers = {{0x00, 0x04, 0x05}, {}};
    DriverSession s(MachineWith(dsp));
    OutByte(0x22C, 0xE1);
    EXPECT_EQ(Drain(0x220), (std::vector<uint8_t>{0x00, 0x04, 0x05}));
    OutByte(0x22C, 0xE1);
    EXPECT_TRUE(Drain(0x220).empty());
    OutByte(0x22C, 0xE1);  // the empty answer repeats too
    EXPECT_TRUE(Drain(0x220).empty());
}

TEST(Models, DspCopyrightWithAndWithoutItsNul) {
    for (bool nul : {true, false}) {
        SCOPED_TRACE(nul ? "with NUL" : "without NUL");
        sim::DspConfig dsp = Dsp(0x240);
        dsp.copyright = "ABC";
        dsp.copyright_nul = nul;
        DriverSession s(MachineWith(dsp));
        OutByte(0x24C, 0xE3);
        std::vector<uint8_t> want{'A', 'B', 'C'};
        if (nul) want.push_back(0x00);
        EXPECT_EQ(Drain(0x240), want);
    }
}

TEST(Models, DspIgnoresOtherCommandsAndOtherPorts) {
    DriverSession s(MachineWith(Dsp(0x220)));
    OutByte(0x22C, 0x40);  // a command of its own, not modelled: accepted and ignored
    OutByte(0x22C, 0xD1);
    EXPECT_TRUE(Drain(0x220).empty());
    OutByte(0x22C, 0xE1);  // a byte is queued, yet the other ports still read 0xFF
    for (int offset : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xB, 0xD, 0xF})
        EXPECT_EQ(In(0x220 + offset), 0xFF) << "offset " << offset;
    OutByte(0x222, 0x01);  // writes to them change nothing
    EXPECT_EQ(Drain(0x220), (std::vector<uint8_t>{0x04, 0x05}));
}

class DspCounts : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DspCounts, WriteStatusShowsBusyForThatManyReadsBeforeEachByte) {
    const uint32_t n = GetParam();
    sim::DspConfig dsp = Dsp(0x220);
    dsp.write_busy_reads = n;
    DriverSession s(MachineWith(dsp));
    if (n > 0) OutByte(0x22C, 0xE1);  // written while busy: ignored
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(In(0x22C), 0x80) << "read " << i + 1;
    EXPECT_EQ(In(0x22C), 0x00);
    EXPECT_TRUE(Drain(0x220).empty());
    OutByte(0x22C, 0xE1);  // accepted
    EXPECT_EQ(Drain(0x220), (std::vector<uint8_t>{0x04, 0x05}));
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(In(0x22C), 0x80) << "next byte, read " << i + 1;
    EXPECT_EQ(In(0x22C), 0x00);
}

TEST_P(DspCounts, EachByteStaysHiddenForThatManyReadsOnceAtTheHead) {
    const uint32_t n = GetParam();
    sim::DspConfig dsp = Dsp(0x220);
    dsp.read_wait_reads = n;
    DriverSession s(MachineWith(dsp));
    OutByte(0x22C, 0xE1);  // queues 0x04 and 0x05 at once
    for (uint8_t want : {0x04, 0x05}) {
        // The wait of 0x05 starts only when 0x04 has been taken.
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(In(0x22E), 0x00) << "byte " << int(want) << " read " << i + 1;
        EXPECT_EQ(In(0x22E), 0x80);
        EXPECT_EQ(In(0x22E), 0x80);  // and stays visible
        EXPECT_EQ(In(0x22A), want);
    }
    EXPECT_EQ(In(0x22E), 0x00);
}

INSTANTIATE_TEST_SUITE_P(Models, DspCounts, ::testing::Values(0u, 1u, 29u, 30u));

// Bit 7 of each status port is the model's; the keys give the other seven
// bits, in every state: 0x00 on one emulator's card, 0x7F on another's.
TEST(Models, DspStatusPortsReadTheirLowBitsInEveryState) {
    struct {
        uint8_t write_low, read_low;
    } const cases[] = {{0x00, 0x00}, {0x7F, 0x7F}, {0x7F, 0x00}, {0x00, 0x2A}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "write " << int(c.write_low) << ", read " << int(c.read_low));
        sim::DspConfig dsp = Dsp(0x220);
        dsp.write_status_low_bits = c.write_low;
        dsp.read_status_low_bits = c.read_low;
        dsp.write_busy_reads = 1;
        dsp.read_wait_reads = 1;
        DriverSession s(MachineWith(dsp));
        EXPECT_EQ(In(0x22C), 0x80 | c.write_low);  // busy
        EXPECT_EQ(In(0x22C), c.write_low);         // ready
        EXPECT_EQ(In(0x22E), c.read_low);          // nothing queued
        OutByte(0x22C, 0xE1);
        EXPECT_EQ(In(0x22E), c.read_low);          // 0x04 queued, still hidden
        EXPECT_EQ(In(0x22E), 0x80 | c.read_low);   // visible
        EXPECT_EQ(In(0x22A), 0x04);
        EXPECT_EQ(In(0x22E), c.read_low);          // 0x05 hidden
        EXPECT_EQ(In(0x22E), 0x80 | c.read_low);
        EXPECT_EQ(In(0x22A), 0x05);
        EXPECT_EQ(In(0x22E), c.read_low);          // empty again
        EXPECT_EQ(In(0x22C), 0x80 | c.write_low);  // busy after the byte it took
        for (int offset : {0x6, 0xA}) EXPECT_EQ(In(0x220 + offset), 0xFF) << "offset " << offset;
    }
}

TEST(Models, DspStatusLowBitsLoadWithBit7Refused) {
    sim::LoadResult plain = sim::LoadMachineText("[[dsp]]\nbase = 0x220\n", "m.toml", "m");
    ASSERT_TRUE(plain.ok()) << plain.error.Format();
    EXPECT_EQ(plain.machine->dsps.at(0).write_status_low_bits, 0x00);
    EXPECT_EQ(plain.machine->dsps.at(0).read_status_low_bits, 0x00);
    sim::LoadResult ones = sim::LoadMachineText(
        "[[dsp]]\nbase = 0x220\nwrite_status_low_bits = 0x7F\nread_status_low_bits = 0x15\n", "m.toml", "m");
    ASSERT_TRUE(ones.ok()) << ones.error.Format();
    EXPECT_EQ(ones.machine->dsps.at(0).write_status_low_bits, 0x7F);
    EXPECT_EQ(ones.machine->dsps.at(0).read_status_low_bits, 0x15);
    for (const char* key : {"write_status_low_bits", "read_status_low_bits"}) {
        SCOPED_TRACE(key);
        sim::LoadResult bad =
            sim::LoadMachineText(std::string("[[dsp]]\nbase = 0x220\n") + key + " = 0x80\n", "bad.toml", "bad");
        ASSERT_FALSE(bad.ok());
        std::string message = bad.error.Format();
        EXPECT_EQ(message.rfind("bad.toml:3:", 0), 0u) << message;
        EXPECT_NE(message.find(key), std::string::npos) << message;
        EXPECT_NE(message.find("0x7F"), std::string::npos) << message;
    }
}

// A reset restarts the DSP as at power-on: a caller that stopped polling
// the write status halfway leaves nothing for the next one.
TEST(Models, DspResetRestartsTheWriteBuffersBusyReads) {
    sim::DspConfig dsp = Dsp(0x220);
    dsp.write_busy_reads = 5;
    DriverSession s(MachineWith(dsp));
    EXPECT_EQ(In(0x22C), 0x80);
    EXPECT_EQ(In(0x22C), 0x80);  // three busy reads left
    Reset(0x220);
    EXPECT_EQ(Drain(0x220), std::vector<uint8_t>{0xAA});
    for (int i = 0; i < 5; ++i) ASSERT_EQ(In(0x22C), 0x80) << "read " << i + 1;
    EXPECT_EQ(In(0x22C), 0x00);
}

// The version answers are the machine file's script, counted since the host
// started: a reset does not rewind them.
TEST(Models, DspResetDoesNotRewindTheVersionAnswers) {
    sim::DspConfig dsp = Dsp(0x220);
    dsp.version_answers = {{0x02, 0x00}, {0x01, 0x30}};
    DriverSession s(MachineWith(dsp));
    OutByte(0x22C, 0xE1);
    Reset(0x220);  // throws away the unread 2.00
    EXPECT_EQ(Drain(0x220), std::vector<uint8_t>{0xAA});
    OutByte(0x22C, 0xE1);
    EXPECT_EQ(Drain(0x220), (std::vector<uint8_t>{0x01, 0x30}));
}

// A fault ends a call wherever it happens; the DSP cannot tell, and the next
// call finds it as the requests that reached it left it. The PAS-16's Sound
// Blaster side (2.00, then 1.30 for ever) is reported as the PAS-16 only by
// a call whose two version commands are its first two.
TEST(Models, ADspThatAFaultLeftHalfwayAnswersTheNextCallAsItsRequestsLeftIt) {
    sim::Machine pas = McaMachine();
    pas.fm = sim::FmConfig{0x00};
    sim::DspConfig dsp = Dsp(0x220);
    dsp.version_answers = {{0x02, 0x00}, {0x01, 0x30}};
    pas.dsps.push_back(dsp);
    struct {
        const char* what;
        host::FaultSite at;
        uint32_t number;
        uint8_t next_type;
    } const cases[] = {
        {"at the reset: no version command reached the DSP", host::FaultSite::Write, 0x226, DT_SB_MISMATCH},
        {"at the reset reply: no version command yet", host::FaultSite::Read, 0x22A, DT_SB_MISMATCH},
        {"after the first version command: it counts", host::FaultSite::Write, 0x22C, DT_SB1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Machine m = pas;
        host::FaultPlan f;
        f.at = c.at;
        f.number = c.number;
        m.faults.push_back(f);
        Detection faulted = Detect(m, false);
        EXPECT_EQ(faulted.result, 1);
        Detection next = DetectAgain(false);
        ASSERT_EQ(next.Count(), 1);
        EXPECT_EQ(next.records[0].type, c.next_type);
    }
    // Without a fault the second call reads 1.30 twice as well.
    Detect(pas, false);
    EXPECT_EQ(DetectAgain(false).records[0].type, DT_SB1);

    // A DSP slow to take bytes, left halfway through a busy wait: the next
    // call makes exactly the DSP requests of a fresh machine's first call.
    sim::Machine slow = McaMachine();
    slow.fm = sim::FmConfig{0x00};
    slow.dsps.push_back(Dsp(0x220));
    slow.dsps[0].write_busy_reads = 3;
    std::vector<PortOp> fresh = PortOps(Detect(slow, false).log);
    host::FaultPlan f;
    f.at = host::FaultSite::Read;
    f.number = 0x22C;  // the first busy read
    slow.faults.push_back(f);
    ASSERT_EQ(Detect(slow, false).result, 1);
    Detection next = DetectAgain(false);
    EXPECT_EQ(next.records[0].type, DT_SB16);
    EXPECT_EQ(PortOps(next.log), fresh);
}

TEST(Models, DspDataPortTakesAHiddenByteToo) {
    sim::DspConfig dsp = Dsp(0x220);
    dsp.read_wait_reads = 5;
    DriverSession s(MachineWith(dsp));
    Reset(0x220);
    EXPECT_EQ(In(0x22A), 0xAA);
    EXPECT_EQ(In(0x22E), 0x00);
}

TEST(Models, ByteModelsAnswerAWordRequestOnceWithAllOnesAbove) {
    sim::Machine m = MachineWith(Dsp(0x220));
    m.fm = sim::FmConfig{0x00};
    DriverSession s(m);
    EXPECT_EQ(InW(0x388), 0xFF00);
    OutWord(0x226, 0x0101);  // the low byte arms the reset
    OutWord(0x226, 0x0100);  // the low byte completes it
    EXPECT_EQ(InW(0x22A), 0xFFAA);
    EXPECT_EQ(InW(0x22A), 0xFFFF);  // the byte was taken once
}

struct AwePorts {
    uint16_t base, index, first, second;
};

class Awe32Ports : public ::testing::TestWithParam<AwePorts> {};

TEST_P(Awe32Ports, DataPortsAnswerPerIndexAndPort) {
    const AwePorts p = GetParam();
    sim::DspConfig dsp = Dsp(p.base);
    dsp.awe32 = sim::Awe32Config{0x1234, 0x5678, 0x9ABC, 0xDEF0};
    DriverSession s(MachineWith(dsp));
    EXPECT_EQ(InW(p.first), 0xFFFF);  // no index written yet
    EXPECT_EQ(InW(p.second), 0xFFFF);
    struct {
        uint16_t index, port, want;
    } const reads[] = {
        {0x00E0, p.first, 0x1234},  {0x00E0, p.second, 0xFFFF}, {0x003D, p.second, 0x5678},
        {0x003D, p.first, 0xFFFF},  {0x003E, p.second, 0x9ABC}, {0x003F, p.second, 0xDEF0},
        {0x003F, p.first, 0xFFFF},  {0x0000, p.second, 0xFFFF}, {0x00E1, p.first, 0xFFFF},
    };
    for (const auto& r : reads) {
        OutWord(p.index, r.index);
        EXPECT_EQ(InW(r.port), r.want) << "index " << std::hex << r.index << " port " << r.port;
        EXPECT_EQ(InW(r.port), r.want) << "reading again";
    }
    EXPECT_EQ(InW(p.index), 0xFFFF);  // write-only
    // The other base's ports stay unclaimed.
    const uint16_t other = (p.base & 0xF0) == 0x20 ? 0x40 : 0x20;
    OutWord(0xE02 + other, 0x00E0);
    EXPECT_EQ(InW(0xE00 + other), 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Models, Awe32Ports,
                         ::testing::Values(AwePorts{0x220, 0xE22, 0xE20, 0xA20}, AwePorts{0x240, 0xE42, 0xE40, 0xA40},
                                           AwePorts{0x320, 0xE22, 0xE20, 0xA20}));

TEST(Models, Awe32DefaultsAndNoChipWithoutTheSubtable) {
    sim::DspConfig with = Dsp(0x220);
    with.awe32 = sim::Awe32Config{};
    {
        DriverSession s(MachineWith(with));
        OutWord(0xE22, 0x00E0);
        EXPECT_EQ(InW(0xE20), 0x000C);
        OutWord(0xE22, 0x003D);
        EXPECT_EQ(InW(0xA20), 0x0058);
        OutWord(0xE22, 0x003E);
        EXPECT_EQ(InW(0xA20), 0x0003);
        OutWord(0xE22, 0x003F);
        EXPECT_EQ(InW(0xA20), 0x0000);
    }
    DriverSession s(MachineWith(Dsp(0x220)));
    OutWord(0xE22, 0x003F);
    EXPECT_EQ(InW(0xA20), 0xFFFF);
}

TEST(Models, KtrxAnswersSignatureAndIrqByteOnly) {
    sim::Machine m = IsaMachine();
    m.ktrx = sim::KtrxConfig{0x4C, 0x8F};
    DriverSession s(m);
    EXPECT_EQ(In(0x317), 0x4C);
    EXPECT_EQ(In(0x316), 0x8F);
    OutByte(0x316, 0x00);
    EXPECT_EQ(In(0x316), 0x8F);
    for (int port = 0x310; port <= 0x315; ++port) EXPECT_EQ(In(port), 0xFF) << std::hex << port;
    EXPECT_EQ(In(0x318), 0xFF);
}

TEST(Models, ScriptedPortsTakePrecedenceOverAModel) {
    sim::Machine m = MachineWith(Dsp(0x220));
    m.ports.push_back({0x22E, {0x80, 0x00}, 0});
    m.ports.push_back({0x22A, {}, 21});
    DriverSession s(m);
    Reset(0x220);                 // the model still sees the reset
    EXPECT_EQ(In(0x22E), 0x80);   // the script, not the model
    EXPECT_EQ(In(0x22E), 0x00);
    EXPECT_EQ(In(0x22E), 0x00);   // the last value repeats
    uint8_t b = 0x12;
    EXPECT_EQ(InByte(&b, 0x22A), 21u);
    EXPECT_EQ(b, 0xFF);           // the packet was left as the library set it
    EXPECT_EQ(In(0x22C), 0x00);   // the model answers the ports no script names
}

TEST(Models, ModelStateOutlivesTheDriverHandle) {
    sim::DspConfig dsp = Dsp(0x220);
    dsp.version_answers = {{0x01}, {0x02}};
    DriverSession s(MachineWith(dsp));
    OutByte(0x22C, 0xE1);
    EXPECT_EQ(Drain(0x220), std::vector<uint8_t>{0x01});
    CloseTestCfg();
    ASSERT_EQ(OpenTestCfg(), NO_ERROR);
    OutByte(0x22C, 0xE1);  // the second version command since the host started
    EXPECT_EQ(Drain(0x220), std::vector<uint8_t>{0x02});
}

}  // namespace
}  // namespace talvorn::testing
