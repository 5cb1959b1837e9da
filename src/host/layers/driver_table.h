// driver_table.h: the machine's [driver] table around any port backend: its open, close, request and slot-ID errors.
#pragma once

#include <memory>
#include <string>

#include "host/backend.h"
#include "host/machine/machine.h"

namespace talvorn::layers {

// A driver that answers as the [driver] table says before the port backend
// it wraps is asked: an open_error fails every open of the driver's name, a
// close_error every close of an open handle (which stays open), a
// request_error every port request, a pos_error the slot-ID request. Whatever
// the table does not fail goes to the wrapped backend unchanged. The
// table's lists by call (open_errors, close_errors) answer the call they are
// for; a replay past the calls it recorded (answered_calls, nonzero) fails
// nothing.
class DriverTable final : public host::DriverBackend {
public:
    // Keeps a reference to table, which must outlive it.
    DriverTable(const sim::DriverConfig& table, std::unique_ptr<host::DriverBackend> ports, uint32_t answered_calls = 0);

    APIRET Open(const char* name, HFILE* handle, ULONG open_flags, ULONG open_mode) override;
    APIRET Close(HFILE handle) override;
    APIRET ReadPort(USHORT port, USHORT width, ULONG* value) override;
    APIRET WritePort(USHORT port, USHORT width, ULONG value) override;
    APIRET QueryPosIds(USHORT* ids) override;
    bool IsOpen(HFILE handle) const override;
    const std::string& OpenFailure() const override;

    host::DriverBackend& Wrapped() { return *ports_; }

private:
    bool PastRecording() const;

    const sim::DriverConfig& table_;
    uint32_t answered_calls_;
    std::unique_ptr<host::DriverBackend> ports_;
};

}  // namespace talvorn::layers
