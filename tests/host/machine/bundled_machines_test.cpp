// bundled_machines_test.cpp: what the detection finds on every bundled machine that the simulated host serves.
//
// One row per machine: the result and each record's type, port and exact
// description, in list order. A machine added to machines/ needs a row here,
// so that what a user is told it shows is checked. Every record of every
// machine is also held to what a caller may rely on: zero reserved bytes, a
// description ended inside its field with only zeros behind, and cleared
// records after the list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/machine/bundled.h"
#include "host/machine/loader.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

struct Found {
    uint8_t type;
    int32_t port;
    const char* description;
};

struct BundledCase {
    const char* machine;
    int result;
    std::vector<Found> records;
};

const std::vector<BundledCase>& Cases() {
    static const std::vector<BundledCase> cases = {
        {"awe32", 0, {{DT_SBAWE32, 0x220, "PnPID=LEGA00E, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n"}}},
        {"bochs-no-sb16-twin", 0, {}},
        {"bochs-sb16", 0, {{DT_SB16, 0x220, "Creative Labs Sound Blaster 16"}}},
        {"bochs-sb16-twin", 0, {{DT_SB16, 0x220, "Creative Labs Sound Blaster 16"}}},
        {"business-audio-lega011", 0, {{DT_BA_LEGA011, -1, "No settable resources\n"}}},
        {"business-audio-lega013", 0, {{DT_BA_LEGA013, 0x530, ""}}},
        {"business-audio-pnpb007", 0, {{DT_BA_PNPB007, 0x530, "PnPID=PNPB007, IOBase=0x530, IRQ=9, DMA=1\n"}}},
        {"empty", 0, {}},
        {"ess", 0, {{DT_ESS1681, 0x220, "PnPID=ESS1681, IOBase=0x220, MPUBase=0x330, IRQ=5, MPUIRQ=9, DMA8=1, DMA16=5\n"}}},
        {"isa-everything", 0, {{DT_PNP_CTL00X1, 0x220, "PnPID=CTL0031, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n"}, {DT_PAS, 0x388, "PnPID=PNPB00E, IOBase=0x388, IRQ=10, DMA=7\n"}, {DT_SB16, 0x220, "PnPID=PNPB003, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n"}, {DT_JAZZ16, 0x240, "PnPID=PNPB00F, IOBase=0x240, MPUBase=0x320, IRQ=7, MPUIRQ=11, DMA8=3, DMA16=-1\n"}, {DT_ESS1881, 0x260, "PnPID=ESS1881, IOBase=0x260, MPUBase=0x300, IRQ=9, MPUIRQ=-1, DMA8=0, DMA16=-1\n"}, {DT_SGALAXY_LEGA010, 0x280, "PnPID=LEGA010, IOBase=0x280, IRQ=12, DMA=6, MPUIO=0x330, MPUIRQ=5\n"}, {DT_BA_PNPB007, 0xe80, "PnPID=PNPB007, IOBase=0xe80, IRQ=15, DMA=0\n"}, {DT_KTRX, 0x310, "T-Sonus/KTRX, IRQ:2"}}},
        {"isa-ktrx", 0, {{DT_KTRX, 0x310, "T-Sonus/KTRX, IRQ:5"}}},
        {"jazz16", 0, {{DT_JAZZ16, 0x220, "PnPID=PNPB00F, IOBase=0x220, MPUBase=0x330, IRQ=5, MPUIRQ=9, DMA8=1, DMA16=5\n"}}},
        {"mca-awe32", 0, {{DT_SBAWE32, 0x220, "Creative Labs Sound Blaster AWE-32"}}},
        {"mca-empty", 0, {{DT_SB16, 0x220, "Creative Labs Sound Blaster 16"}}},
        {"mca-ktrx", 0, {{DT_KTRX, -1, "T-Sonus/KTRX, slot 2"}, {DT_KTRX, -1, "T-Sonus/KTRX, slot 5"}}},
        {"mca-pas16", 0, {{DT_SB_MISMATCH, 0x220, "SB side of PAS-16 adapter"}}},
        {"mca-sbpro", 0, {{DT_SBPRO_OPL3, 0x220, "Sound Blaster Pro"}}},
        {"mca-two-sb", 0, {{DT_SB2, 0x240, "Creative Labs Sound Blaster OPL-2"}, {DT_SBPRO_OPL2, 0x220, "Sound Blaster Pro"}}},
        {"native-probe-twin", 0, {{DT_SB16, 0x220, "Creative Labs Sound Blaster 16"}}},
        {"no-driver", 110, {}},
        {"pas", 0, {{DT_PAS, 0x388, "PnPID=PNPB00E, IOBase=0x388, IRQ=10, DMA=5\n"}}},
        {"pnp-sb", 0, {{DT_PNP_CTL00X1, 0x220, "PnPID=CTL0031, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n"}}},
        {"qemu-sb16", 0, {{DT_SB16, 0x220, "Creative Labs Sound Blaster 16"}}},
        {"soundgalaxy", 0, {{DT_SGALAXY_LEGA00F, 0x220, "PnPID=LEGA00F, IOBase=0x220, IRQ=7, DMA=1, MPUIO=0x330, MPUIRQ=5\n"}}},
        {"typical", 0, {{DT_SB16, 0x220, "PnPID=PNPB003, IOBase=0x220, MPUBase=0x330, IRQ=5, DMA8=1, DMA16=5\n"}}},
    };
    return cases;
}

