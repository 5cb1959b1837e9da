// device_list.cpp: clearing records, appending them to the caller's array, asking for a port.
#include "records/device_list.h"

#include <cstdint>
#include <cstring>

namespace talvorn::records {

// The caller's array may be bad (null, or gone since the last call): the
// access violation that gives is the guard's to catch, so the undefined-
// behaviour checks of a sanitizer build must not stop the process first.
#define TOUCHES_CALLERS_ARRAY __attribute__((no_sanitize("undefined")))

namespace {

// ClearDeviceRecord on the MAX_DEVICES records from devices on.
TOUCHES_CALLERS_ARRAY void InitDeviceList(DeviceRecord* devices) {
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
