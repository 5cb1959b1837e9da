// testcfg.cpp: requests to the configuration-test driver, packets byte for byte.
#include "portio/testcfg.h"

HFILE TestCfgHandle = 0;
int TestCfgOpenCount = 0;

namespace {

// DosOpen: open the existing device only, read-write, nobody else may read
// or write it, errors as return codes rather than critical-error pop-ups.
constexpr ULONG FILE_NORMAL = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr ULONG OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;

// The parameter packet of a port request, 8 bytes little-endian.
struct PortIoParams {
    uint16_t port;
    uint16_t width;  // 1: byte, 2: word
    uint32_t value;  // read: 0; write: the value zero-extended
};
static_assert(sizeof(PortIoParams) == 8, "port request parameters are 8 bytes");

// The data packet of a read: one word, all ones until the driver writes it.
struct PortIoData {
    uint32_t value;
};
static_assert(sizeof(PortIoData) == 4, "port read data is 4 bytes");

// The parameter packet of the slot-ID request.
struct PosIdParams {
    uint32_t reserved;
};
static_assert(sizeof(PosIdParams) == 4, "slot-ID parameters are 4 bytes");

APIRET ReadPort(int port, uint16_t width, uint32_t* value) {
    PortIoParams params;
    params.port = static_cast<uint16_t>(port);
    params.width = width;
    params.value = 0;
    PortIoData data;
    data.value = 0xFFFFFFFFu;
    ULONG param_len = sizeof params;
    ULONG data_len = sizeof data;
    APIRET rc = DosDevIOCtl(TestCfgHandle, TESTCFG_CATEGORY, TESTCFG_READ_PORT, &params, sizeof params,
                            &param_len, &data, sizeof data, &data_len);
    *value = data.value;
    return rc;
}

APIRET WritePort(int port, uint16_t width, uint32_t value) {
    PortIoParams params;
    params.port = static_cast<uint16_t>(port);
    params.width = width;
    params.value = value;
    ULONG param_len = sizeof params;
    return DosDevIOCtl(TestCfgHandle, TESTCFG_CATEGORY, TESTCFG_WRITE_PORT, &params, sizeof params, &param_len,
                       nullptr, 0, nullptr);
}

}  // namespace

APIRET OpenTestCfg() {
    // A close that failed leaves the count raised with no handle: no request
    // may go out on handle 0, so the driver counts as closed and is opened
    // again.
    if (TestCfgOpenCount != 0 && TestCfgHandle == 0) TestCfgOpenCount = 0;
    APIRET rc = NO_ERROR;
    if (TestCfgOpenCount == 0) {
        ULONG action = 0;
        rc = DosOpen("\\DEV\\TESTCFG$", &TestCfgHandle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                     OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, nullptr);
    }
    if (rc == NO_ERROR) ++TestCfgOpenCount;
    return rc;
}

APIRET CloseTestCfg() {
    APIRET rc = NO_ERROR;
    if (TestCfgOpenCount == 1) {
        rc = DosClose(TestCfgHandle);
        TestCfgHandle = 0;
    }
    if (rc == NO_ERROR && TestCfgOpenCount > 0) --TestCfgOpenCount;  // never more closes than opens
    return rc;
}

APIRET InByte(uint8_t* dest, int port) {
    uint32_t value;
    APIRET rc = ReadPort(port, 1, &value);
    *dest = static_cast<uint8_t>(value);
    return rc;
}

APIRET InWord(uint16_t* dest, int port) {
    uint32_t value;
    APIRET rc = ReadPort(port, 2, &value);
    *dest = static_cast<uint16_t>(value);
    return rc;
}

APIRET OutByte(int port, uint8_t byte) { return WritePort(port, 1, byte); }

APIRET OutWord(int port, uint16_t word) { return WritePort(port, 2, word); }

APIRET QueryPosIds(uint16_t ids[9]) {
    PosIdParams params;
    params.reserved = 0;
    ULONG param_len = sizeof params;
    ULONG data_len = 9 * sizeof(uint16_t);
    return DosDevIOCtl(TestCfgHandle, TESTCFG_CATEGORY, TESTCFG_GET_POS_IDS, &params, sizeof params, &param_len,
                       ids, 9 * sizeof(uint16_t), &data_len);
}
