// adapters.h: building resource-manager adapters for test machines in a line each.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/machine/machine.h"
#include "support/resources.h"
#include "talvorn.h"

namespace talvorn::testing {


// An adapter listed under id with resources at every position its family's
// layout reads, so that its search succeeds: I/O 0x220 (and 0x330 as MPU),
// IRQ 5, DMA 1 and 5 where a layout has them.
sim::AdapterConfig CompleteAdapter(const std::string& id);

// The 23 IDs that a run without Micro Channel looks up when it finds
// nothing, in order, and the same order's groups.
const std::vector<std::vector<std::string>>& IsaIdGroups();
std::vector<std::string> IsaIdOrder();

// An ISA machine whose resource manager lists these adapters, in this order.
sim::Machine IsaWith(std::initializer_list<sim::AdapterConfig> adapters);

// A record as a search makes it: the cleared record with these fields. In
// field order: type, port, IOBase, MPUBase, IRQ, MPUIRQ, DMA8, DMA16.
DeviceRecord Record(int type, int port, int io_base, int mpu_base, int irq, int mpu_irq, int dma8, int dma16,
                    const char* description = "");

// Every byte of a record, readable in a failure message.
std::string RecordText(const DeviceRecord& r);

// Byte-for-byte equality.
bool SameRecord(const DeviceRecord& a, const DeviceRecord& b);

// How many calls of op the log holds.
long CountOps(const std::vector<host::Event>& log, host::EventOp op);

// The ID texts of the log's RMConvertID calls, in order.
std::vector<std::string> ConvertedIds(const std::vector<host::Event>& log);

// The trace lines of one call, each with its line feed.
std::vector<std::string> TraceLines(const std::string& trace);

}  // namespace talvorn::testing
