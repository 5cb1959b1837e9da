// detection_fuzzer.cpp: whole detections over machines decoded from the fuzzer's bytes, with the caller's invariants checked after every call.
//
// The caller's 16 records lie at the end of a page with an inaccessible page
// on either side, and the bytes in front of them on their page are a known
// pattern: a write outside the array faults (which the library's guard turns
// into result 1, caught below) or changes the pattern.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/setup/install.h"
#include "interface/library_state.h"
#include "machine_codec.h"
#include "talvorn.h"

namespace {

constexpr unsigned char IN_FRONT = 0xA5;   // the bytes before the array on its page
constexpr unsigned char BEFORE_CALL = 0x5A;  // every record byte before a call: the call must write them all

struct GuardedArray {
    unsigned char* page = nullptr;
    size_t page_size = 0;
    DeviceRecord* records = nullptr;
};

GuardedArray MakeGuardedArray() {
    GuardedArray g;
    g.page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 3 * g.page_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    g.page = static_cast<unsigned char*>(p) + g.page_size;
    if (mprotect(g.page, g.page_size, PROT_READ | PROT_WRITE) != 0) std::abort();
    g.records = reinterpret_cast<DeviceRecord*>(g.page + g.page_size - sizeof(DeviceRecord) * MAX_DEVICES);
    return g;
}

[[noreturn]] void Violated(int call, const char* what, int index) {
    std::fprintf(stderr, "invariant broken after call %d: %s (record %d)\n", call, what, index);
    std::abort();
}

bool IsTypeCode(uint8_t type) {
#define TALVORN_TYPE_MATCHES(name, value) \
    if (type == (value) && (value) != DT_EMPTY) return true;
    TALVORN_DEVICE_TYPES(TALVORN_TYPE_MATCHES)
#undef TALVORN_TYPE_MATCHES
    return false;
}

DeviceRecord Cleared() {
    DeviceRecord r;
    std::memset(&r, 0, sizeof r);
    r.port = r.IOBase = r.MPUBase = r.IRQ = r.MPUIRQ = r.DMA8 = r.DMA16 = -1;
    return r;
}

void CheckCall(int call, int result, uint32_t open_error, const GuardedArray& g) {
    // The decoded machines hold no faults, and every call opens the driver
    // afresh (the one before closed it): 0 when the open succeeds, its own
    // code when it fails.
    if (static_cast<uint32_t>(result) != open_error)
        Violated(call, open_error ? "the result is not the driver's open code" : "the result is not 0", -1);

    const unsigned char* front = g.page;
    const unsigned char* start = reinterpret_cast<const unsigned char*>(g.records);
    for (const unsigned char* p = front; p < start; ++p)
        if (*p != IN_FRONT) Violated(call, "a byte in front of the array was written", -1);

    const DeviceRecord* r = g.records;
    int count = 0;
    while (count < MAX_DEVICES && r[count].type != DT_EMPTY) ++count;
    const DeviceRecord cleared = Cleared();
    for (int i = count; i < MAX_DEVICES; ++i)
        if (std::memcmp(&r[i], &cleared, sizeof cleared) != 0) Violated(call, "a record after the list is not cleared", i);
    for (int i = 0; i < count; ++i) {
        if (!IsTypeCode(r[i].type)) Violated(call, "a type code outside the table", i);
        if (r[i].reserved[0] || r[i].reserved[1] || r[i].reserved[2]) Violated(call, "reserved bytes not zero", i);
        const char* d = r[i].description;
        const char* nul = static_cast<const char*>(std::memchr(d, 0, sizeof r[i].description));
        if (!nul) Violated(call, "a description without its NUL", i);
        for (const char* p = nul; p < d + sizeof r[i].description; ++p)
            if (*p) Violated(call, "a byte behind a description's NUL is not zero", i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The trace of the traced calls goes nowhere: only what the calls do counts.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const GuardedArray g = MakeGuardedArray();
    talvorn::fuzz::FuzzCase c = talvorn::fuzz::DecodeFuzzCase(data, size);

    ResetLibraryState();
    talvorn::sim::InstallOptions options;
    options.keep_log = false;
    talvorn::sim::InstallMachine(c.machine, options);
    std::memset(g.page, IN_FRONT, g.page_size);
    for (int call = 1; call <= c.calls; ++call) {
        std::memset(g.records, BEFORE_CALL, sizeof(DeviceRecord) * MAX_DEVICES);
        TALVORN_DisplayEnable((c.traced_calls >> (call - 1)) & 1);
        int result = TALVORN_FindDevices(g.records);
        CheckCall(call, result, c.machine.driver.open_error, g);
    }
    return 0;
}
