// resmgr_run_test.cpp: whole runs without Micro Channel: the exact trace, every family at once, tracing off, a full list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/setup/install.h"
#include "records/device_list.h"
#include "interface/library_state.h"
#include "resmgr/resmgr_searches.h"
#include "support/adapters.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

// The probe at 0x310 ends every run; on a machine without the KTRX adapter
// it prints this one line.
constexpr const char* KTRX_NONE_LINE = "TALVKTRX: Search for KTRX at 310...None\n";

// The trace of a run up to the probe at 0x310 must be `expected`; what
// follows is the probe's line.
void ExpectRunTrace(const std::string& trace, const std::string& expected) {
    ASSERT_GE(trace.size(), expected.size()) << trace;
    EXPECT_EQ(trace.substr(0, expected.size()), expected);
    std::string rest = trace.substr(expected.size());
    EXPECT_EQ(rest, KTRX_NONE_LINE);
}

// The machine the library's road of one typical call describes: a Sound
// Blaster 16 under PNPB003 with I/O 0x220 and 0x330, DMA 1 and 5 and IRQ 5
// at positions 0 to 4.
sim::Machine TypicalLike() {
    return IsaWith({Adapter("PNPB003", {Io(0x220), Io(0x330), Dma(1), Dma(5), Irq(5)})});
}

TEST(ResmgrRun, TypicalMachineGivesTheExactWholeRunTrace) {
    Detection d = Detect(TypicalLike());
    EXPECT_EQ(d.result, 0);
    ExpectRunTrace(d.trace,
                   "\nTALV: Hardware flags = 0x0\n"
                   "DEVARU:   Search for PnP adapter, ID = \"CTL0001\"\n"
                   "DEVARU:   Search for PnP adapter, ID = \"CTL0021\"\n"
                   "DEVARU:   Search for PnP adapter, ID = \"CTL0031\"\n"
                   "DEVARU:   Search for PnP adapter, ID = \"CSC0000\"\n"
                   "DEVARU:   Search for PnP adapter, ID = \"ESS1868\"\n"
                   "DEVARU:   Search for PAS, PnPID \"PNPB00E\"\n"
                   "DEVARU:   PAS not found\n"
                   "DEVARU:   Search for PAS, PnPID \"PNPB018\"\n"
                   "DEVARU:   PAS not found\n"
                   "DEVARU:   Search for SoundBlaster, PnPID \"LEGA00E\"\n"
                   "DEVARU:   SoundBlaster not found\n"
                   "DEVARU:   Search for SoundBlaster, PnPID \"PNPB003\"\n"
                   "DEVARU:   Found SoundBlaster, 5 resources\n"
                   "DEVARU:   Search for Jazz16, PnPID \"PNPB00F\"\n"
                   "DEVARU:   Jazz16 not found\n"
                   "DEVARU:   Search for ESS, PnPID \"ESS6881\"\n"
                   "DEVARU:   ESS not found\n"
                   "DEVARU:   Search for ESS, PnPID \"ESS1681\"\n"
                   "DEVARU:   ESS not found\n"
                   "DEVARU:   Search for ESS, PnPID \"ESS1781\"\n"
                   "DEVARU:   ESS not found\n"
                   "DEVARU:   Search for ESS, PnPID \"ESS1881\"\n"
                   "DEVARU:   ESS not found\n"
                   "DEVARU:   Search for SoundGalaxy, PnPID \"LEGA00F\"\n"
                   "DEVARU:   SoundGalaxy not found\n"
                   "DEVARU:   Search for SoundGalaxy, PnPID \"LEGA010\"\n"
                   "DEVARU:   SoundGalaxy not found\n"
                   "DEVARU:   Search for Business Audio, PnPID \"PNPB007\"\n"
                   "DEVARU:   Business Audio not found\n"
                   "DEVARU:   Search for Business Audio, PnPID \"LEGA011\"\n"
                   "DEVARU:   Business Audio not found\n"
                   "DEVARU:   Search for Business Audio, PnPID \"LEGA013\"\n"
                   "DEVARU:   Business Audio not found\n");
    ASSERT_EQ(d.Count(), 1);
    EXPECT_TRUE(SameRecord(d.records[0], Record(DT_SB16, 0x220, 0x220, 0x330, 5, -1, 1, 5,
                                                "PnPID=PNPB003, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n")))
        << RecordText(d.records[0]);
    EXPECT_TRUE(SameRecord(d.records[1], ClearedRecord()));
}

TEST(ResmgrRun, TypicalMachineAsksTheResourceManagerForThe23IdsInOrder) {
    Detection d = Detect(TypicalLike());
    std::vector<std::string> expected = IsaIdOrder();
    // The Sound Blaster group stops at PNPB003.
    auto sb16 = std::find(expected.begin(), expected.end(), "PNPB003");
    expected.erase(sb16 + 1, std::find(expected.begin(), expected.end(), "PNPB00F"));
    EXPECT_EQ(ConvertedIds(d.log), expected);
    EXPECT_EQ(IsaIdOrder().size(), 23u);
}

