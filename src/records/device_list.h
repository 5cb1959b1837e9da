// device_list.h: the caller's array of device records and the process-wide append state.
#pragma once

#include <cstddef>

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

// A description as snprintf(out, size, format, text, values...) would write
// it, for the formats of the detection's tables: literal characters, %s for
// text, %d and %x for the values in order, and %%. At most size - 1
// characters and the NUL; nothing behind the NUL is touched. A run formats a
// description for every record, and snprintf's general machinery was most
// of the library's own time in one.
void FormatDescriptionText(char* out, size_t size, const char* format, const char* text, const int* values,
                           int count);

// True when FormatDescriptionText can write the format: no conversions but
// those above, and no more %d and %x than max_values. A null format is
// none at all.
constexpr bool DescriptionFormatIsKnown(const char* format, int max_values) {
    if (!format) return true;
    int values = 0;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') continue;
        ++f;
        if (*f == 'd' || *f == 'x') {
            if (++values > max_values) return false;
        } else if (*f != 's' && *f != '%') {
            return false;
        }
    }
    return true;
}
