// main.cpp: the test program's entry.
#include <gtest/gtest.h>

// Sanitizer builds: the detection's guard owns SIGSEGV during a call, and the
// tests check that a fault nobody handles ends the process by SIGSEGV, so
// AddressSanitizer must not install a SIGSEGV handler of its own.
extern "C" const char* __asan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=1"; }
// The same for ThreadSanitizer.
extern "C" const char* __tsan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
