// signal_state.h: the process's SIGSEGV disposition, alternate stack and signal mask, taken and compared field by field; needs nothing of GoogleTest.
#pragma once

#include <csignal>
#include <string>

namespace talvorn::testing {

struct SignalState {
    struct sigaction action;
    stack_t stack;
    sigset_t mask;
};

SignalState SignalStateNow();

// What differs (" handler", " flags", " handler-mask(N)", " thread-mask(N)",
// " alternate-stack"), or "" when nothing does.
std::string Differences(const SignalState& before, const SignalState& after);

}  // namespace talvorn::testing
