// adapters.h: building resource-manager adapters for test machines in a line each.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/sim/machine.h"

namespace talvorn::testing {

sim::ResourceConfig Io(uint16_t base);
sim::ResourceConfig Irq(uint16_t level);
sim::ResourceConfig Dma(uint16_t channel);
sim::ResourceConfig Other(uint32_t type, uint16_t value);  // a memory range or any other kind

sim::AdapterConfig Adapter(std::string id, std::initializer_list<sim::ResourceConfig> resources = {});

// An ISA machine whose resource manager lists these adapters, in this order.
sim::Machine IsaWith(std::initializer_list<sim::AdapterConfig> adapters);

// The ID texts of the log's RMConvertID calls, in order.
std::vector<std::string> ConvertedIds(const std::vector<host::Event>& log);

// The trace lines of one call, each with its line feed.
std::vector<std::string> TraceLines(const std::string& trace);

}  // namespace talvorn::testing
