// resources.h: resources and adapters of the simulated resource manager in a line each, for tests, benchmarks and fuzz seeds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/machine/machine.h"

namespace talvorn::testing {

sim::ResourceConfig Io(uint16_t base);
sim::ResourceConfig Irq(uint16_t level);
sim::ResourceConfig Dma(uint16_t channel);
sim::ResourceConfig Other(uint32_t type, uint16_t value);  // a memory range or any other kind

sim::AdapterConfig Adapter(std::string id, std::initializer_list<sim::ResourceConfig> resources = {});
sim::AdapterConfig AdapterOf(std::string id, std::vector<sim::ResourceConfig> resources);

}  // namespace talvorn::testing
