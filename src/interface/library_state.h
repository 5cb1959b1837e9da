// library_state.h: putting the library's process-wide state back to its load-time values.
#pragma once

#include "talvorn.h"  // TALVORN_RESULT_BUSY (-1)

// Trace off, no list, driver closed and count 0, no call running, as when the
// library was loaded. For test programs that make many detections in one
// process; the library itself never calls it.
void ResetLibraryState();
