// guard_test.cpp: access violations during a detection: recovery, the variable that turns it off, other faults.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "host/hostapi.h"
#include "host/setup/install.h"
#include "interface/library_state.h"
#include "portio/testcfg.h"
#include "support/detection.h"
#include "support/signal_state.h"

namespace talvorn::testing {
namespace {

using host::Event;
using host::EventOp;
using host::FaultSignal;
using host::FaultSite;

// Checks how a detection behaves when memory faults strike in the middle of it, and that calls
// exclude one another. Faults are planned into a simulated machine or caused by small hand-written
// drivers, and the tests then look at the result, the event log, the library's open count and the
// process's signal state. A recovered call returns 1; with the variable containing OFF, the fault
// goes to whatever the caller had set for SIGSEGV. Cases that should end the process run in a
// child. Library state survives between calls, so tests reset it where they need a fresh start.
constexpr const char* kVariable = "MULTIMEDIAEXCEPTIONHANDLER";

// Takes the machine by value, so the plan is added to a copy. The defaults make the first
// detection call fault once with SIGSEGV; number picks the request where the site is a request.
sim::Machine WithFault(sim::Machine m, FaultSite at, FaultSignal signal = FaultSignal::Segv, uint32_t call = 1,
                       uint32_t number = 0) {
    host::FaultPlan f;
    f.call = call;
    f.at = at;
    f.number = number;
    f.signal = signal;
    m.faults.push_back(f);
    return m;
}

int CountOf(const std::vector<Event>& log, EventOp op) {
    int n = 0;
    for (const Event& e : log) n += e.op == op;
    return n;
}

// Passing no new action makes sigaction a plain query. On Linux sa_sigaction and sa_handler share
// storage, so comparing this pointer works for either kind of handler.
void (*SegvHandlerNow())(int, siginfo_t*, void*) {
    struct sigaction now;
    sigaction(SIGSEGV, nullptr, &now);
    return now.sa_sigaction;
}

// The variable is removed on both sides of a test because a value from the environment could
// switch the recovery off. The reset afterwards matters because a recovered fault can leave the
// driver counted as open.
struct GuardTest : ::testing::Test {
    void SetUp() override { unsetenv(kVariable); }
    void TearDown() override {
        unsetenv(kVariable);
        ResetLibraryState();
    }
};

TEST_F(GuardTest, FaultDuringTheOpenGivesOneAndTheNextCallOpensAgain) {
    auto before = SegvHandlerNow();
    Detection d = Detect(WithFault(IsaMachine(), FaultSite::Open));
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(d.trace, "") << "the recovery traces nothing";
    // The open was carried out and logged, then the fault, then the variable test.
    ASSERT_GE(d.log.size(), 4u);
    EXPECT_EQ(d.log[1].op, EventOp::DosOpen);
    EXPECT_EQ(d.log[2].op, EventOp::Fault);
    EXPECT_EQ(d.log[3].op, EventOp::DosScanEnv);
    EXPECT_EQ(d.log[3].text, kVariable);
    EXPECT_EQ(CountOf(d.log, EventOp::DosUnsetExceptionHandler), 0) << "the jump took the guard off";
    EXPECT_EQ(SegvHandlerNow(), before) << "the caller's SIGSEGV disposition is back";

    // The library never learned that the driver was opened.
    Detection again = DetectAgain();
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(CountOf(again.log, EventOp::DosOpen), 1);
    EXPECT_EQ(SegvHandlerNow(), before);
}

TEST_F(GuardTest, FaultBetweenOpenAndCloseLeavesTheDriverOpenForLaterCalls) {
    // The fault strikes at the close, before the open count has dropped, so the count stays at 1
    // after the recovery.
    Detection d = Detect(WithFault(IsaMachine(), FaultSite::Close));
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(TestCfgOpenCount, 1);
    // Each later call raises the count from 1 to 2 and lowers it to 1 again. It therefore never
    // passes through 0, the point where the driver would be opened or closed.
    for (int call = 2; call <= 3; ++call) {
        Detection again = DetectAgain();
        EXPECT_EQ(again.result, 0) << call;
        EXPECT_EQ(CountOf(again.log, EventOp::DosOpen), 0) << "the open handle is reused";
        EXPECT_EQ(CountOf(again.log, EventOp::DosClose), 0) << "the count only drops back to 1";
        EXPECT_EQ(TestCfgOpenCount, 1);
    }
}

TEST_F(GuardTest, ValuesWithoutUpperCaseOffStillRecover) {
    // The search is for the capital letters OFF, so neither other spellings nor values that merely
    // sound like "off" have an effect.
    for (const char* value : {"off", "", "Off", "ON", "0"}) {
        setenv(kVariable, value, 1);
        Detection d = Detect(WithFault(IsaMachine(), FaultSite::Close));
        EXPECT_EQ(d.result, 1) << '"' << value << '"';
        const Event* scan = nullptr;
        for (const Event& e : d.log)
            if (e.op == EventOp::DosScanEnv) scan = &e;
        ASSERT_NE(scan, nullptr);
        // The event keeps the value as an optional, which lets a variable that is not set differ
        // from one that is.
        EXPECT_EQ(scan->env_value, std::optional<std::string>(value));
    }
}

// A fault that the guard leaves alone ends the process as it would end any
// program: run in a child process.
void DetectAndExit(const sim::Machine& m) {
    Detect(m);
    // Reached when the fault did not kill the process; exit code 0 then makes the surrounding
    // death test fail. _Exit skips destructors and exit handlers, which belong to the parent's
    // test run.
    std::_Exit(0);
}

TEST_F(GuardTest, OffAnywhereInTheValueTurnsTheRecoveryOff) {
    // In this style the child starts the test program anew instead of going on from a bare fork,
    // which is the sounder way when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The letters stand alone, at the end, in the middle and before other text, which shows that a
    // substring is enough.
    for (const char* value : {"OFF", "KICKOFF", "xOFFx", "OFF=1"}) {
        EXPECT_EXIT(
            {
                setenv(kVariable, value, 1);
                DetectAndExit(WithFault(IsaMachine(), FaultSite::Open));
            },
            ::testing::KilledBySignal(SIGSEGV), "")
            << value;
    }
}

TEST_F(GuardTest, OtherFaultsAreNeverHandled) {
    struct Case {
        FaultSignal signal;
        int signo;
    };
    // The variable is not set here, so recovery is on, and the process still dies: the guard
    // reacts to SIGSEGV alone.
    for (Case c : {Case{FaultSignal::Ill, SIGILL}, Case{FaultSignal::Fpe, SIGFPE}, Case{FaultSignal::Bus, SIGBUS}}) {
        EXPECT_EXIT(DetectAndExit(WithFault(IsaMachine(), FaultSite::Open, c.signal)),
                    ::testing::KilledBySignal(c.signo), "")
            << host::FaultSignalName(c.signal);
    }
}

// The caller's own SIGSEGV handler.
sigjmp_buf CallerJump;
// A volatile sig_atomic_t is the kind of object that a signal handler may write and the
// interrupted code may read.
volatile sig_atomic_t CallerHandlerRan = 0;
// Leaves by a jump because a plain return would repeat the faulting store and fault again.
void CallerHandler(int, siginfo_t*, void*) {
    CallerHandlerRan = 1;
    siglongjmp(CallerJump, 1);
}
// The code 42 proves that this handler ran, since DetectAndExit ends with 0 and an unhandled fault
// with a signal.
void CallerHandlerExits(int, siginfo_t*, void*) { std::_Exit(42); }

// SA_SIGINFO is what makes the kernel call the three-argument form. The old action may be null
// when nobody needs to restore it.
void InstallCallerHandler(void (*handler)(int, siginfo_t*, void*), struct sigaction* old) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, old);
}

