// ports.cpp: the configuration-test driver over this computer's own I/O ports.
#include "host/native/ports.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__linux__) && (defined(__i386__) || defined(__x86_64__))
#include <sys/io.h>
#define TALVORN_NATIVE_PORTS 1
#endif

namespace talvorn::native {
namespace {

std::string& LastFailure() {
    static std::string text;
    return text;
}

#ifdef TALVORN_NATIVE_PORTS
// Privilege level 3 opens all 65536 ports to the process; ioperm() would
// reach only 0x000-0x3FF, and the wave-table ports sit above that.
constexpr int ALL_PORTS_LEVEL = 3;

bool RequestAllPorts(std::string* reason) {
    if (iopl(ALL_PORTS_LEVEL) == 0) return true;
    *reason = PortAccessRefusal(errno, geteuid() == 0);
    return false;
}

PortIo MakeMachinePortIo() {
    PortIo io;
    io.request_access = RequestAllPorts;
    io.release_access = [] { iopl(0); };
    io.in8 = [](uint16_t port) { return static_cast<uint8_t>(inb(port)); };
    io.in16 = [](uint16_t port) { return static_cast<uint16_t>(inw(port)); };
    io.out8 = [](uint16_t port, uint8_t value) { outb(value, port); };
    io.out16 = [](uint16_t port, uint16_t value) { outw(value, port); };
    return io;
}
#else
// No port instructions on this processor: the request refuses, so none of
// the port functions is ever called.
PortIo MakeMachinePortIo() {
    PortIo io;
    io.request_access = [](std::string* reason) {
        *reason = "native ports need an x86 PC running Linux; this build has no port instructions";
        return false;
    };
    io.release_access = [] {};
    io.in8 = [](uint16_t) { return uint8_t{0xFF}; };
    io.in16 = [](uint16_t) { return uint16_t{0xFFFF}; };
    io.out8 = [](uint16_t, uint8_t) {};
    io.out16 = [](uint16_t, uint16_t) {};
    return io;
}
#endif

}  // namespace

std::string PortAccessRefusal(int error, bool root) {
    // iopl() raises the level only for a holder of CAP_SYS_RAWIO on a kernel
    // that is not locked down; a kernel built without
    // CONFIG_X86_IOPL_IOPERM has no iopl() at all, not even for root.
    if (error == ENOSYS)
        return "the kernel refused access to the I/O ports: it has no iopl(3) (built without CONFIG_X86_IOPL_IOPERM)";
    if (error == EPERM && !root) return "native ports need root: iopl(3) was refused (" + std::string(std::strerror(error)) + ")";
    std::string text = "the kernel refused access to the I/O ports: iopl(3): " + std::string(std::strerror(error));
    if (error == EPERM) text += " (no CAP_SYS_RAWIO, or the kernel is locked down)";
    return text;
}

const PortIo& MachinePortIo() {
    static const PortIo io = MakeMachinePortIo();
    return io;
}

const std::string& LastOpenFailure() { return LastFailure(); }

NativePortDriver::NativePortDriver(const sim::DriverConfig& config, const PortIo& io) : config_(config), io_(io) {}

APIRET NativePortDriver::Open(const char* name, HFILE* handle, ULONG /*open_flags*/, ULONG /*open_mode*/) {
    // Device names are not case-sensitive on the host.
    if (!name || strcasecmp(name, "\\DEV\\TESTCFG$") != 0) return ERROR_OPEN_FAILED;
    if (config_.open_error) return config_.open_error;
    if (!access_) {
        std::string reason;
        if (!io_.request_access(&reason)) {
            open_failure_ = reason.empty() ? "no access to the I/O ports" : reason;
            LastFailure() = open_failure_;
            return ERROR_NO_PORT_ACCESS;
        }
        access_ = true;
    }
    open_failure_.clear();
    LastFailure().clear();
    HFILE h = next_handle_++;
    open_.insert(h);
    *handle = h;
    return NO_ERROR;
}

APIRET NativePortDriver::Close(HFILE handle) {
    if (!open_.count(handle)) return ERROR_INVALID_HANDLE;
    if (config_.close_error) return config_.close_error;  // the handle stays open
    open_.erase(handle);
    if (open_.empty() && access_) {
        // Nothing may reach a port between a close and the next open.
        io_.release_access();
        access_ = false;
    }
    return NO_ERROR;
}

bool NativePortDriver::IsOpen(HFILE handle) const { return open_.count(handle) != 0; }

APIRET NativePortDriver::ReadPort(USHORT port, USHORT width, ULONG* value) {
    if (config_.request_error) return config_.request_error;
    if (!access_) return ERROR_INVALID_HANDLE;
    // A word request is one 16-bit access: a 16-bit register latches on the
    // word cycle, and two byte reads would read two different registers.
    *value = width == 2 ? ULONG{io_.in16(port)} : ULONG{io_.in8(port)};
    return NO_ERROR;
}

APIRET NativePortDriver::WritePort(USHORT port, USHORT width, ULONG value) {
    if (config_.request_error) return config_.request_error;
    if (!access_) return ERROR_INVALID_HANDLE;
    if (width == 2)
        io_.out16(port, static_cast<uint16_t>(value & 0xFFFFu));
    else
        io_.out8(port, static_cast<uint8_t>(value & 0xFFu));
    return NO_ERROR;
}

APIRET NativePortDriver::QueryPosIds(USHORT ids[9]) {
    if (config_.pos_error) return config_.pos_error;
    std::memcpy(ids, config_.pos_ids.data(), sizeof(USHORT) * sim::SLOT_COUNT);
    return NO_ERROR;
}

}  // namespace talvorn::native
