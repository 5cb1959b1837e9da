// host_core_test.cpp: the host core: decoding requests, when faults fire, sleeps, hardware flags, the environment; the [driver] layer.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/decode.h"
#include "host/hostapi.h"
#include "host/layers/driver_table.h"
#include "host/machine/bundled.h"
#include "host/machine/loader.h"
#include "host/native/ports.h"
#include "host/setup/install.h"
#include "interface/library_state.h"
#include "portio/testcfg.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

using host::Event;
using host::EventOp;
using host::FaultSite;

struct TestGuard {
    EXCEPTIONREGISTRATIONRECORD registration;
    HostRecoveryPoint point;
};

ULONG JumpBack(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* registration, CONTEXTRECORD*, void*) {
    if (report->ExceptionNum != XCPT_ACCESS_VIOLATION) return XCPT_CONTINUE_SEARCH;
    HostJumpToRecoveryPoint(&reinterpret_cast<TestGuard*>(registration)->point, 1);
}

using Op = std::function<void()>;

// Runs the host calls as one guarded call and gives the index of the one
// that faulted, or -1.
int RunGuarded(const std::vector<Op>& ops) {
    TestGuard guard;
    guard.registration.prev_structure = nullptr;
    guard.registration.ExceptionHandler = JumpBack;
    volatile int step = -1;
    HostPrepareRecoveryPoint(&guard.point);
    if (HostTakeRecoveryPoint(&guard.point) != 0) return step;
    DosSetExceptionHandler(&guard.registration);
    for (size_t i = 0; i < ops.size(); ++i) {
        step = static_cast<int>(i);
        ops[i]();
    }
    DosUnsetExceptionHandler(&guard.registration);
    return -1;
}

Op Open() { return [] { OpenTestCfg(); }; }
Op Read(int port) { return [port] { uint8_t b; InByte(&b, port); }; }
Op Write(int port) { return [port] { OutByte(port, 0); }; }
Op Pos() { return [] { uint16_t ids[9]; QueryPosIds(ids); }; }
Op Sleep() { return [] { DosSleep(31); }; }
Op Close() { return [] { CloseTestCfg(); }; }
Op Convert(const char* id) { return [id] { ULONG v; RMConvertID(&v, id, 2); }; }

host::FaultPlan Fault(FaultSite at, uint32_t number = 0, const char* id = "", uint32_t call = 1) {
    host::FaultPlan f;
    f.at = at;
    f.number = number;
    f.id = id;
    f.call = call;
    return f;
}

struct HostCoreTest : ::testing::Test {
    void Install(std::vector<host::FaultPlan> faults, sim::Machine m = McaMachine()) {
        ResetLibraryState();
        m.faults = std::move(faults);
        sim::InstallMachine(m);
    }
    void TearDown() override { ResetLibraryState(); }
};

TEST_F(HostCoreTest, FaultFiresAtTheFirstMatchingCallOfItsSite) {
    struct Case {
        const char* what;
        host::FaultPlan fault;
        std::vector<Op> ops;
        int faulting_step;
    };
    const Case cases[] = {
        {"open", Fault(FaultSite::Open), {Open(), Read(0x388)}, 0},
        {"read 0x317", Fault(FaultSite::Read, 0x317), {Open(), Read(0x316), Write(0x317), Read(0x317), Read(0x317)}, 3},
        {"write 0x226", Fault(FaultSite::Write, 0x226), {Open(), Read(0x226), Write(0x226)}, 2},
        {"request 3", Fault(FaultSite::Request, 3), {Open(), Read(0x388), Pos(), Write(0x226), Read(0x388)}, 3},
        {"pos", Fault(FaultSite::Pos), {Open(), Read(0x388), Pos()}, 2},
        {"sleep", Fault(FaultSite::Sleep), {Open(), Read(0x388), Sleep()}, 2},
        {"rm CTL0031", Fault(FaultSite::Rm, 0, "CTL0031"), {Convert("PNPB003"), Convert("CTL0031")}, 1},
        {"close", Fault(FaultSite::Close), {Open(), Read(0x388), Close()}, 2},
        {"request 9 never comes", Fault(FaultSite::Request, 9), {Open(), Read(0x388), Close()}, -1},
    };
    for (const Case& c : cases) {
        Install({c.fault});
        EXPECT_EQ(RunGuarded(c.ops), c.faulting_step) << c.what;
        if (c.faulting_step < 0) continue;
        // The call is carried out and logged, then the fault is logged.
        const std::vector<Event>& log = host::Log();
        ASSERT_GE(log.size(), 2u) << c.what;
        EXPECT_EQ(log.back().op, EventOp::Fault) << c.what;
        EXPECT_STREQ(host::FaultSignalName(log.back().signal), "segv");
        EXPECT_NE(log[log.size() - 2].op, EventOp::Fault) << c.what;
    }
}