TEST_F(GuardTest, CallersOwnHandlerStillWorksAfterCalls) {
    struct sigaction old;
    InstallCallerHandler(CallerHandler, &old);
    // One call that ends normally and one that recovers from a fault; the handler must survive
    // both.
    Detect(IsaMachine());
    Detect(WithFault(IsaMachine(), FaultSite::Close));
    EXPECT_EQ(SegvHandlerNow(), CallerHandler);

    // A page without access rights turns the store below into a real fault outside the library.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    CallerHandlerRan = 0;
    // The 1 saves the signal mask too. The kernel blocks SIGSEGV while the handler runs, and
    // without the saved mask the jump would leave it blocked.
    if (sigsetjmp(CallerJump, 1) == 0) static_cast<volatile char*>(page)[0] = 1;
    EXPECT_EQ(CallerHandlerRan, 1);
    munmap(page, 4096);
    sigaction(SIGSEGV, &old, nullptr);
}

TEST_F(GuardTest, WithRecoveryOffTheCallersHandlerGetsTheFault) {
    EXPECT_EXIT(
        {
            setenv(kVariable, "OFF", 1);
            InstallCallerHandler(CallerHandlerExits, nullptr);
            DetectAndExit(WithFault(IsaMachine(), FaultSite::Open));
        },
        ::testing::ExitedWithCode(42), "");
}

