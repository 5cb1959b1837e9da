// exceptions.cpp: the chain of exception handlers over this platform's SIGSEGV.
//
// An access violation is a SIGSEGV. The chain belongs to the thread that
// registered its first record; while it holds a record the host owns
// SIGSEGV, and for that thread it has put up an alternate signal stack of its
// own (so that a stack overflow is caught like any other access violation)
// and unblocked SIGSEGV (a blocked fault would otherwise end the process at
// once). A fault on that thread walks the chain, newest first.
//
// What the host took is given back when the chain empties: by an unset, by
// the jump to a recovery point, or when every handler passed the fault on.
// In the last case the fault is then delivered afresh under the caller's own
// disposition, stack and mask, exactly as the kernel would deliver it had the
// host never been there: the handler returns, the faulting access runs again
// and faults again (a signal that was sent, not caused by an access, is sent
// again). Because the chain is already empty and the caller's disposition
// already back by then, a caller that jumps out of its own handler leaves
// nothing of the host behind. A fault on any other thread is not the chain's:
// the caller's disposition is put back and the fault delivered to it the same
// way. No other signal is touched.
//
// The signal handler does only async-signal-safe work: it reads and writes
// the state below, calls sigaction, sigaltstack and, for a sent signal,
// rt_tgsigqueueinfo. The handlers on the chain must keep to the same (the
// host's services that the detection's handler uses are made safe for it).
#include "host/core/exceptions.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>

#include "host/core/state.h"
#include "host/hostapi.h"

// The sanitizers as GCC names them, and as Clang (the fuzz targets' compiler)
// lets them be asked for.
#if defined(__SANITIZE_ADDRESS__)
#define TALVORN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVORN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TALVORN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TALVORN_TSAN 1
#endif
#endif
#ifdef TALVORN_ASAN
#include <sanitizer/asan_interface.h>
#endif

#ifndef SA_RESTORER
#define SA_RESTORER 0x04000000  // the kernel's flag for a handler's return trampoline (x86)
#endif
#ifndef SS_AUTODISARM
#define SS_AUTODISARM (1U << 31)  // Linux 4.7: the stack is disarmed while a handler runs on it
#endif

namespace {

// Which thread is running: its thread handle, which no other live thread of
// the process has, read without a system call.
pthread_t ThisThread() { return pthread_self(); }

// The thread's number, for sending it a signal.
pid_t ThisThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

std::atomic<EXCEPTIONREGISTRATIONRECORD*> ChainHead{nullptr};
std::atomic<pthread_t> ChainThread{0};  // the thread whose chain it is; 0 while empty

// SIGSEGV's disposition before the chain took it, and whether the host's
// handler is installed now.
struct sigaction CallerAction;
std::atomic<bool> DispositionTaken{false};

// The chain thread's alternate stack before the host put up its own, its
// signal mask then (which a jump to a recovery point puts back), and whether
// SIGSEGV was blocked in it.
stack_t CallerStack;
bool StackTaken = false;
sigset_t CallerMask;
bool SegvWasBlocked = false;

// The host's alternate stack: enough for the handler and a detection's
// handler above it, also in a sanitizer build.
constexpr size_t ALT_STACK_SIZE = 256 * 1024;
alignas(64) char AltStack[ALT_STACK_SIZE];

static_assert(std::atomic<EXCEPTIONREGISTRATIONRECORD*>::is_always_lock_free);
static_assert(std::atomic<pthread_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSegv(int sig, siginfo_t* info, void* context);

void Take() {
    ChainThread.store(ThisThread());
    if (!talvorn::host::TheCore().setup.take_signals) return;  // a host for measuring only

    // The stack first: once the handler is in, a fault may come.
    stack_t ours;
    ours.ss_sp = AltStack;
    ours.ss_size = sizeof AltStack;
    ours.ss_flags = SS_AUTODISARM;
    // Fails when the caller runs on its own alternate stack right now (a
    // call from a signal handler); the handler then runs on that one.
    StackTaken = sigaltstack(&ours, &CallerStack) == 0;
    if (StackTaken) CallerStack.ss_flags &= ~SS_ONSTACK;

    sigset_t segv;
    sigemptyset(&segv);
    sigaddset(&segv, SIGSEGV);
    pthread_sigmask(SIG_UNBLOCK, &segv, &CallerMask);
    SegvWasBlocked = sigismember(&CallerMask, SIGSEGV) == 1;

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnSegv;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigfillset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, &CallerAction) == 0) DispositionTaken.store(true);
}

