// decode.h: what a DosOpen or a DosDevIOCtl asks for, read from its arguments and packets alone.
//
// Pure functions: they touch no backend, no log and no state, so that every
// service is decode, serve, log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/core/host.h"
#include "host/driver_protocol.h"

namespace talvorn::host {

// A DosOpen as the caller made it.
struct OpenRequest {
    const char* name = nullptr;
    ULONG size = 0, attributes = 0, open_flags = 0, open_mode = 0;
};

inline OpenRequest DecodeOpen(const char* name, ULONG size, ULONG attributes, ULONG open_flags, ULONG open_mode) {
    return {name, size, attributes, open_flags, open_mode};
}

// A DosDevIOCtl request as its packets say it, whatever becomes of it.
struct DecodedRequest {
    RequestKind kind = RequestKind::Other;
    bool packet_ok = false;  // the parameter packet is long enough for the kind
    USHORT port = 0, width = 0;
    ULONG sent = 0;  // the value of a write
};

// Unaligned little-endian loads from a packet.
inline uint32_t LoadU32(const void* p, ULONG offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const char*>(p) + offset, 4);
    return v;
}

inline uint16_t LoadU16(const void* p, ULONG offset) {
    uint16_t v;
    std::memcpy(&v, static_cast<const char*>(p) + offset, 2);
    return v;
}

// Inline, as every port request goes through it.
inline DecodedRequest DecodeRequest(ULONG category, ULONG function, const void* params, ULONG param_max) {
    using namespace protocol;
    DecodedRequest d;
    if (category != TESTCFG_CATEGORY) return d;
    if (function == TESTCFG_READ_PORT)
        d.kind = RequestKind::Read;
    else if (function == TESTCFG_WRITE_PORT)
        d.kind = RequestKind::Write;
    else if (function == TESTCFG_GET_POS_IDS)
        d.kind = RequestKind::Pos;
    else
        return d;
    if (!params) return d;
    if (d.kind == RequestKind::Pos) {
        d.packet_ok = param_max >= sizeof(PosIdParams);
    } else if (param_max >= sizeof(PortIoParams)) {
        d.packet_ok = true;
        d.port = LoadU16(params, offsetof(PortIoParams, port));
        d.width = LoadU16(params, offsetof(PortIoParams, width));
        d.sent = LoadU32(params, offsetof(PortIoParams, value));
    }
    return d;
}

}  // namespace talvorn::host
