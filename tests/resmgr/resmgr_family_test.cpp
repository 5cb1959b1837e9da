// resmgr_family_test.cpp: every family's layout and description, stop-at-first, reads failing part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/adapters.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

// One detection scenario that must end in a single record. The record is compared field by field
// with expected, while found_line only has to occur somewhere in the trace, so a case can pin the
// resource count separately from the values read.
struct LayoutCase {
    const char* name;
    std::vector<sim::AdapterConfig> adapters;
    DeviceRecord expected;
    const char* found_line;  // the family's found line with the list's count
};

// Builds the 26-entry list that the PAS layout reads by position: base port at 9, DMA at 24, IRQ
// at 25. The other entries are decoy ports that differ from each other, so a read from a wrong
// position shows up in the record. Reading position 8 instead of 9, for example, would give 0x0B88
// + 0x400 * 8 = 0x2B88 instead of 0x388.
std::vector<sim::ResourceConfig> PasResources(uint16_t base, uint16_t dma, uint16_t irq) {
    std::vector<sim::ResourceConfig> r;
    // The product is computed as int, hence the cast back. The largest value, at i = 25, is 0x6F88
    // and still fits 16 bits.
    for (uint16_t i = 0; i < 26; ++i) r.push_back(Io(static_cast<uint16_t>(0x0B88 + 0x400 * i)));
    r[9] = Io(base);
    r[24] = Dma(dma);
    r[25] = Irq(irq);
    return r;
}

