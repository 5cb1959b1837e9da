// driver_protocol.h: what the configuration-test driver speaks, for both sides of the seam: its name, category, functions and packets.
//
// The detection (portio/) builds these requests; the host core decodes them
// and the port backends serve them. Defined here once, beside hostapi.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hostapi.h"

namespace talvorn::protocol {

// The device name a caller opens; the host compares it without regard to case.
constexpr const char* TESTCFG_NAME = "\\DEV\\TESTCFG$";

// DosOpen of the driver: open the existing device only, read-write, nobody
// else may read or write it, errors as return codes rather than pop-ups.
constexpr ULONG FILE_NORMAL = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr ULONG OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;

// DosDevIOCtl category and functions.
constexpr ULONG TESTCFG_CATEGORY = 0x80;
constexpr ULONG TESTCFG_READ_PORT = 0x41;
constexpr ULONG TESTCFG_WRITE_PORT = 0x42;
constexpr ULONG TESTCFG_GET_POS_IDS = 0x61;

// The widths a port request names.
constexpr uint16_t PORT_WIDTH_BYTE = 1;
constexpr uint16_t PORT_WIDTH_WORD = 2;

// The parameter packet of a port request, 8 bytes little-endian.
struct PortIoParams {
    uint16_t port;
    uint16_t width;  // PORT_WIDTH_BYTE or PORT_WIDTH_WORD
    uint32_t value;  // read: 0; write: the value zero-extended
};
static_assert(sizeof(PortIoParams) == 8, "port request parameters are 8 bytes");
static_assert(offsetof(PortIoParams, port) == 0 && offsetof(PortIoParams, width) == 2 &&
                  offsetof(PortIoParams, value) == 4,
              "port, width, value at 0, 2, 4");

// The data packet of a read: the value, zero-extended.
struct PortIoData {
    uint32_t value;
};
static_assert(sizeof(PortIoData) == 4, "port read data is 4 bytes");

// The parameter packet of the slot-ID request.
struct PosIdParams {
    uint32_t reserved;
};
static_assert(sizeof(PosIdParams) == 4, "slot-ID parameters are 4 bytes");

// Its data packet: the adapter IDs of the nine slots, slot 0 first.
constexpr unsigned POS_SLOTS = 9;
struct PosIdData {
    uint16_t ids[POS_SLOTS];
};
static_assert(sizeof(PosIdData) == 18, "slot-ID data is 18 bytes");

}  // namespace talvorn::protocol
