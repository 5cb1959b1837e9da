// ktrx.cpp: probing the KTRX adapter at its fixed base port 0x310.
#include <cstdint>

#include "records/description.h"
#include "records/device_list.h"
#include "records/trace.h"
#include "microchannel/microchannel.h"
#include "portio/testcfg.h"

using talvorn::records::AddDevice;
using talvorn::records::ClearDeviceRecord;

namespace {

constexpr talvorn::records::Description KTRX_IRQ_DESCRIPTION =
    talvorn::records::DescribedAs<"T-Sonus/KTRX, IRQ:%d", 1>();
constexpr int KTRX_BASE = 0x310;
constexpr int KTRX_SIGNATURE_PORT = KTRX_BASE + 7;
constexpr int KTRX_IRQ_PORT = KTRX_BASE + 6;
constexpr uint8_t KTRX_SIGNATURE = 0x6C;  // 'l'

// Bits 6 to 4 of the IRQ byte select the interrupt line; the two highest
// codes select none.
constexpr uint8_t KTRX_IRQ_MASK = 0x70;
constexpr int KTRX_IRQ_SHIFT = 4;
constexpr int KTRX_IRQ_LEVELS[8] = {7, 6, 5, 4, 3, 2, -1, -1};

}  // namespace

int DecodeKtrxIrq(unsigned char byte) { return KTRX_IRQ_LEVELS[(byte & KTRX_IRQ_MASK) >> KTRX_IRQ_SHIFT]; }

int SearchKtrx() {
    TRACE("TALVKTRX: Search for KTRX at %X...", KTRX_BASE);
    DeviceRecord rec;
    ClearDeviceRecord(&rec);

    uint8_t signature = 0xFF;
    InByte(&signature, KTRX_SIGNATURE_PORT);
    if (signature == KTRX_SIGNATURE) {
        uint8_t irq_byte;
        InByte(&irq_byte, KTRX_IRQ_PORT);
        int irq = DecodeKtrxIrq(irq_byte);
        if (irq != -1) {
            TRACE("Found, Base=%X IRQ:%d\n", KTRX_BASE, irq);
            rec.type = DT_KTRX;
            rec.port = KTRX_BASE;
            rec.IOBase = KTRX_BASE;
            // The line goes only into the text; the IRQ field keeps -1.
            KTRX_IRQ_DESCRIPTION.write(rec.description, sizeof rec.description, nullptr, &irq, 1);
            AddDevice(&rec);
            return 0;
        }
    }
    TRACE("None\n");
    return 0;
}