// Exit code 7 would show that the guard of one thread was run for a fault on another.
ULONG HandlerThatExits(EXCEPTIONREPORTRECORD*, EXCEPTIONREGISTRATIONRECORD*, CONTEXTRECORD*, void*) {
    std::_Exit(7);
}

// Registers a guard on this thread and lets a second thread fault. There are three possible ends:
// killed by SIGSEGV, as the test wants, 7 if the guard was called, or 0 if nothing faulted. The
// record may live on the stack without being unset, since the function ends the process instead of
// returning.
void FaultOnAnotherThreadWhileGuarded() {
    EXCEPTIONREGISTRATIONRECORD record;
    record.prev_structure = nullptr;
    record.ExceptionHandler = HandlerThatExits;
    DosSetExceptionHandler(&record);
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::thread other([page] { static_cast<volatile char*>(page)[0] = 1; });
    other.join();
    std::_Exit(0);
}

TEST_F(GuardTest, FaultOnAnotherThreadIsNotCaught) {
    EXPECT_EXIT(FaultOnAnotherThreadWhileGuarded(), ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(GuardTest, NullArrayOnTheFirstCallGivesOneWithoutACrash) {
    ResetLibraryState();  // the list state holds no array, as at load
    sim::InstallMachine(IsaMachine());
    EXPECT_EQ(TALVORN_FindDevices(nullptr), 1);
    EXPECT_EQ(CountOf(host::Log(), EventOp::DosOpen), 0) << "the fault came while clearing the array";

    DeviceRecord devices[MAX_DEVICES];
    EXPECT_EQ(TALVORN_FindDevices(devices), 0) << "the library goes on working";
    EXPECT_EQ(TALVORN_FindDevices(nullptr), 1) << "also with another array before";
}

TEST_F(GuardTest, ArrayGoneSinceTheLastCallGivesOneWithoutACrash) {
    // mprotect works on whole pages, so the array gets pages of its own. They must be large enough
    // for MAX_DEVICES records.
    const size_t size = 2 * 4096;
    void* area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    auto* devices = static_cast<DeviceRecord*>(area);
    ResetLibraryState();
    sim::InstallMachine(IsaMachine());
    ASSERT_EQ(TALVORN_FindDevices(devices), 0);

    // Access is withdrawn but the pages stay mapped, so nothing else can be placed at this address
    // before the second call.
    ASSERT_EQ(mprotect(area, size, PROT_NONE), 0);
    // Drops the first call's events, among them its open, so that the count below speaks of the
    // second call.
    host::TakeLog();
    EXPECT_EQ(TALVORN_FindDevices(devices), 1);
    EXPECT_EQ(CountOf(host::Log(), EventOp::DosOpen), 0);
    munmap(area, size);
}

// A resource manager that lists every adapter with one resource, and whose
// node query succeeds with a record at address 0.
class RecordAtZero final : public host::ResourceManagerBackend {
public:
    APIRET ConvertId(const char* text, ULONG* id) override {
        return host::ConvertEisaId(text, id) ? NO_ERROR : host::RM_ERROR_BAD_ID_TEXT;
    }
    APIRET DeviceIdToHandles(ULONG, RMHandleListHead* list, RMHANDLE* handles) override { return One(list, handles); }
    APIRET AdapterToResourceHandles(RMHANDLE, RMHandleListHead* list, RMHANDLE* handles) override {
        return One(list, handles);
    }
    // Reports success with a null record, so a caller that checks the return code goes on to read
    // the record.
    APIRET NodeInfo(RMHANDLE, ULONG* node_type, const RMResourceRecord** record) override {
        *node_type = RMTYPE_RESOURCE_NODE;
        *record = nullptr;
        return NO_ERROR;
    }

private:
    // Counts one handle but writes it only if there is room. The number 7 carries no meaning,
    // because none of these methods looks at the handle it is given.
    static APIRET One(RMHandleListHead* list, RMHANDLE* handles) {
        list->count = 1;
        if (list->capacity > 0) handles[0] = 7;
        return NO_ERROR;
    }
};

// A driver that opens and closes, and answers nothing else.
class OpenOnlyDriver final : public host::DriverBackend {
public:
    APIRET Open(const char*, HFILE* handle, ULONG, ULONG) override {
        *handle = 1;
        return NO_ERROR;
    }
    APIRET Close(HFILE) override { return NO_ERROR; }
    // Port access and the id query fail with 1, so adapters can come only from the resource
    // manager.
    APIRET ReadPort(USHORT, USHORT, ULONG*) override { return 1; }
    APIRET WritePort(USHORT, USHORT, ULONG) override { return 1; }
    APIRET QueryPosIds(USHORT*) override { return 1; }
    bool IsOpen(HFILE) const override { return true; }
};

// The record is read through the address the resource manager gives, as any
// other: one of 0 is an access violation that the guard catches.
TEST_F(GuardTest, AResourceRecordAtAddressZeroIsAFaultTheCallRecoversFrom) {
    ResetLibraryState();
    OpenOnlyDriver driver;
    RecordAtZero resources;
    host::HostSetup setup;
    // The setup stores plain pointers, so driver and resources must live until the detection below
    // has returned.
    setup.driver = &driver;
    setup.resources = &resources;
    host::Install(std::move(setup));
    DeviceRecord devices[MAX_DEVICES];
    // The fill differs from a cleared record, so the checks on type and port prove that the call
    // wrote them.
    std::memset(devices, 0x77, sizeof devices);
    EXPECT_EQ(TALVORN_FindDevices(devices), 1);
    EXPECT_EQ(devices[0].type, DT_EMPTY);
    EXPECT_EQ(devices[1].port, -1) << "the list was cleared before the fault";
    // An empty chain means that the recovery took the guard's record off; the record must not stay
    // linked after its call is gone.
    EXPECT_EQ(HostExceptionChainHead(), nullptr);
}

// ---------------------------------------------------------------------------
// The process as the caller left it: SIGSEGV's disposition, the alternate
// stack and the signal mask, compared field by field (support/signal_state.h).

alignas(16) char CallerStack[64 * 1024];

// The buffer is static because the kernel keeps its address until another stack is set or this one
// is disabled.
void UseCallerStack() {
    stack_t st;
    st.ss_sp = CallerStack;
    st.ss_size = sizeof CallerStack;
    st.ss_flags = 0;
    sigaltstack(&st, nullptr);
}

void NoAlternateStack() {
    stack_t st;
    std::memset(&st, 0, sizeof st);
    st.ss_flags = SS_DISABLE;
    sigaltstack(&st, nullptr);
}

// Sets the caller's side up as a case says.
struct CallerSetup {
    const char* what;
    void (*handler)(int, siginfo_t*, void*);  // null: the default action
    // Wins over handler in Apply, which tests this flag first.
    bool ignore;
    // Added to SA_SIGINFO, and used only when a handler is installed.
    unsigned flags;
    bool alternate_stack;
    bool block_segv;
};

// Brings disposition, alternate stack and mask into the state of a case. It does not save the old
// state, so a SignalStateKeeper has to be created first.
void Apply(const CallerSetup& c) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    // An unrelated signal in the handler's mask, so a library that restored the handler but lost
    // its mask would be noticed.
    sigaddset(&sa.sa_mask, SIGUSR2);
    if (c.ignore) {
        sa.sa_handler = SIG_IGN;
    } else if (c.handler) {
        sa.sa_sigaction = c.handler;
        sa.sa_flags = static_cast<int>(SA_SIGINFO | c.flags);
    } else {
        sa.sa_handler = SIG_DFL;
    }
    sigaction(SIGSEGV, &sa, nullptr);
    if (c.alternate_stack) UseCallerStack();
    sigset_t segv;
    sigemptyset(&segv);
    sigaddset(&segv, SIGSEGV);
    // Unblocks explicitly in the other cases, so that a mask inherited from earlier code cannot
    // decide the outcome.
    pthread_sigmask(c.block_segv ? SIG_BLOCK : SIG_UNBLOCK, &segv, nullptr);
}

// Puts the test program's own state back after a case.
struct SignalStateKeeper {
    // Taken when the object is created, which is why it is declared ahead of Apply in the tests.
    SignalState saved = SignalStateNow();
    ~SignalStateKeeper() {
        sigaction(SIGSEGV, &saved.action, nullptr);
        pthread_sigmask(SIG_SETMASK, &saved.mask, nullptr);
        // The alternate stack is disabled, not restored, so a following case that asks for none
        // really has none.
        NoAlternateStack();
    }
};

const CallerSetup CALLER_SETUPS[] = {
    {"default action", nullptr, false, 0, false, false},
    {"handler on its own stack", CallerHandler, false, SA_ONSTACK, true, false},
    {"handler with SA_RESETHAND and SA_NODEFER", CallerHandler, false, SA_RESETHAND | SA_NODEFER, false, false},
    {"SIGSEGV ignored", nullptr, true, 0, true, false},
    {"SIGSEGV blocked", CallerHandler, false, SA_ONSTACK, true, true},
    {"SIGSEGV blocked, default action", nullptr, false, 0, false, true},
};

TEST_F(GuardTest, EveryCallLeavesDispositionStackAndMaskAsTheCallerSetThem) {
    struct Run {
        const char* what;
        sim::Machine machine;
        int result;
    };
    const Run runs[] = {
        {"a call that ends", IsaMachine(), 0},
        {"a call that recovers from a fault", WithFault(IsaMachine(), FaultSite::Close), 1},
        {"a call that recovers from a fault at its first request", WithFault(IsaMachine(), FaultSite::Request, FaultSignal::Segv, 1, 1), 1},
    };
    for (const CallerSetup& c : CALLER_SETUPS) {
        // Six setups times three runs give 18 combinations: an undisturbed run, a fault late in
        // the run and one at its first request.
        for (const Run& r : runs) {
            SCOPED_TRACE(std::string(c.what) + ", " + r.what);
            SignalStateKeeper keep;
            Apply(c);
            // Taken after Apply and just before the call, so a difference can only come from the
            // detection.
            SignalState before = SignalStateNow();
            Detection d = Detect(r.machine, false);
            SignalState after = SignalStateNow();
            EXPECT_EQ(d.result, r.result);
            // An empty text means that no field differs; otherwise the text shows in the failure
            // message.
            EXPECT_EQ(Differences(before, after), "");
            EXPECT_EQ(HostExceptionChainHead(), nullptr);
        }
    }
}

// A caller's handler that jumps out of a fault passed on to it, noting how
// the kernel delivered the fault.
struct Delivery {
    bool ran = false;
    bool on_callers_stack = false;
    bool segv_blocked_in_handler = false;
    bool library_handler_in = false;  // the disposition in the handler was not the caller's
    SignalState in_handler;
};
Delivery Delivered;
void (*ExpectedHandler)(int, siginfo_t*, void*) = nullptr;

// Stores what it sees in Delivered and jumps back to the test. It checks nothing itself, because
// test assertions do not belong in a signal handler.
void NotingHandler(int, siginfo_t*, void*) {
    // The address of a local variable tells which stack the handler runs on: inside CallerStack or
    // not.
    char here;
    Delivered.ran = true;
    Delivered.on_callers_stack = &here >= CallerStack && &here < CallerStack + sizeof CallerStack;
    sigset_t now;
    // With no new set this only reads the mask. The kernel blocks the delivered signal during its
    // handler unless SA_NODEFER was given, and that is the difference noted here.
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    Delivered.segv_blocked_in_handler = sigismember(&now, SIGSEGV) == 1;
    struct sigaction action;
    sigaction(SIGSEGV, nullptr, &action);
    // SA_RESETHAND: the kernel has put the default back by now.
    Delivered.library_handler_in = action.sa_sigaction != ExpectedHandler &&
                                   action.sa_handler != SIG_DFL;
    siglongjmp(CallerJump, 1);
}

TEST_F(GuardTest, FaultPassedOnReachesTheCallersHandlerWithItsOwnFlagsAndStackAndLeavesNothing) {
    struct Case {
        const char* what;
        unsigned flags;
        bool alternate_stack;
        bool on_callers_stack, segv_blocked, reset;
    };
    // After the flags and the stack choice come the expectations: run on the caller's stack,
    // SIGSEGV blocked in the handler, disposition reset afterwards. The second case has a stack
    // but no SA_ONSTACK, so the stack must stay unused.
    const Case cases[] = {
        {"SA_ONSTACK on the caller's stack", SA_ONSTACK, true, true, true, false},
        {"no SA_ONSTACK although the caller has a stack", 0, true, false, true, false},
        {"SA_NODEFER", SA_NODEFER, false, false, false, false},
        {"SA_RESETHAND", SA_RESETHAND, false, false, true, true},
    };
    const FaultSite sites[] = {FaultSite::Open, FaultSite::Close};
    for (const Case& c : cases) {
        for (FaultSite site : sites) {
            SCOPED_TRACE(std::string(c.what) + (site == FaultSite::Open ? ", fault at the open" : ", at the close"));
            SignalStateKeeper keep;
            setenv(kVariable, "OFF", 1);
            Apply({c.what, NotingHandler, false, c.flags, c.alternate_stack, false});
            ExpectedHandler = NotingHandler;
            SignalState before = SignalStateNow();
            Delivered = Delivery();
            // The previous case may have left the driver counted as open, and then the planned
            // fault at the open would not be reached.
            ResetLibraryState();
            sim::InstallMachine(WithFault(IsaMachine(), site));
            static DeviceRecord devices[MAX_DEVICES];
            // Volatile because it may change between sigsetjmp and the jump back; an ordinary
            // local variable would have no reliable value then.
            volatile int returned = 0;
            if (sigsetjmp(CallerJump, 1) == 0) {
                TALVORN_FindDevices(devices);
                returned = 1;
            }
            EXPECT_EQ(returned, 0) << "the caller's handler jumped out";
            EXPECT_TRUE(Delivered.ran);
            EXPECT_EQ(Delivered.on_callers_stack, c.on_callers_stack);
#ifndef __SANITIZE_THREAD__  // ThreadSanitizer runs handlers from a handler of its own, with its mask
            EXPECT_EQ(Delivered.segv_blocked_in_handler, c.segv_blocked);
#endif
            EXPECT_FALSE(Delivered.library_handler_in) << "the library's handler was still in when the caller's ran";

            // Nothing of the call is left: no record on the chain, the
            // caller's disposition (the default one after SA_RESETHAND), its
            // stack and mask, and the next call runs.
            EXPECT_EQ(HostExceptionChainHead(), nullptr);
            const SignalState after = SignalStateNow();
            SignalState expected = before;
            // SA_RESETHAND makes the kernel put the default action in. That is checked on its own,
            // then copied into the expectation, so that stack and mask are still compared with the
            // state before the call.
            if (c.reset) {
                EXPECT_EQ(after.action.sa_handler, SIG_DFL);
                expected.action = after.action;
            }
            EXPECT_EQ(Differences(expected, after), "");
            // Recovery is on again for the next call, which shows that the interrupted one left no
            // busy flag behind.
            unsetenv(kVariable);
            Detection next = DetectAgain(false);
            EXPECT_EQ(next.result, 0);
            // Compared with the state after the fault, not before it, because a reset disposition
            // is now what the caller has.
            EXPECT_EQ(Differences(after, SignalStateNow()), "");
        }
    }
}

// A blocked or ignored SIGSEGV that the library passes on ends the process,
// as the kernel ends it for any fault it cannot deliver.
TEST_F(GuardTest, FaultPassedOnToABlockedOrIgnoredSigsegvEndsTheProcess) {
    // The blocked case does have a handler, which would exit with 42 if it ran. Death by SIGSEGV
    // therefore shows that the fault was not delivered to it.
    for (bool ignore : {false, true}) {
        EXPECT_EXIT(
            {
                setenv(kVariable, "OFF", 1);
                Apply({"", ignore ? nullptr : CallerHandlerExits, ignore, 0, false, !ignore});
                DetectAndExit(WithFault(IsaMachine(), FaultSite::Open));
            },
            ::testing::KilledBySignal(SIGSEGV), "")
            << (ignore ? "ignored" : "blocked");
    }
}

// ---------------------------------------------------------------------------
// One call at a time: a driver whose open waits until the test lets it go,
// so that the test knows a call is running.

class HeldDriver final : public host::DriverBackend {
public:
    // The given function runs inside Open, thus in the middle of a detection, on the thread that
    // made the call.
    explicit HeldDriver(std::function<void()> inside) : inside_(std::move(inside)) {}
    APIRET Open(const char*, HFILE*, ULONG, ULONG) override {
        // Counted before the function runs, so the function can tell from the number which open it
        // is in.
        ++opens;
        inside_();
        // The failing open ends the detection early, and 42 becomes its result. A call that got
        // through is thereby easy to tell from a refused one.
        return 42;
    }
    APIRET Close(HFILE) override { return 0; }
    APIRET ReadPort(USHORT, USHORT, ULONG*) override { return 1; }
    APIRET WritePort(USHORT, USHORT, ULONG) override { return 1; }
    APIRET QueryPosIds(USHORT[9]) override { return 1; }
    bool IsOpen(HFILE) const override { return false; }
    // Atomic, since opens may come from calls on different threads while the test reads the
    // number.
    std::atomic<int> opens{0};

private:
    std::function<void()> inside_;
};

// The reset clears any open count from before, without which the next call might skip Open and
// never reach the held function. The driver is stored by pointer and must outlive the calls.
void InstallHeld(HeldDriver& driver) {
    ResetLibraryState();
    host::HostSetup setup;
    setup.driver = &driver;
    host::Install(std::move(setup));
}

// Filled from Pattern before a refused call and compared with it afterwards.
DeviceRecord Untouched[MAX_DEVICES];
DeviceRecord Pattern[MAX_DEVICES];
volatile int ResultInHandler = 0;
// Starts a detection from within a signal handler; the result goes to a global because a handler
// has no other way to hand it back.
void CallFromSignalHandler(int) { ResultInHandler = TALVORN_FindDevices(Untouched); }

TEST_F(GuardTest, ASecondCallWhileOneRunsReturnsBusyAndTouchesNothing) {
    std::memset(Pattern, 0x77, sizeof Pattern);

    // Another thread.
    {
        std::mutex m;
        std::condition_variable cv;
        // Both flags are read and written under m. The first says that the call is inside Open,
        // the second lets it leave.
        bool inside = false, go_on = false;
        int second = 0;
        HeldDriver driver([&] {
            std::unique_lock<std::mutex> lock(m);
            inside = true;
            cv.notify_all();
            cv.wait(lock, [&] { return go_on; });
        });
        InstallHeld(driver);
        DeviceRecord first[MAX_DEVICES];
        int first_result = 0;
        std::thread running([&] { first_result = TALVORN_FindDevices(first); });
        {
            std::unique_lock<std::mutex> lock(m);
            // Without this wait the second call could start before the first one and be the one
            // that runs.
            cv.wait(lock, [&] { return inside; });
        }
        std::memcpy(Untouched, Pattern, sizeof Pattern);
        // Read while the first call stands still in Open, so an added event could only come from
        // the refused call.
        size_t log_before = host::Log().size();
        second = TALVORN_FindDevices(Untouched);
        EXPECT_EQ(host::Log().size(), log_before) << "the refused call made no host call";
        {
            std::lock_guard<std::mutex> lock(m);
            go_on = true;
        }
        cv.notify_all();
        running.join();
        EXPECT_EQ(second, TALVORN_RESULT_BUSY);
        EXPECT_EQ(std::memcmp(Untouched, Pattern, sizeof Pattern), 0) << "the refused call wrote the array";
        EXPECT_EQ(first_result, 42) << "the running call went on undisturbed";
        EXPECT_EQ(driver.opens, 1);
        EXPECT_EQ(first[0].type, DT_EMPTY);
        EXPECT_EQ(first[0].port, -1);
        // go_on is still true, so the driver does not wait and the call ends by itself.
        EXPECT_EQ(TALVORN_FindDevices(first), 42) << "the next call runs";
    }

    // A signal handler that interrupts the running call on its own thread.
    {
        struct sigaction sa, old;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = CallFromSignalHandler;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, &old);
        // raise returns after the handler has run, so the second call happens on the same thread
        // in the middle of the first. Waiting for the first call would never end here, so it must
        // be refused.
        HeldDriver driver([] { raise(SIGUSR1); });
        InstallHeld(driver);
        std::memcpy(Untouched, Pattern, sizeof Pattern);
        ResultInHandler = 0;
        DeviceRecord first[MAX_DEVICES];
        EXPECT_EQ(TALVORN_FindDevices(first), 42);
        EXPECT_EQ(ResultInHandler, TALVORN_RESULT_BUSY);
        EXPECT_EQ(std::memcmp(Untouched, Pattern, sizeof Pattern), 0);
        EXPECT_EQ(driver.opens, 1);
        EXPECT_EQ(first[0].type, DT_EMPTY);
        sigaction(SIGUSR1, &old, nullptr);
    }
}

