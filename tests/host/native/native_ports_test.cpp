// native_ports_test.cpp: the native port driver over recorded ports: permission, claims, access per request, widths, the [driver] table.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/native/ioports.h"
#include "host/native/ports.h"
#include "host/sim/port_device.h"
#include "host/setup/install.h"
#include "interface/library_state.h"
#include "portio/testcfg.h"
#include "support/detection.h"
#include "support/run_command.h"

namespace talvorn::testing {
namespace {

using host::EventOp;

std::string Hex(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// What reached the "hardware": one line per grant, release and port
// instruction, in order. Like the processor, it notes every instruction on a
// port the process holds no access to (where the real one would fault).
struct PortRecorder {
    bool grant_ok = true;
    std::string refusal = "native ports need root: ioperm(2) was refused (Operation not permitted)";
    std::vector<std::string> calls;
    std::multiset<uint16_t> held;     // the ports granted now
    std::vector<std::string> unheld;  // instructions on ports not granted
    std::map<uint16_t, uint16_t> answers;  // what a port reads; others read 0xA5A5
    native::PortIo io;

    PortRecorder() {
        io.grant = [this](uint16_t first, uint16_t count, std::string* reason) {
            calls.push_back("grant " + Hex(first) + "+" + std::to_string(count));
            if (!grant_ok) {
                *reason = refusal;
                return false;
            }
            for (unsigned p = first; p < first + count; ++p) held.insert(static_cast<uint16_t>(p));
            return true;
        };
        io.release = [this](uint16_t first, uint16_t count) {
            calls.push_back("release " + Hex(first) + "+" + std::to_string(count));
            for (unsigned p = first; p < first + count; ++p) {
                auto it = held.find(static_cast<uint16_t>(p));
                if (it != held.end()) held.erase(it);
            }
        };
        io.in8 = [this](uint16_t port) {
            Instruction("inb " + Hex(port), port, 1);
            return static_cast<uint8_t>(Answer(port));
        };
        io.in16 = [this](uint16_t port) {
            Instruction("inw " + Hex(port), port, 2);
            return Answer(port);
        };
        io.out8 = [this](uint16_t port, uint8_t v) { Instruction("outb " + Hex(port) + " " + Hex(v), port, 1); };
        io.out16 = [this](uint16_t port, uint16_t v) { Instruction("outw " + Hex(port) + " " + Hex(v), port, 2); };
    }
    void Instruction(const std::string& line, uint16_t port, unsigned width) {
        calls.push_back(line);
        for (unsigned p = port; p < port + width; ++p)
            if (!held.count(static_cast<uint16_t>(p))) unheld.push_back(line);
    }
    uint16_t Answer(uint16_t port) const {
        auto it = answers.find(port);
        return it == answers.end() ? uint16_t{0xA5A5} : it->second;
    }
    // The port instructions alone, in order.
    std::vector<std::string> Instructions() const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("grant", 0) != 0 && c.rfind("release", 0) != 0) out.push_back(c);
        return out;
    }
    bool AskedAnything() const { return !calls.empty(); }
};

// The grants and releases of an open that passes: each range of the
// detection tried once and given back.
std::vector<std::string> OpenTrial() {
    std::vector<std::string> out;
    for (const native::PortRange& r : native::DETECTION_PORTS) {
        std::string range = Hex(r.first) + "+" + std::to_string(r.last - r.first + 1);
        out.push_back("grant " + range);
        out.push_back("release " + range);
    }
    return out;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// /proc/ioports of a PC without sound drivers, as root reads it.
constexpr const char* CLEAN_IOPORTS =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0020-0021 : pic1\n"
    "  0040-0043 : timer0\n"
    "  0060-0060 : keyboard\n"
    "  0064-0064 : keyboard\n"
    "  0070-0071 : rtc_cmos\n"
    "  0080-008f : dma page reg\n"
    "  00a0-00a1 : pic2\n"
    "  00c0-00df : dma2\n"
    "  00f0-00ff : fpu\n"
    "  03f8-03ff : serial\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  e000-efff : PCI Bus 0000:01\n"
    "    e000-e0ff : 0000:01:00.0\n"
    "      e000-e0ff : r8169\n";

sim::Machine NativePortsMachine(sim::Machine m = McaMachine()) {
    m.host.ports = sim::Service::Native;
    return m;
}

struct NativePortsTest : ::testing::Test {
    PortRecorder ports;
    TempDir dir;
    std::string ioports = dir.Write("ioports", CLEAN_IOPORTS);

    sim::InstallOptions Options() const {
        sim::InstallOptions options;
        options.native_ports = &ports.io;
        options.allow_port_io = true;
        options.native_ioports_path = ioports;
        return options;
    }
    void Install(const sim::Machine& m) { Install(m, Options()); }
    void Install(const sim::Machine& m, const sim::InstallOptions& options) {
        ResetLibraryState();
        sim::InstallMachine(m, options);
    }
    native::NativePortOptions DriverOptions() const {
        native::NativePortOptions options;
        options.allow_port_io = true;
        options.ioports_path = ioports;
        return options;
    }
    void TearDown() override {
        ResetLibraryState();
        // Whatever happened, the process holds no port access afterwards.
        EXPECT_TRUE(ports.held.empty());
        EXPECT_EQ(ports.unheld, std::vector<std::string>{}) << "instructions on ports not granted";
    }
};

// The open of each failure below returns the code of a refused port access
// and leaves one line why; the detection then sends no request at all.
void ExpectFailedOpen(const Detection& d, const std::string& reason) {
    EXPECT_EQ(d.result, static_cast<int>(native::ERROR_NO_PORT_ACCESS));
    EXPECT_EQ(host::LastOpenFailure(), reason);
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    for (const host::Event& e : d.log) {
        EXPECT_NE(e.op, EventOp::DosDevIOCtl) << "a request after a failed open";
        if (e.op == EventOp::DosOpen) {
            EXPECT_EQ(e.rc, native::ERROR_NO_PORT_ACCESS);
            EXPECT_FALSE(e.handle.has_value());
        }
    }
}

TEST_F(NativePortsTest, WithoutPermissionTheOpenFailsBeforeAnythingIsAsked) {
    sim::InstallOptions options = Options();
    options.allow_port_io = false;
    options.native_ioports_path = dir.path() + "/missing";  // not read either
    sim::Machine m = NativePortsMachine();
    m.name = "native-probe";
    Install(m, options);
    ExpectFailedOpen(DetectAgain(),
                     "real port access was not allowed: machine native-probe hands its ports to this computer; "
                     "set TALVORN_ALLOW_PORT_IO=1 or pass --allow-port-io");
    EXPECT_FALSE(ports.AskedAnything());

    // The same for a driver made without a machine name.
    native::NativePortDriver driver(ports.io);
    HFILE h = 0;
    EXPECT_EQ(driver.Open("\\DEV\\TESTCFG$", &h, 0, 0), native::ERROR_NO_PORT_ACCESS);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(driver.OpenFailure(),
              "real port access was not allowed: the machine hands its ports to this computer; "
              "set TALVORN_ALLOW_PORT_IO=1 or pass --allow-port-io");
    EXPECT_FALSE(ports.AskedAnything());
}

TEST_F(NativePortsTest, RefusedAccessFailsTheOpenWithAReasonAndTouchesNoPort) {
    ports.grant_ok = false;
    // The kernel's refusal comes before the claims: a user who is not root
    // learns that first.
    ioports = dir.Write("ioports", std::string(CLEAN_IOPORTS) + "  0220-022f : soundblaster\n");
    Install(NativePortsMachine());
    ExpectFailedOpen(DetectAgain(), ports.refusal);
    EXPECT_EQ(ports.calls, std::vector<std::string>{"grant 0x220+16"});
}

TEST_F(NativePortsTest, RefusalWithoutATextStillGivesALine) {
    ports.grant_ok = false;
    ports.refusal = "";
    native::NativePortDriver driver(ports.io, DriverOptions());
    HFILE h = 0;
    EXPECT_EQ(driver.Open("\\DEV\\TESTCFG$", &h, 0, 0), native::ERROR_NO_PORT_ACCESS);
    EXPECT_EQ(h, 0u);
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
    const Case cases[] = {
        {EPERM, false, "native ports need root: ioperm(2) was refused (Operation not permitted)"},
        {EPERM, true,
         "the kernel refused access to the I/O ports: ioperm(2): Operation not permitted "
         "(no CAP_SYS_RAWIO, or the kernel is locked down)"},
        {ENOSYS, false,
         "the kernel refused access to the I/O ports: it has no ioperm(2) (built without CONFIG_X86_IOPL_IOPERM)"},
        {ENOSYS, true,
         "the kernel refused access to the I/O ports: it has no ioperm(2) (built without CONFIG_X86_IOPL_IOPERM)"},
        {EINVAL, true, "the kernel refused access to the I/O ports: ioperm(2): Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + (c.root ? " as root" : " not root"));
        EXPECT_EQ(native::PortAccessRefusal(c.error, c.root), c.line);
    }
}

TEST_F(NativePortsTest, AGrantedOpenClearsTheLastFailure) {
    ports.grant_ok = false;
    Install(NativePortsMachine());
    ASSERT_NE(OpenTestCfg(), NO_ERROR);
    ASSERT_FALSE(host::LastOpenFailure().empty());
    ports.grant_ok = true;
    EXPECT_EQ(OpenTestCfg(), NO_ERROR);
    EXPECT_EQ(host::LastOpenFailure(), "");
}

// Each request holds exactly the ports it touches, for its one instruction.
TEST_F(NativePortsTest, EachRequestIsOneAccessOfItsWidthWithAccessToItsPortsAlone) {
    ports.answers = {{0x22e, 0x80}, {0xa20, 0x1234}};
    Install(NativePortsMachine());
    ASSERT_EQ(OpenTestCfg(), NO_ERROR);
    EXPECT_EQ(ports.calls, OpenTrial());
    EXPECT_TRUE(ports.held.empty());
    ports.calls.clear();
    uint8_t b = 0;
    uint16_t w = 0;
    EXPECT_EQ(InByte(&b, 0x22e), NO_ERROR);
    EXPECT_EQ(b, 0x80);
    EXPECT_EQ(InWord(&w, 0xa20), NO_ERROR);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(OutByte(0x226, 0x01), NO_ERROR);
    EXPECT_EQ(OutWord(0xe22, 0x00e0), NO_ERROR);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{
                               "grant 0x22e+1", "inb 0x22e", "release 0x22e+1",        //
                               "grant 0xa20+2", "inw 0xa20", "release 0xa20+2",        //
                               "grant 0x226+1", "outb 0x226 0x1", "release 0x226+1",  //
                               "grant 0xe22+2", "outw 0xe22 0xe0", "release 0xe22+2",
                           }));
    // The log holds the values as the ports gave them, zero-extended.
    std::vector<PortOp> ops = PortOps(host::Log());
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0], (PortOp{host::RequestKind::Read, 0x22e, 1, 0x80}));
    EXPECT_EQ(ops[1], (PortOp{host::RequestKind::Read, 0xa20, 2, 0x1234}));
}

