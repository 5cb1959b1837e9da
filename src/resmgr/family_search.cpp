// family_search.cpp: the one per-ID search and the one group walk that every family shares.
#include "resmgr/family_search.h"

#include "records/device_list.h"
#include "records/trace.h"

using talvorn::records::AddDevice;
using talvorn::records::ClearDeviceRecord;

namespace {

// The layout of a type: that of its first row in the family's table.
const ResourceLayout* LayoutOfType(const AdapterFamily& family, int type) {
    for (const FamilyId& row : family.ids)
        if (row.type == type) return row.layout;
    return nullptr;
}

}  // namespace

int SearchFamilyIdWithList(const AdapterFamily& family, const char* pnp_id, int type, ResourceListHead* list) {
    const ResourceLayout* layout = LayoutOfType(family, type);
    if (!layout) return 0;  // a type the family does not make; its group never asks for one

    TRACE(family.search_line, pnp_id);
    if (!FindAdapterResources(pnp_id, list)) {
        TRACE("%s", family.not_found_line);
        return 0;
    }
    TRACE(family.found_line, static_cast<int>(list->count));
    // The working record, cleared once the ID is listed: most IDs are not,
    // and nothing reads the record before.
    DeviceRecord rec;
    ClearDeviceRecord(&rec);
    rec.type = static_cast<uint8_t>(type);

    // A failed read drops the working record: the group tries its next ID.
    if (!ReadLayoutSteps(*layout, list, &rec)) return 0;
    if (layout->scan && !ScanResources(*layout->scan, list, &rec)) return 0;

    FormatDescription(layout->description, pnp_id, &rec);
    AddDevice(&rec);
    return 1;
}

void SearchFamilyGroup(const AdapterFamily& family, int (*search_id)(const char* pnp_id, int type)) {
    for (const FamilyId& row : family.ids)
        if (search_id(row.pnp_id, row.type)) return;
}