// The same adapters as the bundled isa-everything machine, without its
// KTRX adapter: one of every resource-manager family, and one card listed
// under CTL0031 and PNPB003.
sim::Machine EveryFamily() {
    std::vector<sim::ResourceConfig> pas;
    for (uint16_t i = 0; i < 26; ++i) pas.push_back(Io(static_cast<uint16_t>(0x0B88 + 0x400 * i)));
    pas[9] = Io(0x388);
    pas[24] = Dma(7);
    pas[25] = Irq(10);
    return IsaWith({
        Adapter("CTL0031", {Irq(5), Dma(1), Dma(5), Io(0x220), Io(0x330)}),
        Adapter("PNPB003", {Io(0x220), Io(0x330), Dma(1), Dma(5), Irq(5)}),
        AdapterOf("PNPB00E", pas),
        Adapter("PNPB00F", {Io(0x240), Irq(7), Dma(3), Io(0x320), Irq(11)}),
        Adapter("ESS1881", {Io(0x260), Irq(9), Dma(0), Io(0x300), Io(0x201)}),
        Adapter("LEGA010", {Io(0x538), Io(0x280), Io(0x38C), Io(0x201), Io(0x334), Io(0xF8C), Dma(6), Irq(12)}),
        Adapter("PNPB007", {Io(0xE80), Dma(0), Irq(15)}),
    });
}

TEST(ResmgrRun, EveryFamilyAtOnceInTheOrderOfTheSearches) {
    Detection d = Detect(EveryFamily());
    const DeviceRecord expected[] = {
        Record(DT_PNP_CTL00X1, 0x220, 0x220, 0x330, 5, -1, 1, 5,
               "PnPID=CTL0031, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n"),
        Record(DT_PAS, 0x388, 0x388, -1, 10, -1, -1, 7, "PnPID=PNPB00E, IOBase=0x388, IRQ=10, DMA=7\n"),
        Record(DT_SB16, 0x220, 0x220, 0x330, 5, -1, 1, 5,
               "PnPID=PNPB003, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n"),
        Record(DT_JAZZ16, 0x240, 0x240, 0x320, 7, 11, 3, -1,
               "PnPID=PNPB00F, IOBase=0x240, MPUBase=0x320, IRQ=7, MPUIRQ=11, DMA8=3, DMA16=-1\n"),
        Record(DT_ESS1881, 0x260, 0x260, 0x300, 9, -1, 0, -1,
               "PnPID=ESS1881, IOBase=0x260, MPUBase=0x300, IRQ=9, MPUIRQ=-1, DMA8=0, DMA16=-1\n"),
        Record(DT_SGALAXY_LEGA010, 0x280, 0x280, 0x330, 12, 5, -1, 6,
               "PnPID=LEGA010, IOBase=0x280, IRQ=12, DMA=6, MPUIO=0x330, MPUIRQ=5\n"),
        Record(DT_BA_PNPB007, 0xE80, 0xE80, -1, 15, -1, -1, 0, "PnPID=PNPB007, IOBase=0xe80, IRQ=15, DMA=0\n"),
    };
    ASSERT_EQ(d.Count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(SameRecord(d.records[i], expected[i])) << i << ": " << RecordText(d.records[i]);
    // The 79-character texts fill the field with their NUL.
    EXPECT_EQ(std::strlen(d.records[3].description), 79u);
    EXPECT_EQ(std::strlen(d.records[4].description), 79u);
}

TEST(ResmgrRun, TracingOffPrintsNothingAndGivesTheSameRecords) {
    for (const sim::Machine& m : {TypicalLike(), EveryFamily()}) {
        Detection on = Detect(m, true);
        Detection off = Detect(m, false);
        EXPECT_FALSE(on.trace.empty());
        EXPECT_EQ(off.trace, "");
        EXPECT_EQ(std::memcmp(on.records, off.records, sizeof on.records), 0);
        EXPECT_EQ(OpNames(on.log), OpNames(off.log)) << "the same host calls";
    }
}

struct GroupSearch {
    const char* name;
    void (*search)();
    size_t group;  // index into IsaIdGroups()
};

// With the device list already full every record is dropped, yet each group
// stops at its first ID that reads completely, as if the record were kept.
TEST(ResmgrRun, AFullListDropsTheRecordsAndEachGroupStillStops) {
    const GroupSearch searches[] = {
        {"PnP", SearchPnpAdapters, 0},        {"PAS", SearchPasIds, 1},
        {"Sound Blaster", SearchSbIds, 2},    {"Jazz16", SearchJazz16, 3},
        {"ESS", SearchEssIds, 4},             {"SoundGalaxy", SearchSoundGalaxyIds, 5},
        {"Business Audio", SearchBusinessAudioIds, 6},
    };
    sim::Machine m = IsaMachine();
    for (const std::string& id : IsaIdOrder()) m.adapters.push_back(CompleteAdapter(id));
    for (const GroupSearch& s : searches) {
        SCOPED_TRACE(s.name);
        ResetLibraryState();
        sim::InstallMachine(m);
        DeviceRecord full[MAX_DEVICES];
        std::memset(full, 0x5A, sizeof full);
        DeviceRecord before[MAX_DEVICES];
        std::memcpy(before, full, sizeof full);
        records::ProcessState.list_base = full;
        records::ProcessState.list_cursor = full + MAX_DEVICES;
        records::ProcessState.device_count = MAX_DEVICES;
        host::TakeLog();

        s.search();

        EXPECT_EQ(std::memcmp(full, before, sizeof full), 0);
        EXPECT_EQ(records::ProcessState.device_count, MAX_DEVICES);
        EXPECT_EQ(records::ProcessState.list_cursor, full + MAX_DEVICES);
        std::vector<std::string> expected = {IsaIdGroups()[s.group].front()};
        if (s.group == 0) expected.push_back("CTL0031");  // the Sound Blaster PnP resources
        EXPECT_EQ(ConvertedIds(host::TakeLog()), expected);
        ResetLibraryState();
    }
}

}  // namespace
}  // namespace talvorn::testing
