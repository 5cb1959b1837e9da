// ports.h: the configuration-test driver over this computer's own I/O ports (x86 Linux, ioperm and in/out).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "host/backend.h"
#include "host/native/ioports.h"

namespace talvorn::native {

// How the driver reaches the ports: the access requests and the port
// instructions. MachinePortIo() is this computer's; tests put recorders here
// so that no test touches a real port.
struct PortIo {
    // Asks for access to the count ports from first on. True when granted;
    // on refusal stores one line saying why in *reason.
    std::function<bool(uint16_t first, uint16_t count, std::string* reason)> grant;
    // Gives the access to those ports back.
    std::function<void(uint16_t first, uint16_t count)> release;
    std::function<uint8_t(uint16_t port)> in8;
    std::function<uint16_t(uint16_t port)> in16;
    std::function<void(uint16_t port, uint8_t value)> out8;
    std::function<void(uint16_t port, uint16_t value)> out16;
};

// ioperm(2) and inb/inw/outb/outw on x86 Linux. Elsewhere every grant
// refuses ("not an x86 PC"), so no port instruction is ever reached.
const PortIo& MachinePortIo();

// The line that says why ioperm(2) failed with errno error, for a process
// running as root or not.
std::string PortAccessRefusal(int error, bool root);

// The code an open (or a request) returns when the ports cannot be had, may
// not be touched or are claimed: the host's "access denied".
constexpr APIRET ERROR_NO_PORT_ACCESS = 5;

// A range of ports, both ends included.
struct PortRange {
    uint16_t first;
    uint16_t last;
    const char* what;
};

// Every port the detection reads or writes, in ascending order: the
// DSPs' 16 ports at the two bases it probes, the FM chip's status port, the
// KTRX adapter's ports and the AWE-32's word ports for each base (the chip
// decodes only bits 4 to 7 of the base: n = base & 0xF0, at n+0xA00,
// n+0xE00 and n+0xE02). The driver refuses a request to any other port and
// checks these ranges against the kernel's claims.
inline constexpr PortRange DETECTION_PORTS[] = {
    {0x220, 0x22F, "the DSP at 0x220"},
    {0x240, 0x24F, "the DSP at 0x240"},
    {0x310, 0x317, "the KTRX adapter"},
    {0x388, 0x388, "the FM chip's status"},
    {0xA20, 0xA21, "the AWE-32 at 0x220 (second data port)"},
    {0xA40, 0xA41, "the AWE-32 at 0x240 (second data port)"},
    {0xE20, 0xE23, "the AWE-32 at 0x220 (first data port, index port)"},
    {0xE40, 0xE43, "the AWE-32 at 0x240 (first data port, index port)"},
};

// The range of DETECTION_PORTS that holds all of [port, port + width), or
// null.
const PortRange* DetectionRangeOf(uint16_t port, uint16_t width);

// What the user allowed and where the kernel's claims are read.
struct NativePortOptions {
    // The user's permission to touch this computer's ports. Without it
    // every open fails with ERROR_NO_PORT_ACCESS before any access is asked.
    bool allow_port_io = false;
    // Probe ranges that the claims file shows claimed by a driver.
    bool allow_claimed_ports = false;
    std::string ioports_path = IOPORTS_PATH;
    // The machine's name, for the line that says the ports were not allowed.
    std::string machine_name;
    // Print the reason of a failed open on standard error, once for each
    // new reason (for a program that loads the library and prints nothing
    // itself). The command prints host::LastOpenFailure() instead.
    bool report_open_failure = false;
    // What the slot-ID request answers, slot 0 first: this computer has no
    // Micro Channel slots to read.
    std::array<uint16_t, protocol::POS_SLOTS> pos_ids{};
};

// The driver "\DEV\TESTCFG$" with real ports behind it.
//
// An open asks nothing of the kernel until the user's permission, and then
// (trying each range once and giving it back at once) that the detection's
// ranges can be had and that no driver claims them. Each request then asks
// for exactly the ports it touches, for the one instruction, and gives them
// back before it returns: between requests, and so after any call and any
// fault, the process holds no port access, and no child it starts can
// inherit any.
//
// The slot-ID request is answered from pos_ids, because this computer has no
// Micro Channel slots to read (a PC's ports 0x96 and 0x100-0x107 belong to
// whatever ISA card decodes them, and writing the slot-select port would
// reach that card). The machine file's [driver] table keeps its meaning: the
// set-up puts its errors in front of this driver (host/layers/driver_table.h).
class NativePortDriver final : public host::DriverBackend {
public:
    // Keeps a reference to io, which must outlive the driver.
    explicit NativePortDriver(const PortIo& io = MachinePortIo(), NativePortOptions options = {});
    ~NativePortDriver() override;
    NativePortDriver(const NativePortDriver&) = delete;
    NativePortDriver& operator=(const NativePortDriver&) = delete;

    APIRET Open(const char* name, HFILE* handle, ULONG open_flags, ULONG open_mode) override;
    APIRET Close(HFILE handle) override;
    APIRET ReadPort(USHORT port, USHORT width, ULONG* value) override;
    APIRET WritePort(USHORT port, USHORT width, ULONG value) override;
    APIRET QueryPosIds(USHORT ids[protocol::POS_SLOTS]) override;
    bool IsOpen(HFILE handle) const override;

    // Why the last open (or the checks of a request after
    // DropNativePortAccess) failed, one line; empty when it did not.
    const std::string& OpenFailure() const override { return open_failure_; }

private:
    // The open's checks; 0, or ERROR_NO_PORT_ACCESS with open_failure_ set.
    APIRET Check();
    void Fail(std::string reason);
    // Runs one instruction on [port, port + width) with access to exactly
    // those ports.
    template <typename Instruction>
    APIRET WithAccess(USHORT port, USHORT width, Instruction instruction);

    const PortIo& io_;
    NativePortOptions options_;
    std::set<HFILE> open_;
    HFILE next_handle_ = 0x10;
    unsigned checked_epoch_ = 0;         // the drop epoch in which the checks last passed (0: never)
    unsigned checked_failed_epoch_ = 0;  // the epoch in which a request's checks failed
    std::string open_failure_;
    std::string reported_;  // the last reason printed on standard error
};

// For the host core's recovery path (and any other place where a call ended
// without closing the driver): gives back any port access still held (only a
// request that a signal handler jumped out of can leave some) and makes the
// next request on a handle left open run the open's checks again, so that a
// handle a faulted call left open is not trusted on the strength of an old
// check. Async-signal-safe.
void DropNativePortAccess();

}  // namespace talvorn::native
