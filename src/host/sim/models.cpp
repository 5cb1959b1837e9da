// models.cpp: placeholder until the device models are built.
#include "host/sim/port_device.h"

namespace talvorn::sim {

std::vector<std::unique_ptr<PortDevice>> MakeDeviceModels(const Machine&) { return {}; }

}  // namespace talvorn::sim
