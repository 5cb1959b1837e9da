// scanned_layout_searches.cpp: the Jazz16 and ESS families, whose later resources are taken wherever they stand.
#include "resmgr/family_search.h"
#include "resmgr/family_tables.h"
#include "resmgr/resmgr_searches.h"

namespace {

using namespace record_fields;
using record_texts::SCANNED_TEXT;

// ---------------------------------------------------------------------------
// Jazz16: I/O, IRQ and DMA at 0 to 2; what follows up to position 5 is its
// MIDI interface and 16-bit channel, an I/O base of any value being the MPU.
constexpr ResourceScan JAZZ16_SCAN{
    .first_position = 3,
    .last_position = 5,
    .io = {MPU_BASE, MPU_BASE},
    .irq = {MPU_IRQ, MPU_IRQ},
    .dma = {DMA16, DMA16},
};

constexpr LayoutStep JAZZ16_STEPS[] = {
    {Source::Io, 0, IO_BASE, PORT},
    {Source::Irq, 1, IRQ},
    {Source::Dma, 2, DMA8},
};

constexpr ResourceLayout JAZZ16_LAYOUT{.steps = JAZZ16_STEPS, .scan = &JAZZ16_SCAN, .description = SCANNED_TEXT};

constexpr FamilyId JAZZ16_IDS[] = {
    {"PNPB00F", DT_JAZZ16, &JAZZ16_LAYOUT},
};

constexpr AdapterFamily JAZZ16_FAMILY{
    .list_capacity = 6,
    .search_line = "DEVARU:   Search for Jazz16, PnPID \"%s\"\n",
    .not_found_line = "DEVARU:   Jazz16 not found\n",
    .found_line = "DEVARU:   Found Jazz16, %d resources\n",
    .ids = JAZZ16_IDS,
};
static_assert(FamilyFitsList(JAZZ16_FAMILY), "a position past the list, or a gap in a description's fields");

// ---------------------------------------------------------------------------
// ESS: only the I/O base has a fixed place. Up to position 7 the first IRQ and
// DMA channel are the audio ones, later ones the MIDI IRQ and the 16-bit
// channel; of the further I/O ranges only one at an MPU-401 address (0x300
// or 0x330) is the MIDI port, the others (FM at 0x388, the game port) are
// passed over.
constexpr int ESS_MPU_PORTS[] = {0x300, 0x330};

constexpr ResourceScan ESS_SCAN{
    .first_position = 1,
    .last_position = 7,
    .io = {MPU_BASE, MPU_BASE},
    .irq = {IRQ, MPU_IRQ},
    .dma = {DMA8, DMA16},
    .mpu_ports = ESS_MPU_PORTS,
};

constexpr LayoutStep ESS_STEPS[] = {
    {Source::Io, 0, IO_BASE, PORT},
};

constexpr ResourceLayout ESS_LAYOUT{.steps = ESS_STEPS, .scan = &ESS_SCAN, .description = SCANNED_TEXT};

constexpr FamilyId ESS_IDS[] = {
    {"ESS6881", DT_ESS6881, &ESS_LAYOUT},
    {"ESS1681", DT_ESS1681, &ESS_LAYOUT},
    {"ESS1781", DT_ESS1781, &ESS_LAYOUT},
    {"ESS1881", DT_ESS1881, &ESS_LAYOUT},
};

constexpr AdapterFamily ESS_FAMILY{
    .list_capacity = 8,
    .search_line = "DEVARU:   Search for ESS, PnPID \"%s\"\n",
    .not_found_line = "DEVARU:   ESS not found\n",
    .found_line = "DEVARU:   Found ESS, %d resources\n",
    .ids = ESS_IDS,
};
static_assert(FamilyFitsList(ESS_FAMILY), "a position past the list, or a gap in a description's fields");

}  // namespace

void SearchJazz16() { SearchFamily<JAZZ16_FAMILY>(); }
void SearchEssIds() { SearchFamily<ESS_FAMILY>(); }

std::span<const FamilyTable> ScannedLayoutFamilies() {
    static constexpr FamilyTable TABLES[] = {
        {"SearchJazz16", &JAZZ16_FAMILY},
        {"SearchEssIds", &ESS_FAMILY},
    };
    return TABLES;
}
