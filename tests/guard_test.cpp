// guard_test.cpp: access violations during a detection: recovery, the variable that turns it off, other faults.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/hostapi.h"
#include "host/sim/sim_host.h"
#include "interface/library_state.h"
#include "portio/testcfg.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

using host::Event;
using host::EventOp;
using host::FaultSignal;
using host::FaultSite;

// Plans faults at chosen host calls of a simulated machine and checks what a detection returns and
// leaves behind. With recovery on, a SIGSEGV makes the call return 1 and the caller's signal
// disposition comes back; with OFF in the variable, or with another signal, the fault takes its
// normal course, so those cases run in child processes. Library state lasts from Detect to
// DetectAgain, which is how the call after a fault is examined, and the fixture clears the
// variable and that state between tests.
constexpr const char* kVariable = "MULTIMEDIAEXCEPTIONHANDLER";

// Takes the machine by value and returns it with one more fault, so calls can be nested to plan
// several. The call number counts detections from 1, and number narrows sites that need it, such
// as the port of a read.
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

// A null new action makes sigaction only report the current one. The tests compare the returned
// pointer and never call it.
void (*SegvHandlerNow())(int, siginfo_t*, void*) {
    struct sigaction now;
    sigaction(SIGSEGV, nullptr, &now);
    return now.sa_sigaction;
}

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

// The fault comes before the library lowers its open count, which stays at 1. Each later call
// raises it to 2 and lowers it to 1 again, so it reaches neither DosOpen nor DosClose.
TEST_F(GuardTest, FaultBetweenOpenAndCloseLeavesTheDriverOpenForLaterCalls) {
    Detection d = Detect(WithFault(IsaMachine(), FaultSite::Close));
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(TestCfgOpenCount, 1);
    for (int call = 2; call <= 3; ++call) {
        Detection again = DetectAgain();
        EXPECT_EQ(again.result, 0) << call;
        EXPECT_EQ(CountOf(again.log, EventOp::DosOpen), 0) << "the open handle is reused";
        EXPECT_EQ(CountOf(again.log, EventOp::DosClose), 0) << "the count only drops back to 1";
        EXPECT_EQ(TestCfgOpenCount, 1);
    }
}

// The search for OFF is case-sensitive, so "Off" and "off" leave the recovery on, and so does a
// variable that is set but empty.
TEST_F(GuardTest, ValuesWithoutUpperCaseOffStillRecover) {
    for (const char* value : {"off", "", "Off", "ON", "0"}) {
        setenv(kVariable, value, 1);
        Detection d = Detect(WithFault(IsaMachine(), FaultSite::Close));
        EXPECT_EQ(d.result, 1) << '"' << value << '"';
        const Event* scan = nullptr;
        for (const Event& e : d.log)
            if (e.op == EventOp::DosScanEnv) scan = &e;
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(scan->env_value, std::optional<std::string>(value));
    }
}

// A fault that the guard leaves alone ends the process as it would end any
// program: run in a child process.
void DetectAndExit(const sim::Machine& m) {
    Detect(m);
    // Reached only if the detection returns, so a fault that was recovered after all shows up as
    // exit code 0 instead of death by a signal.
    std::_Exit(0);
}

TEST_F(GuardTest, OffAnywhereInTheValueTurnsTheRecoveryOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* value : {"OFF", "KICKOFF", "xOFFx", "OFF=1"}) {
        // The variable is set inside the child's statement, so the parent's environment stays as
        // SetUp left it.
        EXPECT_EXIT(
            {
                setenv(kVariable, value, 1);
                DetectAndExit(WithFault(IsaMachine(), FaultSite::Open));
            },
            ::testing::KilledBySignal(SIGSEGV), "")
            << value;
    }
}

// The variable is unset here, so the recovery is on, and still each of these signals must end the
// process under its own number.
TEST_F(GuardTest, OtherFaultsAreNeverHandled) {
    struct Case {
        FaultSignal signal;
        int signo;
    };
    for (Case c : {Case{FaultSignal::Ill, SIGILL}, Case{FaultSignal::Fpe, SIGFPE}, Case{FaultSignal::Bus, SIGBUS}}) {
        EXPECT_EXIT(DetectAndExit(WithFault(IsaMachine(), FaultSite::Open, c.signal)),
                    ::testing::KilledBySignal(c.signo), "")
            << host::FaultSignalName(c.signal);
    }
}

// The caller's own SIGSEGV handler.
sigjmp_buf CallerJump;
volatile sig_atomic_t CallerHandlerRan = 0;
void CallerHandler(int, siginfo_t*, void*) {
    CallerHandlerRan = 1;
    // Returning would run the faulting store again and fault again. The jump also restores the
    // mask saved by sigsetjmp, which unblocks SIGSEGV.
    siglongjmp(CallerJump, 1);
}
// Code 42 tells this handler apart from a death by SIGSEGV and from the 0 of a detection that
// returned.
void CallerHandlerExits(int, siginfo_t*, void*) { std::_Exit(42); }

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
    Detect(IsaMachine());
    Detect(WithFault(IsaMachine(), FaultSite::Close));
    EXPECT_EQ(SegvHandlerNow(), CallerHandler);

    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    CallerHandlerRan = 0;
    // The volatile access keeps the compiler from dropping a store whose result nobody reads.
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

ULONG HandlerThatExits(EXCEPTIONREPORTRECORD*, EXCEPTIONREGISTRATIONRECORD*, CONTEXTRECORD*, void*) {
    std::_Exit(7);
}

// Three outcomes stay distinct: 7 if the registered handler ran for the other thread's fault, 0 if
// nothing stopped the process, and the expected death by SIGSEGV. The handler is set on this
// thread while the write happens on the other.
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
    ResetLibraryState();  // ListBase is null, as at load
    sim::InstallMachine(IsaMachine());
    EXPECT_EQ(TALVORN_FindDevices(nullptr), 1);
    EXPECT_EQ(CountOf(host::Log(), EventOp::DosOpen), 0) << "the fault came while clearing the array";

    DeviceRecord devices[MAX_DEVICES];
    EXPECT_EQ(TALVORN_FindDevices(devices), 0) << "the library goes on working";
    // ListBase is no longer null at this point, so this takes a different starting state from the
    // first call.
    EXPECT_EQ(TALVORN_FindDevices(nullptr), 1) << "also with another array before";
}

TEST_F(GuardTest, ArrayGoneSinceTheLastCallGivesOneWithoutACrash) {
    const size_t size = 2 * 4096;
    void* area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    auto* devices = static_cast<DeviceRecord*>(area);
    ResetLibraryState();
    sim::InstallMachine(IsaMachine());
    ASSERT_EQ(TALVORN_FindDevices(devices), 0);

    // The address range stays reserved but loses all access, so the first touch of the old array
    // faults.
    ASSERT_EQ(mprotect(area, size, PROT_NONE), 0);
    // Empties the log; otherwise the DosOpen of the first, successful call would be counted below.
    host::TakeLog();
    EXPECT_EQ(TALVORN_FindDevices(devices), 1);
    EXPECT_EQ(CountOf(host::Log(), EventOp::DosOpen), 0);
    munmap(area, size);
}

}  // namespace
}  // namespace talvorn::testing
