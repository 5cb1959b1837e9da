// sb_machines_test.cpp: the bundled Sound Blaster, Micro Channel and KTRX machines are well-formed TOML.
#include <gtest/gtest.h>

#include <string>
#include "host/machine/toml_parser.h"

namespace {

// Read as plain TOML, apart from the loader: a missing summary, a name given
// in the file, and a bus that disagrees with the file's name ("mca-" means
// Micro Channel). What each machine finds is checked in
// bundled_machines_test.cpp.
TEST(BundledMachines, SoundBlasterAndKtrxMachinesParseWithAOneLineSummary) {
    for (const char* name : {"mca-sbpro", "mca-two-sb", "mca-ktrx", "mca-awe32", "mca-pas16", "isa-ktrx"}) {
        SCOPED_TRACE(name);
        std::string path = std::string(TALVORN_SOURCE_DIR) + "/machines/" + name + ".toml";
        toml::parse_result parsed = toml::parse_file(path);
        ASSERT_TRUE(parsed) << parsed.error().description();
        const toml::table& t = parsed.table();
        EXPECT_FALSE(t.contains("name")) << "the name defaults to the file name";
        std::optional<std::string> summary = t["summary"].value<std::string>();
        ASSERT_TRUE(summary);
        EXPECT_FALSE(summary->empty());
        EXPECT_EQ(summary->find('\n'), std::string::npos);
        bool mca = std::string(name).starts_with("mca-");
        EXPECT_EQ(t["hardware_flags"].value_or(int64_t{0}), mca ? 0x4 : 0);
        if (const toml::array* ids = t["driver"]["pos_ids"].as_array()) {
            EXPECT_LE(ids->size(), 9u);
        }
    }
}

}  // namespace
