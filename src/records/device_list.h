// device_list.h: the caller's array of device records, filled through the records' state.
//
// The convention of every function of records/: one that can neither fail nor
// answer a question returns nothing; one that answers a question returns int,
// 1 for yes and 0 for no. None returns a host code or a count.
#pragma once

#include <cstddef>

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

}  // namespace talvorn::records