// In Record the numbers after the type run: I/O base twice, MPU port, IRQ, MPU IRQ, 8-bit DMA,
// 16-bit DMA. A value the family does not report is -1, which the descriptions print as 0xffffffff
// for a port and as -1 for a DMA channel. Families with a single DMA line (PAS, SoundGalaxy,
// Business Audio) carry it in the last place, so PAS with DMA 5 ends in -1, 5.
std::vector<LayoutCase> LayoutCases() {
    // Several expected values are not in the adapter's list at all. LEGA00F lists port 0x300 and
    // IRQs 9 and 7, yet its record has MPU port 0x330 and MPU IRQ 5, because that family fixes
    // both. LEGA013 lists IRQ 7 and DMA 3 but must report IRQ 11 and DMAs 0 and 1. LEGA00F also
    // shows that position decides, not the first entry of a kind: its IRQ is the 7 in the last
    // place, not the 9 before it.
    return {
        {"PAS PNPB00E", {AdapterOf("PNPB00E", PasResources(0x388, 5, 10))},
         Record(DT_PAS, 0x388, 0x388, -1, 10, -1, -1, 5, "PnPID=PNPB00E, IOBase=0x388, IRQ=10, DMA=5\n"),
         "DEVARU:   Found PAS, 26 resources\n"},
        {"PAS PNPB018 with PNPB00E absent", {AdapterOf("PNPB018", PasResources(0x388, 5, 10))},
         Record(DT_PAS, 0x388, 0x388, -1, 10, -1, -1, 5, "PnPID=PNPB018, IOBase=0x388, IRQ=10, DMA=5\n"),
         "DEVARU:   Found PAS, 26 resources\n"},
        {"AWE-32 LEGA00E",
         {Adapter("LEGA00E", {Io(0x220), Io(0x330), Io(0x388), Io(0x620), Io(0xA20), Dma(1), Dma(5), Irq(5), Io(0xE20)})},
         Record(DT_SBAWE32, 0x220, 0x220, 0x330, 5, -1, 1, 5,
                "PnPID=LEGA00E, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n"),
         "DEVARU:   Found SoundBlaster, 9 resources\n"},
        {"SB16 PNPB003", {Adapter("PNPB003", {Io(0x220), Io(0x330), Dma(1), Dma(5), Irq(5)})},
         Record(DT_SB16, 0x220, 0x220, 0x330, 5, -1, 1, 5,
                "PnPID=PNPB003, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n"),
         "DEVARU:   Found SoundBlaster, 5 resources\n"},
        {"SB Pro OPL-3 PNPB002", {Adapter("PNPB002", {Io(0x220), Dma(1), Irq(10)})},
         Record(DT_SBPRO_OPL3, 0x220, 0x220, -1, 10, -1, 1, -1,
                "PnPID=PNPB002, IOBase=0x220, MPUBase=0xffffffff, IRQ=10, DMA8=1, DMA16=-1\n"),
         "DEVARU:   Found SoundBlaster, 3 resources\n"},
        {"SB Pro OPL-2 LEGA012", {Adapter("LEGA012", {Io(0x240), Dma(3), Irq(7)})},
         Record(DT_SBPRO_OPL2, 0x240, 0x240, -1, 7, -1, 3, -1,
                "PnPID=LEGA012, IOBase=0x240, MPUBase=0xffffffff, IRQ=7, DMA8=3, DMA16=-1\n"),
         "DEVARU:   Found SoundBlaster, 3 resources\n"},
        {"SB 2 PNPB001 (73 characters)", {Adapter("PNPB001", {Io(0x220), Dma(1), Irq(7)})},
         Record(DT_SB2, 0x220, 0x220, -1, 7, -1, 1, -1,
                "PnPID=PNPB001, IOBase=0x220, MPUBase=0xffffffff, IRQ=7, DMA8=1, DMA16=-1\n"),
         "DEVARU:   Found SoundBlaster, 3 resources\n"},
        {"SB 1 PNPB000", {Adapter("PNPB000", {Io(0x220), Dma(1), Irq(2), Io(0x388)})},
         Record(DT_SB1, 0x220, 0x220, -1, 2, -1, 1, -1,
                "PnPID=PNPB000, IOBase=0x220, MPUBase=0xffffffff, IRQ=2, DMA8=1, DMA16=-1\n"),
         "DEVARU:   Found SoundBlaster, 4 resources\n"},
        {"SoundGalaxy LEGA00F, an MPU port listed elsewhere",
         {Adapter("LEGA00F", {Io(0x388), Io(0x220), Io(0x300), Io(0x530), Io(0x201), Irq(9), Dma(1), Irq(7)})},
         Record(DT_SGALAXY_LEGA00F, 0x220, 0x220, 0x330, 7, 5, -1, 1,
                "PnPID=LEGA00F, IOBase=0x220, IRQ=7, DMA=1, MPUIO=0x330, MPUIRQ=5\n"),
         "DEVARU:   Found SoundGalaxy, 8 resources\n"},
        {"SoundGalaxy LEGA010",
         {Adapter("LEGA010", {Io(0x388), Io(0x240), Io(0x201), Io(0x530), Io(0x538), Io(0xF8C), Dma(3), Irq(10)})},
         Record(DT_SGALAXY_LEGA010, 0x240, 0x240, 0x330, 10, 5, -1, 3,
                "PnPID=LEGA010, IOBase=0x240, IRQ=10, DMA=3, MPUIO=0x330, MPUIRQ=5\n"),
         "DEVARU:   Found SoundGalaxy, 8 resources\n"},
        {"Business Audio PNPB007", {Adapter("PNPB007", {Io(0x530), Dma(1), Irq(9)})},
         Record(DT_BA_PNPB007, 0x530, 0x530, -1, 9, -1, -1, 1, "PnPID=PNPB007, IOBase=0x530, IRQ=9, DMA=1\n"),
         "DEVARU:   Found Business Audio, 3 resources\n"},
        {"Business Audio LEGA011 reads nothing", {Adapter("LEGA011", {Io(0x530), Dma(1), Irq(9)})},
         Record(DT_BA_LEGA011, -1, -1, -1, -1, -1, -1, -1, "No settable resources\n"),
         "DEVARU:   Found Business Audio, 3 resources\n"},
        {"Business Audio LEGA013, fixed IRQ and DMA", {Adapter("LEGA013", {Io(0x530), Irq(7), Dma(3)})},
         Record(DT_BA_LEGA013, 0x530, 0x530, -1, 11, -1, 0, 1), "DEVARU:   Found Business Audio, 3 resources\n"},
        {"Jazz16 PNPB00F", {Adapter("PNPB00F", {Io(0x220), Irq(5), Dma(1), Dma(5), Io(0x330), Irq(9)})},
         Record(DT_JAZZ16, 0x220, 0x220, 0x330, 5, 9, 1, 5,
                "PnPID=PNPB00F, IOBase=0x220, MPUBase=0x330, IRQ=5, MPUIRQ=9, DMA8=1, DMA16=5\n"),
         "DEVARU:   Found Jazz16, 6 resources\n"},
        {"ESS1681 (77 characters)",
         {Adapter("ESS1681", {Io(0x220), Irq(5), Dma(1), Dma(5), Io(0x388), Io(0x330), Irq(9)})},
         Record(DT_ESS1681, 0x220, 0x220, 0x330, 5, 9, 1, 5,
                "PnPID=ESS1681, IOBase=0x220, MPUBase=0x330, IRQ=5, MPUIRQ=9, DMA8=1, DMA16=5\n"),
         "DEVARU:   Found ESS, 7 resources\n"},
        {"CTL0031 Sound Blaster Plug and Play (67 characters)",
         {Adapter("CTL0031", {Irq(5), Dma(1), Dma(5), Io(0x220), Io(0x330)})},
         Record(DT_PNP_CTL00X1, 0x220, 0x220, 0x330, 5, -1, 1, 5,
                "PnPID=CTL0031, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n"),
         "DEVARU:   Found SoundBlaster PnP, 5 resources\n"},
        {"CSC0000 carries its type alone", {Adapter("CSC0000", {Io(0x534), Irq(5)})},
         Record(DT_PNP_CSC0000, -1, -1, -1, -1, -1, -1, -1), "DEVARU:   Found a PnP adapter, type 26\n"},
        {"ESS1868 carries its type alone", {Adapter("ESS1868", {Io(0x220)})},
         Record(DT_PNP_ESS1868, -1, -1, -1, -1, -1, -1, -1), "DEVARU:   Found a PnP adapter, type 29\n"},
    };
}

