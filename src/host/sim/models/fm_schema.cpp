// fm_schema.cpp: [fm], the FM chip's table of a machine file (host/machine/schema.h).
#include "host/machine/schema.h"

namespace talvorn::sim::schema {
namespace {

constexpr Key FM_KEYS[] = {
    Value<&FmConfig::status>("status", "0x00",
                             "the byte read at port 0x388: 0x00 is what an OPL-3 answers, 0x06 an OPL-2"),
};

}  // namespace

extern const Table FM_TABLE;
constinit const Table FM_TABLE{FM_KEYS, Refusal::NativePorts};

}  // namespace talvorn::sim::schema
