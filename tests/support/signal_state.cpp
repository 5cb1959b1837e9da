// signal_state.cpp: the process's signal state, taken and compared; needs nothing of GoogleTest.
#include "support/signal_state.h"

#include <pthread.h>

#include <cstring>

namespace talvorn::testing {

// Takes the signal state without changing it: the calls pass null for the new setting and so only
// fill in the current one. Differences then compares two such snapshots and names each part that
// changed, with a leading space.
SignalState SignalStateNow() {
    SignalState s;
    std::memset(&s, 0, sizeof s);
    sigaction(SIGSEGV, nullptr, &s.action);
    sigaltstack(nullptr, &s.stack);
    pthread_sigmask(SIG_BLOCK, nullptr, &s.mask);
    return s;
}

std::string Differences(const SignalState& before, const SignalState& after) {
    std::string d;
    if (before.action.sa_sigaction != after.action.sa_sigaction) d += " handler";
    if (before.action.sa_flags != after.action.sa_flags) d += " flags";
    // Linux numbers its signals from 1 to 64. Asking for membership compares the signals
    // themselves, not the raw bytes of the sets.
    for (int sig = 1; sig < 65; ++sig) {
        if (sigismember(&before.action.sa_mask, sig) != sigismember(&after.action.sa_mask, sig))
            d += " handler-mask(" + std::to_string(sig) + ")";
        if (sigismember(&before.mask, sig) != sigismember(&after.mask, sig))
            d += " thread-mask(" + std::to_string(sig) + ")";
    }
    if (before.stack.ss_sp != after.stack.ss_sp || before.stack.ss_size != after.stack.ss_size ||
        before.stack.ss_flags != after.stack.ss_flags)
        d += " alternate-stack";
    return d;
}

}  // namespace talvorn::testing
