// dsp.cpp: resetting, writing to and reading from a Sound Blaster DSP through the driver.
#include "soundblaster/dsp.h"

#include "portio/testcfg.h"

namespace {

constexpr uint8_t RESET_VALUE = 0x01;
constexpr uint8_t RESET_VALUE_MODE_1 = 0x03;
constexpr uint8_t RESET_MODE_1 = 1;

}  // namespace

int DspReset(int base, uint8_t mode) {
    OutByte(base + DSP_RESET_PORT, mode == RESET_MODE_1 ? RESET_VALUE_MODE_1 : RESET_VALUE);
    // The DSP needs a few microseconds with the reset line high; five reads
    // of the port take at least that long on any bus.
    uint8_t ignored;
    for (int i = 0; i < DSP_RESET_DELAY_READS; ++i) InByte(&ignored, base + DSP_RESET_PORT);
    OutByte(base + DSP_RESET_PORT, 0x00);
    return DspRead(base) == DSP_RESET_REPLY ? 0 : 1;
}

int DspWrite(int base, uint8_t value) {
    uint8_t status = DSP_STATUS_BIT;
    for (int i = 0; i < DSP_STATUS_POLLS; ++i) {
        InByte(&status, base + DSP_WRITE_PORT);
        if (!(status & DSP_STATUS_BIT)) break;
    }
    if (status & DSP_STATUS_BIT) return 1;
    OutByte(base + DSP_WRITE_PORT, value);
    return 0;
}

uint8_t DspRead(int base) {
    uint8_t status = 0;
    for (int i = 0; i < DSP_STATUS_POLLS; ++i) {
        InByte(&status, base + DSP_READ_STATUS_PORT);
        if (status & DSP_STATUS_BIT) break;
    }
    if (!(status & DSP_STATUS_BIT)) return 0xFF;
    uint8_t data;
    InByte(&data, base + DSP_READ_DATA_PORT);
    return data;
}

uint16_t DspGetVersion(int base) {
    DspWrite(base, DSP_CMD_VERSION);  // the reads follow even if the command was not taken
    uint8_t major = DspRead(base);
    // Some DSPs answer a zero byte ahead of the version; only one is skipped,
    // so a second zero stands as the major version.
    if (major == 0x00) major = DspRead(base);
    uint8_t minor = DspRead(base);
    return static_cast<uint16_t>(major * 0x100 + minor);
}

void DspGetCopyright(int base, char* buffer, int length) {
    DspWrite(base, DSP_CMD_COPYRIGHT);
    buffer[0] = '\0';
    buffer[length - 1] = '\0';
    for (int i = 0; i < length - 1; ++i) {
        char c = static_cast<char>(DspRead(base));
        buffer[i] = c;
        if (c == '\0') break;
    }
}
