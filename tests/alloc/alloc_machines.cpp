// alloc_machines.cpp: the machines of the allocation count, built in code.
#include "alloc/alloc_machines.h"

#include "support/resources.h"

namespace talvorn::testing {

// Builds, in code, the two simulated machines that the allocation test runs its detections on.
// Each builder fills a fresh sim::Machine and returns it by value, and AllocMachines pairs both
// with their names. The device counts in alloc_test.cpp, 7 and 4, depend on what is configured
// here.
sim::Machine AllocIsaMachine() {
    sim::Machine m;
    m.name = "alloc-isa";
    m.fm = sim::FmConfig{0x00};
    m.ktrx = sim::KtrxConfig{0x6C, 0x20};
    m.adapters = {
        Adapter("CTL0001", {}),
        Adapter("CTL0031", {Irq(5), Dma(1), Dma(5), Io(0x220), Io(0x330)}),
        Adapter("PNPB018", {Io(0x388), Io(0x38A), Io(0x38C), Io(0x38E), Io(0x390), Io(0x392), Io(0x394),
                            Io(0x396), Io(0x398), Io(0x388), Io(0x39A), Io(0x39C), Io(0x39E), Io(0x3A0),
                            Io(0x3A2), Io(0x3A4), Io(0x3A6), Io(0x3A8), Io(0x3AA), Io(0x3AC), Io(0x3AE),
                            Io(0x3B0), Io(0x3B2), Io(0x3B4), Dma(5), Irq(10)}),
        Adapter("PNPB003", {Io(0x220), Io(0x330), Dma(1), Dma(5), Irq(5)}),
        Adapter("PNPB00F", {Io(0x220), Irq(5), Dma(1), Io(0x330), Irq(9), Dma(3)}),
        Adapter("ESS1681", {Io(0x220), Irq(5), Dma(1), Dma(5), Io(0x388), Io(0x330), Irq(9)}),
        Adapter("LEGA00F", {Io(0x530), Irq(11), Dma(0), Dma(1)}),
        Adapter("LEGA013", {Io(0x530)}),
    };
    return m;
}

sim::Machine AllocMcaMachine() {
    sim::Machine m;
    m.name = "alloc-mca";
    m.hardware_flags = HW_CFG_MCA;
    // The index is the slot number: 0x5103 sits in slot 1, 0x5084 in slot 4 and 0x6E6C in slots 2
    // and 6. Entry 0 belongs to no adapter.
    m.driver.pos_ids = {0, 0x5103, 0x6E6C, 0, 0x5084, 0, 0x6E6C, 0, 0};
    m.fm = sim::FmConfig{0x00};

    sim::DspConfig pro;
    pro.base = 0x240;
    // Major number first, then minor: 3 and 2 answer as version 3.2.
    pro.version_answers = {{0x03, 0x02}};
    sim::DspConfig awe;
    awe.base = 0x220;
    awe.awe32 = sim::Awe32Config{};
    m.dsps = {pro, awe};
    return m;
}

std::vector<NamedMachine> AllocMachines() { return {{"alloc-isa", AllocIsaMachine()}, {"alloc-mca", AllocMcaMachine()}}; }

}  // namespace talvorn::testing
