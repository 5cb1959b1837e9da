// awe32.cpp: telling an AWE-32 from a Sound Blaster 16 by its wave-table chip's registers.
#include <cstdint>

#include "host/hostapi.h"
#include "portio/testcfg.h"
#include "soundblaster/soundblaster.h"

namespace {

// Only bits 4 to 7 of the base reach the chip's address decoder.
constexpr int AWE32_BASE_BITS = 0xF0;
constexpr int AWE32_INDEX_PORT = 0xE02;
constexpr int AWE32_FIRST_DATA_PORT = 0xE00;
constexpr int AWE32_SECOND_DATA_PORT = 0xA00;

// The chip needs time after each register access before it answers.
constexpr ULONG AWE32_SETTLE_MS = 31;

// One step: select a register through the index port, then read it through a
// data port; the step passes when the masked word equals `expected`.
struct Awe32Step {
    uint16_t index;
    int data_port;  // AWE32_FIRST_DATA_PORT or AWE32_SECOND_DATA_PORT
    uint16_t mask;
    uint16_t expected;
};

constexpr Awe32Step AWE32_STEPS[] = {
    // both bits 2 and 3 set
    {.index = 0x00E0, .data_port = AWE32_FIRST_DATA_PORT, .mask = 0x000C, .expected = 0x000C},
    // bits 3, 4 and 6 set
    {.index = 0x003D, .data_port = AWE32_SECOND_DATA_PORT, .mask = 0x0058, .expected = 0x0058},
    // bits 0 and 1 set
    {.index = 0x003E, .data_port = AWE32_SECOND_DATA_PORT, .mask = 0x0003, .expected = 0x0003},
    // Zero in every bit: an empty bus (0xFFFF) passes the three steps above
    // and fails here.
    {.index = 0x003F, .data_port = AWE32_SECOND_DATA_PORT, .mask = 0xFFFF, .expected = 0x0000},
};

}  // namespace

int ProbeAwe32(int base) {
    int n = base & AWE32_BASE_BITS;
    bool first = true;
    for (const Awe32Step& step : AWE32_STEPS) {
        if (!first) DosSleep(AWE32_SETTLE_MS);  // before every index write but the first
        first = false;
        OutWord(n + AWE32_INDEX_PORT, step.index);
        DosSleep(AWE32_SETTLE_MS);
        uint16_t word;
        InWord(&word, n + step.data_port);
        if ((word & step.mask) != step.expected) return 0;
    }
    return 1;
}
