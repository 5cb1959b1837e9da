// schema_test.cpp: the schemas of the machine file's tables agree with the structs they fill, the loader's reading
// of every key follows its row, and the loader fuzzer's dictionary knows every key.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/machine/loader.h"
#include "host/machine/schema.h"

namespace talvorn::sim::schema {
namespace {

// A table with its label and a struct of its defaults to look at.
struct Reached {
    std::string label;
    const Table* table;
    void* defaults;
};

// Every table reached from the top level, each with a struct of defaults
// made as the loader makes one (a new element, an emplaced optional).
std::vector<Reached> AllTables(Machine& machine) {
    std::vector<Reached> out{{"", &MachineTable(), &machine}};
    for (size_t i = 0; i < out.size(); ++i) {
        Reached r = out[i];
        for (const Key& key : r.table->keys)
            if (key.table) out.push_back({key.table->label.empty() ? ChildLabel(r.label, key) : std::string(key.table->label),
                                          key.table, key.nest.add(key.at(r.defaults))});
    }
    return out;
}

std::string NameOf(const Reached& r, const Key& key) {
    return r.label.empty() ? std::string(key.name) : r.label + " " + std::string(key.name);
}

// The default column of a number, a boolean or a text, as the struct's value
// would be written there; nothing for a default the column says in words.
std::optional<std::string> DefaultText(const Key& key, const void* field) {
    auto hex_or_decimal = [&key](uint64_t value) {
        // The column writes 0 as "0" for a count or a code, and as 0x00 with
        // the width of the field for a byte or a word the models answer.
        std::string_view d = key.doc_default;
        if (d.size() > 2 && d.substr(0, 2) == "0x") {
            char text[24];
            std::snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(d.size() - 2),
                          static_cast<unsigned long long>(value));
            return std::string(text);
        }
        return std::to_string(value);
    };
    switch (key.field) {
        case Field::U8: return hex_or_decimal(*static_cast<const uint8_t*>(field));
        case Field::U16: return hex_or_decimal(*static_cast<const uint16_t*>(field));
        case Field::U32: return hex_or_decimal(*static_cast<const uint32_t*>(field));
        case Field::Bool: return std::string(*static_cast<const bool*>(field) ? "true" : "false");
        case Field::Text:
            if (key.doc_default.size() > 2 && key.doc_default.front() == '`')
                return "`\"" + *static_cast<const std::string*>(field) + "\"`";
            return std::nullopt;
        default: return std::nullopt;
    }
}

TEST(Schema, EveryDefaultItsTableShowsIsTheDefaultOfItsStruct) {
    Machine machine;
    std::set<std::string> compared;
    for (const Reached& r : AllTables(machine))
        for (const Key& key : r.table->keys) {
            if (key.required || key.alias || key.doc_default.empty() || !key.at) continue;
            std::optional<std::string> actual = DefaultText(key, key.at(r.defaults));
            if (actual) {
                EXPECT_EQ(key.doc_default, *actual) << NameOf(r, key);
                compared.insert(NameOf(r, key));
            }
        }
    // Every way the column writes a default is among them: a count, a byte
    // and a word in hexadecimal, a boolean, a text, in a nested table too.
    for (const char* name : {"[[fault]] call", "[[dsp]] reset_reply", "[dsp.awe32] e0", "[[dsp]] copyright_nul",
                             "[[dsp]] copyright", "a resource of [[adapter]] node_type"})
        EXPECT_TRUE(compared.count(name)) << name << " was not compared";
}

// One value out of every key's range, in a file that is otherwise good: the
// message is the row's range. The fixtures give each table its required keys.
struct TableFixture {
    std::string_view label;
    std::string_view header;    // the text up to the key
    std::string_view required;  // the table's required key (when it is not the one tested)
};
constexpr TableFixture FIXTURES[] = {
    {"", "", ""},
    {"[host]", "[host]\n", ""},
    {"[driver]", "[driver]\n", ""},
    {"[fm]", "[fm]\n", ""},
    {"[[dsp]]", "[[dsp]]\n", "base = 0x220\n"},
    {"[dsp.awe32]", "[[dsp]]\nbase = 0x220\n[dsp.awe32]\n", ""},
    {"[ktrx]", "[ktrx]\n", ""},
    {"[[port]]", "[[port]]\n", "address = 0x300\n"},
    {"[[adapter]]", "[[adapter]]\n", "id = \"PNPB003\"\n"},
    {"[[fault]]", "[[fault]]\n", "at = \"open\"\n"},
};

std::string RangeText(uint64_t min, uint64_t max) {
    char high[24];
    std::snprintf(high, sizeof high, "0x%llX", static_cast<unsigned long long>(max));
    char low[24];
    std::snprintf(low, sizeof low, min > 9 ? "0x%llX" : "%llu", static_cast<unsigned long long>(min));
    return std::string(" must be an integer from ") + low + " to " + high;
}

TEST(Schema, EveryIntegerKeyIsReadInTheRangeOfItsRow) {
    Machine machine;
    std::set<std::string> tested;
    for (const Reached& r : AllTables(machine)) {
        const TableFixture* fixture = nullptr;
        for (const TableFixture& f : FIXTURES)
            if (f.label == r.label) fixture = &f;
        for (const Key& key : r.table->keys) {
            bool integer = key.field == Field::U8 || key.field == Field::U16 || key.field == Field::U32;
            if (!integer || key.alias || !r.table->label.empty()) continue;
            ASSERT_NE(fixture, nullptr) << "no fixture for " << r.label;
            std::string name = NameOf(r, key);
            std::string text = std::string(fixture->header) + (key.required ? "" : std::string(fixture->required)) +
                               std::string(key.name) + " = " + std::to_string(key.max + 1) + "\n";
            LoadResult loaded = LoadMachineText(text, "m.toml", "m");
            ASSERT_FALSE(loaded.ok()) << name;
            EXPECT_EQ(loaded.error.message, name + RangeText(key.min, key.max) + ", not " + std::to_string(key.max + 1))
                << text;
            tested.insert(name);
        }
    }
    // The rows of the model's tables are among them.
    for (const char* name : {"[fm] status", "[[dsp]] base", "[dsp.awe32] 3f", "[ktrx] irq_byte", "[[fault]] call"})
        EXPECT_TRUE(tested.count(name)) << name;
}

TEST(Schema, TheLoaderFuzzersDictionaryHasEveryKey) {
    std::ifstream in(std::string(TALVORN_SOURCE_DIR) + "/fuzz/loader.dict");
    ASSERT_TRUE(in);
    std::set<std::string> words;
    for (std::string line; std::getline(in, line);)
        if (line.size() > 2 && line.front() == '"' && line.back() == '"') words.insert(line.substr(1, line.size() - 2));
    Machine machine;
    for (const Reached& r : AllTables(machine))
        for (const Key& key : r.table->keys)
            EXPECT_TRUE(words.count(std::string(key.name))) << NameOf(r, key) << " is not in fuzz/loader.dict";
}

}  // namespace
}  // namespace talvorn::sim::schema
