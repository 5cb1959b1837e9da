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

// A description as snprintf(out, size, format, text, values...) would write
// it, for the formats of the detection's tables: literal characters, %s for
// text, %d and %x for the values in order, and %%. At most size - 1
// characters and the NUL; nothing behind the NUL is touched. A run formats a
// description for every record, and snprintf's general machinery was most
// of the library's own time in one.
void FormatDescriptionText(char* out, size_t size, const char* format, const char* text, const int* values,
                           int count);

// A format split at its conversions, worked out once (at compile time for
// the tables' formats): each piece is the literal run before a conversion,
// which is then copied whole. A format of more pieces, or longer than a
// piece can point into, is not planned and is written character by
// character, as is a planned one with a text too long to be written whole
// first; the text is the same either way.
constexpr int MAX_DESCRIPTION_PIECES = 8;

struct DescriptionPiece {
    uint8_t begin = 0, length = 0;  // the literal run, in the format
    char conversion = 0;            // after the run: 's', 'd', 'x', '%', or 0 for the end
};

struct DescriptionPlan {
    const char* format = nullptr;
    bool planned = false;
    DescriptionPiece pieces[MAX_DESCRIPTION_PIECES] = {};
    uint16_t readable = 0;  // the format's bytes from its start known to be there (up to its end or the stop)
    uint16_t most = 0;      // the most characters it writes but its texts: runs, numbers of 11, a '%' each
    uint8_t texts = 0;      // its %s
};

constexpr DescriptionPlan PlanDescription(const char* format) {
    DescriptionPlan plan;
    plan.format = format;
    if (!format) return plan;
    int at = 0, piece = 0;
    for (;;) {
        int begin = at;
        while (format[at] && format[at] != '%') ++at;
        if (piece == MAX_DESCRIPTION_PIECES || at > 255) return plan;  // not planned
        DescriptionPiece& p = plan.pieces[piece++];
        p.begin = static_cast<uint8_t>(begin);
        p.length = static_cast<uint8_t>(at - begin);
        plan.most = static_cast<uint16_t>(plan.most + p.length);
        plan.readable = static_cast<uint16_t>(at + 1);  // the '%' or the NUL at `at` is there
        if (!format[at]) break;  // the end (conversion 0)
        char c = format[at + 1];
        if (c != 's' && c != 'd' && c != 'x' && c != '%') break;  // a conversion no format has: its end, too
        p.conversion = c;
        if (c == 's') ++plan.texts;
        plan.most = static_cast<uint16_t>(plan.most + (c == '%' ? 1 : c == 's' ? 0 : 11));
        at += 2;
    }
    plan.planned = true;
    return plan;
}

// FormatDescriptionText by a plan of the format.
void WriteDescription(char* out, size_t size, const DescriptionPlan& plan, const char* text, const int* values,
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
