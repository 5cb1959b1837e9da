// resources.cpp: resources and adapters of the simulated resource manager; needs nothing of GoogleTest.
#include "support/resources.h"

#include "host/hostapi.h"

namespace talvorn::testing {

// Builds resource and adapter configurations as plain values. Io, Irq and Dma hand their RS_TYPE
// constant to Other, which sets type and value and leaves the rest at its defaults; Adapter turns
// its braced list into the vector that AdapterOf moves into the result.
sim::ResourceConfig Other(uint32_t type, uint16_t value) {
    sim::ResourceConfig r;
    r.type = type;
    r.value = value;
    return r;
}

sim::ResourceConfig Io(uint16_t base) { return Other(RS_TYPE_IO, base); }
sim::ResourceConfig Irq(uint16_t level) { return Other(RS_TYPE_IRQ, level); }
sim::ResourceConfig Dma(uint16_t channel) { return Other(RS_TYPE_DMA, channel); }

sim::AdapterConfig Adapter(std::string id, std::initializer_list<sim::ResourceConfig> resources) {
    return AdapterOf(std::move(id), resources);
}

sim::AdapterConfig AdapterOf(std::string id, std::vector<sim::ResourceConfig> resources) {
    sim::AdapterConfig a;
    a.id = std::move(id);
    a.resources = std::move(resources);
    return a;
}

}  // namespace talvorn::testing
