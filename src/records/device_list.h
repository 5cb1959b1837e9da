// device_list.h: the caller's array of device records, filled through the records' state.
//
// The convention of every function of records/: one that can neither fail nor
// answer a question returns nothing; one that answers a question returns int,
// 1 for yes and 0 for no. None returns a host code or a count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/state.h"
#include "records/zero_fill.h"
#include "talvorn.h"

namespace talvorn::records {

// A cleared record: all bytes 0 (the record has no padding), then port and
// the six resource fields -1.
inline constexpr DeviceRecord CLEARED_RECORD = {0, {0, 0, 0}, -1, {}, -1, -1, -1, -1, -1, -1};
static_assert(sizeof(DeviceRecord) == 1 + 3 + 4 + 80 + 6 * 4, "no padding in a record");

// ClearDeviceRecord and AddDevice are inline: a search's working record is
// a local of the search, and where the search sets a field just after the
// clearing, or ends just after the append, the compiler drops the stores
// that nothing reads.

// All bytes 0, then port and the six resource fields -1.
inline void ClearDeviceRecord(DeviceRecord* rec) { std::memcpy(rec, &CLEARED_RECORD, sizeof *rec); }

// The start of a call's list: ClearDeviceRecord on the MAX_DEVICES records
// from devices on, in order, then the state set to append to them from the
// first record on. A fault in the clearing (a bad array) leaves the state as
// it was.
void StartDeviceList(DeviceRecord* devices);

// Copies rec to the list while there is room (a full list drops it
// silently), then sets all 112 bytes of rec to 0 -- not the cleared state.
inline void AddDevice(DeviceRecord* rec) {
    State& s = ProcessState;
    if (s.device_count < MAX_DEVICES) {
        std::memcpy(s.list_cursor, rec, sizeof *rec);
        ++s.list_cursor;
        ++s.device_count;
    }
    ZeroFill(rec);
}

// 1 when no appended record has this port, 0 when one does.
int IsPortFree(int port);

}  // namespace talvorn::records
