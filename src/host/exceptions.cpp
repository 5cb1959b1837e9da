// exceptions.cpp: the per-thread chain of exception handlers over this platform's SIGSEGV.
//
// An access violation is a SIGSEGV. While the calling thread has a record on
// its chain the host owns SIGSEGV: a fault on that thread walks the chain,
// newest first; a fault that no handler takes, or one on another thread, goes
// to whatever handled SIGSEGV before. When the chain empties again (by an
// unset or by the jump to a recovery point) the caller's disposition is put
// back. No other signal is touched.
#include "host/exceptions.h"

#include <csignal>
#include <cstring>

#include "host/hostapi.h"

namespace {

thread_local EXCEPTIONREGISTRATIONRECORD* ChainHead = nullptr;

struct sigaction CallerAction;  // SIGSEGV's disposition before the chain took it
bool Owned = false;             // the host's handler is installed

void Restore() {
    if (!Owned) return;
    Owned = false;
    sigaction(SIGSEGV, &CallerAction, nullptr);
}

// Hands the fault to what handled SIGSEGV before. A default or ignored
// disposition is put back and the faulting access is retried, so that the
// process ends as the fault would have ended it.
void PassOn(int sig, siginfo_t* info, void* context) {
    if (CallerAction.sa_flags & SA_SIGINFO) {
        CallerAction.sa_sigaction(sig, info, context);
        return;
    }
    if (CallerAction.sa_handler == SIG_DFL || CallerAction.sa_handler == SIG_IGN) {
        Restore();
        return;
    }
    CallerAction.sa_handler(sig);
}

void OnSegv(int sig, siginfo_t* info, void* context) {
    EXCEPTIONREPORTRECORD report{};
    report.ExceptionNum = XCPT_ACCESS_VIOLATION;
    report.ExceptionAddress = info ? info->si_addr : nullptr;
    for (EXCEPTIONREGISTRATIONRECORD* r = ChainHead; r; r = r->prev_structure) {
        if (r->ExceptionHandler(&report, r, static_cast<CONTEXTRECORD*>(context), nullptr) ==
            XCPT_CONTINUE_EXECUTION)
            return;
    }
    PassOn(sig, info, context);
}

void Take() {
    if (Owned) return;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_sigaction = OnSegv;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    if (sigaction(SIGSEGV, &ours, &CallerAction) == 0) Owned = true;
}

}  // namespace

APIRET DosSetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* registration) {
    talvorn::host::EnsureHostInstalled();
    if (!registration) return ERROR_INVALID_PARAMETER;
    registration->prev_structure = ChainHead;
    ChainHead = registration;
    Take();
    talvorn::host::NoteExceptionHandlerSet();
    return NO_ERROR;
}

APIRET DosUnsetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* registration) {
    talvorn::host::NoteExceptionHandlerUnset();
    for (EXCEPTIONREGISTRATIONRECORD* r = ChainHead; r; r = r->prev_structure) {
        if (r == registration) {
            ChainHead = registration->prev_structure;
            if (!ChainHead) Restore();
            return NO_ERROR;
        }
    }
    return ERROR_INVALID_PARAMETER;
}

EXCEPTIONREGISTRATIONRECORD* HostExceptionChainHead() { return ChainHead; }

void HostJumpToRecoveryPoint(HostRecoveryPoint* point, int value) {
    // The unwind: everything registered after the point was taken is off the chain.
    ChainHead = point->chain_head;
    if (!ChainHead) Restore();
    siglongjmp(point->jump, value);
}
