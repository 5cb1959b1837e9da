// resource_manager.cpp: placeholder until the simulated resource manager is built.
#include "host/sim/resource_manager.h"

namespace talvorn::sim {

std::unique_ptr<host::ResourceManagerBackend> MakeSimResourceManager(const Machine&) { return nullptr; }

}  // namespace talvorn::sim
