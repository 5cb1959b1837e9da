// device_list.h: the caller's array of device records, filled through the records' state.
//
// The convention of every function of records/: one that can neither fail nor
// answer a question returns nothing; one that answers a question returns int,
// 1 for yes and 0 for no. None returns a host code or a count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/state.h"
#include "talvorn.h"

namespace talvorn::records {

// All bytes 0, then port and the six resource fields -1.
void ClearDeviceRecord(DeviceRecord* rec);

// The start of a call's list: ClearDeviceRecord on the MAX_DEVICES records
// from devices on, in order, then the state set to append to them from the
// first record on. A fault in the clearing (a bad array) leaves the state as
// it was.
void StartDeviceList(DeviceRecord* devices);

// Copies rec to the list while there is room (a full list drops it
// silently), then sets all 112 bytes of rec to 0 -- not the cleared state.
void AddDevice(DeviceRecord* rec);

// 1 when no appended record has this port, 0 when one does.
int IsPortFree(int port);

}  // namespace talvorn::records
