// replay_main.cpp: runs a fuzz target over saved inputs (regressions and seeds) without libFuzzer, for the normal test suite.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Both are defined by the fuzz target linked with this main, loader_fuzzer.cpp for one; a target
// without the initializer would not link.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The files named, and the files of the directories named, as libFuzzer takes a corpus.
std::vector<std::string> Inputs(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // A path that does not exist is no directory, so it is kept as a file and main reports it
        // as unreadable.
        if (std::filesystem::is_directory(argv[i])) {
            std::vector<std::string> in_dir;
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file()) in_dir.push_back(entry.path().string());
            // Directory iteration has no specified order; sorting makes each run replay the files
            // in the same sequence.
            std::sort(in_dir.begin(), in_dir.end());
            files.insert(files.end(), in_dir.begin(), in_dir.end());
        } else {
            files.push_back(argv[i]);
        }
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s INPUT|DIRECTORY...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files = Inputs(argc, argv);
    // Runs once, before the first input, and after the paths are copied, so a target that changes
    // argv cannot alter the list.
    LLVMFuzzerInitialize(&argc, &argv);
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read\n", file.c_str());
            return 2;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Printed before the run: when a target aborts, the last such line names the input that
        // did it.
        std::fprintf(stderr, "%s: %zu bytes\n", file.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs, no finding\n", files.size());
    return 0;
}
