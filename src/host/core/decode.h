// decode.h: what a DosOpen or a DosDevIOCtl asks for, read from its arguments and packets alone.
//
// Pure functions: they touch no backend, no log and no state, so that every
// service is decode, serve, log.
#pragma once

#include <cstdint>

#include "host/core/host.h"

namespace talvorn::host {

// A DosOpen as the caller made it.
struct OpenRequest {
    const char* name = nullptr;
    ULONG size = 0, attributes = 0, open_flags = 0, open_mode = 0;
};

OpenRequest DecodeOpen(const char* name, ULONG size, ULONG attributes, ULONG open_flags, ULONG open_mode);

// A DosDevIOCtl request as its packets say it, whatever becomes of it.
struct DecodedRequest {
    RequestKind kind = RequestKind::Other;
    bool packet_ok = false;  // the parameter packet is long enough for the kind
    USHORT port = 0, width = 0;
    ULONG sent = 0;  // the value of a write
};

DecodedRequest DecodeRequest(ULONG category, ULONG function, const void* params, ULONG param_max);

// Unaligned little-endian loads from a packet.
uint32_t LoadU32(const void* p, ULONG offset);
uint16_t LoadU16(const void* p, ULONG offset);

}  // namespace talvorn::host
