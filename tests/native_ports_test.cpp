// native_ports_test.cpp: the native port driver over recorded ports: access, widths, the [driver] table, composition.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/native/ports.h"
#include "host/sim/port_device.h"
#include "host/sim/sim_host.h"
#include "interface/library_state.h"
#include "portio/testcfg.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

using host::EventOp;

// What reached the "hardware": one line per access request, release and
// port instruction, in order.
struct PortRecorder {
    // Read each time access is asked, not when the machine is installed, so a test can refuse one
    // open and grant the next by changing it in between.
    bool grant = true;
    std::string refusal = "native ports need root: iopl(3) was refused (Operation not permitted)";
    std::vector<std::string> calls;
    std::map<uint16_t, uint16_t> answers;  // what a port reads; others read 0xA5A5
    // The callbacks set in the constructor capture this recorder's address. A copied or moved
    // recorder would still write to the old object's calls, so keep it in place and pass io by
    // reference or pointer.
    native::PortIo io;

    PortRecorder() {
        io.request_access = [this](std::string* reason) {
            calls.push_back("request");
            // The reason is written only on a refusal. With an empty refusal text the driver is
            // told no without being told why, which RefusalWithoutATextStillGivesALine relies on.
            if (!grant) *reason = refusal;
            return grant;
        };
        io.release_access = [this] { calls.push_back("release"); };
        io.in8 = [this](uint16_t port) {
            calls.push_back("inb " + Hex(port));
            // A byte read keeps the low half of the 16-bit answer, so a port with no entry in
            // answers reads 0xA5 here and 0xA5A5 through in16.
            return static_cast<uint8_t>(Answer(port));
        };
        io.in16 = [this](uint16_t port) {
            calls.push_back("inw " + Hex(port));
            return Answer(port);
        };
        io.out8 = [this](uint16_t port, uint8_t v) { calls.push_back("outb " + Hex(port) + " " + Hex(v)); };
        io.out16 = [this](uint16_t port, uint16_t v) { calls.push_back("outw " + Hex(port) + " " + Hex(v)); };
    }
    uint16_t Answer(uint16_t port) const {
        auto it = answers.find(port);
        return it == answers.end() ? uint16_t{0xA5A5} : it->second;
    }
    // Numbers are printed without padding: 0x01 is recorded as "0x1" and 0x00e0 as "0xe0".
    // Expected lines in the tests have to be spelled the same way.
    static std::string Hex(unsigned v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", v);
        return text;
    }
};

// The machine is taken by value, so the caller's copy keeps its own port service. Nothing but that
// service changes; the driver table and the rest stay as given.
sim::Machine NativePortsMachine(sim::Machine m = McaMachine()) {
    m.host.ports = sim::Service::Native;
    return m;
}

struct NativePortsTest : ::testing::Test {
    PortRecorder ports;
    // The reset comes first so that an open handle or count from an earlier machine cannot carry
    // over; SlotIdsComeFromTheDriverTable installs twice within one test. The callbacks behind
    // native_ports lead back to the fixture's recorder, and TearDown resets the library while that
    // recorder still exists.
    void Install(const sim::Machine& m) {
        ResetLibraryState();
        sim::InstallOptions options;
        options.native_ports = &ports.io;
        sim::InstallMachine(m, options);
    }
    void TearDown() override { ResetLibraryState(); }
};

TEST_F(NativePortsTest, RefusedAccessFailsTheOpenWithAReasonAndTouchesNoPort) {
    ports.grant = false;
    Install(NativePortsMachine());
    Detection d = DetectAgain();
    EXPECT_EQ(d.result, static_cast<int>(native::ERROR_NO_PORT_ACCESS));
    // The whole list is compared, so this also proves that a refused access is not followed by a
    // release: there is nothing to give back.
    EXPECT_EQ(ports.calls, std::vector<std::string>{"request"});
    EXPECT_EQ(native::LastOpenFailure(), ports.refusal);
    for (const host::Event& e : d.log) {
        EXPECT_NE(e.op, EventOp::DosDevIOCtl) << "a request after a failed open";
        if (e.op == EventOp::DosOpen) {
            EXPECT_EQ(e.rc, native::ERROR_NO_PORT_ACCESS);
            EXPECT_FALSE(e.handle.has_value());
        }
    }
}