TEST_F(HostCoreTest, FaultFiresOnceAndOnlyInItsCall) {
    Install({Fault(FaultSite::Read, 0x388, "", 2)});
    const std::vector<Op> ops = {Open(), Read(0x388), Close()};
    EXPECT_EQ(RunGuarded(ops), -1) << "call 1";
    EXPECT_EQ(RunGuarded(ops), 1) << "call 2";
    ResetLibraryState();
    EXPECT_EQ(RunGuarded(ops), -1) << "call 3: the fault has fired";
    EXPECT_EQ(host::CallsBegun(), 3u);
}

TEST_F(HostCoreTest, FileOrderDecidesBetweenFaultsOfOneCall) {
    Install({Fault(FaultSite::Read, 0x388), Fault(FaultSite::Request, 2)});
    EXPECT_EQ(RunGuarded({Open(), Read(0x388), Read(0x388)}), 1) << "both match the first read; the first fires";
    ResetLibraryState();
    host::TakeLog();
    // The second is still due in call 1 only, so it never fires again.
    EXPECT_EQ(RunGuarded({Open(), Read(0x388), Read(0x388)}), -1);
}

TEST_F(HostCoreTest, TheFirstHostCallThatMatchesAnyFaultOfItsCallFaults) {
    struct Case {
        const char* what;
        std::vector<host::FaultPlan> faults;
        std::vector<Op> ops;
        int faulting_step;
    };
    const Case cases[] = {
        {"a fault of another call is passed over",
         {Fault(FaultSite::Write, 0x226, "", 2), Fault(FaultSite::Read, 0x388)},
         {Open(), Write(0x226), Read(0x388)},
         2},
        {"faults of other calls only", {Fault(FaultSite::Open, 0, "", 2), Fault(FaultSite::Close, 0, "", 3)},
         {Open(), Read(0x388), Close()}, -1},
        {"two ID texts", {Fault(FaultSite::Rm, 0, "CTL0031"), Fault(FaultSite::Rm, 0, "PNPB003")},
         {Convert("PNPB003"), Convert("CTL0031")}, 0},
        {"an ID text that is never converted", {Fault(FaultSite::Rm, 0, "CTL0032")}, {Convert("CTL0031")}, -1},
        {"two ports", {Fault(FaultSite::Read, 0x316), Fault(FaultSite::Read, 0x388), Fault(FaultSite::Request, 9)},
         {Open(), Read(0x388), Read(0x316)}, 1},
        {"a write is no read", {Fault(FaultSite::Read, 0x226)}, {Open(), Write(0x226), Read(0x226)}, 2},
        {"close planned before open", {Fault(FaultSite::Close), Fault(FaultSite::Open)}, {Open(), Close()}, 0},
        {"sleep planned before pos", {Fault(FaultSite::Sleep), Fault(FaultSite::Pos)}, {Open(), Pos(), Sleep()}, 1},
        {"a request number and a port, the port planned first",
         {Fault(FaultSite::Read, 0x388), Fault(FaultSite::Request, 1), Fault(FaultSite::Request, 2)},
         {Open(), Read(0x316), Read(0x388)}, 1},
    };
    for (const Case& c : cases) {
        Install(c.faults);
        EXPECT_EQ(RunGuarded(c.ops), c.faulting_step) << c.what;
    }
}

// A point taken while the chain holds a record: the jump to it leaves the
// outer record on the chain and the thread's mask as the chain keeps it (the
// caller's, with SIGSEGV unblocked); the outer record's removal then gives
// the caller's own mask back.
void JumpInsideTheChain(bool block_segv) {
    sigset_t saved, callers, now;
    pthread_sigmask(SIG_BLOCK, nullptr, &saved);
    callers = saved;
    sigaddset(&callers, SIGUSR2);
    if (block_segv)
        sigaddset(&callers, SIGSEGV);
    else
        sigdelset(&callers, SIGSEGV);
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);

    TestGuard outer, inner;
    outer.registration.ExceptionHandler = JumpBack;
    inner.registration.ExceptionHandler = JumpBack;
    ASSERT_EQ(DosSetExceptionHandler(&outer.registration), NO_ERROR);
    volatile int jumped = 0;
    HostPrepareRecoveryPoint(&inner.point);
    if (HostTakeRecoveryPoint(&inner.point) == 0) {
        DosSetExceptionHandler(&inner.registration);
        DosSleep(1);  // faults: the sleep of call 2
    } else {
        jumped = 1;
    }
    EXPECT_EQ(jumped, 1);
    EXPECT_EQ(HostExceptionChainHead(), &outer.registration);
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGUSR2), 1);
    EXPECT_EQ(sigismember(&now, SIGSEGV), 0);
    EXPECT_EQ(DosUnsetExceptionHandler(&outer.registration), NO_ERROR);
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    for (int sig = 1; sig < 65; ++sig) EXPECT_EQ(sigismember(&now, sig), sigismember(&callers, sig)) << sig;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

