// ktrx_test.cpp: the KTRX probe at 0x310: the interrupt decode, the reads it makes and never makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "microchannel/microchannel.h"
#include "support/detection.h"
#include "support/driver_session.h"

namespace talvorn::testing {
namespace {

using host::RequestKind;

// Checks the KTRX probe from the decode of its interrupt byte up to whole detection runs.
// KtrxMachine sets the two bytes the adapter answers with, and Detect gives back the records, the
// trace and the host log for the tests to compare. The expected path is a read of 0x317 for the
// signature and, if that is 0x6C, a read of 0x316 for the level. PROBE is the trace text up to the
// outcome, so the tests append the ending they expect.
const std::string PROBE = "TALVKTRX: Search for KTRX at 310...";

TEST(Ktrx, DecodeTakesBits6To4AndRejectsTheTwoHighestCodes) {
    struct {
        uint8_t byte;
        int level;
    } const cases[] = {
        {0x00, 7}, {0x10, 6}, {0x20, 5}, {0x30, 4}, {0x40, 3}, {0x50, 2}, {0x60, -1}, {0x70, -1},
        {0x8F, 7}, {0x2A, 5}, {0xD5, 2}, {0xF0, -1}, {0xE7, -1}, {0xFF, -1},  // bit 7 and bits 3-0 change nothing
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeKtrxIrq(c.byte), c.level) << std::hex << int(c.byte);
    // Codes 0 to 5 give levels 7 down to 2. For 0xD5 the shift gives 0xD and the mask 5, so level
    // 2; for 0xE7 the mask gives 6, so -1.
    for (int b = 0; b < 256; ++b) {  // every byte: the level of its bits 6 to 4 alone
        int f = (b >> 4) & 7;
        EXPECT_EQ(DecodeKtrxIrq(static_cast<unsigned char>(b)), f <= 5 ? 7 - f : -1) << b;
    }
}

sim::Machine KtrxMachine(uint8_t signature, uint8_t irq_byte) {
    sim::Machine m = IsaMachine();
    m.ktrx = sim::KtrxConfig{signature, irq_byte};
    return m;
}

TEST(Ktrx, FoundGivesOneRecordWithTheLevelOnlyInTheText) {
    Detection d = Detect(KtrxMachine(0x6C, 0x20));
    ASSERT_EQ(d.Count(), 1);
    const DeviceRecord& r = d.records[0];
    EXPECT_EQ(r.type, DT_KTRX);
    EXPECT_EQ(r.port, 0x310);
    EXPECT_EQ(r.IOBase, 0x310);
    EXPECT_STREQ(r.description, "T-Sonus/KTRX, IRQ:5");
    for (size_t b = std::strlen(r.description); b < sizeof r.description; ++b) ASSERT_EQ(r.description[b], 0);
    // IRQ stays -1 although the text says IRQ:5, so code that reads the field does not get the
    // level.
    for (int32_t field : {r.MPUBase, r.IRQ, r.MPUIRQ, r.DMA8, r.DMA16}) EXPECT_EQ(field, -1);
    EXPECT_TRUE(d.trace.ends_with(PROBE + "Found, Base=310 IRQ:5\n")) << d.trace;
}

TEST(Ktrx, TheProbeReadsOnly0x317Then0x316AndWritesNothing) {
    // A level code of 6 or 7 costs both reads and gives no record; a wrong signature must stop the
    // probe after the first read.
    struct {
        const char* name;
        uint8_t signature, irq_byte;
        int records;
        std::string ending;
        std::vector<uint16_t> reads;
    } const cases[] = {
        {"level 7", 0x6C, 0x8F, 1, "Found, Base=310 IRQ:7\n", {0x317, 0x316}},
        {"level 2", 0x6C, 0x50, 1, "Found, Base=310 IRQ:2\n", {0x317, 0x316}},
        {"code 6", 0x6C, 0x60, 0, "None\n", {0x317, 0x316}},
        {"code 7", 0x6C, 0xF0, 0, "None\n", {0x317, 0x316}},
        {"upper-case L", 0x4C, 0x20, 0, "None\n", {0x317}},
        {"nothing there", 0xFF, 0x20, 0, "None\n", {0x317}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Detection d = Detect(KtrxMachine(c.signature, c.irq_byte));
        EXPECT_EQ(d.Count(), c.records);
        EXPECT_TRUE(d.trace.ends_with(PROBE + c.ending)) << d.trace;
        auto ops = PortOps(d.log);
        std::vector<uint16_t> reads;
        for (const PortOp& op : ops) {
            EXPECT_EQ(op.kind, RequestKind::Read);
            reads.push_back(op.port);
        }
        // Comparing whole vectors checks the order of the reads and that there are no extra ones.
        EXPECT_EQ(reads, c.reads);
    }
}

TEST(Ktrx, AFailingReadLooksLikeNoAdapter) {
    sim::Machine m = KtrxMachine(0x6C, 0x20);
    m.ports.push_back({0x317, {}, 31});
    Detection d = Detect(m);
    EXPECT_EQ(d.Count(), 0);
    // One logged operation means the failed signature read ended the probe before 0x316 was
    // touched.
    EXPECT_EQ(PortOps(d.log).size(), 1u);
    m.ports[0] = {0x316, {}, 31};  // now the signature answers and the level read fails
    d = Detect(m);
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(PortOps(d.log).size(), 2u);
}

TEST(Ktrx, TheProbeEndsTheRunWithoutMicroChannelAndOnlyThere) {
    Detection isa = Detect(IsaMachine());
    EXPECT_TRUE(isa.trace.ends_with(PROBE + "None\n")) << isa.trace;
    // The adapter is present in this machine, so an empty result shows that the probe did not run,
    // not that it found nothing.
    sim::Machine mca = KtrxMachine(0x6C, 0x20);
    mca.hardware_flags = HW_CFG_MCA;
    Detection d = Detect(mca);
    EXPECT_EQ(d.trace.find("TALVKTRX"), std::string::npos);
    EXPECT_EQ(CountOps(PortOps(d.log), RequestKind::Read, 0x317), 0);
    EXPECT_EQ(d.Count(), 0);
}

TEST(Ktrx, TracingOffGivesNoOutputAndTheSameRecord) {
    Detection on = Detect(KtrxMachine(0x6C, 0x30), true);
    Detection off = Detect(KtrxMachine(0x6C, 0x30), false);
    EXPECT_EQ(off.trace, "");
    // The comparison covers the whole array, unused records included, so those bytes must match as
    // well.
    EXPECT_EQ(std::memcmp(on.records, off.records, sizeof on.records), 0);
    EXPECT_STREQ(off.records[0].description, "T-Sonus/KTRX, IRQ:4");
}

}  // namespace
}  // namespace talvorn::testing
