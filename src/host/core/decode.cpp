// decode.cpp: reading the driver's requests from their packets, as driver_protocol.h lays them out.
#include "host/core/decode.h"

#include <cstddef>
#include <cstring>

#include "host/driver_protocol.h"

namespace talvorn::host {

// Copying bytes avoids a misaligned read. The caller must have checked that offset + 4 bytes lie
// inside the packet, since nothing here does.
uint32_t LoadU32(const void* p, ULONG offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const char*>(p) + offset, 4);
    return v;
}

uint16_t LoadU16(const void* p, ULONG offset) {
    uint16_t v;
    std::memcpy(&v, static_cast<const char*>(p) + offset, 2);
    return v;
}

OpenRequest DecodeOpen(const char* name, ULONG size, ULONG attributes, ULONG open_flags, ULONG open_mode) {
    return {name, size, attributes, open_flags, open_mode};
}

// The kind is settled before the packet is looked at, so a request with a null or short packet can
// still be counted and logged by its kind. It then keeps packet_ok false and port, width and sent
// at 0.
DecodedRequest DecodeRequest(ULONG category, ULONG function, const void* params, ULONG param_max) {
    using namespace protocol;
    DecodedRequest d;
    if (category == TESTCFG_CATEGORY && function == TESTCFG_READ_PORT) d.kind = RequestKind::Read;
    if (category == TESTCFG_CATEGORY && function == TESTCFG_WRITE_PORT) d.kind = RequestKind::Write;
    if (category == TESTCFG_CATEGORY && function == TESTCFG_GET_POS_IDS) d.kind = RequestKind::Pos;
    if (!params) return d;
    if (d.kind == RequestKind::Pos) {
        // Only the length matters here: no field of a slot-ID packet is read, so port stays 0.
        d.packet_ok = param_max >= sizeof(PosIdParams);
    } else if (d.kind != RequestKind::Other && param_max >= sizeof(PortIoParams)) {
        d.packet_ok = true;
        d.port = LoadU16(params, offsetof(PortIoParams, port));
        d.width = LoadU16(params, offsetof(PortIoParams, width));
        // Loaded for reads as well, but LogRequest uses it only for writes.
        d.sent = LoadU32(params, offsetof(PortIoParams, value));
    }
    return d;
}

}  // namespace talvorn::host
