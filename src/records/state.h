// state.h: the records' process-wide state in one object: the caller's array being filled and the trace switch.
#pragma once

#include <type_traits>

#include "talvorn.h"

namespace talvorn::records {

// What the searches share while a call runs. One copy per process, all zero
// at load (constant-initialised: no constructor runs, so a signal handler or
// a call made before static initialisation sees the same zeros). Plain data:
// assigning it, as a reset does, is safe anywhere, a signal handler included.
struct State {
    DeviceRecord* list_base = nullptr;    // the array of the current (after a call: the last) call
    DeviceRecord* list_cursor = nullptr;  // the next free record: list_base + device_count
    int device_count = 0;                 // records appended in the current call, 0 to MAX_DEVICES
    int trace_enabled = 0;                // nonzero while tracing is on
};

static_assert(std::is_trivially_copyable_v<State> && std::is_trivially_destructible_v<State>,
              "plain data: nothing runs when it is reset or when the guard jumps past a use");

extern constinit State ProcessState;

}  // namespace talvorn::records
