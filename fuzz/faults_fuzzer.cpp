// faults_fuzzer.cpp: access violations at host calls chosen by the fuzzer's bytes, under a caller's signal set-up chosen by them too; after every call the caller's SIGSEGV disposition, alternate stack and signal mask must be as the caller left them.
//
// The first bytes choose the caller's set-up (its SIGSEGV handler or none,
// the flags, an alternate stack, SIGSEGV blocked or ignored), whether the
// recovery is switched off (only where the caller's handler takes the fault
// and jumps out of it) and one fault for each call: its host call, and the
// port or request number. The rest is a machine, as the detection fuzzer
// decodes it.
#include <pthread.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/hostapi.h"
#include "host/setup/install.h"
#include "interface/library_state.h"
#include "machine_codec.h"
#include "support/signal_state.h"
#include "talvorn.h"

namespace {

using talvorn::host::FaultPlan;
using talvorn::host::FaultSite;
using talvorn::testing::SignalState;
using talvorn::testing::SignalStateNow;

alignas(16) char CallerStack[64 * 1024];
sigjmp_buf CallerJump;
volatile sig_atomic_t CallerRan = 0;

void CallerHandler(int, siginfo_t*, void*) {
    CallerRan = 1;
    siglongjmp(CallerJump, 1);
}

struct Setup {
    bool handler;
    bool ignore;
    int flags;
    bool stack;
    bool block;
    bool may_pass_on;  // the caller's handler gets a fault passed on and jumps out
};

constexpr Setup SETUPS[] = {
    {false, false, 0, false, false, false},
    {true, false, SA_ONSTACK, true, false, true},
    {true, false, SA_NODEFER, true, false, true},
    {true, false, static_cast<int>(SA_RESETHAND), false, false, false},
    {false, true, 0, true, false, false},
    {true, false, SA_ONSTACK, true, true, false},
    {false, false, 0, false, true, false},
};
constexpr size_t SETUP_COUNT = sizeof SETUPS / sizeof SETUPS[0];

void Apply(const Setup& s) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGUSR2);
    if (s.handler) {
        sa.sa_sigaction = CallerHandler;
        sa.sa_flags = SA_SIGINFO | s.flags;
    } else {
        sa.sa_handler = s.ignore ? SIG_IGN : SIG_DFL;
    }
    sigaction(SIGSEGV, &sa, nullptr);
    stack_t st;
    std::memset(&st, 0, sizeof st);
    if (s.stack) {
        st.ss_sp = CallerStack;
        st.ss_size = sizeof CallerStack;
    } else {
        st.ss_flags = SS_DISABLE;
    }
    sigaltstack(&st, nullptr);
    sigset_t segv;
    sigemptyset(&segv);
    sigaddset(&segv, SIGSEGV);
    pthread_sigmask(s.block ? SIG_BLOCK : SIG_UNBLOCK, &segv, nullptr);
}

constexpr FaultSite SITES[] = {FaultSite::Open, FaultSite::Close, FaultSite::Pos,   FaultSite::Read,
                               FaultSite::Write, FaultSite::Request, FaultSite::Sleep, FaultSite::Rm};
// Ports the detection uses, for faults at reads and writes.
constexpr uint16_t PORTS[] = {0x388, 0x226, 0x22a, 0x22c, 0x22e, 0x246, 0x24a, 0x24c,
                              0x24e, 0x316, 0x317, 0x620, 0xa20, 0xe20, 0x389, 0x38a};
const char* const IDS[] = {"PNPB003", "CTL0031", "LEGA00E", "CSC0000", "ESS1868", "PNPB007"};

// The call's result; *jumped_out set when the caller's handler took a fault
// passed on and jumped out of it (no result can say so: an open code of the
// machine's may be any value).
__attribute__((noinline)) int CallJumpingOut(DeviceRecord* devices, volatile bool* jumped_out) {
    CallerRan = 0;
    *jumped_out = false;
    if (sigsetjmp(CallerJump, 1) != 0) {
        *jumped_out = true;
        return 0;
    }
    return TALVORN_FindDevices(devices);
}

[[noreturn]] void Broken(int call, const char* what) {
    std::fprintf(stderr, "after call %d: %s is not as the caller left it\n", call, what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t CONTROL = 2 + 2 * talvorn::fuzz::MAX_CALLS;
    uint8_t control[CONTROL] = {};
    if (size) std::memcpy(control, data, size < CONTROL ? size : CONTROL);
    size_t rest = size < CONTROL ? 0 : size - CONTROL;
    talvorn::fuzz::FuzzCase c = talvorn::fuzz::DecodeFuzzCase(data + (size - rest), rest);

    const Setup& setup = SETUPS[control[0] % SETUP_COUNT];
    bool recovery_off = setup.may_pass_on && (control[1] & 1);
    for (int call = 1; call <= c.calls; ++call) {
        uint8_t what = control[2 + 2 * (call - 1)], number = control[3 + 2 * (call - 1)];
        if (what & 0x80) continue;  // no fault in this call
        FaultPlan f;
        f.call = static_cast<uint32_t>(call);
        f.at = SITES[what % (sizeof SITES / sizeof SITES[0])];
        if (f.at == FaultSite::Read || f.at == FaultSite::Write) f.number = PORTS[number % 16];
        if (f.at == FaultSite::Request) f.number = 1u + number % 64;
        if (f.at == FaultSite::Rm) f.id = IDS[number % (sizeof IDS / sizeof IDS[0])];
        c.machine.faults.push_back(f);
    }

    const SignalState own = SignalStateNow();  // the fuzzer's, put back at the end
    ResetLibraryState();
    talvorn::sim::InstallOptions options;
    options.keep_log = (control[1] & 2) != 0;
    talvorn::sim::InstallMachine(c.machine, options);
    if (recovery_off)
        setenv("MULTIMEDIAEXCEPTIONHANDLER", "OFF", 1);
    else
        unsetenv("MULTIMEDIAEXCEPTIONHANDLER");
    Apply(setup);
    const SignalState before = SignalStateNow();

    static DeviceRecord devices[MAX_DEVICES];
    for (int call = 1; call <= c.calls; ++call) {
        TALVORN_DisplayEnable((c.traced_calls >> (call - 1)) & 1);
        volatile bool jumped_out = false;
        int result = CallJumpingOut(devices, &jumped_out);
        if (jumped_out && !recovery_off) Broken(call, "a recovered fault reached the caller; the call");
        // An open code of 0xFFFFFFFF reads as -1 too.
        if (!jumped_out && result == TALVORN_RESULT_BUSY && c.machine.driver.open_error != 0xFFFFFFFFu)
            Broken(call, "the busy flag");
        if (HostExceptionChainHead() != nullptr) Broken(call, "the exception chain");
        const std::string what = talvorn::testing::Differences(before, SignalStateNow());
        if (!what.empty()) Broken(call, ("the signal state (" + what + " )").c_str());
        talvorn::host::TakeLog();
    }

    unsetenv("MULTIMEDIAEXCEPTIONHANDLER");
    sigaction(SIGSEGV, &own.action, nullptr);
    sigaltstack(&own.stack, nullptr);
    pthread_sigmask(SIG_SETMASK, &own.mask, nullptr);
    return 0;
}
