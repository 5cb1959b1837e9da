// resmgr_pnp_test.cpp: the PnP adapter search's rules: first present ID only, CTL0031's resources, partial reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/adapters.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

// These two lines bracket the PnP search in the trace: it starts with CTL0001, and the PAS search
// is the next one to run.
constexpr const char* PNP_SEARCH_START = "DEVARU:   Search for PnP adapter, ID = \"CTL0001\"\n";
constexpr const char* PAS_SEARCH_START = "DEVARU:   Search for PAS, PnPID \"PNPB00E\"\n";

// The trace of the PnP search alone: from its first line to the PAS search.
std::string PnpTrace(const std::string& trace) {
    // The end marker is left out of the result. If either marker is missing, the caller gets a
    // notice and the full trace, which matches no expected text and shows in the failure output
    // what was printed.
    size_t begin = trace.find(PNP_SEARCH_START);
    size_t end = trace.find(PAS_SEARCH_START);
    if (begin == std::string::npos || end == std::string::npos) return "(PnP search not found in)\n" + trace;
    return trace.substr(begin, end - begin);
}

std::string SearchLine(const char* id) { return std::string("DEVARU:   Search for PnP adapter, ID = \"") + id + "\"\n"; }

// A complete adapter in the order the PnP read expects: IRQ at position 0, 8-bit DMA at 1, 16-bit
// DMA at 2, base port at 3 and MPU port at 4.
sim::AdapterConfig Ctl0031() { return Adapter("CTL0031", {Irq(5), Dma(1), Dma(5), Io(0x220), Io(0x330)}); }

TEST(ResmgrPnp, OnlyCsc0000PresentGivesItsTypeAlone) {
    Detection d = Detect(IsaWith({Adapter("CSC0000", {Io(0x534)})}));
    ASSERT_EQ(d.Count(), 1);
    EXPECT_TRUE(SameRecord(d.records[0], Record(DT_PNP_CSC0000, -1, -1, -1, -1, -1, -1, -1)))
        << RecordText(d.records[0]);
    // Exact equality shows both that the IDs are tried in this order and that no resource lookup
    // follows, which is why port 0x534 does not reach the record.
    EXPECT_EQ(PnpTrace(d.trace), SearchLine("CTL0001") + SearchLine("CTL0021") + SearchLine("CTL0031") +
                                     SearchLine("CSC0000") + "DEVARU:   Found a PnP adapter, type 26\n");
}

TEST(ResmgrPnp, TheFirstPresentIdEndsTheSearch) {
    // ESS1868 is installed first but comes later in the search, so the machine's own order cannot
    // be what decides.
    Detection d = Detect(IsaWith({Adapter("ESS1868"), Adapter("CTL0001"), Ctl0031()}));
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.records[0].type, DT_PNP_CTL00X1);
    std::vector<std::string> ids = ConvertedIds(d.log);
    // The two index reads below need at least two entries. More follow from the other families'
    // searches.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], "CTL0001");
    EXPECT_EQ(ids[1], "CTL0031") << "the resources are looked up under CTL0031";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "ESS1868"), 0) << "ESS1868 is never looked up";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "CTL0021"), 0);
}

TEST(ResmgrPnp, Ctl0021ReportsTheResourcesOfTheCtl0031Adapter) {
    // Each resource value here differs from those of Ctl0031(), so the record shows which adapter
    // was read. The type still comes from CTL0021, while the description names CTL0031.
    Detection d = Detect(IsaWith({Adapter("CTL0021", {Irq(9), Dma(3), Dma(7), Io(0x240), Io(0x300)}), Ctl0031()}));
    ASSERT_EQ(d.Count(), 1);
    EXPECT_TRUE(SameRecord(d.records[0], Record(DT_PNP_CTL0021, 0x220, 0x220, 0x330, 5, -1, 1, 5,
                                                "PnPID=CTL0031, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n")))
        << RecordText(d.records[0]);
}

// The adapter's own complete list is not used as a substitute when CTL0031 is absent. The record
// is kept with each value at -1, because the type alone is already a result.
TEST(ResmgrPnp, Ctl0001WithoutCtl0031IsAppendedWithoutResources) {
    Detection d = Detect(IsaWith({Adapter("CTL0001", {Irq(5), Dma(1), Dma(5), Io(0x220), Io(0x330)})}));
    ASSERT_EQ(d.Count(), 1);
    EXPECT_TRUE(SameRecord(d.records[0], Record(DT_PNP_CTL00X1, -1, -1, -1, -1, -1, -1, -1)))
        << RecordText(d.records[0]);
    EXPECT_EQ(PnpTrace(d.trace), SearchLine("CTL0001") +
                                     "DEVARU:   Found a PnP adapter, type 28\n"
                                     "DEVARU:   Determine SoundBlaster PnP resources\n"
                                     "DEVARU:   SoundBlaster PnP not found\n");
}

