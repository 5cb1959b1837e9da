// testcfg.cpp: requests to the configuration-test driver, packets byte for byte.
#include "portio/testcfg.h"

HFILE TestCfgHandle = 0;
int TestCfgOpenCount = 0;

namespace {

namespace protocol = talvorn::protocol;

APIRET ReadPort(int port, uint16_t width, uint32_t* value) {
    protocol::PortIoParams params;
    params.port = static_cast<uint16_t>(port);
    params.width = width;
    params.value = 0;
    // All ones until the driver writes it: a failed read reads as an empty bus.
    protocol::PortIoData data;
    data.value = 0xFFFFFFFFu;
    ULONG param_len = sizeof params;
    ULONG data_len = sizeof data;
    APIRET rc = DosDevIOCtl(TestCfgHandle, protocol::TESTCFG_CATEGORY, protocol::TESTCFG_READ_PORT, &params,
                            sizeof params, &param_len, &data, sizeof data, &data_len);
    *value = data.value;
    return rc;
}

APIRET WritePort(int port, uint16_t width, uint32_t value) {
    protocol::PortIoParams params;
    params.port = static_cast<uint16_t>(port);
    params.width = width;
    params.value = value;
    ULONG param_len = sizeof params;
    return DosDevIOCtl(TestCfgHandle, protocol::TESTCFG_CATEGORY, protocol::TESTCFG_WRITE_PORT, &params,
                       sizeof params, &param_len, nullptr, 0, nullptr);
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
        rc = DosOpen(protocol::TESTCFG_NAME, &TestCfgHandle, &action, 0, protocol::FILE_NORMAL,
                     protocol::OPEN_ACTION_OPEN_IF_EXISTS,
                     protocol::OPEN_FLAGS_FAIL_ON_ERROR | protocol::OPEN_SHARE_DENYREADWRITE |
                         protocol::OPEN_ACCESS_READWRITE,
                     nullptr);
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
    APIRET rc = ReadPort(port, protocol::PORT_WIDTH_BYTE, &value);
    *dest = static_cast<uint8_t>(value);
    return rc;
}

APIRET InWord(uint16_t* dest, int port) {
    uint32_t value;
    APIRET rc = ReadPort(port, protocol::PORT_WIDTH_WORD, &value);
    *dest = static_cast<uint16_t>(value);
    return rc;
}

APIRET OutByte(int port, uint8_t byte) { return WritePort(port, protocol::PORT_WIDTH_BYTE, byte); }

APIRET OutWord(int port, uint16_t word) { return WritePort(port, protocol::PORT_WIDTH_WORD, word); }

APIRET QueryPosIds(uint16_t ids[POS_SLOT_COUNT]) {
    // The caller's array is the data packet itself: the driver writes the IDs
    // straight into it.
    static_assert(sizeof(protocol::PosIdData) == POS_SLOT_COUNT * sizeof(uint16_t), "the packet is the nine IDs");
    protocol::PosIdParams params;
    params.reserved = 0;
    ULONG param_len = sizeof params;
    ULONG data_len = sizeof(protocol::PosIdData);
    return DosDevIOCtl(TestCfgHandle, protocol::TESTCFG_CATEGORY, protocol::TESTCFG_GET_POS_IDS, &params,
                       sizeof params, &param_len, ids, sizeof(protocol::PosIdData), &data_len);
}
