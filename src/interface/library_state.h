// library_state.h: the result of a call refused because another runs, and putting the library's process-wide state back to its load-time values.
#pragma once

// What TALVORN_FindDevices returns at once, touching nothing, when it is
// called while another call runs in the process (on another thread, or from
// a signal handler that interrupted one). The other results are 0, 1 and the
// driver open's code, which is a host return code and so never negative.
constexpr int TALVORN_RESULT_BUSY = -1;

// Trace off, no list, driver closed and count 0, no call running, as when the
// library was loaded. For test programs that make many detections in one
// process; the library itself never calls it.
void ResetLibraryState();
