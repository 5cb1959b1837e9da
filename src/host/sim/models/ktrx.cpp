// ktrx.cpp: the KTRX adapter model: two read-only registers at 0x316 and 0x317.
#include "host/sim/models/models.h"

namespace talvorn::sim {
namespace {

constexpr uint16_t KTRX_IRQ_PORT = 0x316;
constexpr uint16_t KTRX_SIGNATURE_PORT = 0x317;

// Stateless: both registers read back what the machine file says, and
// writes change nothing. The other ports of the adapter's range stay
// unclaimed, so they read all ones like an empty bus.
class KtrxModel final : public ByteDevice {
public:
    explicit KtrxModel(const KtrxConfig& config) : config_(config) {}
    bool Claims(uint16_t port) const override { return port == KTRX_IRQ_PORT || port == KTRX_SIGNATURE_PORT; }

protected:
    uint8_t ReadByte(uint16_t port) override {
        return port == KTRX_SIGNATURE_PORT ? config_.signature : config_.irq_byte;
    }
    void WriteByte(uint16_t /*port*/, uint8_t /*value*/) override {}

private:
    KtrxConfig config_;
};

}  // namespace

std::unique_ptr<PortDevice> MakeKtrxModel(const KtrxConfig& config) { return std::make_unique<KtrxModel>(config); }

}  // namespace talvorn::sim
