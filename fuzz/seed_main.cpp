// seed_main.cpp: writes the detection fuzzer's seeds: each known machine encoded, checked to decode to itself.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alloc/alloc_machines.h"
#include "machine_codec.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    int written = 0;
    for (const auto& seed : talvorn::testing::AllocMachines()) {
        for (int calls = 1; calls <= 2; ++calls) {
            talvorn::fuzz::FuzzCase c;
            c.machine = seed.machine;
            c.calls = calls;
            c.traced_calls = calls == 2 ? 0x2 : 0x1;  // the first call traced, or the second
            std::vector<uint8_t> bytes = talvorn::fuzz::EncodeFuzzCase(c);
            talvorn::fuzz::FuzzCase back = talvorn::fuzz::DecodeFuzzCase(bytes.data(), bytes.size());
            if (talvorn::fuzz::EncodeFuzzCase(back) != bytes) {
                std::fprintf(stderr, "%s: does not decode to itself\n", seed.name.c_str());
                return 1;
            }
            std::string path = std::string(argv[1]) + "/" + seed.name + "-" + std::to_string(calls);
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out) {
                std::fprintf(stderr, "%s: cannot write\n", path.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::fprintf(stderr, "%d seeds in %s\n", written, argv[1]);
    return 0;
}