TEST_F(NativePortsTest, RefusalWithoutATextStillGivesALine) {
    ports.grant = false;
    ports.refusal = "";
    sim::DriverConfig config;
    // The driver is built directly, without a machine or the library in between, so its own return
    // code, handle and failure text can be checked. The handle must stay 0 after the refusal.
    native::NativePortDriver driver(config, ports.io);
    HFILE h = 0;
    EXPECT_EQ(driver.Open("\\DEV\\TESTCFG$", &h, 0, 0), native::ERROR_NO_PORT_ACCESS);
    EXPECT_EQ(h, 0u);
    // An empty reason must be replaced by some text, and that text must hold no line feed, because
    // the failure is reported as a single line.
    EXPECT_FALSE(driver.OpenFailure().empty());
    EXPECT_EQ(driver.OpenFailure().find('\n'), std::string::npos);
}

// The line names what the user can change: being root, or nothing, because
// the kernel itself refuses.
TEST(NativePortAccess, TheRefusalSaysWhy) {
    struct Case {
        int error;
        bool root;
        const char* line;
    };
    // Being root matters only for EPERM, where a plain user is told to become root and root is
    // told what else can block the call. ENOSYS gives one text for both, since no user can change
    // it, and another error such as EINVAL falls back to the system's own message.
    const Case cases[] = {
        {EPERM, false, "native ports need root: iopl(3) was refused (Operation not permitted)"},
        {EPERM, true,
         "the kernel refused access to the I/O ports: iopl(3): Operation not permitted "
         "(no CAP_SYS_RAWIO, or the kernel is locked down)"},
        {ENOSYS, false,
         "the kernel refused access to the I/O ports: it has no iopl(3) (built without CONFIG_X86_IOPL_IOPERM)"},
        {ENOSYS, true,
         "the kernel refused access to the I/O ports: it has no iopl(3) (built without CONFIG_X86_IOPL_IOPERM)"},
        {EINVAL, true, "the kernel refused access to the I/O ports: iopl(3): Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + (c.root ? " as root" : " not root"));
        EXPECT_EQ(native::PortAccessRefusal(c.error, c.root), c.line);
    }
}

TEST_F(NativePortsTest, AGrantedOpenClearsTheLastFailure) {
    ports.grant = false;
    Install(NativePortsMachine());
    ASSERT_NE(OpenTestCfg(), NO_ERROR);
    ASSERT_FALSE(native::LastOpenFailure().empty());
    // The failed open left nothing open, so the next call goes to the driver again and asks for
    // access a second time. That success must empty the stored reason, or a later report would
    // show a stale refusal.
    ports.grant = true;
    EXPECT_EQ(OpenTestCfg(), NO_ERROR);
    EXPECT_EQ(native::LastOpenFailure(), "");
}

TEST_F(NativePortsTest, EachRequestIsOneAccessOfItsWidth) {
    ports.answers = {{0x22e, 0x80}, {0xa20, 0x1234}};
    Install(NativePortsMachine());
    ASSERT_EQ(OpenTestCfg(), NO_ERROR);
    uint8_t b = 0;
    uint16_t w = 0;
    EXPECT_EQ(InByte(&b, 0x22e), NO_ERROR);
    EXPECT_EQ(b, 0x80);
    EXPECT_EQ(InWord(&w, 0xa20), NO_ERROR);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(OutByte(0x226, 0x01), NO_ERROR);
    EXPECT_EQ(OutWord(0xe22, 0x00e0), NO_ERROR);
    // Comparing the full list shows that a word access stays one inw or outw and is not split into
    // two byte accesses, and that no extra port is touched. Access is requested once, at the open,
    // not per request.
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"request", "inb 0x22e", "inw 0xa20", "outb 0x226 0x1",
                                                     "outw 0xe22 0xe0"}));
    // The log holds the values as the ports gave them, zero-extended.
    std::vector<PortOp> ops = PortOps(host::Log());
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0], (PortOp{host::RequestKind::Read, 0x22e, 1, 0x80}));
    EXPECT_EQ(ops[1], (PortOp{host::RequestKind::Read, 0xa20, 2, 0x1234}));
}

