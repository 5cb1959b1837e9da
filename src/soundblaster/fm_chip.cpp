// fm_chip.cpp: reading the FM synthesis chip's status port.
#include <cstdint>

#include "portio/testcfg.h"
#include "soundblaster/soundblaster.h"

namespace {

constexpr int FM_STATUS_PORT = 0x388;

}  // namespace

int DetectFmChip() {
    uint8_t status;
    InByte(&status, FM_STATUS_PORT);
    if (status == FM_STATUS_OPL3) return FM_OPL3;
    if (status == FM_STATUS_OPL2) return FM_OPL2;
    return FM_NONE;
}
