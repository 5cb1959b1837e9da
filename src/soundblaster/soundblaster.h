// soundblaster.h: the Sound Blaster port search, the FM chip check and the AWE-32 probe.
#pragma once

#include <cstdint>

// What DetectFmChip finds at port 0x388.
constexpr int FM_NONE = 0;
constexpr int FM_OPL2 = 2;
constexpr int FM_OPL3 = 3;

// The status byte a chip answers before any timer is started; any other
// byte is no FM chip.
constexpr uint8_t FM_STATUS_OPL3 = 0x00;
constexpr uint8_t FM_STATUS_OPL2 = 0x06;

// Reads the FM status port once and writes nothing: FM_OPL3, FM_OPL2 or FM_NONE.
int DetectFmChip();

// Probes the DSP base ports 0x240 and 0x220, passing over any port an
// appended record already claims, classifies what answers and appends one
// record per adapter. Always 0.
int SearchSoundBlaster();

// 1 when the AWE-32 wave-table chip answers beside the DSP at base, else 0.
// Sleeps 31 ms between its accesses, up to 217 ms in all.
int ProbeAwe32(int base);
