// microchannel_test.cpp: the slot-ID scan: its trace table, the recognised IDs, the fallback and the query error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "records/device_list.h"
#include "microchannel/microchannel.h"
#include "support/detection.h"
#include "support/driver_session.h"

namespace talvorn::testing {
namespace {

using host::RequestKind;

// Checks the scan of the nine slot IDs by comparing the trace, the records and the port log of
// simulated runs. WithSlots gives each slot its ID: 0x6E6C leads straight to a KTRX record, while
// 0x5103 and 0x5084 start the Sound Blaster search, which goes to the ports. HEAD and SLOT_ROW are
// the fixed start of the trace. SbSearches counts the searches in the trace, which tells a search
// that found nothing from one that never ran.
const std::string HEAD = "\nTALV: Hardware flags = 0x4\nTALVmc:   Search via Microchannel POS registers\n";
const std::string SLOT_ROW = "TALVmc:   SLOT#:  0    1    2    3    4    5    6    7    8\n";

sim::Machine WithSlots(std::array<uint16_t, 9> ids) {
    sim::Machine m = McaMachine();
    m.driver.pos_ids = ids;
    return m;
}

int SbSearches(const Detection& d) {
    int n = 0;
    // The ++at moves past the start of the last match; without it find would return the same match
    // forever.
    for (size_t at = 0; (at = d.trace.find("TALVSB:   Search for Sound Blasters", at)) != std::string::npos; ++at) ++n;
    return n;
}

TEST(MicroChannel, TracesTheSlotTableWithEachIdUnderItsSlot) {
    Detection d = Detect(WithSlots({0x0000, 0x5103, 0x6E6C, 0xFFFF, 0x00AB, 0x8EFE, 0x0001, 0xABCD, 0x5084}));
    // IDs print as four upper-case hex digits with leading zeros, so 0x00AB appears as 00AB and
    // the columns stay aligned.
    std::string table = SLOT_ROW + "TALVmc:   POSID: 0000 5103 6E6C FFFF 00AB 8EFE 0001 ABCD 5084\n";
    // Just the front of the trace is compared, because the recognised IDs in this table make the
    // scan write more lines after it.
    EXPECT_EQ(d.trace.substr(0, HEAD.size() + table.size()), HEAD + table);
}

TEST(MicroChannel, AllSlotsEmptySearchesForASoundBlasterOnce) {
    Detection d = Detect(McaMachine());
    EXPECT_EQ(d.trace, HEAD + SLOT_ROW + "TALVmc:   POSID: 0000 0000 0000 0000 0000 0000 0000 0000 0000\n" +
                           "TALVmc:   POS array empty, searching for SB\n" +
                           "TALVSB:   Search for Sound Blasters...None, no FM chips\n");
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.Count(), 0);
}

TEST(MicroChannel, KtrxInSlots2And5GivesTwoRecordsMinusOneThenZero) {
    Detection d = Detect(WithSlots({0, 0, 0x6E6C, 0, 0, 0x6E6C, 0, 0, 0}));
    ASSERT_EQ(d.Count(), 2);
    struct {
        const char* text;
        // Expected value of the fields the scan does not fill for a KTRX: -1 in the first record
        // it appends and 0 in the next. The port is -1 in both.
        int32_t unset;
    } const want[] = {{"T-Sonus/KTRX, slot 2", -1}, {"T-Sonus/KTRX, slot 5", 0}};
    for (int i = 0; i < 2; ++i) {
        const DeviceRecord& r = d.records[i];
        EXPECT_EQ(r.type, DT_KTRX);
        EXPECT_EQ(r.port, -1);
        EXPECT_STREQ(r.description, want[i].text);
        for (size_t b = std::strlen(want[i].text); b < sizeof r.description; ++b) ASSERT_EQ(r.description[b], 0);
        for (int32_t field : {r.IOBase, r.MPUBase, r.IRQ, r.MPUIRQ, r.DMA8, r.DMA16}) EXPECT_EQ(field, want[i].unset);
    }
    EXPECT_EQ(SbSearches(d), 0);
    EXPECT_TRUE(PortOps(d.log).empty());  // the slot IDs are all it reads
    EXPECT_EQ(d.trace.find("KTRX"), std::string::npos);  // no trace line of its own
}

TEST(MicroChannel, EachSoundBlasterMcvSlotRunsTheSearchInSlotOrder) {
    sim::Machine m = WithSlots({0, 0x5084, 0, 0, 0, 0, 0, 0x5103, 0});
    m.fm = sim::FmConfig{0x06};
    // The search started by slot 1 already records both DSPs, the Pro one too, although that slot
    // holds the non-Pro ID. The search from slot 7 then finds both ports occupied and adds
    // nothing, so the count stays 2.
    m.dsps = {Dsp(0x240, {0x02, 0x02}), Dsp(0x220, {0x03, 0x02})};
    Detection d = Detect(m);
    EXPECT_EQ(SbSearches(d), 2);
    ASSERT_EQ(d.Count(), 2);  // no adapter listed twice
    EXPECT_EQ(d.records[0].type, DT_SB2);
    EXPECT_EQ(d.records[0].port, 0x240);
    EXPECT_EQ(d.records[1].type, DT_SBPRO_OPL2);
    EXPECT_EQ(d.records[1].port, 0x220);
    size_t first = d.trace.find("TALVmc:   SB non-Pro MCV, Slot:1\n");
    size_t second = d.trace.find("TALVmc:   SB Pro MCV, Slot:7\n"
                                 "TALVSB:   Search for Sound Blasters...OPL-2\n"
                                 "TALVSB:   0x240 occupied, skipped\n"
                                 "TALVSB:   0x220 occupied, skipped\n");
    ASSERT_NE(first, std::string::npos) << d.trace;
    ASSERT_NE(second, std::string::npos) << d.trace;
    EXPECT_LT(first, second);
    EXPECT_EQ(d.trace.find("POS array empty"), std::string::npos);
}

TEST(MicroChannel, SbProMcvInSlot1TracesItsSlotThenSearches) {
    sim::Machine m = WithSlots({0, 0x5103, 0, 0, 0, 0, 0, 0, 0});
    m.fm = sim::FmConfig{0x00};
    m.dsps = {Dsp(0x220, {0x03, 0x02})};
    Detection d = Detect(m);
    EXPECT_NE(d.trace.find("TALVmc:   SB Pro MCV, Slot:1\nTALVSB:   Search for Sound Blasters...OPL-3\n"),
              std::string::npos);
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.records[0].type, DT_SBPRO_OPL3);
}

