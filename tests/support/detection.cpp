// detection.cpp: running detections on a simulated machine for the tests.
#include "support/detection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "host/setup/install.h"
#include "interface/library_state.h"
#include "report.h"

namespace talvorn::testing {

// Runs the library's detection once and gathers its result, records, printed trace and host calls
// in a Detection. Detect resets the library, installs a machine and goes on through DetectAgain to
// DetectInto, which makes the call. Count relies on the copied records, so it has no meaning after
// a call with a null array.
int Detection::Count() const { return tool::DeviceCount(records); }

Detection DetectInto(DeviceRecord* devices, bool trace) {
    Detection d;
    TALVORN_DisplayEnable(trace ? 1 : 0);
    // Drops events from before the call, so that the log taken afterwards holds this call alone.
    host::TakeLog();
    ::testing::internal::CaptureStdout();
    d.result = TALVORN_FindDevices(devices);
    // Text still in the stdio buffer must reach the capture before it is read.
    std::fflush(stdout);
    d.trace = ::testing::internal::GetCapturedStdout();
    d.log = host::TakeLog();
    // Copies all MAX_DEVICES records, so the caller's array must be that long.
    if (devices) std::memcpy(d.records, devices, sizeof d.records);
    return d;
}

Detection DetectAgain(bool trace) {
    // Shared by all calls, but each Detection holds its own copy, so earlier results survive.
    static DeviceRecord devices[MAX_DEVICES];
    std::memset(devices, 0x5A, sizeof devices);  // not what the library leaves: every byte must be written
    return DetectInto(devices, trace);
}

Detection Detect(const sim::Machine& machine, bool trace) {
    ResetLibraryState();
    sim::InstallMachine(machine);
    return DetectAgain(trace);
}

std::vector<PortOp> PortOps(const std::vector<host::Event>& log) {
    std::vector<PortOp> ops;
    for (const host::Event& e : log)
        if (e.op == host::EventOp::DosDevIOCtl &&
            (e.request == host::RequestKind::Read || e.request == host::RequestKind::Write))
            ops.push_back({e.request, e.port, e.width, e.value});
    return ops;
}

std::string Describe(const PortOp& op) {
    char text[64];
    if (op.kind == host::RequestKind::Read)
        std::snprintf(text, sizeof text, "read  0x%x -> 0x%x", op.port, op.value);
    else
        std::snprintf(text, sizeof text, "write 0x%x <- 0x%x", op.port, op.value);
    return text;
}

std::vector<std::string> OpNames(const std::vector<host::Event>& log) {
    std::vector<std::string> names;
    for (const host::Event& e : log) names.push_back(host::EventOpName(e.op));
    return names;
}

DeviceRecord ClearedRecord() {
    DeviceRecord r;
    // Clears any padding too, for byte comparisons.
    std::memset(&r, 0, sizeof r);
    r.port = r.IOBase = r.MPUBase = r.IRQ = r.MPUIRQ = r.DMA8 = r.DMA16 = -1;
    return r;
}

sim::Machine IsaMachine() {
    sim::Machine m;
    m.name = "test-isa";
    return m;
}

sim::Machine McaMachine() {
    sim::Machine m;
    m.name = "test-mca";
    m.hardware_flags = HW_CFG_MCA;
    return m;
}

}  // namespace talvorn::testing
