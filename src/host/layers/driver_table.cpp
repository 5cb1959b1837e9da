// driver_table.cpp: the [driver] table's errors in front of a port backend.
#include "host/layers/driver_table.h"

#include <utility>

namespace talvorn::layers {

DriverTable::DriverTable(const sim::DriverConfig& table, std::unique_ptr<host::DriverBackend> ports)
    : table_(table), ports_(std::move(ports)) {}

APIRET DriverTable::Open(const char* name, HFILE* handle, ULONG open_flags, ULONG open_mode) {
    if (!host::IsDriverName(name)) return ERROR_OPEN_FAILED;
    if (table_.open_error) return table_.open_error;  // before the backend touches anything
    return ports_->Open(name, handle, open_flags, open_mode);
}

APIRET DriverTable::Close(HFILE handle) {
    if (!ports_->IsOpen(handle)) return ERROR_INVALID_HANDLE;
    if (table_.close_error) return table_.close_error;  // the handle stays open
    return ports_->Close(handle);
}

APIRET DriverTable::ReadPort(USHORT port, USHORT width, ULONG* value) {
    if (table_.request_error) return table_.request_error;
    return ports_->ReadPort(port, width, value);
}

APIRET DriverTable::WritePort(USHORT port, USHORT width, ULONG value) {
    if (table_.request_error) return table_.request_error;
    return ports_->WritePort(port, width, value);
}

APIRET DriverTable::QueryPosIds(USHORT* ids) {
    if (table_.pos_error) return table_.pos_error;
    return ports_->QueryPosIds(ids);
}

bool DriverTable::IsOpen(HFILE handle) const { return ports_->IsOpen(handle); }

const std::string& DriverTable::OpenFailure() const { return ports_->OpenFailure(); }

}  // namespace talvorn::layers
