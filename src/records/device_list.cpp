// device_list.cpp: clearing records, appending them to the caller's array, asking for a port.
#include "records/device_list.h"

#include <cstdint>
#include <cstring>

namespace talvorn::records {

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

namespace {

// ClearDeviceRecord on the MAX_DEVICES records from devices on.
TOUCHES_CALLERS_ARRAY void InitDeviceList(DeviceRecord* devices) {
    for (int i = 0; i < MAX_DEVICES; ++i) ClearDeviceRecord(&devices[i]);
}

}  // namespace

void StartDeviceList(DeviceRecord* devices) {
    InitDeviceList(devices);
    ProcessState.list_base = devices;
    ProcessState.list_cursor = devices;
    ProcessState.device_count = 0;
}

void AddDevice(DeviceRecord* rec) {
    State& s = ProcessState;
    if (s.device_count < MAX_DEVICES) {
        std::memcpy(s.list_cursor, rec, sizeof *rec);
        ++s.list_cursor;
        ++s.device_count;
    }
    std::memset(rec, 0, sizeof *rec);
}

int IsPortFree(int port) {
    const State& s = ProcessState;
    for (int i = 0; i < s.device_count; ++i)
        if (s.list_base[i].port == port) return 0;
    return 1;
}

namespace {

// Characters into out while room is left for the NUL.
struct TextOut {
    char* at;
    char* last;  // where the NUL goes at the latest
    void Put(char c) {
        if (at < last) *at++ = c;
    }
};

void PutUnsigned(TextOut& out, uint32_t value, uint32_t base) {
    char digits[10];  // 4294967295 has ten
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    while (n) out.Put(digits[--n]);
}

}  // namespace

void FormatDescriptionText(char* out, size_t size, const char* format, const char* text, const int* values,
                           int count) {
    if (size == 0) return;
    TextOut o{out, out + size - 1};
    int next = 0;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            o.Put(*f);
            continue;
        }
        char conversion = *++f;
        if (conversion == 's') {
            for (const char* t = text; t && *t; ++t) o.Put(*t);
        } else if (conversion == 'd' || conversion == 'x') {
            int value = next < count ? values[next] : 0;
            ++next;
            // %x shows the value's 32 bits; %d its sign and magnitude, of
            // which INT_MIN's has no int of its own.
            auto bits = static_cast<uint32_t>(value);
            if (conversion == 'x') {
                PutUnsigned(o, bits, 16);
            } else {
                if (value < 0) o.Put('-');
                PutUnsigned(o, value < 0 ? 0u - bits : bits, 10);
            }
        } else if (conversion == '%') {
            o.Put('%');
        } else {
            break;  // no format of the tables has it (DescriptionFormatIsKnown); its end, too
        }
    }
    *o.at = '\0';
}

}  // namespace talvorn::records