// Only the ports the detection uses can be reached; a request for any other
// is refused before it asks for anything.
TEST_F(NativePortsTest, PortsOutsideTheDetectionsRangesAreRefused) {
    struct Case {
        USHORT port;
        USHORT width;
        bool served;
    };
    const Case cases[] = {
        {0x220, 1, true},   {0x22F, 1, true},   {0x22F, 2, false},  // a word across the range's end
        {0x21F, 1, false},  {0x230, 1, false},  {0x240, 2, true},   {0x250, 1, false},
        {0x30F, 1, false},  {0x310, 1, true},   {0x317, 1, true},   {0x318, 1, false},
        {0x387, 1, false},  {0x388, 1, true},   {0x388, 2, false},  {0x389, 1, false},
        {0xA20, 2, true},   {0xA21, 2, false},  {0xA22, 1, false},  {0xA40, 2, true},
        {0xE20, 2, true},   {0xE22, 2, true},   {0xE24, 1, false},  {0xE42, 2, true},
        {0xE44, 1, false},  {0x3F8, 1, false},  {0x0080, 1, false}, {0xFFFF, 2, false},
    };
    native::NativePortDriver driver(ports.io, DriverOptions());
    HFILE h = 0;
    ASSERT_EQ(driver.Open("\\DEV\\TESTCFG$", &h, 0, 0), NO_ERROR);
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.port) + " width " + std::to_string(c.width));
        EXPECT_EQ(native::DetectionRangeOf(c.port, c.width) != nullptr, c.served);
        ports.calls.clear();
        ULONG value = 0x5A5A5A5A;
        APIRET expected = c.served ? NO_ERROR : native::ERROR_NO_PORT_ACCESS;
        EXPECT_EQ(driver.ReadPort(c.port, c.width, &value), expected);
        EXPECT_EQ(driver.WritePort(c.port, c.width, 0), expected);
        if (c.served) {
            EXPECT_EQ(ports.Instructions().size(), 2u);
        } else {
            EXPECT_EQ(value, 0x5A5A5A5Au);
            EXPECT_FALSE(ports.AskedAnything());
        }
    }
}

