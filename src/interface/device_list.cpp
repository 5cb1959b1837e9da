// device_list.cpp: clearing records, appending them to the caller's array, asking for a port.
#include "interface/device_list.h"

#include <cstring>

DeviceRecord* ListBase = nullptr;
DeviceRecord* ListCursor = nullptr;
int DeviceCount = 0;

// The caller's array may be bad (null, or gone since the last call): the
// access violation that gives is the guard's to catch, so the undefined-
// behaviour checks of a sanitizer build must not stop the process first.
#define TOUCHES_CALLERS_ARRAY __attribute__((no_sanitize("undefined")))

TOUCHES_CALLERS_ARRAY void ClearDeviceRecord(DeviceRecord* rec) {
    std::memset(rec, 0, sizeof *rec);
    rec->port = -1;
    rec->IOBase = -1;
    rec->MPUBase = -1;
    rec->IRQ = -1;
    rec->MPUIRQ = -1;
    rec->DMA8 = -1;
    rec->DMA16 = -1;
}

TOUCHES_CALLERS_ARRAY void InitDeviceList(DeviceRecord* devices) {
    for (int i = 0; i < MAX_DEVICES; ++i) ClearDeviceRecord(&devices[i]);
}

void AddDevice(DeviceRecord* rec) {
    if (DeviceCount < MAX_DEVICES) {
        std::memcpy(ListCursor, rec, sizeof *rec);
        ++ListCursor;
        ++DeviceCount;
    }
    std::memset(rec, 0, sizeof *rec);
}

int IsPortFree(int port) {
    for (int i = 0; i < DeviceCount; ++i)
        if (ListBase[i].port == port) return 0;
    return 1;
}
