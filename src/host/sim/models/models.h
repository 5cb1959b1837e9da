// models.h: the device models of the simulated bus, one per adapter a machine file describes.
//
// Each model's table of the machine file is beside it, as a schema the loader
// reads and the fuzzer's codec and docs/machines.md follow
// (fm_schema.cpp, dsp_schema.cpp, awe32_schema.cpp, ktrx_schema.cpp; host/machine/schema.h).
#pragma once

#include <cstdint>
#include <memory>

#include "host/machine/machine.h"
#include "host/sim/port_device.h"

namespace talvorn::sim {

// A device whose registers are all eight bits wide (the FM chip, the DSP,
// the KTRX adapter). A 16-bit request to one of its ports acts as a byte
// request of that port, side effects included, once: a word read answers
// the byte in the low half and all ones in the high half, as the unused
// upper data lines of an 8-bit device float high; a word write hands the
// device the low byte and drops the high one.
class ByteDevice : public PortDevice {
public:
    uint32_t Read(uint16_t port, uint16_t width) final {
        uint32_t byte = ReadByte(port);
        return width == 1 ? byte : (0xFF00u | byte);
    }
    void Write(uint16_t port, uint16_t /*width*/, uint32_t value) final {
        WriteByte(port, static_cast<uint8_t>(value & 0xFFu));
    }

protected:
    virtual uint8_t ReadByte(uint16_t port) = 0;
    virtual void WriteByte(uint16_t port, uint8_t value) = 0;
};

// The FM synthesis chip: its status byte at port 0x388.
std::unique_ptr<PortDevice> MakeFmModel(const FmConfig& config);

// A Sound Blaster DSP at config.base, ports base to base+0xF.
std::unique_ptr<PortDevice> MakeDspModel(const DspConfig& config);

// The AWE-32 wave-table chip beside the DSP at dsp_base: its index port and
// two data ports, placed by bits 4 to 7 of the base.
std::unique_ptr<PortDevice> MakeAwe32Model(uint16_t dsp_base, const Awe32Config& config);

// The KTRX adapter: signature at 0x317, interrupt byte at 0x316.
std::unique_ptr<PortDevice> MakeKtrxModel(const KtrxConfig& config);

}  // namespace talvorn::sim
