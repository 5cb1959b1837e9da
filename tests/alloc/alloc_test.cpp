// alloc_test.cpp: a detection allocates nothing on the heap: every allocation during TALVORN_FindDevices is counted and must be zero.
//
// A program of its own, because it replaces the process's allocator, and
// without GoogleTest, so that the first traced call of the process meets a
// standard output that nothing has written to yet: the library must make it
// unbuffered before its first line, or glibc would allocate the stream's
// buffer during the call. Messages go to standard error; the library's trace
// goes to standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc/allocation_counter.h"
#include "alloc/alloc_machines.h"
#include "host/setup/install.h"
#include "interface/library_state.h"
#include "talvorn.h"

namespace {

using talvorn::testing::AllocationCount;
using talvorn::testing::ArmAllocationCounter;
using talvorn::testing::DisarmAllocationCounter;

int Failures = 0;

void Fail(const char* what, const char* detail) {
    std::fprintf(stderr, "FAILED: %s: %s\n", what, detail);
    ++Failures;
}

// The counter must see what it is meant to see, glibc's own allocations
// included, or a zero below would prove nothing.
void CheckTheCounterCounts() {
    FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) return Fail("counter", "cannot open /dev/null");
    ArmAllocationCounter();
    std::fprintf(sink, "%d\n", 42);  // a buffered stream's first output allocates its buffer
    AllocationCount stdio = DisarmAllocationCounter();
    std::fclose(sink);

    ArmAllocationCounter();
    int* volatile number = new int(7);
    AllocationCount cxx = DisarmAllocationCounter();
    delete number;

    ArmAllocationCounter();
    void* volatile block = std::malloc(24);
    void* volatile grown = std::realloc(block, 4096);
    AllocationCount c = DisarmAllocationCounter();
    std::free(grown);

    std::fprintf(stderr, "counter: %s\n", talvorn::testing::AllocationCounterMethod());
    std::fprintf(stderr, "counter: first fprintf to a buffered stream: %zu, new int: %zu, malloc+realloc: %zu\n",
                 stdio.allocations, cxx.allocations, c.allocations);
    if (stdio.allocations < 1) Fail("counter", "missed the buffer that stdio allocates");
    if (cxx.allocations < 1) Fail("counter", "missed operator new");
    if (c.allocations < 2) Fail("counter", "missed malloc or realloc");
}

struct Case {
    const char* name;
    talvorn::sim::Machine (*machine)();
    bool trace;
    int devices;  // what every call finds: the searches really ran
};

// The first row runs the first traced call of the process.
constexpr Case CASES[] = {
    {"ISA machine, trace on", talvorn::testing::AllocIsaMachine, true, 7},
    {"ISA machine, trace off", talvorn::testing::AllocIsaMachine, false, 7},
    {"Micro Channel machine, trace on", talvorn::testing::AllocMcaMachine, true, 4},
    {"Micro Channel machine, trace off", talvorn::testing::AllocMcaMachine, false, 4},
};

// Calls in one process per case: the library's and the models' state carry over.
constexpr int CALLS_PER_CASE = 3;

void RunCase(const Case& c) {
    ResetLibraryState();
    talvorn::sim::InstallOptions options;
    options.keep_log = false;  // a host that keeps a log allocates for it
    talvorn::sim::InstallMachine(c.machine(), options);
    TALVORN_DisplayEnable(c.trace ? 1 : 0);

    static DeviceRecord devices[MAX_DEVICES];
    for (int call = 1; call <= CALLS_PER_CASE; ++call) {
        ArmAllocationCounter();
        int rc = TALVORN_FindDevices(devices);
        AllocationCount n = DisarmAllocationCounter();
        std::fflush(stdout);

        int count = 0;
        while (count < MAX_DEVICES && devices[count].type != DT_EMPTY) ++count;
        std::fprintf(stderr, "%s, call %d: result %d, %d devices, %zu allocations (%zu by operator new)\n", c.name,
                     call, rc, count, n.allocations, n.operator_news);
        char detail[96];
        if (n.allocations != 0) {
            std::snprintf(detail, sizeof detail, "call %d made %zu allocations", call, n.allocations);
            Fail(c.name, detail);
        }
        if (rc != 0 || count != c.devices) {
            std::snprintf(detail, sizeof detail, "call %d returned %d with %d devices, not 0 with %d", call, rc,
                          count, c.devices);
            Fail(c.name, detail);
        }
    }
}

}  // namespace

int main() {
    for (const Case& c : CASES) RunCase(c);
    CheckTheCounterCounts();
    if (Failures) {
        std::fprintf(stderr, "%d failure(s)\n", Failures);
        return 1;
    }
    std::fprintf(stderr, "no allocation in any call\n");
    return 0;
}
