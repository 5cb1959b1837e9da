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

// One call at a time in the process. A call takes the flag with the number
// of the call, or returns TALVORN_RESULT_BUSY at once; an atomic rather than
// a lock, so that a call from a signal handler that interrupted a call cannot
// wait for it forever.
std::atomic<unsigned> RunningCall{0};  // 0: none
std::atomic<unsigned> CallsMade{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the flag is safe in a signal handler");

// Gives the flag up, unless a later call holds it already: a call whose
// fault was passed on to the caller has given it up in the handler.
unsigned NextCallNumber() {
    unsigned call = CallsMade.fetch_add(1) + 1;
    return call != 0 ? call : CallsMade.fetch_add(1) + 1;  // 0 means none
}

void EndCall(unsigned call) { RunningCall.compare_exchange_strong(call, 0); }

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
    guard.call = NextCallNumber();
    unsigned idle = 0;
    if (!RunningCall.compare_exchange_strong(idle, guard.call)) return TALVORN_RESULT_BUSY;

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
    RunningCall = 0;
}