TEST_F(NativePortsTest, OtherNamesDoNotOpenAndAskForNothing) {
    native::NativePortDriver driver(ports.io, DriverOptions());
    HFILE h = 0;
    EXPECT_EQ(driver.Open("\\DEV\\CLOCK$", &h, 0, 0), ERROR_OPEN_FAILED);
    EXPECT_EQ(driver.Open(nullptr, &h, 0, 0), ERROR_OPEN_FAILED);
    EXPECT_FALSE(ports.AskedAnything());
}

// Every open of a closed driver checks again; a second handle rides on the
// first one's check; a closed driver serves no request.
TEST_F(NativePortsTest, TheFirstOpenChecksAndTheLastCloseEndsTheRequests) {
    native::NativePortDriver driver(ports.io, DriverOptions());
    HFILE a = 0, b = 0;
    EXPECT_EQ(driver.Open("\\dev\\testcfg$", &a, 0, 0), NO_ERROR);
    EXPECT_EQ(driver.Open("\\DEV\\TESTCFG$", &b, 0, 0), NO_ERROR);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(ports.calls, OpenTrial());
    EXPECT_EQ(driver.Close(a), NO_ERROR);
    EXPECT_EQ(driver.Close(b), NO_ERROR);
    EXPECT_FALSE(driver.IsOpen(b));
    EXPECT_EQ(driver.Close(b), ERROR_INVALID_HANDLE);
    ULONG value = 0;
    EXPECT_EQ(driver.ReadPort(0x388, 1, &value), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ports.calls, OpenTrial());
    EXPECT_EQ(driver.Open("\\DEV\\TESTCFG$", &a, 0, 0), NO_ERROR);
    EXPECT_EQ(ports.calls, Concat(OpenTrial(), OpenTrial()));
}

