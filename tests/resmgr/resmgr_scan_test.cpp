// resmgr_scan_test.cpp: the ESS and Jazz16 scans: routing by type, the MPU filter, bounds, cut descriptions.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/adapters.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

// One table entry: a whole detection run on an ISA machine that holds just these adapters. The run
// must leave exactly one record equal to `expected` and make exactly `node_queries` node reads.
// The record shows where each resource ended up, and the count shows how far the scan went, so a
// scan that reads one position too many or too few is caught even when its record comes out right.
// A case lists two adapters where a failed first one must let the search go on, or where two
// candidates compete.
struct ScanCase {
    const char* name;
    std::vector<sim::AdapterConfig> adapters;
    DeviceRecord expected;
    int node_queries;  // RMGetNodeInfo calls of the whole run
};

// Takes the resource by value, so the caller's copy keeps reading well. A failed read costs the
// whole record, as AFailedScanReadDropsTheRecordWithTheGettersLine shows. A case that places one
// of these and still expects a record for that adapter therefore proves that the position was
// never read.
sim::ResourceConfig Failing(sim::ResourceConfig r) {
    r.node_error = 0x66;
    return r;
}

// The ESS cases fix only position 0 as the I/O base and scan positions 1 to 7. The Jazz16 cases
// fix positions 0 to 2 as I/O, IRQ and DMA and scan 3 to 5. With three IRQs 5, 7 and 9 on an ESS,
// 5 goes to IRQ and 9 to MPUIRQ, while 7 leaves no trace in the record. A missing value is -1,
// which the text prints as 0xffffffff for a port. Those extra digits are what push many texts past
// 79 characters, so the expected strings end in mid-word and without their newline.
std::vector<ScanCase> ScanCases() {
    return {
        {"ESS: 0x300 at 2 and 0x330 at 5, the last one wins",
         {AdapterOf("ESS6881", {Io(0x220), Irq(5), Io(0x300), Dma(1), Io(0x388), Io(0x330)})},
         Record(DT_ESS6881, 0x220, 0x220, 0x330, 5, -1, 1, -1,
                "PnPID=ESS6881, IOBase=0x220, MPUBase=0x330, IRQ=5, MPUIRQ=-1, DMA8=1, DMA16=-1\n"),
         6},
        {"ESS: other I/O values are no MPU port",
         {AdapterOf("ESS6881", {Io(0x220), Io(0x388), Io(0x201), Io(0x331), Irq(5)})},
         Record(DT_ESS6881, 0x220, 0x220, -1, 5, -1, -1, -1,
                "PnPID=ESS6881, IOBase=0x220, MPUBase=0xffffffff, IRQ=5, MPUIRQ=-1, DMA8=-1, DMA"),
         5},
        {"ESS: three IRQs, the first in IRQ and the third in MPUIRQ",
         {AdapterOf("ESS6881", {Io(0x220), Irq(5), Io(0x330), Irq(7), Irq(9), Dma(1), Dma(5)})},
         Record(DT_ESS6881, 0x220, 0x220, 0x330, 5, 9, 1, 5,
                "PnPID=ESS6881, IOBase=0x220, MPUBase=0x330, IRQ=5, MPUIRQ=9, DMA8=1, DMA16=5\n"),
         7},
        {"ESS: three DMA channels, the first in DMA8 and the third in DMA16; other kinds passed over",
         {AdapterOf("ESS6881", {Io(0x220), Dma(0), Other(8, 0xD000), Dma(1), Dma(3), Irq(10)})},
         Record(DT_ESS6881, 0x220, 0x220, -1, 10, -1, 0, 3,
                "PnPID=ESS6881, IOBase=0x220, MPUBase=0xffffffff, IRQ=10, MPUIRQ=-1, DMA8=0, DMA"),
         6},
        {"ESS: a count of 1 scans nothing; the text is cut after 79 characters",
         {AdapterOf("ESS6881", {Io(0x220)})},
         Record(DT_ESS6881, 0x220, 0x220, -1, -1, -1, -1, -1,
                "PnPID=ESS6881, IOBase=0x220, MPUBase=0xffffffff, IRQ=-1, MPUIRQ=-1, DMA8=-1, DM"),
         1},
        {"ESS1881 without an MPU port: 83 characters cut to 79",
         {AdapterOf("ESS1881", {Io(0x220), Irq(5), Dma(1), Dma(5)})},
         Record(DT_ESS1881, 0x220, 0x220, -1, 5, -1, 1, 5,
                "PnPID=ESS1881, IOBase=0x220, MPUBase=0xffffffff, IRQ=5, MPUIRQ=-1, DMA8=1, DMA1"),
         4},
        {"ESS: ten resources, positions 8 and 9 never read",
         {AdapterOf("ESS6881", {Io(0x220), Irq(5), Dma(1), Io(1), Io(2), Io(3), Io(4), Io(0x330), Failing(Irq(9)),
                                Failing(Dma(7))})},
         Record(DT_ESS6881, 0x220, 0x220, 0x330, 5, -1, 1, -1,
                "PnPID=ESS6881, IOBase=0x220, MPUBase=0x330, IRQ=5, MPUIRQ=-1, DMA8=1, DMA16=-1\n"),
         8},
        {"ESS: a read failing at position 4 goes on with the next ID",
         {AdapterOf("ESS6881", {Io(0x220), Irq(5), Dma(1), Dma(5), Failing(Io(0x330))}),
          AdapterOf("ESS1681", {Io(0x240), Irq(7), Dma(3)})},
         Record(DT_ESS1681, 0x240, 0x240, -1, 7, -1, 3, -1,
                "PnPID=ESS1681, IOBase=0x240, MPUBase=0xffffffff, IRQ=7, MPUIRQ=-1, DMA8=3, DMA1"),
         5 + 3},
        {"ESS: the fixed read failing goes on with the next ID",
         {AdapterOf("ESS1781", {Irq(5), Io(0x220)}), AdapterOf("ESS1881", {Io(0x260), Io(0x300)})},
         Record(DT_ESS1881, 0x260, 0x260, 0x300, -1, -1, -1, -1,
                "PnPID=ESS1881, IOBase=0x260, MPUBase=0x300, IRQ=-1, MPUIRQ=-1, DMA8=-1, DMA16=-"),
         1 + 2},
        {"ESS6881 and ESS1881 both listed: only ESS6881",
         {AdapterOf("ESS1881", {Io(0x240)}), AdapterOf("ESS6881", {Io(0x220), Io(0x330)})},
         Record(DT_ESS6881, 0x220, 0x220, 0x330, -1, -1, -1, -1,
                "PnPID=ESS6881, IOBase=0x220, MPUBase=0x330, IRQ=-1, MPUIRQ=-1, DMA8=-1, DMA16=-"),
         2},
        {"ESS: an I/O base of 0xFFFF and an IRQ of 0x8000 stay positive (the text cut to 79)",
         {AdapterOf("ESS6881", {Io(0xFFFF), Irq(0x8000)})},
         Record(DT_ESS6881, 0xFFFF, 0xFFFF, -1, 0x8000, -1, -1, -1,
                "PnPID=ESS6881, IOBase=0xffff, MPUBase=0xffffffff, IRQ=32768, MPUIRQ=-1, DMA8=-1"),
         2},
        {"Jazz16: an I/O of any value at 3 is the MPU port",
         {AdapterOf("PNPB00F", {Io(0x220), Irq(5), Dma(1), Io(0x388)})},
         Record(DT_JAZZ16, 0x220, 0x220, 0x388, 5, -1, 1, -1,
                "PnPID=PNPB00F, IOBase=0x220, MPUBase=0x388, IRQ=5, MPUIRQ=-1, DMA8=1, DMA16=-1\n"),
         4},
        {"Jazz16: a count of 3 scans nothing",
         {AdapterOf("PNPB00F", {Io(0x220), Irq(5), Dma(1)})},
         Record(DT_JAZZ16, 0x220, 0x220, -1, 5, -1, 1, -1,
                "PnPID=PNPB00F, IOBase=0x220, MPUBase=0xffffffff, IRQ=5, MPUIRQ=-1, DMA8=1, DMA1"),
         3},
        {"Jazz16: IRQs in the scan go to MPUIRQ, the last wins; 0x8000 stays positive; position 6 never read",
         {AdapterOf("PNPB00F", {Io(0x220), Irq(5), Dma(1), Irq(9), Io(0x8000), Irq(11), Failing(Dma(5))})},
         Record(DT_JAZZ16, 0x220, 0x220, 0x8000, 5, 11, 1, -1,
                "PnPID=PNPB00F, IOBase=0x220, MPUBase=0x8000, IRQ=5, MPUIRQ=11, DMA8=1, DMA16=-1"),
         6},
        {"Jazz16: a DMA in the scan goes to DMA16, a memory range is passed over",
         {AdapterOf("PNPB00F", {Io(0x220), Irq(5), Dma(1), Other(8, 0xC800), Dma(5)})},
         Record(DT_JAZZ16, 0x220, 0x220, -1, 5, -1, 1, 5,
                "PnPID=PNPB00F, IOBase=0x220, MPUBase=0xffffffff, IRQ=5, MPUIRQ=-1, DMA8=1, DMA1"),
         5},
    };
}