TEST_F(NativePortsTest, AccessIsAskedAtTheFirstOpenAndGivenBackAtTheLastClose) {
    sim::DriverConfig config;
    native::NativePortDriver driver(config, ports.io);
    HFILE a = 0, b = 0;
    // The two opens spell the name in different case, and both must succeed: the device name is
    // matched without regard to case.
    EXPECT_EQ(driver.Open("\\dev\\testcfg$", &a, 0, 0), NO_ERROR);
    EXPECT_EQ(driver.Open("\\DEV\\TESTCFG$", &b, 0, 0), NO_ERROR);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    // With two handles open, closing one must not release access, as the other still needs it.
    // Only the second close adds "release" to the list.
    EXPECT_EQ(driver.Close(a), NO_ERROR);
    EXPECT_EQ(ports.calls, std::vector<std::string>{"request"});
    EXPECT_EQ(driver.Close(b), NO_ERROR);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"request", "release"}));
    EXPECT_FALSE(driver.IsOpen(b));
    // A handle that was already closed is rejected. Were it accepted, a double close could upset
    // the count that decides when access is released.
    EXPECT_EQ(driver.Close(b), ERROR_INVALID_HANDLE);
    // Once access has been released, a new open has to ask for it again; the earlier grant is not
    // remembered.
    EXPECT_EQ(driver.Open("\\DEV\\TESTCFG$", &a, 0, 0), NO_ERROR);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"request", "release", "request"}));
}

TEST_F(NativePortsTest, OtherNamesDoNotOpenAndAskForNothing) {
    sim::DriverConfig config;
    native::NativePortDriver driver(config, ports.io);
    HFILE h = 0;
    // The name is checked before access is asked, so a wrong or null name fails with the ordinary
    // open error and leaves the recorder empty.
    EXPECT_EQ(driver.Open("\\DEV\\CLOCK$", &h, 0, 0), ERROR_OPEN_FAILED);
    EXPECT_EQ(driver.Open(nullptr, &h, 0, 0), ERROR_OPEN_FAILED);
    EXPECT_TRUE(ports.calls.empty());
}