// The claims rule: a range of the detection that a driver or a device (not
// a bus window that spans it) claims fails the open, with one line.
TEST_F(NativePortsTest, AClaimedRangeFailsTheOpenUnlessAllowed) {
    struct Case {
        const char* what;
        std::string text;  // the claims file; empty: none at all
        std::string reason;  // empty: the open succeeds; "@" stands for the file's path
    };
    const std::string clean = CLEAN_IOPORTS;
    auto with = [&clean](const std::string& lines) {
        // Nested in the first bus window, before its serial port.
        std::string text = clean;
        text.insert(text.find("  03f8"), lines);
        return text;
    };
    const std::string tail = " (see @); pass --allow-claimed-ports to probe it anyway";
    const std::string unknown = "cannot tell which port ranges kernel drivers claim: ";
    const std::string anyway = "; pass --allow-claimed-ports to probe anyway";
    const Case cases[] = {
        {"no claims of its ports", clean, ""},
        {"snd-sb16's DSP", with("  0220-022f : soundblaster\n"), "port range 0x220-0x22f is claimed by soundblaster" + tail},
        {"the DSP at 0x240", with("  0240-024f : SB16\n"), "port range 0x240-0x24f is claimed by SB16" + tail},
        {"the OPL-3", with("  0388-038b : OPL3\n"), "port range 0x388-0x38b is claimed by OPL3" + tail},
        {"a claim that covers part of a range", with("  0300-0313 : ne\n"), "port range 0x300-0x313 is claimed by ne" + tail},
        {"the AWE-32's ports", with("  0a00-0a2f : pnp 00:06\n"), "port range 0xa00-0xa2f is claimed by pnp 00:06" + tail},
        {"the first claimed range in the detection's order is named",
         with("  0388-038b : OPL3\n  0220-022f : soundblaster\n"),
         "port range 0x220-0x22f is claimed by soundblaster" + tail},
        {"a device's driver is named rather than the device",
         clean + "  0e00-0eff : PCI Bus 0000:02\n    0e00-0e7f : 0000:02:00.0\n      0e00-0e3f : emu10k1\n",
         "port range 0xe00-0xe3f is claimed by emu10k1" + tail},
        {"a top-level claim outside any bus window",
         "0000-001f : dma1\n0220-022f : soundblaster\n", "port range 0x220-0x22f is claimed by soundblaster" + tail},
        {"neighbours that do not overlap",
         with("  0200-021f : gameport\n  0230-023f : a\n  0250-030f : b\n  0318-0387 : c\n  0389-03af : d\n"
              "  0a22-0a3f : e\n  0a42-0dff : f\n  0e24-0e3f : g\n  0e44-0e4f : h\n"),
         ""},
        {"a bus window nested in another is no claim", with("  0200-03ff : PCI Bus 0000:01\n"), ""},
        {"a name's control bytes are escaped", with("  0220-022f : sb\x1b[2J\n"),
         "port range 0x220-0x22f is claimed by sb\\x1b[2J" + tail},
        {"addresses hidden from a reader without CAP_SYS_ADMIN",
         "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n  0000-0000 : soundblaster\n",
         unknown + "@ shows every range as 0000-0000 (to a process without CAP_SYS_ADMIN)" + anyway},
        {"a line that does not parse", clean + "  0220 : soundblaster\n",
         unknown + "@ line 18 is not \"first-last : name\" at its level" + anyway},
        {"an empty file claims nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ioports = dir.Write("ioports", c.text);
        std::string reason = c.reason;
        if (size_t at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, ioports);
        for (bool allowed : {false, true}) {
            SCOPED_TRACE(allowed ? "with allow_claimed_ports" : "without");
            ports.calls.clear();
            sim::InstallOptions options = Options();
            options.allow_claimed_ports = allowed;
            Install(NativePortsMachine(), options);
            APIRET rc = OpenTestCfg();
            if (reason.empty() || allowed) {
                EXPECT_EQ(rc, NO_ERROR);
                EXPECT_EQ(host::LastOpenFailure(), "");
            } else {
                EXPECT_EQ(rc, native::ERROR_NO_PORT_ACCESS);
                EXPECT_EQ(host::LastOpenFailure(), reason);
            }
            EXPECT_EQ(ports.calls, OpenTrial());  // no port touched either way
        }
    }
}

TEST_F(NativePortsTest, AClaimsFileThatCannotBeReadFailsTheOpenUnlessAllowed) {
    sim::InstallOptions options = Options();
    options.native_ioports_path = dir.path() + "/no-such-file";
    Install(NativePortsMachine(), options);
    EXPECT_EQ(OpenTestCfg(), native::ERROR_NO_PORT_ACCESS);
    EXPECT_EQ(host::LastOpenFailure(), "cannot tell which port ranges kernel drivers claim: cannot read " +
                                             options.native_ioports_path +
                                             " (No such file or directory); pass --allow-claimed-ports to probe anyway");
    options.allow_claimed_ports = true;
    Install(NativePortsMachine(), options);
    EXPECT_EQ(OpenTestCfg(), NO_ERROR);
}

// A faulted call leaves the driver open (the library keeps the handle for
// the next call); it must not leave port access with it.
TEST_F(NativePortsTest, AFaultedCallLeavesNoAccessAndTheNextCallStillProbes) {
    ports.answers = {{0x388, 0x00}};  // an OPL-3: the DSPs are probed next
    sim::Machine m = NativePortsMachine();
    host::FaultPlan fault;
    fault.at = host::FaultSite::Read;
    fault.number = 0x246;  // during the first DSP reset
    m.faults.push_back(fault);
    Install(m);
    Detection faulted = DetectAgain();
    ASSERT_EQ(faulted.result, 1);
    EXPECT_TRUE(ports.held.empty());
    ASSERT_FALSE(ports.Instructions().empty());
    EXPECT_EQ(ports.Instructions().back(), "inb 0x246");

    ports.calls.clear();
    Detection next = DetectAgain();
    EXPECT_EQ(next.result, 0);
    EXPECT_TRUE(ports.held.empty());
    EXPECT_FALSE(ports.Instructions().empty());
}

// A fault inside a port instruction, caught by the library's guard, leaves
// the request holding its grant: the recovery path gives it back.
TEST_F(NativePortsTest, AFaultInsideAnInstructionGivesItsGrantBack) {
    ports.answers = {{0x388, 0x00}};  // an OPL-3: the DSPs are probed next
    native::PortIo normal = ports.io;
    ports.io.in8 = [this](uint16_t port) -> uint8_t {
        ports.Instruction("inb " + Hex(port), port, 1);
        if (port == 0x22E) raise(SIGSEGV);  // as an instruction on a port the process lost would
        return static_cast<uint8_t>(ports.Answer(port));
    };
    Install(NativePortsMachine());
    Detection faulted = DetectAgain();
    EXPECT_EQ(faulted.result, 1);
    EXPECT_TRUE(ports.held.empty());
    EXPECT_EQ(ports.calls.back(), "release 0x22e+1");
    ports.io = normal;
}

// After DropNativePortAccess (the recovery path's), a handle left open is
// checked again at its next request: the claims are read anew.
TEST_F(NativePortsTest, AfterADropAHandleLeftOpenIsCheckedAgain) {
    native::NativePortDriver driver(ports.io, DriverOptions());
    HFILE h = 0;
    ASSERT_EQ(driver.Open("\\DEV\\TESTCFG$", &h, 0, 0), NO_ERROR);
    ULONG value = 0;
    ports.calls.clear();
    ASSERT_EQ(driver.ReadPort(0x388, 1, &value), NO_ERROR);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"grant 0x388+1", "inb 0x388", "release 0x388+1"}));

    // A driver has claimed the DSP's ports since.
    dir.Write("ioports", std::string(CLEAN_IOPORTS) + "  0220-022f : soundblaster\n");
    native::DropNativePortAccess();
    ports.calls.clear();
    EXPECT_EQ(driver.ReadPort(0x388, 1, &value), native::ERROR_NO_PORT_ACCESS);
    EXPECT_EQ(ports.calls, OpenTrial());
    EXPECT_EQ(driver.OpenFailure(),
              "port range 0x220-0x22f is claimed by soundblaster (see " + ioports +
                  "); pass --allow-claimed-ports to probe it anyway");
    // Failed once in this epoch: later requests fail without asking again.
    ports.calls.clear();
    EXPECT_EQ(driver.WritePort(0x226, 1, 1), native::ERROR_NO_PORT_ACCESS);
    EXPECT_FALSE(ports.AskedAnything());

    dir.Write("ioports", CLEAN_IOPORTS);
    native::DropNativePortAccess();
    EXPECT_EQ(driver.ReadPort(0x388, 1, &value), NO_ERROR);
    EXPECT_EQ(driver.OpenFailure(), "");
    EXPECT_EQ(ports.Instructions(), std::vector<std::string>{"inb 0x388"});
}

