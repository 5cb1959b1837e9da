// machine.h: a simulated PC as a machine file describes it; every answer of the models comes from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/machine/services.h"

namespace talvorn::sim {

constexpr int SLOT_COUNT = 9;
constexpr const char* STANDARD_COPYRIGHT = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.";

// N successive equal answers: `{ value = V, times = N }` in a machine file,
// where a plain number is one answer.
struct Repeated {
    uint32_t value = 0;
    uint32_t times = 1;
    bool operator==(const Repeated&) const = default;
};

// [driver]: the configuration-test driver.
struct DriverConfig {
    uint32_t open_error = 0;     // nonzero: the open fails with this code
    uint32_t close_error = 0;    // nonzero: every real close fails with this code
    uint32_t request_error = 0;  // nonzero: every port request fails, the data packet unwritten
    std::array<uint16_t, SLOT_COUNT> pos_ids{};  // slot 0 first; 0 is an empty slot
    uint32_t pos_error = 0;      // nonzero: the slot-ID request fails, the buffer unwritten
    // Answers that differ from call to call: call n gets entry n-1, the last
    // repeating; empty: the single value above.
    std::vector<std::array<uint16_t, SLOT_COUNT>> pos_ids_by_call{};
    std::vector<uint32_t> open_errors{};   // 0: that call's opens succeed
    std::vector<uint32_t> close_errors{};  // 0: that call's closes succeed
    bool operator==(const DriverConfig&) const = default;
};

// [fm]: the FM chip; its status byte is read at port 0x388.
struct FmConfig {
    uint8_t status = 0x00;  // 0x00 an OPL-3, 0x06 an OPL-2
    bool operator==(const FmConfig&) const = default;
};

// [dsp.awe32]: the word a data port reads after each index word.
struct Awe32Config {
    uint16_t e0 = 0x000C;  // first data port, after index 0x00E0
    uint16_t r3d = 0x0058; // second data port, after index 0x003D
    uint16_t r3e = 0x0003; // second data port, after index 0x003E
    uint16_t r3f = 0x0000; // second data port, after index 0x003F
    bool operator==(const Awe32Config&) const = default;
};

// [[dsp]]: a Sound Blaster DSP at its base port.
struct DspConfig {
    uint16_t base = 0x220;
    uint8_t reset_reply = 0xAA;
    // The n-th version command since the host started gets the n-th answer,
    // the last repeating; an empty answer queues nothing. `version = [..]` in
    // a machine file is a single answer.
    std::vector<std::vector<uint8_t>> version_answers{{0x04, 0x05}};
    std::string copyright = STANDARD_COPYRIGHT;
    bool copyright_nul = true;
    uint32_t write_busy_reads = 0;  // busy reads of base+0xC before each byte is accepted
    uint32_t read_wait_reads = 0;   // reads of base+0xE that hide each byte once it is at the head
    // What bits 0 to 6 of the two status ports read beside bit 7: 0x00 on
    // some cards, 0x7F (all ones) on others.
    uint8_t write_status_low_bits = 0x00;  // base+0xC
    uint8_t read_status_low_bits = 0x00;   // base+0xE
    std::optional<Awe32Config> awe32;
    bool operator==(const DspConfig&) const = default;
};

// [ktrx]: the KTRX adapter at port 0x310.
struct KtrxConfig {
    uint8_t signature = 0x6C;  // read at 0x317
    uint8_t irq_byte = 0x20;   // read at 0x316
    bool operator==(const KtrxConfig&) const = default;
};

// [[port]]: a scripted port, before any device model at its address.
struct ScriptedPort {
    uint16_t address = 0;
    std::vector<uint16_t> reads{0xFFFF};  // in order, the last repeating; a byte read takes the low 8 bits
    uint32_t error = 0;                   // nonzero: every request to the port fails with it
    std::vector<uint32_t> read_times{};     // parallel to reads: reads[k] comes read_times[k] times; empty: each once
    // The codes of successive requests (reads and writes), the last
    // repeating; empty: `error` for every one. A request that fails takes
    // no read.
    std::vector<Repeated> errors{};
    bool operator==(const ScriptedPort&) const = default;
};

// A resource of an adapter.
struct ResourceConfig {
    uint32_t type = RS_TYPE_IO;   // RS_TYPE_IO, RS_TYPE_IRQ, RS_TYPE_DMA or any other
    uint16_t value = 0;
    uint32_t node_type = RMTYPE_RESOURCE_NODE;
    uint32_t node_error = 0;      // nonzero: the node query for it fails with this code
    uint32_t handle = 0;          // the resource manager's handle for it; 0: numbered in file order
    std::array<uint8_t, 14> data{};  // the record's bytes after the type and the value
    bool operator==(const ResourceConfig&) const = default;
};

// The key that gives a resource of this type and its value at once ("io",
// "irq", "dma"), or null for a type given with type and value.
const char* ResourceKindName(uint32_t type);

// [[adapter]]: an adapter known to the resource manager.
struct AdapterConfig {
    std::string id;  // the first of ids when ids are given
    std::vector<ResourceConfig> resources;  // position 0 first
    uint32_t convert_error = 0;
    uint32_t lookup_error = 0;
    bool no_handle = false;
    uint32_t list_error = 0;
    uint32_t handle = 0;  // the resource manager's handle for it; 0: numbered in file order
    std::vector<std::string> ids{};  // several ID texts of one adapter; empty: id alone
    bool operator==(const AdapterConfig&) const = default;
};

// The ID texts of an adapter: ids, or id alone.
inline std::vector<std::string> IdTexts(const AdapterConfig& adapter) {
    return adapter.ids.empty() ? std::vector<std::string>{adapter.id} : adapter.ids;
}

// [host]: which services the computer itself serves.
struct HostConfig {
    Service ports = Service::Simulated;
    Service resources = Service::Simulated;
    // The answers of environment lookups, instead of the process's
    // environment (a name not in it reads as unset); none: the process's.
    std::optional<std::vector<host::EnvAnswer>> env{};
    bool operator==(const HostConfig&) const = default;
};

struct Machine {
    std::string name;
    std::string summary;
    uint32_t hardware_flags = 0;  // bit 2: Micro Channel
    bool real_sleep = false;
    // A recording (--record): made of observed answers; the size limit on
    // machine files is higher, and [[port]] tables may repeat an address.
    bool recording = false;
    // Nonzero: the calls recorded; later calls are answered as by a machine
    // file with nothing in it.
    uint32_t calls = 0;
    DriverConfig driver;
    std::optional<FmConfig> fm;
    std::vector<DspConfig> dsps;
    std::optional<KtrxConfig> ktrx;
    std::vector<ScriptedPort> ports;
    std::vector<AdapterConfig> adapters;
    std::vector<host::FaultPlan> faults;
    HostConfig host;

    // The loader's ways of reading a file are held against each other with it.
    bool operator==(const Machine&) const = default;
};

}  // namespace talvorn::sim