TEST(ResmgrPnp, TheResourceLookupsOwnLinesComeBeforeNotFound) {
    sim::AdapterConfig failing = Ctl0031();
    // Only the CTL0031 adapter fails. CTL0001 still passes its presence test, so the error can
    // come only from the resource lookup.
    failing.list_error = 0x1C;
    Detection d = Detect(IsaWith({Adapter("CTL0001"), failing}));
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(d.records[0].type, DT_PNP_CTL00X1);
    EXPECT_EQ(PnpTrace(d.trace), SearchLine("CTL0001") +
                                     "DEVARU:   Found a PnP adapter, type 28\n"
                                     "DEVARU:   Determine SoundBlaster PnP resources\n"
                                     "RMHandleToResourceHandleList returns 0x1c\n"
                                     "DEVARU:   SoundBlaster PnP not found\n");
}

// A CTL0031 adapter with one unreadable position, the values that must survive, and the trace line
// of the read that failed.
struct PartialCase {
    const char* name;
    sim::AdapterConfig ctl0031;
    DeviceRecord expected;
    const char* getter_line;
};

TEST(ResmgrPnp, APartialReadIsStillAppendedWithAnEmptyDescription) {
    // The read takes positions 3, 4, 0, 1 and 2 in that order and stops at the first failure. A
    // bad position 0 therefore leaves both ports set and the IRQ and DMAs at -1. A bad position 2
    // loses only the 16-bit DMA. With three resources the very first read, position 3, fails and
    // nothing is set.
    const PartialCase cases[] = {
        {"position 0 is a DMA channel", Adapter("CTL0031", {Dma(0), Dma(1), Dma(5), Io(0x220), Io(0x330)}),
         Record(DT_PNP_CTL00X1, 0x220, 0x220, 0x330, -1, -1, -1, -1), "RMGetNodeInfo returned wrong resource type 4\n"},
        {"position 2 is an IRQ", Adapter("CTL0031", {Irq(5), Dma(1), Irq(9), Io(0x220), Io(0x330)}),
         Record(DT_PNP_CTL00X1, 0x220, 0x220, 0x330, 5, -1, 1, -1), "RMGetNodeInfo returned wrong resource type 2\n"},
        {"three resources: position 3 reads handle 0", Adapter("CTL0031", {Irq(5), Dma(1), Dma(5)}),
         Record(DT_PNP_CTL00X1, -1, -1, -1, -1, -1, -1, -1), "RMGetNodeInfo returns 0x10\n"},
    };
    for (const PartialCase& c : cases) {
        SCOPED_TRACE(c.name);
        Detection d = Detect(IsaWith({c.ctl0031}));
        ASSERT_EQ(d.Count(), 1);
        EXPECT_TRUE(SameRecord(d.records[0], c.expected)) << RecordText(d.records[0]);
        // The getter's line is joined directly to the found line, so it must be the next thing
        // printed after it. The count is the full list size, including the entries that cannot be
        // read.
        std::string found = "DEVARU:   Found SoundBlaster PnP, " + std::to_string(c.ctl0031.resources.size()) +
                            " resources\n" + c.getter_line;
        EXPECT_NE(PnpTrace(d.trace).find(found), std::string::npos) << d.trace;
    }
}

// Presence needs only one handle, whereas the read that follows asks for six, one more than the
// five resources of a complete adapter.
TEST(ResmgrPnp, PresenceIsAskedWithRoomForOneHandle) {
    Detection d = Detect(IsaWith({Ctl0031()}));
    ASSERT_EQ(d.Count(), 1);
    std::vector<uint32_t> capacities;
    // IDs that are not installed never reach the list call, so the first two entries both belong
    // to CTL0031.
    for (const host::Event& e : d.log)
        if (e.op == host::EventOp::RMHandleToResourceHandleList) capacities.push_back(e.capacity);
    ASSERT_GE(capacities.size(), 2u);
    EXPECT_EQ(capacities[0], 1u) << "the presence test";
    EXPECT_EQ(capacities[1], 6u) << "the resource read";
}

}  // namespace
}  // namespace talvorn::testing