TEST_F(HostCoreTest, AJumpToAPointInsideTheChainKeepsTheChainsMask) {
    for (bool block_segv : {false, true}) {
        SCOPED_TRACE(block_segv ? "SIGSEGV blocked by the caller" : "SIGSEGV not blocked");
        Install({Fault(FaultSite::Sleep, 0, "", 2)});
        JumpInsideTheChain(block_segv);
    }
}

TEST_F(HostCoreTest, ResourceManagerCallsAreNotCountedAsRequests) {
    Install({Fault(FaultSite::Request, 2)});
    EXPECT_EQ(RunGuarded({Open(), Convert("PNPB003"), Read(0x388), Convert("PNPB003"), Read(0x388)}), 4);
}

// The host's guard runs its handler on a stack of its own: a stack that
// overflows inside a guarded call is an access violation like any other.
int Deeper(volatile char* above, int depth) {
    if (depth == INT_MAX) return 0;  // never: the stack ends long before
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    frame[sizeof frame - 1] = above ? above[0] : 0;
    return Deeper(frame, depth + 1) + frame[1];
}

void* OverflowInAGuardedCall(void*) {
    static std::atomic<int> depth_reached{0};
    int faulted = RunGuarded({[] { depth_reached = Deeper(nullptr, 0); }});
    std::_Exit(faulted == 0 ? 0 : 3);
}

