// golden_trace_test.cpp: the whole-run trace of bundled machines, byte for byte, against tests/golden/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/machine/loader.h"
#include "support/detection.h"

namespace talvorn::testing {
namespace {

// Set TALVORN_UPDATE_GOLDEN=1 to write the files anew after a deliberate change.
class GoldenTrace : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenTrace, WholeRunTraceIsExactlyTheGoldenFile) {
    const std::string name = GetParam();
    sim::LoadResult loaded = sim::LoadMachine(name);
    ASSERT_TRUE(loaded.ok()) << loaded.error.Format();
    Detection d = Detect(*loaded.machine);
    ASSERT_EQ(d.result, 0);

    const std::string path = std::string(TALVORN_SOURCE_DIR) + "/tests/golden/" + name + ".trace";
    if (const char* update = std::getenv("TALVORN_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << d.trace;
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(d.trace, golden.str());

    // Tracing off: no output at all, and the same records.
    Detection quiet = Detect(*loaded.machine, /*trace=*/false);
    EXPECT_EQ(quiet.trace, "");
    EXPECT_EQ(std::memcmp(quiet.records, d.records, sizeof d.records), 0);
}

INSTANTIATE_TEST_SUITE_P(BundledMachines, GoldenTrace,
                         ::testing::Values("typical", "isa-everything", "mca-two-sb", "mca-awe32"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
}  // namespace talvorn::testing
