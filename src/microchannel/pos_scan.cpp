// pos_scan.cpp: reading the nine Micro Channel slot IDs and acting on the adapters they name.
#include <cstdint>

#include "records/description.h"
#include "records/device_list.h"
#include "records/trace.h"
#include "microchannel/microchannel.h"
#include "microchannel/pos_adapters.h"
#include "portio/testcfg.h"
#include "soundblaster/soundblaster.h"  // the one sideways edge: a Sound Blaster MCV slot starts the port search

using talvorn::records::AddDevice;
using talvorn::records::ClearDeviceRecord;
using talvorn::records::TraceIsOn;

namespace {

constexpr talvorn::records::Description KTRX_SLOT_DESCRIPTION =
    talvorn::records::DescribedAs<"T-Sonus/KTRX, slot %d", 1>();
constexpr uint16_t POS_EMPTY_SLOT = 0;

const PosAdapter* FindPosAdapter(uint16_t id) {
    for (const PosAdapter& adapter : POS_ADAPTERS)
        if (adapter.id == id) return &adapter;
    return nullptr;
}

void TraceSlotTable(const uint16_t ids[POS_SLOT_COUNT]) {
    TRACE("TALVmc:   SLOT#:  0    1    2    3    4    5    6    7    8\n");
    TRACE("TALVmc:   POSID:");
    for (int slot = 0; slot < POS_SLOT_COUNT; ++slot) TRACE(" %4.4X", ids[slot]);
    TRACE("\n");
}

void ReportKtrxSlot(DeviceRecord* rec, int slot) {
    rec->type = DT_KTRX;
    rec->port = -1;  // a slot adapter has no identifying port
    KTRX_SLOT_DESCRIPTION.write(rec->description, sizeof rec->description, nullptr, &slot, 1);
    AddDevice(rec);
}

}  // namespace

int SearchMicroChannel() {
    int all_empty = 1;
    TRACE("TALVmc:   Search via Microchannel POS registers\n");
    // Cleared once: a second KTRX record of the scan is filled from the
    // zero-filled record that AddDevice leaves.
    DeviceRecord rec;
    ClearDeviceRecord(&rec);

    uint16_t ids[POS_SLOT_COUNT];
    APIRET rc = QueryPosIds(ids);
    if (rc != NO_ERROR) {
        TRACE("TALVmc:   Call to testcfg failed, ulRC=%d\n", static_cast<int>(rc));
        return static_cast<int>(rc);
    }
    if (TraceIsOn()) TraceSlotTable(ids);

    for (int slot = 0; slot < POS_SLOT_COUNT; ++slot) {
        if (ids[slot] == POS_EMPTY_SLOT) continue;
        all_empty = 0;
        const PosAdapter* adapter = FindPosAdapter(ids[slot]);
        if (!adapter) continue;
        if (adapter->trace) TRACE(adapter->trace, slot);
        if (adapter->action == PosAction::SearchSoundBlaster)
            SearchSoundBlaster();
        else
            ReportKtrxSlot(&rec, slot);
    }

    // Nine zero IDs may also be a machine whose slot IDs say nothing; the
    // Sound Blaster ports are probed all the same.
    if (all_empty) {
        TRACE("TALVmc:   POS array empty, searching for SB\n");
        SearchSoundBlaster();
    }
    return 0;
}
