// driver_table.cpp: the [driver] table's errors in front of a port backend.
#include "host/layers/driver_table.h"

#include <algorithm>
#include <utility>

namespace talvorn::layers {

namespace {

// The entry of a list by call for the current call, the last repeating; or
// the single value when the list is empty.
uint32_t ForThisCall(const std::vector<uint32_t>& by_call, uint32_t single) {
    if (by_call.empty()) return single;
    uint32_t call = std::max<uint32_t>(host::CallsBegun(), 1);
    return by_call[std::min<size_t>(call - 1, by_call.size() - 1)];
}

}  // namespace

DriverTable::DriverTable(const sim::DriverConfig& table, std::unique_ptr<host::DriverBackend> ports,
                         uint32_t answered_calls)
    : table_(table), answered_calls_(answered_calls), ports_(std::move(ports)) {}

bool DriverTable::PastRecording() const { return answered_calls_ && host::CallsBegun() > answered_calls_; }

APIRET DriverTable::Open(const char* name, HFILE* handle, ULONG open_flags, ULONG open_mode) {
    if (!host::IsDriverName(name)) return ERROR_OPEN_FAILED;
    // Before the backend touches anything.
    if (APIRET rc = PastRecording() ? 0 : ForThisCall(table_.open_errors, table_.open_error)) return rc;
    return ports_->Open(name, handle, open_flags, open_mode);
}

APIRET DriverTable::Close(HFILE handle) {
    if (!ports_->IsOpen(handle)) return ERROR_INVALID_HANDLE;
    // The handle stays open.
    if (APIRET rc = PastRecording() ? 0 : ForThisCall(table_.close_errors, table_.close_error)) return rc;
    return ports_->Close(handle);
}

APIRET DriverTable::ReadPort(USHORT port, USHORT width, ULONG* value) {
    if (table_.request_error && !PastRecording()) return table_.request_error;
    return ports_->ReadPort(port, width, value);
}

APIRET DriverTable::WritePort(USHORT port, USHORT width, ULONG value) {
    if (table_.request_error && !PastRecording()) return table_.request_error;
    return ports_->WritePort(port, width, value);
}

APIRET DriverTable::QueryPosIds(USHORT* ids) {
    if (table_.pos_error && !PastRecording()) return table_.pos_error;
    return ports_->QueryPosIds(ids);
}

bool DriverTable::IsOpen(HFILE handle) const { return ports_->IsOpen(handle); }

const std::string& DriverTable::OpenFailure() const { return ports_->OpenFailure(); }

}  // namespace talvorn::layers
