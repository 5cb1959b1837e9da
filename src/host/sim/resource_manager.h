// resource_manager.h: the simulated resource manager over a machine's adapter table.
#pragma once

#include <memory>

#include "host/backend.h"
#include "host/machine/machine.h"

namespace talvorn::sim {

// The resource manager for the machine's [[adapter]] tables; it keeps a
// reference to the machine, which must outlive it.
std::unique_ptr<host::ResourceManagerBackend> MakeSimResourceManager(const Machine& machine);

}  // namespace talvorn::sim
