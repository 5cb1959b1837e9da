// device_list.cpp: clearing records, appending them to the caller's array, asking for a port.
#include "records/device_list.h"

#include <cstdint>
#include <cstring>

#include "records/guarded_access.h"

namespace talvorn::records {

namespace {

// ClearDeviceRecord on the MAX_DEVICES records from devices on, its copy
// written out here: the caller's array may be bad, and ClearDeviceRecord's
// own checks would stop a sanitizer build before the guard sees the fault.
GUARD_CATCHES_ITS_FAULTS void InitDeviceList(DeviceRecord* devices) {
    for (int i = 0; i < MAX_DEVICES; ++i) std::memcpy(&devices[i], &CLEARED_RECORD, sizeof devices[i]);
}

}  // namespace

void StartDeviceList(DeviceRecord* devices) {
    InitDeviceList(devices);
    ProcessState.list_base = devices;
    ProcessState.list_cursor = devices;
    ProcessState.device_count = 0;
}

int IsPortFree(int port) {
    const State& s = ProcessState;
    for (int i = 0; i < s.device_count; ++i)
        if (s.list_base[i].port == port) return 0;
    return 1;
}

}  // namespace talvorn::records