// A call whose fault the library passed on has given its flag up. When the
// caller's handler lets that call go on (the page made writable, so that
// the faulting store goes through) after another thread's call has taken
// the flag, the first call's end must leave the later call's flag alone.
// The handler only does what a signal handler may: the later thread waits
// from the start for the handler's word.
char* ResumePage = nullptr;
// The steps run in this order: the handler sets StartLater, the later call reports LaterInside
// from its open, and the test releases it with LaterGoOn.
std::atomic<bool> StartLater{false}, LaterInside{false}, LaterGoOn{false};

// Makes the page writable and returns, so the kernel repeats the faulting store, which now
// succeeds. Before returning it waits until the later call is inside its open, so that call holds
// the flag when the first one ends.
void HandlerThatLetsTheCallGoOn(int, siginfo_t*, void*) {
    mprotect(ResumePage, 4096, PROT_READ | PROT_WRITE);
    StartLater = true;
    while (!LaterInside) sched_yield();
}

TEST_F(GuardTest, ACallLetGoOnAfterItsFaultWentOnLeavesALaterCallsFlagAlone) {
    SignalStateKeeper keep;
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    ResumePage = static_cast<char*>(page);
    StartLater = false;
    LaterInside = false;
    LaterGoOn = false;
    // The first open faults; the second, on the later call's thread, holds
    // its call until the test lets it go.
    HeldDriver driver([&] {
        // A third open takes neither branch and simply fails with 42, which the last call of the
        // test relies on.
        if (driver.opens == 1) {
            static_cast<volatile char*>(page)[0] = 1;
        } else if (driver.opens == 2) {
            LaterInside = true;
            while (!LaterGoOn) sched_yield();
        }
    });
    InstallHeld(driver);
    // With recovery on, the guard would end the first call itself and the handler would never run.
    setenv(kVariable, "OFF", 1);
    Apply({"a handler that lets the call go on", HandlerThatLetsTheCallGoOn, false, 0, false, false});
    static DeviceRecord later_devices[MAX_DEVICES];
    int later_result = 0;
    // Started before the fault because creating a thread is not something a signal handler may do.
    std::thread later([&] {
        while (!StartLater) sched_yield();
        later_result = TALVORN_FindDevices(later_devices);
    });

    DeviceRecord first[MAX_DEVICES];
    EXPECT_EQ(TALVORN_FindDevices(first), 42) << "the first call went on to its end";
    // The first call has ended and the later one still waits in its open. Had the first call
    // cleared the flag on its way out, this call would run instead of being refused.
    std::memcpy(Untouched, Pattern, sizeof Pattern);
    EXPECT_EQ(TALVORN_FindDevices(Untouched), TALVORN_RESULT_BUSY) << "the later call still holds the flag";
    EXPECT_EQ(std::memcmp(Untouched, Pattern, sizeof Pattern), 0);
    StartLater = true;  // should the first call not have faulted, the later one still ends
    LaterGoOn = true;
    later.join();
    EXPECT_EQ(later_result, 42);
    // The refused call did not reach the driver, so the two opens are those of the first and the
    // later call.
    EXPECT_EQ(driver.opens, 2);
    unsetenv(kVariable);
    EXPECT_EQ(TALVORN_FindDevices(first), 42) << "the flag is free once the later call ended";
    EXPECT_EQ(driver.opens, 3);
    munmap(page, 4096);
}

}  // namespace
}  // namespace talvorn::testing
