// schema_reader.cpp: the one reader of the tables of a machine file, which follows their schemas (schema.h).
//
// The walk over a parsed file is flat: each table is read by its schema, and
// nothing recurses into what the file nests beyond what the schemas have, so
// the depth of work is fixed by the format, not by the input. The first
// problem found ends the load; it is carried out of the walk as a Failure.
// A message is made only when there is a problem: an array of a hundred
// thousand integers is checked without making one string.
#include "host/machine/schema_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "host/machine/loader.h"
#include "host/machine/toml_errors.h"

namespace talvorn::sim::schema {

[[noreturn]] void Fail(const toml::source_region& where, std::string message) {
    throw Failure{where.begin, std::move(message)};
}

[[noreturn]] void LiftedFails(const toml::node& array) {
    Fail(array.source(), "an element of the lifted array is not what its key takes");
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

const char* KindName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a floating-point number";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

std::optional<uint64_t> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    constexpr uint64_t SATURATED = uint64_t{1} << 40;  // beyond every range of the format
    uint64_t value = 0;
    for (char ch : text) {
        int digit = (ch >= '0' && ch <= '9')                ? ch - '0'
                    : (base == 16 && ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                    : (base == 16 && ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                                             : -1;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > SATURATED) value = SATURATED;
    }
    return value;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string IntegerRange(uint64_t min, uint64_t max) {
    return " must be an integer from " + (min > 9 ? Hex(min) : std::to_string(min)) + " to " + Hex(max) + ", not ";
}

namespace {

// The distance between two names, in single-character edits (insert,
// delete, replace, swap two neighbours), ignoring case.
size_t EditDistance(std::string_view a, std::string_view b) {
    auto lower = [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); };
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string_view> Nearest(std::string_view name, std::span<const std::string_view> candidates) {
    if (name.size() > 64) return std::nullopt;  // no name of the format is near so long a one
    size_t limit = name.size() <= 3 ? 1 : name.size() <= 6 ? 2 : 3;
    std::optional<std::string_view> best;
    size_t best_distance = limit + 1;
    for (std::string_view candidate : candidates) {
        size_t distance = EditDistance(name, candidate);
        if (distance < best_distance && distance < std::max(name.size(), candidate.size())) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

namespace {

// How a table is written: [name], or [[name]] for an array of tables.
enum class TableForm { Table, Array };

// The form of the tables a key holds, if it holds tables a file writes as
// headers (a list of resources, read its own way, is a plain key).
std::optional<TableForm> FormOf(const Key& key) {
    if (key.read) return std::nullopt;
    switch (key.field) {
        case Field::Struct:
        case Field::Optional: return TableForm::Table;
        case Field::Vector: return TableForm::Array;
        default: return std::nullopt;
    }
}

bool Before(const toml::source_position& a, const toml::source_position& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}
bool Same(const toml::source_position& a, const toml::source_position& b) {
    return a.line == b.line && a.column == b.column;
}

// How a key was written when it holds a table: as a header [name] or
// [[name]]; nothing for a key = value (inline tables and dotted keys).
std::optional<TableForm> HeaderForm(const toml::key& key, const toml::node& node) {
    if (const toml::table* t = node.as_table())
        if (!t->is_inline() && !Same(t->source().begin, key.source().begin)) return TableForm::Table;
    if (const toml::array* a = node.as_array())
        if (!a->empty() && a->front().is_table() && !a->front().as_table()->is_inline()) return TableForm::Array;
    return std::nullopt;
}

// "[dsp.awe32]", "[[dps]]": a table of the table labelled `label` as its header reads.
std::string Header(std::string_view label, std::string_view key, TableForm form) {
    std::string path;
    if (label.size() > 2 && label.front() == '[') {
        size_t open = label.find_first_not_of('[');
        size_t close = label.find(']');
        path = std::string(label.substr(open, close - open)) + ".";
    }
    std::string name = path + ShowKey({std::string(key)});
    return form == TableForm::Array ? "[[" + name + "]]" : "[" + name + "]";
}

}  // namespace

void AllowOnly(const toml::table& table, std::string_view label, std::span<const Key> keys) {
    const toml::key* first = nullptr;
    const toml::node* value = nullptr;
    for (auto&& [key, node] : table) {
        bool known = false;
        for (const Key& k : keys) known = known || key.str() == k.name;
        if (!known && (!first || Before(key.source().begin, first->source().begin))) {
            first = &key;
            value = &node;
        }
    }
    if (!first) return;
    auto form_of = [&](std::string_view name) -> std::optional<TableForm> {
        for (const Key& k : keys)
            if (k.name == name) return FormOf(k);
        return std::nullopt;
    };
    std::vector<std::string_view> names;
    for (const Key& k : keys) names.push_back(k.name);
    if (std::optional<TableForm> written = HeaderForm(*first, *value)) {
        std::vector<std::string_view> tables;
        for (const Key& k : keys)
            if (FormOf(k)) tables.push_back(k.name);
        std::string message = "unknown table " + Header(label, first->str(), *written);
        if (std::optional<std::string_view> near = Nearest(first->str(), tables))
            message += "; did you mean " + Header(label, *near, *form_of(*near)) + "?";
        Fail(value->source(), message);
    }
    std::string message = "unknown key " + Quoted(first->str());
    message += label.empty() ? " at the top level" : " in " + std::string(label);
    if (std::optional<std::string_view> near = Nearest(first->str(), names)) {
        std::optional<TableForm> form = form_of(*near);
        message += "; did you mean " + (form ? Header(label, *near, *form) : Quoted(*near)) + "?";
    }
    Fail(first->source(), message);
}

namespace {

// The line of the element of an [[array]] that first had each value of the
// key no two elements share. A key of at most 16 bits is looked up in a
// table of all its values; a wider one in a map.
class UniqueLines {
public:
    // A table of every value only for many elements: a few are looked up
    // in a map, so that a file of three [[dsp]] tables does not clear 256 KB.
    UniqueLines(uint64_t max, size_t elements) {
        if (max <= 0xFFFF && elements > DENSE_FROM) dense_.assign(max + 1, 0);
    }
    static constexpr size_t DENSE_FROM = 256;
    // 0 the first time, else the line of the first element with the value.
    uint32_t Add(uint64_t value, uint32_t line) {
        if (!dense_.empty()) {
            uint32_t& first = dense_[value];
            if (first) return first;
            first = line;
            return 0;
        }
        auto [it, fresh] = sparse_.emplace(value, line);
        return fresh ? 0 : it->second;
    }

private:
    std::vector<uint32_t> dense_;  // the line, or 0 (lines count from 1)
    std::unordered_map<uint64_t, uint32_t> sparse_;
};

// What the reader of one table knows besides the table.
struct Reading {
    const toml::table& table;
    std::string_view label;
    void* object;
    const HostConfig* host;
    // The lines of the elements before this one of its [[array]], by the
    // value of the key no two of them share; null outside such an array.
    UniqueLines* unique_lines;
    bool recording;  // the file is a recording
    const LiftedText* lifted;  // the arrays lifted out of the text; null: none

    std::string Name(std::string_view key) const {
        return label.empty() ? std::string(key) : std::string(label) + " " + std::string(key);
    }
    std::string Name(const Key& key) const { return Name(key.name); }
};

const toml::array& MustBeArray(const toml::node& node, const Reading& r, const Key& key) {
    if (!node.is_array()) Fail(node.source(), r.Name(key) + " must be an array, not " + KindName(node));
    return *node.as_array();
}

void CheckUnique(const Reading& r, const Key& key, const toml::node& node) {
    if (!r.unique_lines) return;
    uint64_t value = IntegerIn(key.at(r.object), key.field);
    if (uint32_t first = r.unique_lines->Add(value, r.table.source().begin.line))
        Fail(node.source(), r.Name(key) + " " + Hex(value) + std::string(key.unique) + std::to_string(first));
}

void RefuseWithNative(const toml::node& node, const Table& schema, const std::string& label, const HostConfig& host) {
    if (schema.refusal == Refusal::NativePorts && host.ports == Service::Native)
        Fail(node.source(), label + " cannot be given with native ports ([host] ports = \"native\")");
    if (schema.refusal == Refusal::NativeResources && host.resources == Service::Native)
        Fail(node.source(), label + " cannot be given with native resources ([host] resources = \"native\")");
}

// " must be "simulated" or "native", not ", from the table of words.
std::string ServiceChoices() {
    std::string text = " must be ";
    for (std::size_t i = 0; i < SERVICE_COUNT; ++i) {
        if (i) text += i + 1 == SERVICE_COUNT ? " or " : ", ";
        text += Quoted(SERVICE_WORDS[i].word);
    }
    return text + ", not ";
}

void ReadKey(const Reading& r, const Key& key);

void ReadTableAt(const Table& schema, const toml::table& table, std::string_view label, void* object,
                 const HostConfig* host, UniqueLines* unique_lines, bool recording, const LiftedText* lifted) {
    AllowOnly(table, label, schema.keys);
    Reading r{table, label, object, host, unique_lines, recording, lifted};
    uint8_t last = schema.check ? schema.check_phase : 0;
    for (const Key& key : schema.keys) last = std::max(last, key.phase);
    for (unsigned phase = 0; phase <= last; ++phase) {
        if (schema.check && schema.check_phase == phase) {
            KeyRead check{table, label, nullptr, nullptr, object, host, lifted};
            schema.check(check);
        }
        for (const Key& key : schema.keys)
            if (key.phase == phase) ReadKey(r, key);
    }
    for (const Key& key : schema.keys)
        if (!key.unique.empty() && key.unique_after_table) CheckUnique(r, key, *table.get(key.name));
}

void ReadKey(const Reading& r, const Key& key) {
    const toml::node* node = r.table.get(key.name);
    if (!node) {
        if (key.required) Fail(r.table.source(), r.Name(key) + " is required");
        return;
    }
    void* field = key.at(r.object);
    if (key.read) {
        KeyRead read{r.table, r.label, &key, node, r.object, r.host, r.lifted};
        key.read(read);
        if (key.after) key.after(field);
        return;
    }
    auto name = [&] { return r.Name(key); };
    switch (key.field) {
        case Field::U8:
        case Field::U16:
        case Field::U32: StoreInteger(field, key.field, UnsignedValue(*node, key.min, key.max, name)); break;
        case Field::Bool:
            if (!node->is_boolean()) Fail(node->source(), name() + " must be true or false, not " + KindName(*node));
            *static_cast<bool*>(field) = node->as_boolean()->get();
            break;
        case Field::Text: *static_cast<std::string*>(field) = StringValue(*node, name); break;
        case Field::Service: {
            if (!node->is_string()) Fail(node->source(), name() + ServiceChoices() + KindName(*node));
            const std::string& text = node->as_string()->get();
            const ServiceWord* chosen = nullptr;
            for (const ServiceWord& w : SERVICE_WORDS)
                if (!chosen && text == w.word) chosen = &w;
            if (!chosen) Fail(node->source(), name() + ServiceChoices() + Quoted(text));
            *static_cast<Service*>(field) = chosen->service;
            break;
        }
        case Field::Numbers16:
        case Field::SlotIds:
        case Field::Answer:
        case Field::Answers: {
            const toml::array& array = MustBeArray(*node, r, key);
            // A lifted array is of integers: an array of answers is none.
            const LiftedArray* lifted = r.lifted && key.field != Field::Answers ? r.lifted->Take(array) : nullptr;
            size_t count = lifted ? lifted->count : array.size();
            if (!key.excludes.empty())
                if (const toml::node* other = r.table.get(key.excludes)) {
                    if (!other->is_array())
                        Fail(other->source(), r.Name(key.excludes) + " must be an array, not " + KindName(*other));
                    Fail(other->source(), name() + " and " + std::string(key.excludes) + " cannot both be given");
                }
            if (key.most && count > key.most)
                Fail(array.source(), name() + " must have at most " + std::to_string(key.most) + " " +
                                         std::string(key.most_what) + ", not " + std::to_string(count));
            if (key.field == Field::Numbers16) {
                auto& values = *static_cast<std::vector<uint16_t>*>(field);
                values.clear();
                values.reserve(count);
                ReadNumbers(array, lifted, key.max, name,
                            [&](size_t, uint64_t v) { values.push_back(static_cast<uint16_t>(v)); });
            } else if (key.field == Field::SlotIds) {
                auto& slots = *static_cast<std::array<uint16_t, SLOT_COUNT>*>(field);
                ReadNumbers(array, lifted, key.max, name,
                            [&](size_t i, uint64_t v) { slots[i] = static_cast<uint16_t>(v); });
            } else {
                auto& answers = *static_cast<std::vector<std::vector<uint8_t>>*>(field);
                auto read_answer = [&](const toml::array& bytes, const LiftedArray* lifted_bytes,
                                       const auto& answer_name) {
                    std::vector<uint8_t> answer;
                    answer.reserve(lifted_bytes ? lifted_bytes->count : bytes.size());
                    ReadNumbers(bytes, lifted_bytes, key.max, answer_name,
                                [&](size_t, uint64_t v) { answer.push_back(static_cast<uint8_t>(v)); });
                    answers.push_back(std::move(answer));
                };
                answers.clear();
                if (key.field == Field::Answer) {
                    read_answer(array, lifted, name);
                } else {
                    answers.reserve(array.size());
                    for (size_t i = 0; i < array.size(); ++i) {
                        auto answer_name = [&] { return name() + "[" + std::to_string(i) + "]"; };
                        const toml::node& answer = array[i];
                        if (!answer.is_array())
                            Fail(answer.source(), answer_name() + " must be an array, not " + KindName(answer));
                        read_answer(*answer.as_array(), nullptr, answer_name);
                    }
                }
            }
            break;
        }
        case Field::Struct:
        case Field::Optional: {
            if (!node->is_table()) Fail(node->source(), name() + " must be a table, not " + KindName(*node));
            std::string label = ChildLabel(r.label, key);
            RefuseWithNative(*node, *key.table, label, *r.host);
            ReadTableAt(*key.table, *node->as_table(), label, key.nest.add(field), r.host, nullptr, r.recording,
                        r.lifted);
            break;
        }
        case Field::Vector: {
            std::string label = ChildLabel(r.label, key);
            if (node->is_array() && node->as_array()->empty()) break;  // `adapter = []`: none
            if (!node->is_array_of_tables())
                Fail(node->source(), name() + " must be an array of tables (" + label + "), not " + KindName(*node));
            const Key* unique = nullptr;
            for (const Key& k : key.table->keys)
                if (!k.unique.empty()) unique = &k;
            std::optional<UniqueLines> lines;
            const toml::array& elements = *node->as_array();
            if (unique && !(r.recording && unique->repeats_in_recording)) lines.emplace(unique->max, elements.size());
            if (key.nest.reserve) key.nest.reserve(field, elements.size());
            for (const toml::node& element : elements) {
                RefuseWithNative(element, *key.table, label, *r.host);
                ReadTableAt(*key.table, *element.as_table(), label, key.nest.add(field), r.host,
                            lines ? &*lines : nullptr, r.recording, r.lifted);
            }
            break;
        }
        case Field::Custom: break;  // a key of its own reader, read above
    }
    if (!key.unique.empty() && !key.unique_after_table) CheckUnique(r, key, *node);
    if (key.after) key.after(field);
}

}  // namespace

void ReadTable(const Table& schema, const toml::table& table, std::string_view label, void* object,
               const HostConfig* host, bool recording, const LiftedText* lifted) {
    ReadTableAt(schema, table, label, object, host, nullptr, recording, lifted);
}

}  // namespace talvorn::sim::schema