// The [driver] table keeps its meaning with native ports.
TEST_F(NativePortsTest, TheDriverTableStillAnswers) {
    struct Case {
        const char* what;
        sim::DriverConfig config;
        APIRET open_rc;
        APIRET read_rc;
        std::vector<std::string> calls;  // after open and one byte read of 0x388
    };
    sim::DriverConfig open_error, request_error;
    open_error.open_error = 0x1F;
    request_error.request_error = 0x20;
    // In the first row the open returns 0x1F and leaves no handle, so the read that follows gets
    // ERROR_INVALID_HANDLE and the list stays empty. In the second the open succeeds and records
    // "request", but the read returns 0x20 before any inb.
    const Case cases[] = {
        {"open_error fails the open before any access is asked", open_error, 0x1F, ERROR_INVALID_HANDLE, {}},
        {"request_error fails requests before they reach a port", request_error, NO_ERROR, 0x20, {"request"}},
        {"no errors: the port is read", {}, NO_ERROR, NO_ERROR, {"request", "inb 0x388"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One recorder serves every row, so the lines of the previous row must go before this one
        // is compared.
        ports.calls.clear();
        sim::Machine m = NativePortsMachine();
        m.driver = c.config;
        Install(m);
        EXPECT_EQ(OpenTestCfg(), c.open_rc);
        uint8_t b = 0;
        EXPECT_EQ(InByte(&b, 0x388), c.read_rc);
        EXPECT_EQ(ports.calls, c.calls);
        ResetLibraryState();
    }
}

TEST_F(NativePortsTest, SlotIdsComeFromTheDriverTable) {
    sim::Machine m = NativePortsMachine();
    // Nine IDs, where the index is the position in the answer: the first and last are set so that
    // a shifted or shortened copy would show.
    m.driver.pos_ids = {0x5085, 0, 0, 0, 0, 0, 0, 0, 0x6E6C};
    Install(m);
    ASSERT_EQ(OpenTestCfg(), NO_ERROR);
    uint16_t ids[9] = {};
    EXPECT_EQ(QueryPosIds(ids), NO_ERROR);
    EXPECT_EQ(ids[0], 0x5085);
    EXPECT_EQ(ids[8], 0x6E6C);
    EXPECT_EQ(ports.calls, std::vector<std::string>{"request"});  // no port is read for them

    m.driver.pos_error = 0x21;
    Install(m);
    ASSERT_EQ(OpenTestCfg(), NO_ERROR);
    EXPECT_EQ(QueryPosIds(ids), 0x21u);
}

TEST_F(NativePortsTest, SleepsAreRealWithNativePorts) {
    Install(NativePortsMachine());
    auto start = std::chrono::steady_clock::now();
    DosSleep(30);
    // Only a lower bound is checked, since a sleep may last longer on a busy computer. A simulated
    // sleep that returned at once would fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// Native ports in front of the twin's own device models: the detection must
// see exactly what it sees on the simulated machine. This is the QEMU check
// with a model in QEMU's place.
TEST_F(NativePortsTest, DetectionThroughNativePortsMatchesTheSimulatedMachine) {
    sim::Machine twin = McaMachine();
    twin.fm = sim::FmConfig{};
    twin.dsps.push_back(sim::DspConfig{});  // a DSP 4.05 at 0x220
    Detection simulated = Detect(twin);

    // These models are built anew from the same description, so the state left by the simulated
    // run above cannot influence the second one.
    std::vector<std::unique_ptr<sim::PortDevice>> models = sim::MakeDeviceModels(twin);
    // The first model that claims the port gets the access, and null means nobody does. The return
    // type is spelled out because m.get() and nullptr would otherwise deduce different types.
    auto model_for = [&models](uint16_t port) -> sim::PortDevice* {
        for (auto& m : models)
            if (m->Claims(port)) return m.get();
        return nullptr;
    };
    // These four callbacks replace the recorder's port instructions but leave its access request
    // and release in use. A port without a model reads all ones, as UnclaimedPortsReadAllOnes
    // expects of the simulated host, and a write to it is dropped.
    ports.io.in8 = [&](uint16_t port) {
        sim::PortDevice* m = model_for(port);
        return static_cast<uint8_t>(m ? m->Read(port, 1) : 0xFF);
    };
    ports.io.in16 = [&](uint16_t port) {
        sim::PortDevice* m = model_for(port);
        return static_cast<uint16_t>(m ? m->Read(port, 2) : 0xFFFF);
    };
    ports.io.out8 = [&](uint16_t port, uint8_t v) {
        if (sim::PortDevice* m = model_for(port)) m->Write(port, 1, v);
    };
    ports.io.out16 = [&](uint16_t port, uint16_t v) {
        if (sim::PortDevice* m = model_for(port)) m->Write(port, 2, v);
    };
    // This machine is not given the FM and DSP settings of twin, so the card can be found only
    // through the callbacks above. The variable also hides the native namespace for the rest of
    // the test.
    sim::Machine native = McaMachine();
    native.host.ports = sim::Service::Native;
    Install(native);
    auto start = std::chrono::steady_clock::now();
    Detection real = DetectAgain();
    auto elapsed = std::chrono::steady_clock::now() - start;

    // Checked first so that two runs which both found nothing cannot pass as a match.
    ASSERT_EQ(simulated.Count(), 1);
    EXPECT_EQ(simulated.records[0].type, DT_SB16);
    EXPECT_EQ(real.result, simulated.result);
    // All records are compared as raw bytes, including the unused ones, so leftover data behind
    // the first record would fail too.
    EXPECT_EQ(0, std::memcmp(real.records, simulated.records, sizeof real.records));
    EXPECT_EQ(real.trace, simulated.trace);
    EXPECT_EQ(PortOps(real.log), PortOps(simulated.log));
    // The AWE-32 probe's sleeps really waited.
    unsigned slept = 0;
    for (const host::Event& e : real.log)
        if (e.op == EventOp::DosSleep) slept += e.ms;
    // Without this, a run that never slept would make the elapsed-time check below pass for
    // nothing.
    EXPECT_GT(slept, 0u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(slept));
}

}  // namespace
}  // namespace talvorn::testing