TEST(ResmgrFamilies, EachLayoutGivesItsRecordAndExactDescription) {
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        // A fresh machine for each case keeps one case's adapters from being found in the next.
        sim::Machine m = IsaMachine();
        m.adapters = c.adapters;
        Detection d = Detect(m);
        EXPECT_EQ(d.result, 0);
        // The assertion protects records[0] below. When it fails it ends the whole test, so later
        // cases in the table are not run.
        ASSERT_EQ(d.Count(), 1);
        EXPECT_TRUE(SameRecord(d.records[0], c.expected))
            << "got      " << RecordText(d.records[0]) << "\nexpected " << RecordText(c.expected);
        // The count in this line comes from the adapter's resource list, so it is checked even for
        // types whose record holds no resource values.
        EXPECT_NE(d.trace.find(c.found_line), std::string::npos) << d.trace;
    }
}

// An all -1 record could also come from reading resources and throwing them away. Counting the
// node queries in the log rules that out. The count covers the whole detection run, which works
// here because LEGA011 is the only adapter on the machine.
TEST(ResmgrFamilies, BusinessAudioLega011NeverAsksForAResource) {
    Detection d = Detect(IsaWith({Adapter("LEGA011", {Io(0x530), Dma(1), Irq(9)})}));
    ASSERT_EQ(d.Count(), 1);
    EXPECT_EQ(CountOps(d.log, host::EventOp::RMGetNodeInfo),
              0);
}

// The IDs that the run looks up when `found` is the group's first ID that
// yields a record: its group stops there, every other group tries all.
std::vector<std::string> LookupsStoppingAt(size_t group, const std::string& found, bool fills_sb_pnp = false) {
    // With group 0 and its first ID found, the result is that ID, then CTL0031, then every ID of
    // every later group. With a later group, the groups before it contribute all their IDs as
    // well, since they find nothing.
    std::vector<std::string> ids;
    for (size_t g = 0; g < IsaIdGroups().size(); ++g) {
        for (const std::string& id : IsaIdGroups()[g]) {
            ids.push_back(id);
            if (g == group && id == found) {
                // A Sound Blaster match in the PnP group triggers a second lookup, under CTL0031,
                // to get its resources. It happens before the next group starts, so its place in
                // the sequence matters.
                if (fills_sb_pnp) ids.push_back("CTL0031");
                // This leaves only the inner loop: the rest of the matching group is skipped and
                // the following groups are still listed.
                break;
            }
        }
    }
    return ids;
}

