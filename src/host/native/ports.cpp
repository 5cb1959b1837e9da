// ports.cpp: the configuration-test driver over this computer's own I/O ports.
#include "host/native/ports.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/native/ioports.h"

#if defined(__linux__) && (defined(__i386__) || defined(__x86_64__))
#include <sys/io.h>
#define TALVORN_NATIVE_PORTS 1
#endif

namespace talvorn::native {
namespace {

#ifdef TALVORN_NATIVE_PORTS
// ioperm() reaches every one of the 65536 ports (since Linux 2.6.8), so the
// wave-table ports need no iopl().
bool GrantPorts(uint16_t first, uint16_t count, std::string* reason) {
    if (ioperm(first, count, 1) == 0) return true;
    *reason = PortAccessRefusal(errno, geteuid() == 0);
    return false;
}

PortIo MakeMachinePortIo() {
    PortIo io;
    io.grant = GrantPorts;
    io.release = [](uint16_t first, uint16_t count) { ioperm(first, count, 0); };
    io.in8 = [](uint16_t port) { return static_cast<uint8_t>(inb(port)); };
    io.in16 = [](uint16_t port) { return static_cast<uint16_t>(inw(port)); };
    io.out8 = [](uint16_t port, uint8_t value) { outb(value, port); };
    io.out16 = [](uint16_t port, uint16_t value) { outw(value, port); };
    return io;
}
#else
// No port instructions on this processor: every grant refuses, so none of
// the port functions is ever called.
PortIo MakeMachinePortIo() {
    PortIo io;
    io.grant = [](uint16_t, uint16_t, std::string* reason) {
        *reason = "native ports need an x86 PC running Linux; this build has no port instructions";
        return false;
    };
    io.release = [](uint16_t, uint16_t) {};
    io.in8 = [](uint16_t) { return uint8_t{0xFF}; };
    io.in16 = [](uint16_t) { return uint16_t{0xFFFF}; };
    io.out8 = [](uint16_t, uint8_t) {};
    io.out16 = [](uint16_t, uint16_t) {};
    return io;
}
#endif

// The access a request holds while its instruction runs. Set before the
// grant is asked, so that a signal handler that jumps out of the request at
// any point leaves DropNativePortAccess() a range to give back.
struct Held {
    const PortIo* io = nullptr;
    uint16_t first = 0;
    uint16_t count = 0;
    volatile std::sig_atomic_t held = 0;
};
Held TheHeld;

// Raised by DropNativePortAccess(): checks passed in an earlier epoch no
// longer count.
volatile std::sig_atomic_t DropEpoch = 1;

void Hold(const PortIo& io, uint16_t first, uint16_t count) {
    TheHeld.held = 0;
    TheHeld.io = &io;
    TheHeld.first = first;
    TheHeld.count = count;
    TheHeld.held = 1;
}

void Unhold() {
    if (!TheHeld.held) return;
    TheHeld.held = 0;
    TheHeld.io->release(TheHeld.first, TheHeld.count);
}

// Grants a range and gives it back at once: whether it can be had.
bool TryRange(const PortIo& io, const PortRange& range, std::string* reason) {
    auto count = static_cast<uint16_t>(range.last - range.first + 1);
    Hold(io, range.first, count);
    if (!io.grant(range.first, count, reason)) {
        TheHeld.held = 0;
        return false;
    }
    Unhold();
    return true;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Empty when no range of the detection is claimed; else the line that says
// which is, or why the claims cannot be told.
std::string ClaimedRanges(const std::string& path) {
    const std::string unknown = "cannot tell which port ranges kernel drivers claim: ";
    const std::string override_it = "; pass --allow-claimed-ports to probe anyway";
    std::ifstream file(path, std::ios::binary);
    if (!file) return unknown + "cannot read " + path + " (" + std::strerror(errno) + ")" + override_it;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return unknown + "cannot read " + path + override_it;
    std::string error;
    std::optional<std::vector<IoportsEntry>> entries = ParseIoports(text.str(), &error);
    if (!entries) return unknown + path + " " + error + override_it;
    if (AddressesHidden(*entries))
        return unknown + path + " shows every range as 0000-0000 (to a process without CAP_SYS_ADMIN)" + override_it;
    for (const PortRange& range : DETECTION_PORTS) {
        if (const IoportsEntry* claim = FindClaim(*entries, range.first, range.last))
            return "port range " + Hex(claim->first) + "-" + Hex(claim->last) + " is claimed by " + claim->name +
                   " (see " + path + "); pass --allow-claimed-ports to probe it anyway";
    }
    return "";
}

}  // namespace

std::string PortAccessRefusal(int error, bool root) {
    // ioperm() grants ports only to a holder of CAP_SYS_RAWIO on a kernel
    // that is not locked down; a kernel built without
    // CONFIG_X86_IOPL_IOPERM has no ioperm() at all, not even for root.
    if (error == ENOSYS)
        return "the kernel refused access to the I/O ports: it has no ioperm(2) (built without CONFIG_X86_IOPL_IOPERM)";
    if (error == EPERM && !root) return "native ports need root: ioperm(2) was refused (" + std::string(std::strerror(error)) + ")";
    std::string text = "the kernel refused access to the I/O ports: ioperm(2): " + std::string(std::strerror(error));
    if (error == EPERM) text += " (no CAP_SYS_RAWIO, or the kernel is locked down)";
    return text;
}

const PortIo& MachinePortIo() {
    static const PortIo io = MakeMachinePortIo();
    return io;
}

const PortRange* DetectionRangeOf(uint16_t port, uint16_t width) {
    uint32_t last = uint32_t{port} + width - 1;
    for (const PortRange& range : DETECTION_PORTS)
        if (port >= range.first && last <= range.last) return &range;
    return nullptr;
}

void DropNativePortAccess() {
    Unhold();
    // Epoch 0 stands for "never checked", and the count must not overflow.
    std::sig_atomic_t next = DropEpoch == SIG_ATOMIC_MAX ? 1 : DropEpoch + 1;
    DropEpoch = next;
}

NativePortDriver::NativePortDriver(const PortIo& io, NativePortOptions options)
    : io_(io), options_(std::move(options)) {}

NativePortDriver::~NativePortDriver() {
    if (TheHeld.held && TheHeld.io == &io_) Unhold();
}

void NativePortDriver::Fail(std::string reason) {
    open_failure_ = reason.empty() ? "no access to the I/O ports" : std::move(reason);
    if (options_.report_open_failure && open_failure_ != reported_) {
        std::fprintf(stderr, "talvorn: %s\n", open_failure_.c_str());
        reported_ = open_failure_;
    }
}

APIRET NativePortDriver::Check() {
    checked_epoch_ = 0;
    if (!options_.allow_port_io) {
        std::string machine = options_.machine_name.empty() ? "the machine" : "machine " + options_.machine_name;
        Fail("real port access was not allowed: " + machine +
             " hands its ports to this computer; set TALVORN_ALLOW_PORT_IO=1 or pass --allow-port-io");
        return ERROR_NO_PORT_ACCESS;
    }
    for (const PortRange& range : DETECTION_PORTS) {
        std::string reason;
        if (!TryRange(io_, range, &reason)) {
            Fail(reason);
            return ERROR_NO_PORT_ACCESS;
        }
    }
    if (!options_.allow_claimed_ports) {
        std::string claimed = ClaimedRanges(options_.ioports_path);
        if (!claimed.empty()) {
            Fail(claimed);
            return ERROR_NO_PORT_ACCESS;
        }
    }
    open_failure_.clear();
    checked_epoch_ = static_cast<unsigned>(DropEpoch);
    return NO_ERROR;
}

APIRET NativePortDriver::Open(const char* name, HFILE* handle, ULONG /*open_flags*/, ULONG /*open_mode*/) {
    if (!host::IsDriverName(name)) return ERROR_OPEN_FAILED;
    if (open_.empty() || checked_epoch_ != static_cast<unsigned>(DropEpoch)) {
        APIRET rc = Check();
        if (rc != NO_ERROR) return rc;
    }
    HFILE h = next_handle_++;
    open_.insert(h);
    *handle = h;
    return NO_ERROR;
}

APIRET NativePortDriver::Close(HFILE handle) {
    if (!open_.count(handle)) return ERROR_INVALID_HANDLE;
    open_.erase(handle);
    return NO_ERROR;
}

bool NativePortDriver::IsOpen(HFILE handle) const { return open_.count(handle) != 0; }

template <typename Instruction>
APIRET NativePortDriver::WithAccess(USHORT port, USHORT width, Instruction instruction) {
    if (open_.empty()) return ERROR_INVALID_HANDLE;
    if (!DetectionRangeOf(port, width)) return ERROR_NO_PORT_ACCESS;
    // A handle left open across a DropNativePortAccess() is checked again,
    // once per epoch.
    if (checked_epoch_ != static_cast<unsigned>(DropEpoch)) {
        if (checked_failed_epoch_ == static_cast<unsigned>(DropEpoch)) return ERROR_NO_PORT_ACCESS;
        if (Check() != NO_ERROR) {
            checked_failed_epoch_ = static_cast<unsigned>(DropEpoch);
            return ERROR_NO_PORT_ACCESS;
        }
    }
    std::string reason;
    Hold(io_, port, width);
    if (!io_.grant(port, width, &reason)) {
        TheHeld.held = 0;
        Fail(reason);
        return ERROR_NO_PORT_ACCESS;
    }
    instruction();
    Unhold();
    return NO_ERROR;
}

APIRET NativePortDriver::ReadPort(USHORT port, USHORT width, ULONG* value) {
    // A word request is one 16-bit access: a 16-bit register latches on the
    // word cycle, and two byte reads would read two different registers.
    ULONG got = 0;
    APIRET rc = WithAccess(port, width, [&] { got = width == 2 ? ULONG{io_.in16(port)} : ULONG{io_.in8(port)}; });
    if (rc == NO_ERROR) *value = got;
    return rc;
}

APIRET NativePortDriver::WritePort(USHORT port, USHORT width, ULONG value) {
    return WithAccess(port, width, [&] {
        if (width == 2)
            io_.out16(port, static_cast<uint16_t>(value & 0xFFFFu));
        else
            io_.out8(port, static_cast<uint8_t>(value & 0xFFu));
    });
}

APIRET NativePortDriver::QueryPosIds(USHORT ids[protocol::POS_SLOTS]) {
    std::memcpy(ids, options_.pos_ids.data(), sizeof(USHORT) * protocol::POS_SLOTS);
    return NO_ERROR;
}

}  // namespace talvorn::native
