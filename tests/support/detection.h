// detection.h: running detections on a simulated machine and reading what they did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/machine/machine.h"
#include "talvorn.h"

namespace talvorn::testing {

// What one call of TALVORN_FindDevices gave.
struct Detection {
    int result = -1;
    DeviceRecord records[MAX_DEVICES];
    std::string trace;              // standard output during the call
    std::vector<host::Event> log;   // the host calls of this call
    int Count() const;              // records before the first of type 0
};

// Fresh library state, the machine installed, the trace switched as asked;
// then one call. Later calls with DetectAgain share the library's state and
// the models' state.
Detection Detect(const sim::Machine& machine, bool trace = true);
Detection DetectAgain(bool trace = true);

// A call on an array the test provides (may be null or inaccessible).
Detection DetectInto(DeviceRecord* devices, bool trace = true);

// A port request as the log shows it.
struct PortOp {
    host::RequestKind kind;
    uint16_t port;
    uint16_t width;
    uint32_t value;
    bool operator==(const PortOp&) const = default;
};
std::vector<PortOp> PortOps(const std::vector<host::Event>& log);
std::string Describe(const PortOp& op);  // "read  0x22e -> 0x80"

// The ops of the log in order, by name.
std::vector<std::string> OpNames(const std::vector<host::Event>& log);

// A record in the cleared state.
DeviceRecord ClearedRecord();

// The standard machines of the tests.
sim::Machine IsaMachine();   // no Micro Channel, nothing on it
sim::Machine McaMachine();   // Micro Channel, nine empty slots, nothing else

}  // namespace talvorn::testing