// The kernel's form of a disposition (rt_sigaction's), the same on x86-64
// and i386.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};

// Puts the caller's SIGSEGV disposition back, once. The C library adds
// SA_RESTORER to every disposition it sets; a default or ignored one that
// the caller never set that way is put back as it was, without it.
void GiveBackDisposition() {
    if (!DispositionTaken.exchange(false)) return;
    bool plain = CallerAction.sa_handler == SIG_DFL || CallerAction.sa_handler == SIG_IGN;
    bool exactly = plain && !(CallerAction.sa_flags & SA_RESTORER);
#if defined(TALVORN_ASAN) || defined(TALVORN_TSAN)
    // A sanitizer keeps its own note of each disposition, which only the C
    // library's call keeps right.
    sigaction(SIGSEGV, &CallerAction, nullptr);
#else
    if (!exactly) sigaction(SIGSEGV, &CallerAction, nullptr);
#endif
    if (exactly) {
        KernelAction exact;
        exact.handler = CallerAction.sa_handler;
        exact.flags = static_cast<unsigned long>(static_cast<unsigned>(CallerAction.sa_flags));
        exact.restorer = nullptr;
        std::memcpy(&exact.mask, &CallerAction.sa_mask, sizeof exact.mask);
        syscall(SYS_rt_sigaction, SIGSEGV, &exact, nullptr, sizeof exact.mask);
    }
}

// Gives back all the host took, on the chain's thread. The mask is put back
// into context when the handler is about to return through it, into the
// thread when not in a handler, and not at all when a jump to a recovery
// point follows (the jump puts back the caller's whole mask itself).
enum class MaskTo { Thread, Context, Jump };
void GiveBack(MaskTo mask, ucontext_t* context) {
    ChainHead.store(nullptr);
    GiveBackDisposition();
    if (StackTaken) {
        StackTaken = false;
        // Allowed inside the handler too: the host's stack is disarmed
        // while the handler runs on it. The return from the handler restores
        // the stack recorded in the context, so that gets the caller's too.
        sigaltstack(&CallerStack, nullptr);
        if (context) context->uc_stack = CallerStack;
    }
    if (SegvWasBlocked) {
        SegvWasBlocked = false;
        if (mask == MaskTo::Context && context) {
            sigaddset(&context->uc_sigmask, SIGSEGV);
        } else if (mask == MaskTo::Thread) {
            sigset_t segv;
            sigemptyset(&segv);
            sigaddset(&segv, SIGSEGV);
            pthread_sigmask(SIG_BLOCK, &segv, nullptr);
        }
    }
    ChainThread.store(0);
}

// After the caller's disposition is back: a fault recurs by itself when the
// handler returns; a sent signal is sent again, with the same information.
void DeliverAgain(int sig, siginfo_t* info) {
    if (info && info->si_code > 0) return;
    if (!info || syscall(SYS_rt_tgsigqueueinfo, getpid(), ThisThreadId(), sig, info) != 0) raise(sig);
}

#ifdef TALVORN_ASAN
// AddressSanitizer cannot clear the marks of the frames that a jump from the
// host's alternate stack leaves (it knows only the stack it jumps from), so
// the jump clears them itself: from the stack pointer at the fault up to the
// recovery point.
uintptr_t FaultStackPointer = 0;

uintptr_t StackPointerOf(const ucontext_t* uc) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
#else
    (void)uc;
    return 0;
#endif
}
#endif

