// ktrx_schema.cpp: [ktrx], the KTRX adapter's table of a machine file (host/machine/schema.h).
#include "host/machine/schema.h"

namespace talvorn::sim::schema {
namespace {

constexpr Key KTRX_KEYS[] = {
    Value<&KtrxConfig::signature>("signature", "0x6C", "the byte read at 0x317; the detection wants 0x6C"),
    Value<&KtrxConfig::irq_byte>("irq_byte", "0x20", "the byte read at 0x316: bits 6 to 4 select the interrupt line"),
};

}  // namespace

extern const Table KTRX_TABLE;
constinit const Table KTRX_TABLE{KTRX_KEYS, Refusal::NativePorts};

}  // namespace talvorn::sim::schema
