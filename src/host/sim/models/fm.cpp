// fm.cpp: the FM synthesis chip model: one status port, nothing else.
#include "host/sim/models/models.h"

namespace talvorn::sim {
namespace {

constexpr uint16_t FM_STATUS_PORT = 0x388;

// The chip has a single state: its status byte never changes, and register
// writes (the address and data of a timer test) change nothing it answers.
class FmModel final : public ByteDevice {
public:
    explicit FmModel(const FmConfig& config) : status_(config.status) {}
    bool Claims(uint16_t port) const override { return port == FM_STATUS_PORT; }

protected:
    uint8_t ReadByte(uint16_t /*port*/) override { return status_; }
    void WriteByte(uint16_t /*port*/, uint8_t /*value*/) override {}

private:
    uint8_t status_;
};

}  // namespace

std::unique_ptr<PortDevice> MakeFmModel(const FmConfig& config) { return std::make_unique<FmModel>(config); }

}  // namespace talvorn::sim
