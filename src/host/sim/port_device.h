// port_device.h: a device model on the simulated I/O bus.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/machine/machine.h"

namespace talvorn::sim {

// One adapter's ports. The driver asks the models in order; the first that
// claims a port answers for it. A model keeps its state for as long as the
// host lives, across detection calls.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual bool Claims(uint16_t port) const = 0;
    // width is 1 or 2; the result fits the width (a byte-wide model answers
    // a word read with all ones in the high byte).
    virtual uint32_t Read(uint16_t port, uint16_t width) = 0;
    virtual void Write(uint16_t port, uint16_t width, uint32_t value) = 0;
};

// The models a machine describes ([fm], [[dsp]] with [dsp.awe32], [ktrx]).
// Scripted ports are not models: the driver answers them first.
std::vector<std::unique_ptr<PortDevice>> MakeDeviceModels(const Machine& machine);

// All ones of a width: what an unclaimed port reads.
constexpr uint32_t AllOnes(uint16_t width) { return width == 1 ? 0xFFu : 0xFFFFu; }

}  // namespace talvorn::sim
