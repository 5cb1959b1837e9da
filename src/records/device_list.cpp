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

// A cleared record: all bytes 0 (the record has no padding), then port and
// the six resource fields -1.
constexpr DeviceRecord CLEARED_RECORD = {0, {0, 0, 0}, -1, {}, -1, -1, -1, -1, -1, -1};
static_assert(sizeof(DeviceRecord) == 1 + 3 + 4 + 80 + 6 * 4, "no padding in a record");

}  // namespace

TOUCHES_CALLERS_ARRAY void ClearDeviceRecord(DeviceRecord* rec) { std::memcpy(rec, &CLEARED_RECORD, sizeof *rec); }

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

// The digits of value in base 10 or 16, written backwards from end; gives
// where they begin.
template <uint32_t BASE>
char* Digits(char* end, uint32_t value) {
    char* d = end;
    do {
        *--d = "0123456789abcdef"[value % BASE];
        value /= BASE;
    } while (value);
    return d;
}

// A value as %d or %x shows it, written backwards from end; gives where it
// begins. %x shows the value's 32 bits; %d its sign and magnitude, of which
// INT_MIN's has no int of its own.
char* Conversion(char* end, char conversion, int value) {
    auto bits = static_cast<uint32_t>(value);
    if (conversion == 'x') return Digits<16>(end, bits);
    char* d = Digits<10>(end, value < 0 ? 0u - bits : bits);
    if (value < 0) *--d = '-';
    return d;
}

// A format that has no plan, or a text too long for the scratch, character
// by character. The cursor stays in a register: written through a reference
// (or copied by a library call per piece) it made each character wait for
// the last.
void WriteUnplanned(char* out, size_t size, const char* format, const char* text, const int* values, int count) {
    char* at = out;
    char* const last = out + size - 1;  // where the NUL goes at the latest
    int next = 0;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            if (at < last) *at++ = *f;
            continue;
        }
        char conversion = *++f;
        if (conversion == 's') {
            for (const char* t = text; t && *t && at < last; ++t) *at++ = *t;
        } else if (conversion == 'd' || conversion == 'x') {
            int value = next < count ? values[next] : 0;
            ++next;
            char digits[11];  // a sign and 4294967295's ten
            char* const end = digits + sizeof digits;
            char* d = Conversion(end, conversion, value);
            while (d < end && at < last) *at++ = *d++;
        } else if (conversion == '%') {
            if (at < last) *at++ = '%';
        } else {
            break;  // no format of the tables has it (DescriptionFormatIsKnown); its end, too
        }
    }
    *at = '\0';
}

}  // namespace

namespace {

// Room for the whole text of any planned format whose texts are short, and
// for a 16-byte move from its last character on.
constexpr size_t SCRATCH_SIZE = 192;
constexpr size_t MOVE = 16;

// A planned format written whole into scratch when it surely fits there:
// nothing to check on the way, and each run of at most 16 characters moved
// as 16 bytes wherever the format has 16 bytes from the run's start on (what
// follows the run is written over). Gives its length, or SIZE_MAX when it might not fit.
size_t WriteWhole(char* scratch, const DescriptionPlan& plan, const char* text, const int* values, int count) {
    const size_t text_length = plan.texts && text ? std::strlen(text) : 0;
    if (plan.most + plan.texts * text_length + MOVE > SCRATCH_SIZE) return SIZE_MAX;
    char* w = scratch;
    int next = 0;
    for (const DescriptionPiece& p : plan.pieces) {
        const char* run = plan.format + p.begin;
        if (p.length <= MOVE && p.begin + MOVE <= plan.readable)
            std::memcpy(w, run, MOVE);
        else
            std::memcpy(w, run, p.length);
        w += p.length;
        if (p.conversion == 0) break;
        if (p.conversion == 's') {
            if (text_length) std::memcpy(w, text, text_length);
            w += text_length;
        } else if (p.conversion == '%') {
            *w++ = '%';
        } else {
            int value = next < count ? values[next] : 0;
            ++next;
            char digits[11 + MOVE] = {};  // a sign and 4294967295's ten, then room for the move
            char* const end = digits + 11;
            char* d = Conversion(end, p.conversion, value);
            std::memcpy(w, d, MOVE);
            w += end - d;
        }
    }
    return static_cast<size_t>(w - scratch);
}

}  // namespace

void WriteDescription(char* out, size_t size, const DescriptionPlan& plan, const char* text, const int* values,
                      int count) {
    if (size == 0) return;
    if (!plan.format) {
        *out = '\0';
        return;
    }
    if (!plan.planned) return WriteUnplanned(out, size, plan.format, text, values, count);
    char scratch[SCRATCH_SIZE];
    size_t whole = WriteWhole(scratch, plan, text, values, count);
    // A text too long for the scratch (no table's is): character by character.
    if (whole == SIZE_MAX) return WriteUnplanned(out, size, plan.format, text, values, count);
    // What snprintf keeps of it: the first size - 1 characters.
    size_t kept = whole < size - 1 ? whole : size - 1;
    std::memcpy(out, scratch, kept);
    out[kept] = '\0';
}

void FormatDescriptionText(char* out, size_t size, const char* format, const char* text, const int* values,
                           int count) {
    WriteDescription(out, size, PlanDescription(format), text, values, count);
}

}  // namespace talvorn::records
