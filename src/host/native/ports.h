// ports.h: the configuration-test driver over this computer's own I/O ports (x86 Linux, iopl and in/out).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "host/backend.h"
#include "host/sim/machine.h"

namespace talvorn::native {

// How the driver reaches the ports: the access request and the port
// instructions. MachinePortIo() is this computer's; tests put recorders here
// so that no test touches a real port.
struct PortIo {
    // Asks for access to every I/O port. True when granted; on refusal stores
    // one line saying why in *reason. Called before any port instruction.
    std::function<bool(std::string* reason)> request_access;
    // Gives the access back; called when the last open handle closes.
    std::function<void()> release_access;
    std::function<uint8_t(uint16_t port)> in8;
    std::function<uint16_t(uint16_t port)> in16;
    std::function<void(uint16_t port, uint8_t value)> out8;
    std::function<void(uint16_t port, uint16_t value)> out16;
};

// iopl(3) and inb/inw/outb/outw on x86 Linux. Elsewhere the access request
// always refuses ("not an x86 PC"), so no port instruction is ever reached.
const PortIo& MachinePortIo();

// The line that says why iopl(3) failed with errno error, for a process
// running as root or not.
std::string PortAccessRefusal(int error, bool root);

// The code an open returns when the ports cannot be had: the host's
// "access denied".
constexpr APIRET ERROR_NO_PORT_ACCESS = 5;

// The driver "\DEV\TESTCFG$" with real ports behind it. The machine file's
// [driver] table keeps its meaning: its errors are still the driver's
// answers, and its pos_ids answer the slot-ID request, because this
// computer has no Micro Channel slots to read (a PC's ports 0x96 and
// 0x100-0x107 belong to whatever ISA card decodes them, and writing the
// slot-select port would reach that card).
class NativePortDriver final : public host::DriverBackend {
public:
    // Keeps references to both; they must outlive the driver.
    explicit NativePortDriver(const sim::DriverConfig& config, const PortIo& io = MachinePortIo());

    APIRET Open(const char* name, HFILE* handle, ULONG open_flags, ULONG open_mode) override;
    APIRET Close(HFILE handle) override;
    APIRET ReadPort(USHORT port, USHORT width, ULONG* value) override;
    APIRET WritePort(USHORT port, USHORT width, ULONG value) override;
    APIRET QueryPosIds(USHORT ids[9]) override;
    bool IsOpen(HFILE handle) const override;

    // Why the last open failed for want of port access, one line; empty
    // when it did not.
    const std::string& OpenFailure() const { return open_failure_; }

private:
    const sim::DriverConfig& config_;
    const PortIo& io_;
    bool access_ = false;  // the ports are granted to this process
    std::set<HFILE> open_;
    HFILE next_handle_ = 0x10;
    std::string open_failure_;
};

// Why the last open of a native driver in this process failed for want of
// port access (one line, for the command to print on standard error), or
// empty when it did not.
const std::string& LastOpenFailure();

}  // namespace talvorn::native
