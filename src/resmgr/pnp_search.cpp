// pnp_search.cpp: the first search of a machine without Micro Channel: five Plug and Play adapters.
#include "records/device_list.h"
#include "records/trace.h"
#include "resmgr/family_tables.h"
#include "resmgr/resource_layout.h"
#include "resmgr/resmgr_searches.h"

using talvorn::records::AddDevice;
using talvorn::records::ClearDeviceRecord;

namespace {

using namespace record_fields;

// Whichever Sound Blaster ID matched, the resources are those of the adapter
// listed under this one.
constexpr const char* SB_PNP_RESOURCE_ID = "CTL0031";

constexpr const char* PNP_SEARCH_LINE = "DEVARU:   Search for PnP adapter, ID = \"%s\"\n";

// In search order; the first one present gives the search's one record.
constexpr PnpIdRow PNP_IDS[] = {
    {"CTL0001", DT_PNP_CTL00X1},
    {"CTL0021", DT_PNP_CTL0021},
    {SB_PNP_RESOURCE_ID, DT_PNP_CTL00X1},
    {"CSC0000", DT_PNP_CSC0000},
    {"ESS1868", DT_PNP_ESS1868},
};

// The Sound Blaster types get their resources; the others their type alone.
int ReadsSbPnpResources(int type) { return type == DT_PNP_CTL00X1 || type == DT_PNP_CTL0021; }

constexpr int SB_PNP_LIST_CAPACITY = 6;

constexpr LayoutStep SB_PNP_STEPS[] = {
    {Source::Io, 3, IO_BASE, PORT},
    {Source::Io, 4, MPU_BASE},
    {Source::Irq, 0, IRQ},
    {Source::Dma, 1, DMA8},
    {Source::Dma, 2, DMA16},
};

constexpr ResourceLayout SB_PNP_LAYOUT{
    .steps = SB_PNP_STEPS,
    .description = record_texts::SB_TEXT,
};
static_assert(LayoutFitsList(SB_PNP_LAYOUT, SB_PNP_LIST_CAPACITY),
              "a position past the list, or a gap in a description's fields");

// Completes a Sound Blaster Plug and Play record (whose type is set) with the
// resources of the adapter listed under SB_PNP_RESOURCE_ID; never appends.
void FillSbPnpResources(DeviceRecord* rec) {
    TRACE("DEVARU:   Determine SoundBlaster PnP resources\n");
    ResourceList<SB_PNP_LIST_CAPACITY> resources;
    ResourceListHead* list = PrepareResourceList(&resources);
    if (!FindAdapterResources(SB_PNP_RESOURCE_ID, list)) {
        TRACE("DEVARU:   SoundBlaster PnP not found\n");
        return;
    }
    TRACE("DEVARU:   Found SoundBlaster PnP, %d resources\n", static_cast<int>(list->count));
    // A failed read keeps what came before it and leaves the description
    // empty; the record is appended all the same.
    if (!ReadLayoutSteps(SB_PNP_LAYOUT, list, rec)) return;
    FormatDescription(SB_PNP_LAYOUT.description, SB_PNP_RESOURCE_ID, rec);
}

}  // namespace

void SearchPnpAdapters() {
    DeviceRecord rec;
    ClearDeviceRecord(&rec);
    // Only whether the adapter is listed matters here, so one handle slot is
    // room enough: the lookup succeeds however many resources it has. The
    // list is zero-filled all the same, so that nothing uninitialised ever
    // reaches the resource manager.
    ResourceList<1> presence;
    ResourceListHead* list = PrepareResourceList(&presence);
    for (const PnpIdRow& row : PNP_IDS) {
        TRACE(PNP_SEARCH_LINE, row.pnp_id);
        if (!FindAdapterResources(row.pnp_id, list)) continue;
        TRACE("DEVARU:   Found a PnP adapter, type %d\n", row.type);
        rec.type = static_cast<uint8_t>(row.type);
        if (ReadsSbPnpResources(row.type)) FillSbPnpResources(&rec);
        AddDevice(&rec);
        return;
    }
}

const PnpSearchTable& PnpSearch() {
    static constexpr PnpSearchTable TABLE{
        .search_line = PNP_SEARCH_LINE,
        .ids = PNP_IDS,
        .reads_resources = ReadsSbPnpResources,
        .resource_id = SB_PNP_RESOURCE_ID,
        .list_capacity = SB_PNP_LIST_CAPACITY,
        .layout = &SB_PNP_LAYOUT,
    };
    return TABLE;
}