TEST(ResmgrFamilies, EachGroupStopsAtItsFirstIdThatYieldsARecord) {
    for (size_t g = 0; g < IsaIdGroups().size(); ++g) {
        const std::vector<std::string>& group = IsaIdGroups()[g];
        // Every ID of the group listed and complete, in reverse file order,
        // so that the file's order cannot be what decides.
        sim::Machine m = IsaMachine();
        for (auto it = group.rbegin(); it != group.rend(); ++it) m.adapters.push_back(CompleteAdapter(*it));
        SCOPED_TRACE(group.front());
        Detection d = Detect(m);
        // Every ID in the group would yield a record by itself, so a count of one shows that the
        // search ended at the first hit.
        ASSERT_EQ(d.Count(), 1);
        // The whole sequence is compared, so an extra, missing or reordered lookup fails even when
        // the record is right. Only group 0 passes true, as it alone makes the additional CTL0031
        // lookup.
        EXPECT_EQ(ConvertedIds(d.log), LookupsStoppingAt(g, group.front(), g == 0));
    }
}

// Finding a device ends only its own group. One adapter from each group must therefore give one
// record per group, in the order in which the groups are searched.
TEST(ResmgrFamilies, EveryGroupRunsWhateverTheEarlierOnesFound) {
    sim::Machine m = IsaMachine();
    for (const auto& group : IsaIdGroups()) m.adapters.push_back(CompleteAdapter(group.front()));
    // This adapter supplies the resources for the PnP match. It adds no record of its own, because
    // the PnP search has already stopped at an earlier ID, so the total stays at seven.
    m.adapters.push_back(CompleteAdapter("CTL0031"));
    Detection d = Detect(m);
    ASSERT_EQ(d.Count(), 7);
    const int types[] = {DT_PNP_CTL00X1, DT_PAS, DT_SBAWE32, DT_JAZZ16, DT_ESS6881, DT_SGALAXY_LEGA00F, DT_BA_PNPB007};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(d.records[i].type, types[i]) << i;
}

// A scenario in which a listed adapter is found but cannot be read completely. The adapters
// usually include a later ID of the same group that can still succeed, and type tells which one
// must win.
struct PartwayCase {
    const char* name;
    std::vector<sim::AdapterConfig> adapters;
    std::string trace_run;  // consecutive trace lines that must appear
    int type;               // of the one record, DT_EMPTY for none
};

