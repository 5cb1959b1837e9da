// awe32.cpp: the AWE-32 wave-table chip model: an index port selecting what two data ports read.
#include "host/sim/models/models.h"

namespace talvorn::sim {
namespace {

// With n = base & 0xF0 (only bits 4 to 7 of the base reach the chip's
// address decoder) the ports are n+0xE02, n+0xE00 and n+0xA00.
constexpr uint16_t INDEX_PORT = 0xE02;
constexpr uint16_t FIRST_DATA_PORT = 0xE00;
constexpr uint16_t SECOND_DATA_PORT = 0xA00;
constexpr uint16_t BASE_BITS = 0xF0;

constexpr uint16_t NOTHING = 0xFFFF;  // a register the chip does not answer

// The register the last index write selected; Other for any index word the
// machine file gives no answer for, None before the first index write.
enum class Selected { None, E0, R3D, R3E, R3F, Other };

Selected Select(uint16_t index) {
    switch (index) {
        case 0x00E0: return Selected::E0;
        case 0x003D: return Selected::R3D;
        case 0x003E: return Selected::R3E;
        case 0x003F: return Selected::R3F;
        default: return Selected::Other;
    }
}

// Word-wide ports. A byte request reads the low byte of the word (the driver
// masks it) and a byte write selects the index of that byte's value.
class Awe32Model final : public PortDevice {
public:
    Awe32Model(uint16_t dsp_base, const Awe32Config& config)
        : index_port_(static_cast<uint16_t>((dsp_base & BASE_BITS) + INDEX_PORT)),
          first_port_(static_cast<uint16_t>((dsp_base & BASE_BITS) + FIRST_DATA_PORT)),
          second_port_(static_cast<uint16_t>((dsp_base & BASE_BITS) + SECOND_DATA_PORT)),
          config_(config) {}

    bool Claims(uint16_t port) const override {
        return port == index_port_ || port == first_port_ || port == second_port_;
    }

    uint32_t Read(uint16_t port, uint16_t /*width*/) override {
        if (port == first_port_) return selected_ == Selected::E0 ? config_.e0 : NOTHING;
        if (port == second_port_) {
            switch (selected_) {
                case Selected::R3D: return config_.r3d;
                case Selected::R3E: return config_.r3e;
                case Selected::R3F: return config_.r3f;
                default: return NOTHING;
            }
        }
        return NOTHING;  // the index port is write-only
    }

    void Write(uint16_t port, uint16_t /*width*/, uint32_t value) override {
        if (port == index_port_) selected_ = Select(static_cast<uint16_t>(value));
        // The data registers are not modelled as writable: the answers stay
        // those of the machine file.
    }

private:
    uint16_t index_port_, first_port_, second_port_;
    Awe32Config config_;
    Selected selected_ = Selected::None;
};

}  // namespace

std::unique_ptr<PortDevice> MakeAwe32Model(uint16_t dsp_base, const Awe32Config& config) {
    return std::make_unique<Awe32Model>(dsp_base, config);
}

}  // namespace talvorn::sim