bool Simulated(const sim::Machine& m) {
    return m.host.ports == sim::Service::Simulated && m.host.resources == sim::Service::Simulated;
}

void ExpectWellFormed(const Detection& d) {
    int count = d.Count();
    for (int i = 0; i < MAX_DEVICES; ++i) {
        SCOPED_TRACE(i);
        const DeviceRecord& r = d.records[i];
        if (i >= count) {
            DeviceRecord cleared = ClearedRecord();
            EXPECT_EQ(std::memcmp(&r, &cleared, sizeof r), 0) << "not cleared";
            continue;
        }
        for (uint8_t b : r.reserved) EXPECT_EQ(b, 0);
        const void* nul = std::memchr(r.description, '\0', sizeof r.description);
        ASSERT_NE(nul, nullptr) << "no NUL in the description";
        for (const char* p = static_cast<const char*>(nul); p < r.description + sizeof r.description; ++p)
            EXPECT_EQ(*p, '\0') << "byte " << (p - r.description) << " behind the NUL";
    }
}

TEST(BundledMachines, EachFindsWhatItShows) {
    std::map<std::string, const BundledCase*> rows;
    for (const BundledCase& c : Cases()) rows[c.machine] = &c;
    for (const sim::BundledMachine& bundled : sim::BundledMachines()) {
        std::string name(bundled.name);
        SCOPED_TRACE(name);
        sim::LoadResult loaded = sim::LoadMachine(name);
        ASSERT_TRUE(loaded.ok()) << loaded.error.Format();
        if (!Simulated(*loaded.machine)) continue;  // this computer's own ports or devices
        ASSERT_TRUE(rows.count(name)) << "no row for this machine";
        const BundledCase& c = *rows[name];
        rows.erase(name);

        Detection d = Detect(*loaded.machine, /*trace=*/false);
        EXPECT_EQ(d.result, c.result);
        ASSERT_EQ(d.Count(), static_cast<int>(c.records.size()));
        for (size_t i = 0; i < c.records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(d.records[i].type, c.records[i].type);
            EXPECT_EQ(d.records[i].port, c.records[i].port);
            EXPECT_STREQ(d.records[i].description, c.records[i].description);
        }
        ExpectWellFormed(d);
    }
    for (const auto& [name, row] : rows) ADD_FAILURE() << name << ": a row for a machine that is not bundled";
}

}  // namespace
}  // namespace talvorn::testing
