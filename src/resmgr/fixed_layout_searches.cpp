// fixed_layout_searches.cpp: the PAS, Sound Blaster, SoundGalaxy and Business Audio families, each one table.
#include "resmgr/family_search.h"
#include "resmgr/family_tables.h"
#include "resmgr/resmgr_searches.h"

namespace {

using namespace record_fields;
using namespace record_texts;

// ---------------------------------------------------------------------------
// PAS: one DMA channel, kept in DMA16.
constexpr LayoutStep PAS_STEPS[] = {
    {Source::Io, 9, IO_BASE, PORT},
    {Source::Irq, 25, IRQ},
    {Source::Dma, 24, DMA16},
};

constexpr ResourceLayout PAS_LAYOUT{
    .steps = PAS_STEPS,
    .description = ONE_DMA_TEXT,
};

constexpr FamilyId PAS_IDS[] = {
    {"PNPB00E", DT_PAS, &PAS_LAYOUT},
    {"PNPB018", DT_PAS, &PAS_LAYOUT},
};

constexpr AdapterFamily PAS_FAMILY{
    .list_capacity = 27,
    .search_line = "DEVARU:   Search for PAS, PnPID \"%s\"\n",
    .not_found_line = "DEVARU:   PAS not found\n",
    .found_line = "DEVARU:   Found PAS, %d resources\n",
    .ids = PAS_IDS,
};
static_assert(FamilyFitsList(PAS_FAMILY), "a position past the list, or a gap in a description's fields");

// ---------------------------------------------------------------------------
// Sound Blaster: the AWE-32 and the 16 have an MPU port and two DMA channels,
// the older types neither; each type has its own positions.
constexpr LayoutStep SB_AWE32_STEPS[] = {
    {Source::Io, 0, IO_BASE, PORT},
    {Source::Io, 1, MPU_BASE},
    {Source::Irq, 7, IRQ},
    {Source::Dma, 5, DMA8},
    {Source::Dma, 6, DMA16},
};
constexpr ResourceLayout SB_AWE32_LAYOUT{.steps = SB_AWE32_STEPS, .description = SB_TEXT};

constexpr LayoutStep SB16_STEPS[] = {
    {Source::Io, 0, IO_BASE, PORT},
    {Source::Io, 1, MPU_BASE},
    {Source::Irq, 4, IRQ},
    {Source::Dma, 2, DMA8},
    {Source::Dma, 3, DMA16},
};
constexpr ResourceLayout SB16_LAYOUT{.steps = SB16_STEPS, .description = SB_TEXT};

constexpr LayoutStep SB_OLDER_STEPS[] = {
    {Source::Io, 0, IO_BASE, PORT},
    {Source::Irq, 2, IRQ},
    {Source::Dma, 1, DMA8},
};
constexpr ResourceLayout SB_OLDER_LAYOUT{.steps = SB_OLDER_STEPS, .description = SB_TEXT};

constexpr FamilyId SB_IDS[] = {
    {"LEGA00E", DT_SBAWE32, &SB_AWE32_LAYOUT},
    {"PNPB003", DT_SB16, &SB16_LAYOUT},
    {"PNPB002", DT_SBPRO_OPL3, &SB_OLDER_LAYOUT},
    {"LEGA012", DT_SBPRO_OPL2, &SB_OLDER_LAYOUT},
    {"PNPB001", DT_SB2, &SB_OLDER_LAYOUT},
    {"PNPB000", DT_SB1, &SB_OLDER_LAYOUT},
};

constexpr AdapterFamily SB_FAMILY{
    .list_capacity = 9,
    .search_line = "DEVARU:   Search for SoundBlaster, PnPID \"%s\"\n",
    .not_found_line = "DEVARU:   SoundBlaster not found\n",
    .found_line = "DEVARU:   Found SoundBlaster, %d resources\n",
    .ids = SB_IDS,
};
static_assert(FamilyFitsList(SB_FAMILY), "a position past the list, or a gap in a description's fields");

// ---------------------------------------------------------------------------
// SoundGalaxy: its MPU interface is always at 0x330 with IRQ 5, whatever the
// adapter lists; its one DMA channel is kept in DMA16.
constexpr int SGALAXY_MPU_PORT = 0x330;
constexpr int SGALAXY_MPU_IRQ = 5;

constexpr LayoutStep SGALAXY_STEPS[] = {
    {Source::Io, 1, IO_BASE, PORT},
    {Source::Fixed, SGALAXY_MPU_PORT, MPU_BASE},
    {Source::Irq, 7, IRQ},
    {Source::Fixed, SGALAXY_MPU_IRQ, MPU_IRQ},
    {Source::Dma, 6, DMA16},
};

constexpr ResourceLayout SGALAXY_LAYOUT{
    .steps = SGALAXY_STEPS,
    .description = {RecordText<"PnPID=%s, IOBase=0x%x, IRQ=%d, DMA=%d, MPUIO=0x%x, MPUIRQ=%d\n">(),
                    {IO_BASE, IRQ, DMA16, MPU_BASE, MPU_IRQ}},
};

constexpr FamilyId SGALAXY_IDS[] = {
    {"LEGA00F", DT_SGALAXY_LEGA00F, &SGALAXY_LAYOUT},
    {"LEGA010", DT_SGALAXY_LEGA010, &SGALAXY_LAYOUT},
};

constexpr AdapterFamily SGALAXY_FAMILY{
    .list_capacity = 9,
    .search_line = "DEVARU:   Search for SoundGalaxy, PnPID \"%s\"\n",
    .not_found_line = "DEVARU:   SoundGalaxy not found\n",
    .found_line = "DEVARU:   Found SoundGalaxy, %d resources\n",
    .ids = SGALAXY_IDS,
};
static_assert(FamilyFitsList(SGALAXY_FAMILY), "a position past the list, or a gap in a description's fields");

// ---------------------------------------------------------------------------
// Business Audio: three types that have little in common. LEGA011 has no
// resources that can be set; LEGA013 is set by its I/O base alone, its IRQ
// and DMA channels being those the adapter always uses.
constexpr LayoutStep BA_PNPB007_STEPS[] = {
    {Source::Io, 0, IO_BASE, PORT},
    {Source::Irq, 2, IRQ},
    {Source::Dma, 1, DMA16},
};
constexpr ResourceLayout BA_PNPB007_LAYOUT{
    .steps = BA_PNPB007_STEPS,
    .description = ONE_DMA_TEXT,
};

// No steps: nothing is read.
constexpr ResourceLayout BA_LEGA011_LAYOUT{.description = {RecordText<"No settable resources\n">(), {}}};

constexpr int BA_LEGA013_IRQ = 11;
constexpr int BA_LEGA013_DMA8 = 0;
constexpr int BA_LEGA013_DMA16 = 1;

constexpr LayoutStep BA_LEGA013_STEPS[] = {
    {Source::Io, 0, IO_BASE, PORT},
    {Source::Fixed, BA_LEGA013_IRQ, IRQ},
    {Source::Fixed, BA_LEGA013_DMA8, DMA8},
    {Source::Fixed, BA_LEGA013_DMA16, DMA16},
};
// No format: the description stays empty.
constexpr ResourceLayout BA_LEGA013_LAYOUT{.steps = BA_LEGA013_STEPS};

constexpr FamilyId BA_IDS[] = {
    {"PNPB007", DT_BA_PNPB007, &BA_PNPB007_LAYOUT},
    {"LEGA011", DT_BA_LEGA011, &BA_LEGA011_LAYOUT},
    {"LEGA013", DT_BA_LEGA013, &BA_LEGA013_LAYOUT},
};

constexpr AdapterFamily BA_FAMILY{
    .list_capacity = 5,
    .search_line = "DEVARU:   Search for Business Audio, PnPID \"%s\"\n",
    .not_found_line = "DEVARU:   Business Audio not found\n",
    .found_line = "DEVARU:   Found Business Audio, %d resources\n",
    .ids = BA_IDS,
};
static_assert(FamilyFitsList(BA_FAMILY), "a position past the list, or a gap in a description's fields");

}  // namespace

void SearchPasIds() { SearchFamily<PAS_FAMILY>(); }
void SearchSbIds() { SearchFamily<SB_FAMILY>(); }
void SearchSoundGalaxyIds() { SearchFamily<SGALAXY_FAMILY>(); }
void SearchBusinessAudioIds() { SearchFamily<BA_FAMILY>(); }

std::span<const FamilyTable> FixedLayoutFamilies() {
    static constexpr FamilyTable TABLES[] = {
        {"SearchPasIds", &PAS_FAMILY},
        {"SearchSbIds", &SB_FAMILY},
        {"SearchSoundGalaxyIds", &SGALAXY_FAMILY},
        {"SearchBusinessAudioIds", &BA_FAMILY},
    };
    return TABLES;
}