TEST(MicroChannel, SoundBlasterAndKtrxSlotsActInSlotOrder) {
    // KTRX IDs in slots 0 and 8 cover both ends of the table. The Sound Blaster ID in slot 3 must
    // put its record between theirs, so its search has to run during the scan and not after it.
    sim::Machine m = WithSlots({0x6E6C, 0, 0, 0x5103, 0, 0, 0, 0, 0x6E6C});
    m.fm = sim::FmConfig{0x00};
    m.dsps = {Dsp(0x220, {0x03, 0x02})};
    Detection d = Detect(m);
    ASSERT_EQ(d.Count(), 3);
    EXPECT_STREQ(d.records[0].description, "T-Sonus/KTRX, slot 0");
    EXPECT_EQ(d.records[1].type, DT_SBPRO_OPL3);
    EXPECT_STREQ(d.records[2].description, "T-Sonus/KTRX, slot 8");
    EXPECT_EQ(d.records[2].IOBase, 0);  // the scan's working record was appended before
    EXPECT_EQ(SbSearches(d), 1);
}

TEST(MicroChannel, AnUnrecognisedIdAloneFindsNothingAndSearchesNothing) {
    // One nonzero ID, even 0xFFFF, means the table is not empty, so the fallback search for an
    // all-zero table must not run either.
    for (uint16_t id : {0xFFFF, 0x8EFE, 0x0001}) {
        SCOPED_TRACE(id);
        std::array<uint16_t, 9> ids{};
        ids[4] = id;
        sim::Machine m = WithSlots(ids);
        m.fm = sim::FmConfig{0x00};
        m.dsps = {Dsp(0x220)};  // a Sound Blaster the search would have found
        Detection d = Detect(m);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.Count(), 0);
        EXPECT_EQ(SbSearches(d), 0);
        EXPECT_TRUE(PortOps(d.log).empty());
    }
}

TEST(MicroChannel, AQueryErrorIsTracedAndEndsTheScan) {
    sim::Machine m = McaMachine();
    m.driver.pos_error = 6;
    m.fm = sim::FmConfig{0x00};
    m.dsps = {Dsp(0x220)};
    Detection d = Detect(m);
    // The whole trace is compared, so neither the slot table nor the fallback search may follow a
    // failed query, even with a Sound Blaster there to be found.
    EXPECT_EQ(d.trace, HEAD + "TALVmc:   Call to testcfg failed, ulRC=6\n");
    EXPECT_EQ(d.result, 0);  // the run goes on to close the driver
    EXPECT_EQ(d.Count(), 0);
    EXPECT_TRUE(PortOps(d.log).empty());
    // With the handler's removal as the last host call, the run is shown to reach its normal end
    // after the error.
    EXPECT_EQ(OpNames(d.log).back(), "DosUnsetExceptionHandler");
}

TEST(MicroChannel, TheScanReturnsTheQueryCode) {
    sim::Machine m = McaMachine();
    m.driver.pos_error = 6;
    DriverSession s(m);
    DeviceRecord devices[MAX_DEVICES];
    // The scan is called here without a detection run around it, so the driver session and the
    // started device list have to be in place first.
    records::StartDeviceList(devices);
    // The scan hands the code 6 to its caller, whereas the whole run above reports 0 for the same
    // error.
    EXPECT_EQ(SearchMicroChannel(), 6);
    EXPECT_EQ(records::ProcessState.device_count, 0);
    EXPECT_EQ(devices[0].type, DT_EMPTY);
}

TEST(MicroChannel, TracingOffGivesNoOutputAndTheSameRecords) {
    sim::Machine m = WithSlots({0x6E6C, 0x5103, 0, 0, 0x5084, 0x1234, 0x6E6C, 0, 0});
    m.fm = sim::FmConfig{0x00};
    m.dsps = {Dsp(0x220, {0x03, 0x02}), Dsp(0x240)};
    Detection on = Detect(m, true);
    Detection off = Detect(m, false);
    EXPECT_EQ(off.trace, "");
    // Two KTRX slots and two DSPs make four records. The second Sound Blaster slot adds none, and
    // 0x1234 is not recognised.
    EXPECT_EQ(on.Count(), 4);
    EXPECT_EQ(std::memcmp(on.records, off.records, sizeof on.records), 0);
    // Equal port logs show that tracing changes neither which ports are used nor their order.
    EXPECT_EQ(PortOps(on.log), PortOps(off.log));
}

}  // namespace
}  // namespace talvorn::testing
