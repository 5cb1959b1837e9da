// awe32_schema.cpp: [dsp.awe32], the wave-table chip's table under a [[dsp]] (host/machine/schema.h).
#include "host/machine/schema.h"

namespace talvorn::sim::schema {
namespace {

// These are whole 16-bit words; the chip model answers 0xFFFF for an index that has no key here.
constexpr Key AWE32_KEYS[] = {
    Value<&Awe32Config::e0>("e0", "0x000C", "the first data port, after index 0x00E0"),
    Value<&Awe32Config::r3d>("3d", "0x0058", "the second data port, after index 0x003D"),
    Value<&Awe32Config::r3e>("3e", "0x0003", "the second data port, after index 0x003E"),
    Value<&Awe32Config::r3f>("3f", "0x0000", "the second data port, after index 0x003F"),
};

}  // namespace

extern const Table AWE32_TABLE;
// constinit makes the compiler reject run-time initialisation, so DSP_KEYS can refer to this table
// whatever the start-up order.
constinit const Table AWE32_TABLE = Table(AWE32_KEYS).Columns("type", "read at");

}  // namespace talvorn::sim::schema
