// event_log.h: writing the event log, one entry per host call (not for backends or callers).
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/decode.h"
#include "host/core/host.h"

namespace talvorn::host {

// Keeps a free entry behind the last, so that the one entry an exception
// handler may add (its variable lookup) never allocates.
void ReserveLog(size_t more);

// A new entry of this op in the current call, at the end of the log.
Event& Append(EventOp op);

// The entries of the services that log more than one field. Each is called
// after the work, with what came of it, and only when the host keeps a log.
void LogOpen(const OpenRequest& request, APIRET rc, HFILE given);
void LogRequest(HFILE handle, ULONG category, ULONG function, const void* params, ULONG param_max,
                const void* data, ULONG data_max, const DecodedRequest& d, APIRET rc);
void LogClose(HFILE handle, APIRET rc);
void LogConvertId(const char* text, APIRET rc, ULONG converted);
void LogDevIdToHandles(ULONG id, USHORT count, APIRET rc);
void LogAdapterToResources(USHORT capacity, USHORT count, APIRET rc);
void LogNodeInfo(RMHANDLE handle, USHORT size, APIRET rc, ULONG node_type);
// A DosScanEnv lookup; value null when the variable is unset.
void LogScanEnv(const char* name, const char* value);

}  // namespace talvorn::host
