// device_list.h: the caller's array of device records and the process-wide append state.
#pragma once

#include "talvorn.h"

extern DeviceRecord* ListBase;    // the array of the current (after a call: the last) call
extern DeviceRecord* ListCursor;  // the next free record
extern int DeviceCount;           // records appended in the current call

// All bytes 0, then port and the six resource fields -1.
void ClearDeviceRecord(DeviceRecord* rec);

// ClearDeviceRecord on the MAX_DEVICES records from devices on.
void InitDeviceList(DeviceRecord* devices);

// Copies rec to the list while there is room (a full list drops it
// silently), then sets all 112 bytes of rec to 0 -- not the cleared state.
void AddDevice(DeviceRecord* rec);

// 1 when no appended record has this port, 0 when one does.
int IsPortFree(int port);