// A request that something jumps out of keeps its grant; the drop gives it
// back. (An exception stands in for a signal handler's jump.)
TEST_F(NativePortsTest, TheDropGivesBackAGrantARequestWasLeftHolding) {
    native::NativePortDriver driver(ports.io, DriverOptions());
    HFILE h = 0;
    ASSERT_EQ(driver.Open("\\DEV\\TESTCFG$", &h, 0, 0), NO_ERROR);
    native::PortIo jumping = ports.io;
    ports.io.in16 = [this](uint16_t port) -> uint16_t {
        ports.Instruction("inw " + Hex(port), port, 2);
        throw std::runtime_error("jumped out");
    };
    ULONG value = 0;
    EXPECT_THROW(driver.ReadPort(0xE20, 2, &value), std::runtime_error);
    EXPECT_EQ(ports.held, (std::multiset<uint16_t>{0xE20, 0xE21}));
    native::DropNativePortAccess();
    EXPECT_TRUE(ports.held.empty());
    EXPECT_EQ(ports.calls.back(), "release 0xe20+2");
    ports.io = jumping;
}

// A program that loads the library has nobody else to print the reason: on
// request the driver prints it on standard error, once for each new reason.
TEST_F(NativePortsTest, TheReasonIsPrintedOnceWhenAsked) {
    for (bool report : {false, true}) {
        SCOPED_TRACE(report ? "reporting" : "not reporting");
        native::NativePortOptions options = DriverOptions();
        options.allow_port_io = false;
        options.report_open_failure = report;
        native::NativePortDriver driver(ports.io, options);
        HFILE h = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(driver.Open("\\DEV\\TESTCFG$", &h, 0, 0), native::ERROR_NO_PORT_ACCESS);
        EXPECT_EQ(driver.Open("\\DEV\\TESTCFG$", &h, 0, 0), native::ERROR_NO_PORT_ACCESS);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, report ? "talvorn: " + driver.OpenFailure() + "\n" : "");
    }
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
    const Case cases[] = {
        {"open_error fails the open before any access is asked", open_error, 0x1F, ERROR_INVALID_HANDLE, {}},
        {"request_error fails requests before they reach a port", request_error, NO_ERROR, 0x20, OpenTrial()},
        {"no errors: the port is read", {}, NO_ERROR, NO_ERROR,
         Concat(OpenTrial(), {"grant 0x388+1", "inb 0x388", "release 0x388+1"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
    m.driver.pos_ids = {0x5085, 0, 0, 0, 0, 0, 0, 0, 0x6E6C};
    Install(m);
    ASSERT_EQ(OpenTestCfg(), NO_ERROR);
    uint16_t ids[9] = {};
    EXPECT_EQ(QueryPosIds(ids), NO_ERROR);
    EXPECT_EQ(ids[0], 0x5085);
    EXPECT_EQ(ids[8], 0x6E6C);
    EXPECT_EQ(ports.calls, OpenTrial());  // no port is read for them

    m.driver.pos_error = 0x21;
    Install(m);
    ASSERT_EQ(OpenTestCfg(), NO_ERROR);
    EXPECT_EQ(QueryPosIds(ids), 0x21u);
}

TEST_F(NativePortsTest, SleepsAreRealWithNativePorts) {
    Install(NativePortsMachine());
    auto start = std::chrono::steady_clock::now();
    DosSleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// The ranges the driver serves are the ports the detection touches: every
// request of detections that reach every probe falls in one, and every
// range is used.
TEST(NativePortRanges, AreThePortsTheDetectionTouches) {
    sim::Machine mca = McaMachine();
    mca.fm = sim::FmConfig{};
    for (uint16_t base : {uint16_t{0x220}, uint16_t{0x240}}) {
        sim::DspConfig dsp;
        dsp.base = base;
        dsp.awe32 = sim::Awe32Config{};
        mca.dsps.push_back(dsp);
    }
    sim::Machine isa = IsaMachine();
    isa.ktrx = sim::KtrxConfig{};
    std::set<const native::PortRange*> used;
    for (const sim::Machine* m : {&mca, &isa}) {
        Detection d = Detect(*m, false);
        ASSERT_GT(d.Count(), 0);
        for (const PortOp& op : PortOps(d.log)) {
            SCOPED_TRACE(Describe(op));
            const native::PortRange* range = native::DetectionRangeOf(op.port, op.width);
            EXPECT_NE(range, nullptr);
            used.insert(range);
        }
    }
    ResetLibraryState();
    for (const native::PortRange& r : native::DETECTION_PORTS) EXPECT_TRUE(used.count(&r)) << r.what;
    // In ascending order, apart from each other.
    for (size_t i = 1; i < std::size(native::DETECTION_PORTS); ++i)
        EXPECT_GT(native::DETECTION_PORTS[i].first, native::DETECTION_PORTS[i - 1].last);
}

// The claims file's lines: depth, range, name; and what is not a line.
TEST(IoportsFile, LinesBecomeEntries) {
    std::string error;
    auto entries = native::ParseIoports(
        "0000-0cf7 : PCI Bus 0000:00\n  0220-022f : soundblaster\n    0220-0223 : a b : c\n0d00-FFFF : x\n", &error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 4u);
    EXPECT_EQ((*entries)[0].depth, 0u);
    EXPECT_FALSE(native::IsClaim((*entries)[0]));
    EXPECT_EQ((*entries)[1].first, 0x220u);
    EXPECT_EQ((*entries)[1].last, 0x22fu);
    EXPECT_EQ((*entries)[1].depth, 1u);
    EXPECT_TRUE(native::IsClaim((*entries)[1]));
    EXPECT_EQ((*entries)[2].depth, 2u);
    EXPECT_EQ((*entries)[2].name, "a b : c");
    EXPECT_EQ((*entries)[3].last, 0xFFFFu);
    EXPECT_EQ(native::FindClaim(*entries, 0x222, 0x222), &(*entries)[2]);
    EXPECT_EQ(native::FindClaim(*entries, 0x22f, 0x230), &(*entries)[1]);
    EXPECT_EQ(native::FindClaim(*entries, 0x230, 0x388), nullptr);

    struct Bad {
        const char* text;
        const char* error;
    };
    const Bad bad[] = {
        {"  0000-001f : dma1\n", "line 1"},                      // the first line nested
        {"0000-0cf7 : PCI Bus\n    0000-001f : dma1\n", "line 2"},  // two levels deeper
        {"0000-0cf7 : PCI Bus\n   0000-001f : dma1\n", "line 2"},   // an odd indent
        {"0020-0010 : backwards\n", "line 1"},
        {"0000-10000 : too high\n", "line 1"},
        {"0000-001f dma1\n", "line 1"},
        {"0000 : dma1\n", "line 1"},
        {"00x0-001f : dma1\n", "line 1"},
        {"\n0000-001f : dma1\n-001f : dma1\n", "line 3"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        error.clear();
        EXPECT_FALSE(native::ParseIoports(b.text, &error));
        EXPECT_EQ(error, std::string(b.error) + " is not \"first-last : name\" at its level");
    }
}

// Native ports in front of the twin's own device models: the detection must
// see exactly what it sees on the simulated machine. This is the QEMU check
// with a model in QEMU's place.
TEST_F(NativePortsTest, DetectionThroughNativePortsMatchesTheSimulatedMachine) {
    sim::Machine twin = McaMachine();
    twin.fm = sim::FmConfig{};
    twin.dsps.push_back(sim::DspConfig{});  // a DSP 4.05 at 0x220
    Detection simulated = Detect(twin);

    std::vector<std::unique_ptr<sim::PortDevice>> models = sim::MakeDeviceModels(twin);
    auto model_for = [&models](uint16_t port) -> sim::PortDevice* {
        for (auto& m : models)
            if (m->Claims(port)) return m.get();
        return nullptr;
    };
    auto check = [this](uint16_t port, unsigned width) { ports.Instruction("", port, width); };
    ports.io.in8 = [&](uint16_t port) {
        check(port, 1);
        sim::PortDevice* m = model_for(port);
        return static_cast<uint8_t>(m ? m->Read(port, 1) : 0xFF);
    };
    ports.io.in16 = [&](uint16_t port) {
        check(port, 2);
        sim::PortDevice* m = model_for(port);
        return static_cast<uint16_t>(m ? m->Read(port, 2) : 0xFFFF);
    };
    ports.io.out8 = [&](uint16_t port, uint8_t v) {
        check(port, 1);
        if (sim::PortDevice* m = model_for(port)) m->Write(port, 1, v);
    };
    ports.io.out16 = [&](uint16_t port, uint16_t v) {
        check(port, 2);
        if (sim::PortDevice* m = model_for(port)) m->Write(port, 2, v);
    };
    Install(NativePortsMachine());
    auto start = std::chrono::steady_clock::now();
    Detection real = DetectAgain();
    auto elapsed = std::chrono::steady_clock::now() - start;

    ASSERT_EQ(simulated.Count(), 1);
    EXPECT_EQ(simulated.records[0].type, DT_SB16);
    EXPECT_EQ(real.result, simulated.result);
    EXPECT_EQ(0, std::memcmp(real.records, simulated.records, sizeof real.records));
    EXPECT_EQ(real.trace, simulated.trace);
    EXPECT_EQ(PortOps(real.log), PortOps(simulated.log));
    // The AWE-32 probe's sleeps really waited.
    unsigned slept = 0;
    for (const host::Event& e : real.log)
        if (e.op == EventOp::DosSleep) slept += e.ms;
    EXPECT_GT(slept, 0u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(slept));
}

}  // namespace
}  // namespace talvorn::testing