// Sums such as 5 + 3 in the table count the failed adapter's reads as well: five on ESS6881, the
// last of them failing, then three on ESS1681. In the 1 + 2 case the IRQ at position 0 ends
// ESS1781 after a single read. The order of the adapters in the machine does not matter where two
// IDs compete: ESS1881 is listed first there, yet ESS6881 wins because its ID is searched first.
TEST(ResmgrScan, EachScanRoutesResourcesByTypeAsItsLayoutSays) {
    for (const ScanCase& c : ScanCases()) {
        SCOPED_TRACE(c.name);
        sim::Machine m = IsaMachine();
        m.adapters = c.adapters;
        Detection d = Detect(m);
        // Stops the case here if the count is off, since the comparison below is only meaningful
        // for a record that was really stored.
        ASSERT_EQ(d.Count(), 1);
        EXPECT_TRUE(SameRecord(d.records[0], c.expected))
            << "got      " << RecordText(d.records[0]) << "\nexpected " << RecordText(c.expected);
        // The count covers every search of the run, so IDs without an adapter must add no node
        // reads of their own.
        EXPECT_EQ(CountOps(d.log, host::EventOp::RMGetNodeInfo),
                  c.node_queries);
    }
}

// Position 1 of the fixed Jazz16 layout must be an IRQ, so swapping the DMA and the IRQ makes the
// adapter unusable although all three resources are present. The expected text is matched as one
// piece: the type complaint follows the Found line directly, and the next line is already the
// first ESS search, which shows that the run goes on.
TEST(ResmgrScan, Jazz16WithADmaAtPosition1GivesNoRecord) {
    Detection d = Detect(IsaWith({Adapter("PNPB00F", {Io(0x220), Dma(1), Irq(5)})}));
    EXPECT_EQ(d.Count(), 0);
    EXPECT_NE(d.trace.find("DEVARU:   Found Jazz16, 3 resources\n"
                           "RMGetNodeInfo returned wrong resource type 4\n"
                           "DEVARU:   Search for ESS, PnPID \"ESS6881\"\n"),
              std::string::npos)
        << d.trace;
}

// The four resources before the failing one read well, yet nothing of them is kept. The Found line
// is printed before the resources are read, so it appears even for an adapter that gives no
// record. The error value in the second line is the one Failing() sets.
TEST(ResmgrScan, AFailedScanReadDropsTheRecordWithTheGettersLine) {
    Detection d = Detect(IsaWith({Adapter("ESS6881", {Io(0x220), Irq(5), Dma(1), Dma(5), Failing(Io(0x330))})}));
    EXPECT_EQ(d.Count(), 0);
    EXPECT_NE(d.trace.find("DEVARU:   Found ESS, 5 resources\n"
                           "RMGetNodeInfo returns 0x66\n"
                           "DEVARU:   Search for ESS, PnPID \"ESS1681\"\n"),
              std::string::npos)
        << d.trace;
}

}  // namespace
}  // namespace talvorn::testing