void OnSegv(int sig, siginfo_t* info, void* context) {
    int saved_errno = errno;
    auto* uc = static_cast<ucontext_t*>(context);
#ifdef TALVORN_ASAN
    FaultStackPointer = uc ? StackPointerOf(uc) : 0;
#endif
    if (ChainThread.load() == ThisThread()) {
        EXCEPTIONREPORTRECORD report{};
        report.ExceptionNum = XCPT_ACCESS_VIOLATION;
        report.ExceptionAddress = info ? info->si_addr : nullptr;
        for (EXCEPTIONREGISTRATIONRECORD* r = ChainHead.load(); r; r = r->prev_structure) {
            if (r->ExceptionHandler(&report, r, static_cast<CONTEXTRECORD*>(context), nullptr) ==
                XCPT_CONTINUE_EXECUTION) {
                errno = saved_errno;
                return;
            }
        }
        // Every handler passed it on: the chain's records are done with.
        GiveBack(MaskTo::Context, uc);
    } else {
        GiveBackDisposition();
    }
    DeliverAgain(sig, info);
    errno = saved_errno;
}

// A library that holds the host is unloaded with its handler still in (its
// call was left by a jump that the host never saw): the disposition must not
// point into code that is about to be unmapped.
__attribute__((destructor)) void GiveBackAtUnload() { GiveBackDisposition(); }

}  // namespace

APIRET DosSetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* registration) {
    talvorn::host::EnsureHostInstalled();
    if (!registration) return ERROR_INVALID_PARAMETER;
    EXCEPTIONREGISTRATIONRECORD* head = ChainHead.load();
    pthread_t owner = ChainThread.load();
    // One chain at a time in the process: another thread's records would
    // share the one disposition, and the first to finish would take it.
    if (head && owner != ThisThread()) return ERROR_INVALID_PARAMETER;
    registration->prev_structure = head;
    if (!head) Take();
    ChainHead.store(registration);
    talvorn::host::NoteExceptionHandlerSet();
    return NO_ERROR;
}

APIRET DosUnsetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* registration) {
    talvorn::host::NoteExceptionHandlerUnset();
    if (ChainThread.load() != ThisThread()) return ERROR_INVALID_PARAMETER;
    for (EXCEPTIONREGISTRATIONRECORD* r = ChainHead.load(); r; r = r->prev_structure) {
        if (r == registration) {
            ChainHead.store(registration->prev_structure);
            if (!registration->prev_structure) GiveBack(MaskTo::Thread, nullptr);
            return NO_ERROR;
        }
    }
    return ERROR_INVALID_PARAMETER;
}

EXCEPTIONREGISTRATIONRECORD* HostExceptionChainHead() {
    return ChainThread.load() == ThisThread() ? ChainHead.load() : nullptr;
}

namespace {
std::atomic<void (*)()> RecoveryHook{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);
}  // namespace

void talvorn::host::SetRecoveryHook(void (*hook)()) { RecoveryHook.store(hook); }

void HostJumpToRecoveryPoint(HostRecoveryPoint* point, int value) {
    if (void (*hook)() = RecoveryHook.load()) hook();
    // The point saved no signal mask: the jump puts back the one the thread
    // had when the point was taken, which the host knows. A point taken
    // before the chain's first record has the caller's mask; one taken while
    // the chain held records, the same with SIGSEGV unblocked. A jump from
    // outside the chain's thread leaves the mask as it is.
    sigset_t mask;
    bool set_mask = ChainThread.load() == ThisThread();
    if (set_mask) {
        mask = CallerMask;
        if (point->chain_head) sigdelset(&mask, SIGSEGV);
    }
    // The unwind: everything registered after the point was taken is off the chain.
    if (point->chain_head)
        ChainHead.store(point->chain_head);
    else if (set_mask)
        GiveBack(MaskTo::Jump, nullptr);
#ifdef TALVORN_ASAN
    auto target = reinterpret_cast<uintptr_t>(point);
    if (FaultStackPointer && FaultStackPointer < target)
        __asan_unpoison_memory_region(reinterpret_cast<void*>(FaultStackPointer), target - FaultStackPointer);
    FaultStackPointer = 0;
#endif
    if (set_mask) pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    siglongjmp(point->jump, value);
}