TEST_F(HostCoreTest, StackOverflowInsideAGuardedCallIsCaught) {
    EXPECT_EXIT(
        {
            sim::InstallMachine(IsaMachine());
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, 512 * 1024);
            pthread_t t;
            pthread_create(&t, &attr, OverflowInAGuardedCall, nullptr);
            pthread_join(t, nullptr);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HostCoreTest, SleepsAreRecordedUnlessTheyAreReal) {
    struct Case {
        const char* what;
        bool machine_real, force_real;
        sim::Service ports, resources;
        bool waits;
    };
    using sim::Service;
    const Case cases[] = {
        {"simulated", false, false, Service::Simulated, Service::Simulated, false},
        {"real_sleep in the file", true, false, Service::Simulated, Service::Simulated, true},
        {"--real-sleep", false, true, Service::Simulated, Service::Simulated, true},
        // Real hardware needs its waits, whatever the file says.
        {"native ports", false, false, Service::Native, Service::Simulated, true},
        {"native resources alone", false, false, Service::Simulated, Service::Native, false},
    };
    // Nothing here opens the driver; a refusing one makes sure of it.
    native::PortIo no_ports;
    no_ports.grant = [](uint16_t, uint16_t, std::string* reason) {
        *reason = "refused by the test";
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Machine m = IsaMachine();
        m.real_sleep = c.machine_real;
        m.host.ports = c.ports;
        m.host.resources = c.resources;
        sim::InstallOptions options;
        options.force_real_sleep = c.force_real;
        options.native_ports = &no_ports;
        options.native_pnp_root = "/nonexistent/talvorn-test/devices";
        sim::InstallMachine(m, options);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(DosSleep(31), NO_ERROR);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (c.waits)
            EXPECT_GE(ms.count(), 31);
        else
            EXPECT_LT(ms.count(), 10);
        ASSERT_FALSE(host::Log().empty());
        EXPECT_EQ(host::Log().back().op, EventOp::DosSleep);
        EXPECT_EQ(host::Log().back().ms, 31u);
    }
}

TEST_F(HostCoreTest, HardwareFlagsAndEnvironmentAreLogged) {
    sim::Machine m = IsaMachine();
    m.hardware_flags = 0x1234;
    sim::InstallMachine(m);
    EXPECT_EQ(DosQueryABIOSSupport(0), 0x1234u);
    EXPECT_EQ(host::Log().back().result, 0x1234u);

    const char* value = "untouched";
    unsetenv("TALVORN_TEST_VARIABLE");
    EXPECT_EQ(DosScanEnv("TALVORN_TEST_VARIABLE", &value), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_STREQ(value, "untouched");
    EXPECT_FALSE(host::Log().back().env_value.has_value());

    setenv("TALVORN_TEST_VARIABLE", "", 1);
    EXPECT_EQ(DosScanEnv("TALVORN_TEST_VARIABLE", &value), NO_ERROR);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(host::Log().back().env_value, std::optional<std::string>(""));
    unsetenv("TALVORN_TEST_VARIABLE");
}

TEST_F(HostCoreTest, NoDriverMeansEveryOpenFails) {
    sim::InstallNoDriver();
    HFILE h = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen("\\DEV\\TESTCFG$", &h, &action, 0, 0, 1, 0x2012, nullptr), ERROR_OPEN_FAILED);
    EXPECT_EQ(h, 0u);
    EXPECT_FALSE(host::Log().back().handle.has_value());
}

TEST_F(HostCoreTest, RequestsOnAHandleThatIsNotOpenFail) {
    sim::InstallMachine(IsaMachine());
    uint8_t params[8] = {0x88, 0x03, 1, 0, 0, 0, 0, 0};
    uint32_t data = 0xFFFFFFFF;
    EXPECT_EQ(DosDevIOCtl(0, 0x80, 0x41, params, 8, nullptr, &data, 4, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(data, 0xFFFFFFFFu);
    EXPECT_EQ(DosClose(0x77), ERROR_INVALID_HANDLE);
}

// The log decodes a request from its parameter packet, whatever its return
// code: after a fault at the close, the next call reuses the closed handle
// and every request fails with rc 6, yet reads as the same ports.
TEST_F(HostCoreTest, RequestsOnAClosedHandleAreLoggedDecoded) {
    sim::Machine m = IsaMachine();
    m.faults = {Fault(FaultSite::Close)};
    Detection first = Detect(m, false);
    ASSERT_EQ(first.result, 1);
    Detection second = DetectAgain(false);
    ASSERT_EQ(second.result, 0);

    int requests = 0;
    for (const Event& e : second.log) {
        if (e.op != EventOp::DosDevIOCtl) continue;
        ++requests;
        EXPECT_EQ(e.rc, ERROR_INVALID_HANDLE) << "the handle was closed";
        if (e.request != host::RequestKind::Read && e.request != host::RequestKind::Write) continue;
        uint16_t port, width;
        uint32_t sent;
        std::memcpy(&port, e.params.data(), 2);
        std::memcpy(&width, e.params.data() + 2, 2);
        std::memcpy(&sent, e.params.data() + 4, 4);
        EXPECT_EQ(e.port, port);
        EXPECT_EQ(e.width, width);
        if (e.request == host::RequestKind::Write) {
            EXPECT_EQ(e.value, sent);
        }
    }
    EXPECT_GT(requests, 0);
    // Nothing answers on this machine, so both calls make the same requests:
    // the failed ones read as the same ports and widths.
    std::vector<PortOp> ops_first = PortOps(first.log), ops_second = PortOps(second.log);
    ASSERT_EQ(ops_second.size(), ops_first.size());
    for (size_t i = 0; i < ops_first.size(); ++i) {
        EXPECT_EQ(ops_second[i].kind, ops_first[i].kind) << i;
        EXPECT_EQ(ops_second[i].port, ops_first[i].port) << i;
        EXPECT_EQ(ops_second[i].width, ops_first[i].width) << i;
    }
}

// A request with a packet too short to decode, or of another kind, shows no
// port, open handle or not.
TEST_F(HostCoreTest, RequestsThatDoNotDecodeShowNoPort) {
    sim::InstallMachine(IsaMachine());
    uint8_t params[8] = {0x88, 0x03, 1, 0, 0x12, 0, 0, 0};
    uint32_t data = 0;
    struct Case {
        const char* what;
        ULONG function, param_max;
        APIRET rc;
        host::RequestKind kind;
        uint16_t port, width;
        uint32_t value;
    };
    const Case cases[] = {
        {"write, closed", 0x42, 8, ERROR_INVALID_HANDLE, host::RequestKind::Write, 0x388, 1, 0x12},
        {"read, closed", 0x41, 8, ERROR_INVALID_HANDLE, host::RequestKind::Read, 0x388, 1, 0},
        {"write, short packet", 0x42, 7, ERROR_INVALID_HANDLE, host::RequestKind::Write, 0, 0, 0},
        {"other", 0x43, 8, ERROR_INVALID_HANDLE, host::RequestKind::Other, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DosDevIOCtl(0, 0x80, c.function, params, c.param_max, nullptr, &data, 4, nullptr), c.rc) << c.what;
        const Event& e = host::Log().back();
        EXPECT_EQ(e.request, c.kind) << c.what;
        EXPECT_EQ(e.port, c.port) << c.what;
        EXPECT_EQ(e.width, c.width) << c.what;
        EXPECT_EQ(e.value, c.value) << c.what;
    }
}

// A request decodes from its category, function and parameter packet alone.
TEST(HostDecode, RequestsDecodeFromTheirPackets) {
    const uint8_t port_io[8] = {0x26, 0x02, 2, 0, 0xD1, 0x00, 0, 0};  // port 0x226, a word, value 0xD1
    struct Case {
        const char* what;
        ULONG category, function;
        const void* params;
        ULONG param_max;
        host::RequestKind kind;
        bool packet_ok;
        USHORT port, width;
        ULONG sent;
    };
    const Case cases[] = {
        {"read", 0x80, 0x41, port_io, 8, host::RequestKind::Read, true, 0x226, 2, 0xD1},
        {"write", 0x80, 0x42, port_io, 8, host::RequestKind::Write, true, 0x226, 2, 0xD1},
        {"slot IDs", 0x80, 0x61, port_io, 4, host::RequestKind::Pos, true, 0, 0, 0},
        {"slot IDs, short packet", 0x80, 0x61, port_io, 3, host::RequestKind::Pos, false, 0, 0, 0},
        {"read, short packet", 0x80, 0x41, port_io, 7, host::RequestKind::Read, false, 0, 0, 0},
        {"write, no packet", 0x80, 0x42, nullptr, 8, host::RequestKind::Write, false, 0, 0, 0},
        {"another function", 0x80, 0x43, port_io, 8, host::RequestKind::Other, false, 0, 0, 0},
        {"another category", 0x81, 0x41, port_io, 8, host::RequestKind::Other, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::DecodedRequest d = host::DecodeRequest(c.category, c.function, c.params, c.param_max);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.packet_ok, c.packet_ok);
        EXPECT_EQ(d.port, c.port);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.sent, c.sent);
    }
}

// An ID text and its EISA number go both ways; a number that is the form of
// no text (the top bit of its first byte set, a letter 0 or past Z) has
// none.
TEST(EisaId, TextsAndNumbersGoBothWays) {
    for (const char* text : {"PNPB003", "CTL0031", "ESS1868", "AZZ0000", "ZAAFFFF", "YMH0021"}) {
        SCOPED_TRACE(text);
        ULONG id = 0;
        ASSERT_TRUE(host::ConvertEisaId(text, &id));
        char back[8] = {};
        ASSERT_TRUE(host::EisaIdText(id, back));
        EXPECT_STREQ(back, text);
    }
    ULONG lower = 0;
    ASSERT_TRUE(host::ConvertEisaId("CTL00ab", &lower));
    char upper[8] = {};
    ASSERT_TRUE(host::EisaIdText(lower, upper));
    EXPECT_STREQ(upper, "CTL00AB") << "hexadecimal digits come back in capitals";
    // Five bits a letter over the first two bytes, as ConvertEisaId packs them.
    auto packed = [](ULONG c0, ULONG c1, ULONG c2) { return ((c0 << 2) | (c1 >> 3)) | ((((c1 & 7) << 5) | c2) << 8); };
    struct NoText {
        const char* what;
        ULONG id;
    };
    const NoText none[] = {
        {"the top bit of the first byte", packed(1, 1, 1) | 0x80},
        {"a first letter 0", packed(0, 1, 1)},
        {"a middle letter 0", packed(1, 0, 1)},
        {"a last letter 27", packed(1, 1, 27)},
        {"a first letter 31", packed(31, 1, 1)},
    };
    ASSERT_TRUE(host::EisaIdText(packed(1, 1, 1), upper)) << "AAA0000 itself has a text";
    for (const NoText& c : none) {
        char text[8] = {};
        EXPECT_FALSE(host::EisaIdText(c.id, text)) << c.what;
    }
}

// A port backend that says what it was asked.
class RecordingPorts final : public host::DriverBackend {
public:
    explicit RecordingPorts(std::vector<std::string>* asked) : asked_(asked) {}
    APIRET Open(const char*, HFILE* handle, ULONG, ULONG) override {
        asked_->push_back("open");
        open_ = true;
        *handle = 0x10;
        return NO_ERROR;
    }
    APIRET Close(HFILE) override {
        asked_->push_back("close");
        open_ = false;
        return NO_ERROR;
    }
    APIRET ReadPort(USHORT, USHORT, ULONG* value) override {
        asked_->push_back("read");
        *value = 0x5A;
        return NO_ERROR;
    }
    APIRET WritePort(USHORT, USHORT, ULONG) override {
        asked_->push_back("write");
        return NO_ERROR;
    }
    APIRET QueryPosIds(USHORT* ids) override {
        asked_->push_back("pos");
        ids[0] = 0x6E6C;
        return NO_ERROR;
    }
    bool IsOpen(HFILE handle) const override { return open_ && handle == 0x10; }
    const std::string& OpenFailure() const override { return failure_; }

private:
    std::vector<std::string>* asked_;
    bool open_ = false;
    std::string failure_ = "the reason of the ports";
};

// A fresh library on a host whose driver is `driver`, with or without the log.
void InstallPorts(host::DriverBackend& driver, bool keep_log) {
    ResetLibraryState();
    host::HostSetup setup;
    setup.driver = &driver;
    setup.keep_log = keep_log;
    host::Install(std::move(setup));
}

// A host that keeps no log and plans no fault for the call serves driver
// requests by a shorter way; every request must be answered as on a host
// that logs: the same return code, the same data, the same backend calls.
TEST_F(HostCoreTest, RequestsAreAnsweredAlikeWithAndWithoutTheLog) {
    const uint8_t byte_at_388[8] = {0x88, 0x03, 1, 0, 0x12, 0, 0, 0};
    const uint8_t word_at_388[8] = {0x88, 0x03, 2, 0, 0x34, 0x12, 0, 0};
    const uint8_t width_0[8] = {0x88, 0x03, 0, 0, 0, 0, 0, 0};
    const uint8_t width_3[8] = {0x88, 0x03, 3, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        bool open;  // the driver opened first
        ULONG category, function;
        const uint8_t* params;
        ULONG param_max, data_max;
        bool with_data;
        APIRET rc;  // the answer, on both hosts
    };
    const Case cases[] = {
        {"read a byte", true, 0x80, 0x41, byte_at_388, 8, 4, true, NO_ERROR},
        {"read a word", true, 0x80, 0x41, word_at_388, 8, 4, true, NO_ERROR},
        {"write", true, 0x80, 0x42, byte_at_388, 8, 0, false, NO_ERROR},
        {"slot IDs", true, 0x80, 0x61, byte_at_388, 4, 18, true, NO_ERROR},
        {"read, closed", false, 0x80, 0x41, byte_at_388, 8, 4, true, ERROR_INVALID_HANDLE},
        {"write, closed", false, 0x80, 0x42, byte_at_388, 8, 0, false, ERROR_INVALID_HANDLE},
        {"slot IDs, closed", false, 0x80, 0x61, byte_at_388, 4, 18, true, ERROR_INVALID_HANDLE},
        {"read, width 0", true, 0x80, 0x41, width_0, 8, 4, true, ERROR_INVALID_PARAMETER},
        {"write, width 3", true, 0x80, 0x42, width_3, 8, 0, false, ERROR_INVALID_PARAMETER},
        {"read, short packet", true, 0x80, 0x41, byte_at_388, 7, 4, true, ERROR_INVALID_PARAMETER},
        {"write, no packet", true, 0x80, 0x42, nullptr, 8, 0, false, ERROR_INVALID_PARAMETER},
        {"read, no data", true, 0x80, 0x41, byte_at_388, 8, 4, false, ERROR_INVALID_PARAMETER},
        {"read, short data", true, 0x80, 0x41, byte_at_388, 8, 3, true, ERROR_INVALID_PARAMETER},
        {"slot IDs, short packet", true, 0x80, 0x61, byte_at_388, 3, 18, true, ERROR_INVALID_PARAMETER},
        {"slot IDs, short data", true, 0x80, 0x61, byte_at_388, 4, 17, true, ERROR_INVALID_PARAMETER},
        {"another function", true, 0x80, 0x43, byte_at_388, 8, 4, true, ERROR_BAD_COMMAND},
        {"another category", true, 0x81, 0x41, byte_at_388, 8, 4, true, ERROR_BAD_COMMAND},
    };
    struct Answer {
        APIRET rc;
        uint8_t data[20];
        std::vector<std::string> asked;
    };
    auto ask = [](const Case& c, bool keep_log) {
        Answer a;
        std::vector<std::string> asked;
        RecordingPorts ports(&asked);
        InstallPorts(ports, keep_log);
        HFILE h = 0x10;
        if (c.open) {
            EXPECT_EQ(OpenTestCfg(), NO_ERROR);
        }
        std::memset(a.data, 0xEE, sizeof a.data);
        uint8_t params[8] = {};
        if (c.params) std::memcpy(params, c.params, sizeof params);
        a.rc = DosDevIOCtl(h, c.category, c.function, c.params ? params : nullptr, c.param_max, nullptr,
                           c.with_data ? a.data : nullptr, c.data_max, nullptr);
        a.asked = asked;
        return a;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer logged = ask(c, true), plain = ask(c, false);
        EXPECT_EQ(logged.rc, c.rc);
        EXPECT_EQ(plain.rc, logged.rc);
        EXPECT_EQ(0, std::memcmp(plain.data, logged.data, sizeof plain.data));
        EXPECT_EQ(plain.asked, logged.asked);
    }
}

// A request of another function is refused without its packet being read,
// on a host without the log as on any: the packet may be no memory at all.
TEST_F(HostCoreTest, AnotherFunctionsPacketIsNeverRead) {
    const auto page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* no_packet = mmap(nullptr, page_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(no_packet, MAP_FAILED);
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        std::vector<std::string> asked;
        RecordingPorts ports(&asked);
        InstallPorts(ports, false);
        if (open) {
            EXPECT_EQ(OpenTestCfg(), NO_ERROR);
        }
        uint8_t data[4] = {};
        EXPECT_EQ(DosDevIOCtl(0x10, 0x80, 0x43, no_packet, 8, nullptr, data, sizeof data, nullptr),
                  open ? ERROR_BAD_COMMAND : ERROR_INVALID_HANDLE);
    }
    munmap(no_packet, page_size);
}

// Makes `calls` calls on the machine on a host that keeps the log and on one
// that does not, and expects each call alike on both (the result, every
// record byte, the trace); gives the calls with the log.
std::vector<Detection> ExpectAlikeWithAndWithoutTheLog(const sim::Machine& m, int calls) {
    std::vector<Detection> with_log, without;
    for (bool keep_log : {true, false}) {
        ResetLibraryState();
        sim::InstallOptions options;
        options.keep_log = keep_log;
        sim::InstallMachine(m, options);
        for (int call = 0; call < calls; ++call) (keep_log ? with_log : without).push_back(DetectAgain());
    }
    for (size_t i = 0; i < with_log.size(); ++i) {
        EXPECT_EQ(without[i].result, with_log[i].result) << "call " << i + 1;
        EXPECT_EQ(0, std::memcmp(without[i].records, with_log[i].records, sizeof with_log[i].records))
            << "call " << i + 1;
        EXPECT_EQ(without[i].trace, with_log[i].trace) << "call " << i + 1;
    }
    return with_log;
}

// The same for whole detections: on every bundled machine the simulated host
// serves, three calls on a host without the log give what they give on one
// with it (the result, every record byte, the trace).
TEST_F(HostCoreTest, DetectionsAreAlikeWithAndWithoutTheLog) {
    for (const sim::BundledMachine& bundled : sim::BundledMachines()) {
        sim::LoadResult loaded = sim::LoadMachine(std::string(bundled.name));
        ASSERT_TRUE(loaded.ok()) << bundled.name;
        const sim::Machine& m = *loaded.machine;
        if (m.host.ports != sim::Service::Simulated || m.host.resources != sim::Service::Simulated || m.real_sleep)
            continue;
        SCOPED_TRACE(std::string(bundled.name));
        ExpectAlikeWithAndWithoutTheLog(m, 3);
    }
}

// A host that plans faults for one call only serves the calls before and
// after it the short way: each call still gives what it gives on a host that
// logs, the faulting one included.
TEST_F(HostCoreTest, CallsAroundAFaultingOneAreAlikeWithAndWithoutTheLog) {
    sim::LoadResult loaded = sim::LoadMachine("typical");
    ASSERT_TRUE(loaded.ok());
    struct Case {
        const char* what;
        host::FaultPlan plan;
    };
    const Case cases[] = {
        {"the first request of call 2", Fault(FaultSite::Request, 1, "", 2)},
        {"the open of call 2", Fault(FaultSite::Open, 0, "", 2)},
        {"the close of call 2", Fault(FaultSite::Close, 0, "", 2)},
        {"a read of 0x317 in call 2", Fault(FaultSite::Read, 0x317, "", 2)},
        {"a conversion of PNPB003 in call 2", Fault(FaultSite::Rm, 0, "PNPB003", 2)},
        {"the first request of call 3", Fault(FaultSite::Request, 1, "", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Machine m = *loaded.machine;
        m.faults = {c.plan};
        std::vector<Detection> with_log = ExpectAlikeWithAndWithoutTheLog(m, 4);
        auto fired = [](const Detection& d) {
            return std::any_of(d.log.begin(), d.log.end(), [](const Event& e) { return e.op == EventOp::Fault; });
        };
        EXPECT_TRUE(std::any_of(with_log.begin(), with_log.end(), fired)) << "the fault fires";
    }
}

// The [driver] table answers before the port backend is asked; what it does
// not fail reaches the backend unchanged.
TEST(DriverTableLayer, TheTablesErrorsComeBeforeThePorts) {
    struct Case {
        const char* what;
        sim::DriverConfig table;
        APIRET open_rc, read_rc, write_rc, pos_rc, close_rc;
        std::vector<std::string> asked;
    };
    sim::DriverConfig none, open_error, close_error, request_error, pos_error;
    open_error.open_error = 0x1F;
    close_error.close_error = 0x20;
    request_error.request_error = 0x21;
    pos_error.pos_error = 0x22;
    const Case cases[] = {
        {"no errors", none, NO_ERROR, NO_ERROR, NO_ERROR, NO_ERROR, NO_ERROR, {"open", "read", "write", "pos", "close"}},
        {"open_error", open_error, 0x1F, NO_ERROR, NO_ERROR, NO_ERROR, ERROR_INVALID_HANDLE, {"read", "write", "pos"}},
        {"close_error", close_error, NO_ERROR, NO_ERROR, NO_ERROR, NO_ERROR, 0x20, {"open", "read", "write", "pos"}},
        {"request_error", request_error, NO_ERROR, 0x21, 0x21, NO_ERROR, NO_ERROR, {"open", "pos", "close"}},
        {"pos_error", pos_error, NO_ERROR, NO_ERROR, NO_ERROR, 0x22, NO_ERROR, {"open", "read", "write", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> asked;
        layers::DriverTable driver(c.table, std::make_unique<RecordingPorts>(&asked));
        HFILE h = 0;
        ULONG value = 0;
        USHORT ids[9] = {};
        EXPECT_EQ(driver.Open("\\dev\\testcfg$", &h, 0, 0), c.open_rc);
        EXPECT_EQ(driver.ReadPort(0x388, 1, &value), c.read_rc);
        EXPECT_EQ(value, c.read_rc == NO_ERROR ? 0x5Au : 0u);
        EXPECT_EQ(driver.WritePort(0x388, 1, 0), c.write_rc);
        EXPECT_EQ(driver.QueryPosIds(ids), c.pos_rc);
        EXPECT_EQ(ids[0], c.pos_rc == NO_ERROR ? 0x6E6C : 0);
        EXPECT_EQ(driver.Close(h), c.close_rc);
        EXPECT_EQ(driver.IsOpen(0x10), c.open_rc == NO_ERROR && c.close_rc != NO_ERROR);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(driver.OpenFailure(), "the reason of the ports");
    }
}

// Another name fails as on a host without the driver, before the table's
// open_error and without asking the ports.
TEST(DriverTableLayer, AnotherNameIsNotTheDriver) {
    sim::DriverConfig open_error;
    open_error.open_error = 0x1F;
    for (const char* name : {"\\DEV\\TESTCFG", "TESTCFG$", ""}) {
        SCOPED_TRACE(name);
        std::vector<std::string> asked;
        layers::DriverTable driver(open_error, std::make_unique<RecordingPorts>(&asked));
        HFILE h = 0;
        EXPECT_EQ(driver.Open(name, &h, 0, 0), ERROR_OPEN_FAILED);
        EXPECT_EQ(driver.Open(nullptr, &h, 0, 0), ERROR_OPEN_FAILED);
        EXPECT_TRUE(asked.empty());
    }
}

// The host passes on why its driver's last open failed; a host without a
// driver has nothing to say.
TEST_F(HostCoreTest, TheOpenFailureIsTheInstalledDriversOwn) {
    std::vector<std::string> asked;
    RecordingPorts ports(&asked);
    InstallPorts(ports, true);
    EXPECT_EQ(host::LastOpenFailure(), "the reason of the ports");
    sim::InstallNoDriver();
    EXPECT_EQ(host::LastOpenFailure(), "");
}

}  // namespace
}  // namespace talvorn::testing
