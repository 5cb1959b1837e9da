// run_paths_test.cpp: which searches a run makes on each bus, and a fault after records were appended.
#include <gtest/gtest.h>

#include <cstdlib>

#include "interface/library_state.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

using host::Event;
using host::EventOp;

// Checks which searches a run makes by reading two outputs of a whole simulated detection: the log
// of host calls and the trace text. AskedSlots and AskedResourceManager each look in the log for a
// call that marks one bus path, and the flag test expects exactly one of them per run. The last
// test makes the close fail and checks what the caller's records then hold.
bool AskedSlots(const std::vector<Event>& log) {
    for (const Event& e : log)
        if (e.op == EventOp::DosDevIOCtl && e.request == host::RequestKind::Pos) return true;
    return false;
}

bool AskedResourceManager(const std::vector<Event>& log) {
    for (const Event& e : log)
        if (e.op == EventOp::RMConvertID) return true;
    return false;
}

TEST(RunPaths, BitTwoOfTheFlagsAloneChoosesTheSlotScan) {
    // 0xFFFFFFFB has every bit but 0x4 set and must still ask the resource manager, while 0x6 must
    // ask the slots although bit 1 is set too.
    for (uint32_t flags : {0x0u, 0x4u, 0x6u, 0xFFFFFFFBu, 0xFFFFFFFFu}) {
        sim::Machine m = IsaMachine();
        m.hardware_flags = flags;
        Detection d = Detect(m);
        const bool micro_channel = (flags & 0x4) != 0;
        EXPECT_EQ(AskedSlots(d.log), micro_channel) << std::hex << flags;
        EXPECT_EQ(AskedResourceManager(d.log), !micro_channel) << std::hex << flags;
    }
}

TEST(RunPaths, IsaRunMakesAllEightSearchesInOrderWhateverTheFirstFound) {
    sim::Machine m = IsaMachine();
    sim::AdapterConfig csc;
    csc.id = "CSC0000";  // found by the first search
    m.adapters.push_back(csc);
    m.ktrx = sim::KtrxConfig{};
    Detection d = Detect(m);
    ASSERT_EQ(d.result, 0);
    const char* markers[] = {"Search for PnP adapter", "Search for PAS", "Search for SoundBlaster",
                             "Search for Jazz16",      "Search for ESS", "Search for SoundGalaxy",
                             "Search for Business Audio", "TALVKTRX: Search for KTRX"};
    // Each find starts at the previous match, so a marker that appears out of order is not found
    // and the test stops there.
    size_t at = 0;
    for (const char* marker : markers) {
        size_t found = d.trace.find(marker, at);
        ASSERT_NE(found, std::string::npos) << marker << " after offset " << at;
        at = found;
    }
    ASSERT_EQ(d.Count(), 2);
    EXPECT_EQ(d.records[0].type, DT_PNP_CSC0000);
    EXPECT_EQ(d.records[1].type, DT_KTRX);
}

TEST(RunPaths, FaultAfterRecordsWereAppendedEmptiesTheListButKeepsTheRest) {
    unsetenv("MULTIMEDIAEXCEPTIONHANDLER");
    sim::Machine m = McaMachine();
    m.driver.pos_ids[2] = 0x6E6C;
    m.driver.pos_ids[5] = 0x6E6C;
    host::FaultPlan f;
    // The close comes after both slots have filled their records. The result is then 1 and the
    // first type is DT_EMPTY, but records[1] still reads DT_KTRX.
    f.at = host::FaultSite::Close;
    m.faults.push_back(f);
    Detection d = Detect(m);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.records[0].type, DT_EMPTY) << "the caller sees an empty list";
    EXPECT_STREQ(d.records[0].description, "T-Sonus/KTRX, slot 2") << "the rest of the record stays";
    EXPECT_EQ(d.records[1].type, DT_KTRX);
    EXPECT_STREQ(d.records[1].description, "T-Sonus/KTRX, slot 5");
    EXPECT_EQ(d.records[2].type, DT_EMPTY);
    ResetLibraryState();
}

}  // namespace
}  // namespace talvorn::testing
