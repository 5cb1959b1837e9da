// replay.h: the host calls of one recorded detection, made again straight through hostapi.h without the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/host.h"

namespace talvorn::bench {

// One host call, with what it needs prepared, so that making it costs no
// more than the library's own call would.
struct ReplayStep {
    host::EventOp op;
    std::string text;  // DosOpen name, DosScanEnv name, RMConvertID text
    uint32_t a = 0, b = 0, c = 0, d = 0;  // the op's numbers, as Replay() passes them
    uint8_t params[16] = {};
    uint32_t param_max = 0;
    uint32_t data_max = 0;
};

struct ReplayScript {
    std::vector<ReplayStep> steps;
    uint32_t guard_calls = 0;    // DosSetExceptionHandler and DosUnsetExceptionHandler steps
    uint32_t port_requests = 0;  // DosDevIOCtl steps
    uint32_t sleep_ms = 0;       // what the recorded sleeps add up to
};

// The host calls of a log, in order; fault entries are not host calls.
ReplayScript MakeReplayScript(const std::vector<host::Event>& log);

// Whether a replay registers the guard as the detection does, or leaves
// those two host calls out (what the rest of the calls cost without the
// guard's system calls).
enum class GuardCalls { Made, Left };

// Makes every call of the script on the installed host, feeding each the
// handles that the earlier calls gave, as the library would.
void Replay(const ReplayScript& script, GuardCalls guard = GuardCalls::Made);

// Empty when the two logs show the same host traffic (ops, ports, values,
// return codes), else the first difference.
std::string CompareTraffic(const std::vector<host::Event>& recorded, const std::vector<host::Event>& replayed);

}  // namespace talvorn::bench
