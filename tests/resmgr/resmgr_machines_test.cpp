// resmgr_machines_test.cpp: the bundled machine files are well-formed TOML with a summary and parseable adapters.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "host/machine/toml_parser.h"

namespace talvorn::testing {
namespace {

namespace fs = std::filesystem;

// The resource forms of a machine file's [[adapter]] strings.
bool IsResourceText(const std::string& text) {
    // The pattern has to match the whole text, with exactly one space: "io 0x220" passes, while
    // "io 0x220 " and "IO 0x220" do not. It is static so that the expression is compiled once and
    // not for each resource.
    static const std::regex form("(io|irq|dma) (0x[0-9a-fA-F]+|[0-9]+)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return false;
    // Base 0 lets the prefix choose the radix, so "0x10" is 16 and "10" is ten. Values above
    // 0xFFFF are rejected because resource values are 16 bits wide.
    return std::stoul(m[2].str(), nullptr, 0) <= 0xFFFF;
}

TEST(ResmgrMachines, EveryBundledMachineHasASummaryAndWellFormedAdapters) {
    fs::path dir = fs::path(TALVORN_SOURCE_DIR) / "machines";
    // Stops here when the directory is missing, since the iterator below would throw.
    ASSERT_TRUE(fs::is_directory(dir));
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".toml") continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        toml::parse_result parsed = toml::parse_file(entry.path().string());
        // The table may be taken only from a successful parse, so this has to be an assertion. A
        // broken file ends the test, and files that come after it are not examined.
        ASSERT_TRUE(parsed) << parsed.error().description();
        const toml::table& machine = parsed.table();

        // The optional is empty both when the key is missing and when its value is not a string.
        std::optional<std::string> summary = machine["summary"].value<std::string>();
        ASSERT_TRUE(summary.has_value());
        EXPECT_FALSE(summary->empty());
        EXPECT_EQ(summary->find('\n'), std::string::npos) << "one line";

        // A machine without adapters is valid and skips this block.
        if (const toml::array* adapters = machine["adapter"].as_array()) {
            for (const toml::node& node : *adapters) {
                const toml::table* adapter = node.as_table();
                ASSERT_NE(adapter, nullptr);
                // Unknown keys fail, so a misspelt setting is reported here.
                for (const auto& [key, value] : *adapter)
                    EXPECT_TRUE(key == "id" || key == "resources" || key == "convert_error" ||
                                key == "lookup_error" || key == "no_handle" || key == "list_error")
                        << key;
                EXPECT_TRUE((*adapter)["id"].is_string());
                const toml::array* resources = (*adapter)["resources"].as_array();
                // An adapter need not list resources; only its id is required.
                if (!resources) continue;
                for (const toml::node& r : *resources) {
                    std::optional<std::string> text = r.value<std::string>();
                    if (text) {
                        EXPECT_TRUE(IsResourceText(*text)) << *text;
                    } else {
                        // An entry that is not text must be a table, whose contents are not
                        // checked here.
                        EXPECT_TRUE(r.is_table());
                    }
                }
            }
        }
    }
    // Without this the test would pass on a directory that holds no machine files.
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace talvorn::testing
