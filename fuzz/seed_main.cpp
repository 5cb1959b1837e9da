// seed_main.cpp: writes the detection fuzzer's seeds: each known machine encoded, checked to decode to itself.
//
// The known machines are the allocation count's two and every machine file
// named on the command line that the codec can carry: one without faults
// and served wholly by the simulated host. Each is written twice, as one
// traced call and as two calls with the second traced. First the codec is
// checked against the machine file's tables: a key it neither carries nor
// leaves out by name fails, named.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alloc/alloc_machines.h"
#include "host/machine/loader.h"
#include "machine_codec.h"

namespace {

bool WriteSeeds(const std::string& directory, const talvorn::testing::NamedMachine& seed) {
    for (int calls = 1; calls <= 2; ++calls) {
        talvorn::fuzz::FuzzCase c;
        c.machine = seed.machine;
        c.calls = calls;
        c.traced_calls = calls == 2 ? 0x2 : 0x1;  // the first call traced, or the second
        std::vector<uint8_t> bytes = talvorn::fuzz::EncodeFuzzCase(c);
        talvorn::fuzz::FuzzCase back = talvorn::fuzz::DecodeFuzzCase(bytes.data(), bytes.size());
        if (talvorn::fuzz::EncodeFuzzCase(back) != bytes) {
            std::fprintf(stderr, "%s: does not decode to itself\n", seed.name.c_str());
            return false;
        }
        std::string path = directory + "/" + seed.name + "-" + std::to_string(calls);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY [MACHINE_FILE...]\n", argv[0]);
        return 2;
    }
    std::vector<std::string> mismatches = talvorn::fuzz::CodecMismatches();
    for (const std::string& m : mismatches) std::fprintf(stderr, "the codec and the machine file disagree: %s\n", m.c_str());
    if (!mismatches.empty()) return 1;
    std::string directory = argv[1];
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    std::vector<talvorn::testing::NamedMachine> seeds = talvorn::testing::AllocMachines();
    for (int i = 2; i < argc; ++i) {
        talvorn::sim::LoadResult loaded = talvorn::sim::LoadMachineFile(argv[i]);
        if (!loaded.ok()) {
            std::fprintf(stderr, "%s\n", loaded.error.Format().c_str());
            return 1;
        }
        const talvorn::sim::Machine& m = *loaded.machine;
        if (!m.faults.empty() || m.host.ports != talvorn::sim::Service::Simulated ||
            m.host.resources != talvorn::sim::Service::Simulated) {
            std::fprintf(stderr, "%s: not a seed (faults or native services)\n", argv[i]);
            continue;
        }
        seeds.push_back({std::filesystem::path(argv[i]).stem().string(), m});
    }
    for (const auto& seed : seeds)
        if (!WriteSeeds(directory, seed)) return 1;
    std::fprintf(stderr, "%zu seeds in %s\n", 2 * seeds.size(), directory.c_str());
    return 0;
}
