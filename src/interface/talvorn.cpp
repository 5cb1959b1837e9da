// talvorn.cpp: the exported calls and data, and the exception guard around a detection.
#include <atomic>
#include <cstring>

#include "host/hostapi.h"
#include "interface/detection_run.h"
#include "interface/library_state.h"
#include "portio/testcfg.h"
#include "records/device_list.h"
#include "records/state.h"
#include "talvorn.h"

extern "C" const char CompileDateTime[20] = __DATE__ __TIME__;

namespace {

using talvorn::records::ProcessState;

// One call at a time in the process. The flag holds twice the number of the
// last call that took it, plus 1 while that call runs. A call takes it with
// a new number, or returns TALVORN_RESULT_BUSY at once; an atomic rather
// than a lock, so that a call from a signal handler that interrupted a call
// cannot wait for it forever.
std::atomic<unsigned> CallFlag{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the flag is safe in a signal handler");

constexpr unsigned RUNNING = 1;

// The flag as this call holds it, or 0 when a call runs already.
unsigned TakeCall() {
    unsigned seen = CallFlag.load(std::memory_order_relaxed);
    do {
        if (seen & RUNNING) return 0;
    } while (!CallFlag.compare_exchange_weak(seen, seen + 2 + RUNNING, std::memory_order_acquire,
                                             std::memory_order_relaxed));
    return seen + 2 + RUNNING;
}

// Gives the flag up, unless it was given up already: a call whose fault was
// passed on to the caller has given it up in the handler, and a later call
// may hold it now. While the flag is this call's, no other thread can change
// it (a call takes it only when none runs), and the handler that may give it
// up runs in this call's own thread, so a load and a store are enough.
void EndCall(unsigned call) {
    if (CallFlag.load(std::memory_order_relaxed) == call) CallFlag.store(call - RUNNING, std::memory_order_release);
}

// The host's registration record directly followed by the recovery point,
// so that the handler finds the point behind the record it is handed; then
// the number of the call it guards.
struct GuardRecord {
    EXCEPTIONREGISTRATIONRECORD registration;
    HostRecoveryPoint recovery;
    unsigned call;
};

ULONG AccessViolationHandler(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* registration,
                             CONTEXTRECORD* /*context*/, void* /*dispatcher_context*/) {
    if (report->ExceptionNum != XCPT_ACCESS_VIOLATION) return XCPT_CONTINUE_SEARCH;
    // The recovery can be turned off for a debugger: any value containing
    // "OFF" (case matters) leaves the fault to the earlier handlers.
    GuardRecord* guard = reinterpret_cast<GuardRecord*>(registration);
    const char* value = nullptr;
    if (DosScanEnv("MULTIMEDIAEXCEPTIONHANDLER", &value) == NO_ERROR && value && std::strstr(value, "OFF")) {
        // The fault goes on to the caller, who may never come back into this
        // call (a jump out of its own handler): the call ends here.
        EndCall(guard->call);
        return XCPT_CONTINUE_SEARCH;
    }
    HostJumpToRecoveryPoint(&guard->recovery, 1);
}

}  // namespace

extern "C" int TALVORN_DisplayEnable(int enable) {
    ProcessState.trace_enabled = enable;
    return 0;
}

extern "C" int TALVORN_FindDevices(DeviceRecord* devices) {
    GuardRecord guard;
    guard.call = TakeCall();
    if (guard.call == 0) return TALVORN_RESULT_BUSY;

    guard.registration.prev_structure = nullptr;
    guard.registration.ExceptionHandler = AccessViolationHandler;
    // Set once this call has pointed the list state at the caller's array.
    // Until then a fault came from the array itself (null, or gone since the
    // last call), and the recovery must not write through it.
    volatile int list_state_set = 0;

    // The point is taken before the guard is registered, so the chain head
    // it saves does not hold the guard and the jump back takes it off.
    HostPrepareRecoveryPoint(&guard.recovery);
    if (HostTakeRecoveryPoint(&guard.recovery) != 0) {
        if (list_state_set && ProcessState.list_base == devices) devices[0].type = DT_EMPTY;
        EndCall(guard.call);
        return 1;
    }
    DosSetExceptionHandler(&guard.registration);

    talvorn::records::StartDeviceList(devices);
    list_state_set = 1;

    int rc = RunDetection();
    DosUnsetExceptionHandler(&guard.registration);
    EndCall(guard.call);
    return rc;
}

void ResetLibraryState() {
    ProcessState = talvorn::records::State{};
    TestCfgHandle = 0;
    TestCfgOpenCount = 0;
    CallFlag = 0;
}
