// adapters.cpp: building resource-manager adapters for test machines.
#include "support/adapters.h"

#include "support/detection.h"

namespace talvorn::testing {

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
    sim::AdapterConfig a;
    a.id = std::move(id);
    a.resources = resources;
    return a;
}

sim::Machine IsaWith(std::initializer_list<sim::AdapterConfig> adapters) {
    sim::Machine m = IsaMachine();
    m.adapters = adapters;
    return m;
}

std::vector<std::string> ConvertedIds(const std::vector<host::Event>& log) {
    std::vector<std::string> ids;
    for (const host::Event& e : log)
        if (e.op == host::EventOp::RMConvertID) ids.push_back(e.text);
    return ids;
}

std::vector<std::string> TraceLines(const std::string& trace) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        end = end == std::string::npos ? trace.size() : end + 1;
        lines.push_back(trace.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace talvorn::testing
