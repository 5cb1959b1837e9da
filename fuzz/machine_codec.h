// machine_codec.h: a simulated machine as a string of bytes, for the detection fuzzer and its seeds.
//
// The codec follows the schemas of the machine file's tables
// (host/machine/schema.h): each item is one of the tables, its keys in the
// schema's order, each as wide as its field.
// Any bytes decode to a machine: a header (how many calls, which of them
// traced, the hardware flags), then tagged items until the bytes run out:
// the driver's error codes, the slot IDs, the FM chip, a DSP, the KTRX
// adapter, a scripted port, an adapter of the resource manager. Bytes that
// are missing read as zero. The decoded machines hold no faults and never
// really sleep. Encoding a machine and decoding the bytes gives the machine
// back (within the limits below), so that machine files can seed the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/machine/machine.h"

namespace talvorn::fuzz {

// What one fuzzer input is: a machine and the detection calls made on it.
struct FuzzCase {
    sim::Machine machine;
    int calls = 1;              // 1 to MAX_CALLS, in one process
    uint8_t traced_calls = 0;   // bit n: call n+1 runs with the trace on
};

constexpr int MAX_CALLS = 4;
constexpr size_t MAX_DSPS = 8;
constexpr size_t MAX_PORTS = 16;
constexpr size_t MAX_ADAPTERS = 24;
constexpr size_t MAX_RESOURCES = 40;
constexpr size_t MAX_ANSWERS = 8;
constexpr size_t MAX_ANSWER_BYTES = 8;
constexpr size_t MAX_READS = 16;
constexpr size_t MAX_TEXT = 255;  // copyright and ID texts

FuzzCase DecodeFuzzCase(const uint8_t* data, size_t size);
std::vector<uint8_t> EncodeFuzzCase(const FuzzCase& c);

// The keys of the machine file's tables that the codec neither carries nor
// leaves out by name, the lists it has no limit for, and its names of keys
// that are not in the tables: one line each, none when the two agree.
std::vector<std::string> CodecMismatches();

}  // namespace talvorn::fuzz