std::vector<PartwayCase> PartwayCases() {
    // A DMA resource of the right kind whose node query itself fails, so the error code is traced
    // and not a wrong resource type.
    sim::ResourceConfig failing_node = Dma(5);
    failing_node.node_error = 0x77;
    // Each run of lines shows one failure line followed at once by the next search, which means
    // the read stops at its first bad position. In the second AWE-32 case the list has seven
    // entries, positions 0 to 6, so position 7 holds handle 0 and the query returns 0x10. In the
    // PAS case position 9 is readable, but the positions after the tenth entry are not. LEGA011
    // succeeds even with an empty list because its layout reads nothing.
    return {
        {"AWE-32 whose position 7 holds no IRQ",
         {Adapter("LEGA00E", {Io(0x220), Io(0x330), Io(0x388), Io(0x620), Io(0xA20), Dma(1), Dma(5), Dma(6)}),
          CompleteAdapter("PNPB003")},
         "DEVARU:   Found SoundBlaster, 8 resources\n"
         "RMGetNodeInfo returned wrong resource type 4\n"
         "DEVARU:   Search for SoundBlaster, PnPID \"PNPB003\"\n"
         "DEVARU:   Found SoundBlaster, 5 resources\n"
         "DEVARU:   Search for Jazz16, PnPID \"PNPB00F\"\n",
         DT_SB16},
        {"AWE-32 with too few resources: position 7 reads handle 0",
         {Adapter("LEGA00E", {Io(0x220), Io(0x330), Io(0x388), Io(0x620), Io(0xA20), Dma(1), Dma(5)}),
          CompleteAdapter("PNPB002")},
         "DEVARU:   Found SoundBlaster, 7 resources\n"
         "RMGetNodeInfo returns 0x10\n"
         "DEVARU:   Search for SoundBlaster, PnPID \"PNPB003\"\n"
         "DEVARU:   SoundBlaster not found\n"
         "DEVARU:   Search for SoundBlaster, PnPID \"PNPB002\"\n"
         "DEVARU:   Found SoundBlaster, 3 resources\n",
         DT_SBPRO_OPL3},
        {"PAS with ten resources",
         {Adapter("PNPB00E", {Io(0x1), Io(0x2), Io(0x3), Io(0x4), Io(0x5), Io(0x6), Io(0x7), Io(0x8), Io(0x9),
                              Io(0x388)}),
          CompleteAdapter("PNPB018")},
         "DEVARU:   Found PAS, 10 resources\n"
         "RMGetNodeInfo returns 0x10\n"
         "DEVARU:   Search for PAS, PnPID \"PNPB018\"\n"
         "DEVARU:   Found PAS, 26 resources\n",
         DT_PAS},
        {"SoundGalaxy whose DMA position fails its node query",
         {Adapter("LEGA00F", {Io(0x388), Io(0x220), Io(1), Io(2), Io(3), Io(4), failing_node, Irq(7)}),
          CompleteAdapter("LEGA010")},
         "DEVARU:   Found SoundGalaxy, 8 resources\n"
         "RMGetNodeInfo returns 0x77\n"
         "DEVARU:   Search for SoundGalaxy, PnPID \"LEGA010\"\n",
         DT_SGALAXY_LEGA010},
        {"Business Audio PNPB007 with IRQ and DMA swapped: its IRQ position holds a DMA",
         {Adapter("PNPB007", {Io(0x530), Irq(9), Dma(1)}), Adapter("LEGA011")},
         "DEVARU:   Found Business Audio, 3 resources\n"
         "RMGetNodeInfo returned wrong resource type 4\n"
         "DEVARU:   Search for Business Audio, PnPID \"LEGA011\"\n"
         "DEVARU:   Found Business Audio, 0 resources\n",
         DT_BA_LEGA011},
        {"Business Audio LEGA013 without resources: the group ends empty",
         {Adapter("LEGA013")},
         "DEVARU:   Search for Business Audio, PnPID \"LEGA013\"\n"
         "DEVARU:   Found Business Audio, 0 resources\n"
         "RMGetNodeInfo returns 0x10\n",
         DT_EMPTY},
        {"SB16 whose resource node is not a resource node",
         {[] {
              sim::AdapterConfig a = CompleteAdapter("PNPB003");
              // The resource itself is left as it was and only the node's type changes, so the
              // failure can come only from the node type check.
              a.resources[1].node_type = 2;
              return a;
          }(),
          CompleteAdapter("PNPB000")},
         "RMGetNodeInfo returns wrong node type 2\n"
         "DEVARU:   Search for SoundBlaster, PnPID \"PNPB002\"\n",
         DT_SB1},
    };
}

// Unlike the PnP search, which keeps a partly read record, these families drop it and try the next
// ID in the group. Values already read before the failure must not surface in a record.
TEST(ResmgrFamilies, AReadFailingPartWayDropsTheRecordAndTheGroupGoesOn) {
    for (const PartwayCase& c : PartwayCases()) {
        SCOPED_TRACE(c.name);
        sim::Machine m = IsaMachine();
        m.adapters = c.adapters;
        Detection d = Detect(m);
        // The run is searched for as one string, so its lines must be adjacent and in order; any
        // line between them fails the case.
        EXPECT_NE(d.trace.find(c.trace_run), std::string::npos) << d.trace;
        // Here the failing adapter is the last candidate, so the group and the whole detection end
        // without a record.
        if (c.type == DT_EMPTY) {
            EXPECT_EQ(d.Count(), 0);
        } else {
            ASSERT_EQ(d.Count(), 1);
            // The type is enough to tell which adapter won; the field values of each layout are
            // covered by the layout table.
            EXPECT_EQ(d.records[0].type, c.type);
        }
    }
}

}  // namespace
}  // namespace talvorn::testing
