// loader.cpp: machine files (TOML) into Machines: every key checked for its name, type and range.
//
// The walk over a parsed file is flat: each table of the format has its own
// reader, and none recurses into what the file nests, so the depth of work
// is fixed by the format, not by the input. The first problem found ends the
// load; it is carried out of the walk as a Failure and becomes the LoadError.
#include "host/machine/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>

#include "host/machine/bundled.h"
#include "host/machine/toml_errors.h"
#include "host/machine/toml_parser.h"

namespace talvorn::sim {
namespace {

// The first problem of a file, where the parser placed it.
struct Failure {
    toml::source_position where;
    std::string message;
};

[[noreturn]] void Fail(const toml::source_region& where, std::string message) {
    throw Failure{where.begin, std::move(message)};
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

// "a string", "an integer": the kind of a value, for messages.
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

// A parsed number of a resource text or a fault's `at`: decimal, or hex
// after 0x. Saturates instead of overflowing, so any range check sees a
// value that is too large as too large.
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

// The words of a text, split at blanks.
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

// The candidate nearest to a name that was not found, if one is near
// enough to be what was meant: one edit for a short name, up to three for
// a long one. The first of equally near candidates wins.
template <class Names>
std::optional<std::string_view> Nearest(std::string_view name, const Names& candidates) {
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

// The tables of the format, by the key that holds them: an array of tables
// is written [[name]], a table [name].
enum class TableForm { Table, Array };
std::optional<TableForm> FormatTable(std::string_view key) {
    for (std::string_view t : {"driver", "fm", "ktrx", "host", "awe32"})
        if (key == t) return TableForm::Table;
    for (std::string_view a : {"dsp", "port", "adapter", "fault"})
        if (key == a) return TableForm::Array;
    return std::nullopt;
}

constexpr uint64_t U8_MAX = 0xFF;
constexpr uint64_t U16_MAX = 0xFFFF;
constexpr uint64_t U32_MAX = 0xFFFFFFFF;

// One table of the format: its keys checked against the ones it may have,
// and typed reads of them. `label` names the table in messages ("[driver]",
// "[[dsp]]"; empty for the top level).
class TableReader {
public:
    TableReader(const toml::table& table, std::string label) : table_(table), label_(std::move(label)) {}

    // Fails at the first key (in file order) that the table may not have,
    // naming it as it was written (a key, a [table] or an [[array]] of
    // tables) and suggesting the nearest name the table may have.
    void AllowOnly(std::initializer_list<std::string_view> allowed) const {
        const toml::key* first = nullptr;
        const toml::node* value = nullptr;
        for (auto&& [key, node] : table_) {
            bool known = false;
            for (std::string_view a : allowed) known = known || key.str() == a;
            if (!known && (!first || Before(key.source().begin, first->source().begin))) {
                first = &key;
                value = &node;
            }
        }
        if (!first) return;
        std::optional<TableForm> written = HeaderForm(*first, *value);
        if (written) {
            std::vector<std::string_view> tables;
            for (std::string_view a : allowed)
                if (FormatTable(a)) tables.push_back(a);
            std::string message = "unknown table " + Header(first->str(), *written);
            if (std::optional<std::string_view> near = Nearest(first->str(), tables))
                message += "; did you mean " + Header(*near, *FormatTable(*near)) + "?";
            Fail(value->source(), message);
        }
        std::string message = "unknown key " + Quoted(first->str());
        message += label_.empty() ? " at the top level" : " in " + label_;
        if (std::optional<std::string_view> near = Nearest(first->str(), allowed)) {
            std::optional<TableForm> form = FormatTable(*near);
            message += "; did you mean " + (form ? Header(*near, *form) : Quoted(*near)) + "?";
        }
        Fail(first->source(), message);
    }

    const toml::node* Find(std::string_view key) const { return table_.get(key); }

    // The name of a key in messages: "[driver] open_error", "hardware_flags".
    std::string Name(std::string_view key) const { return label_.empty() ? std::string(key) : label_ + " " + std::string(key); }

    std::optional<uint64_t> Unsigned(std::string_view key, uint64_t min, uint64_t max) const {
        const toml::node* node = Find(key);
        if (!node) return std::nullopt;
        return UnsignedValue(*node, Name(key), min, max);
    }
    template <class T>
    void Read(std::string_view key, T& out, uint64_t max, uint64_t min = 0) const {
        if (auto v = Unsigned(key, min, max)) out = static_cast<T>(*v);
    }
    void ReadBool(std::string_view key, bool& out) const {
        const toml::node* node = Find(key);
        if (!node) return;
        if (!node->is_boolean()) Fail(node->source(), Name(key) + " must be true or false, not " + KindName(*node));
        out = node->as_boolean()->get();
    }
    void ReadString(std::string_view key, std::string& out) const {
        const toml::node* node = Find(key);
        if (!node) return;
        out = StringValue(*node, Name(key));
    }
    const toml::array* Array(std::string_view key) const {
        const toml::node* node = Find(key);
        if (!node) return nullptr;
        if (!node->is_array()) Fail(node->source(), Name(key) + " must be an array, not " + KindName(*node));
        return node->as_array();
    }
    const toml::node& Required(std::string_view key) const {
        const toml::node* node = Find(key);
        if (!node) Fail(table_.source(), Name(key) + " is required");
        return *node;
    }

    static uint64_t UnsignedValue(const toml::node& node, const std::string& name, uint64_t min, uint64_t max) {
        std::string expected = name + " must be an integer from " + (min > 9 ? Hex(min) : std::to_string(min)) +
                               " to " + Hex(max) + ", not ";
        if (!node.is_integer()) Fail(node.source(), expected + KindName(node));
        int64_t v = node.as_integer()->get();
        if (v < 0 || static_cast<uint64_t>(v) < min || static_cast<uint64_t>(v) > max)
            Fail(node.source(), expected + std::to_string(v));
        return static_cast<uint64_t>(v);
    }
    static std::string StringValue(const toml::node& node, const std::string& name) {
        if (!node.is_string()) Fail(node.source(), name + " must be a string, not " + KindName(node));
        return node.as_string()->get();
    }

    const toml::table& table() const { return table_; }

private:
    static bool Before(const toml::source_position& a, const toml::source_position& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    }
    static bool Same(const toml::source_position& a, const toml::source_position& b) {
        return a.line == b.line && a.column == b.column;
    }
    // How a key was written when it holds a table: as a header [name] or
    // [[name]]; nothing for a key = value (inline tables and dotted keys).
    static std::optional<TableForm> HeaderForm(const toml::key& key, const toml::node& node) {
        if (const toml::table* t = node.as_table())
            if (!t->is_inline() && !Same(t->source().begin, key.source().begin)) return TableForm::Table;
        if (const toml::array* a = node.as_array())
            if (!a->empty() && a->front().is_table() && !a->front().as_table()->is_inline()) return TableForm::Array;
        return std::nullopt;
    }
    // "[dsp.awe32]", "[[dps]]": a table of this one as its header reads.
    std::string Header(std::string_view key, TableForm form) const {
        std::string path;
        if (label_.size() > 2 && label_.front() == '[') {
            size_t open = label_.find_first_not_of('[');
            size_t close = label_.find(']');
            path = label_.substr(open, close - open) + ".";
        }
        std::string name = path + ShowKey({std::string(key)});
        return form == TableForm::Array ? "[[" + name + "]]" : "[" + name + "]";
    }
    const toml::table& table_;
    std::string label_;
};

// A table of the format ([driver], [fm]...): null when absent.
const toml::table* SubTable(const toml::table& parent, std::string_view key, const std::string& label) {
    const toml::node* node = parent.get(key);
    if (!node) return nullptr;
    if (!node->is_table())
        Fail(node->source(), label + " must be a table, not " + KindName(*node));
    return node->as_table();
}

// An array of tables ([[dsp]]...): each element a table.
std::vector<const toml::table*> TableArray(const toml::table& parent, std::string_view key) {
    std::vector<const toml::table*> tables;
    const toml::node* node = parent.get(key);
    if (!node) return tables;
    std::string label = "[[" + std::string(key) + "]]";
    if (node->is_array() && node->as_array()->empty()) return tables;  // `adapter = []`: none
    if (!node->is_array_of_tables())
        Fail(node->source(), std::string(key) + " must be an array of tables (" + label + "), not " + KindName(*node));
    for (const toml::node& element : *node->as_array()) tables.push_back(element.as_table());
    return tables;
}

// Reads an array of unsigned integers of one range.
template <class T>
std::vector<T> UnsignedArray(const toml::array& array, const std::string& name, uint64_t max) {
    std::vector<T> values;
    for (size_t i = 0; i < array.size(); ++i)
        values.push_back(static_cast<T>(
            TableReader::UnsignedValue(array[i], name + "[" + std::to_string(i) + "]", 0, max)));
    return values;
}

// ---------------------------------------------------------------------------
// The tables.

// " must be "simulated" or "native", not ", from the table of words.
std::string ServiceChoices() {
    std::string text = " must be ";
    for (std::size_t i = 0; i < SERVICE_COUNT; ++i) {
        if (i) text += i + 1 == SERVICE_COUNT ? " or " : ", ";
        text += Quoted(SERVICE_WORDS[i].word);
    }
    return text + ", not ";
}

Service ReadService(const TableReader& host, std::string_view key) {
    const toml::node* node = host.Find(key);
    if (!node) return SERVICE_WORDS[0].service;
    if (!node->is_string()) Fail(node->source(), host.Name(key) + ServiceChoices() + KindName(*node));
    const std::string& text = node->as_string()->get();
    for (const ServiceWord& w : SERVICE_WORDS)
        if (text == w.word) return w.service;
    Fail(node->source(), host.Name(key) + ServiceChoices() + Quoted(text));
}

HostConfig ReadHost(const toml::table& top) {
    HostConfig config;
    const toml::table* table = SubTable(top, "host", "host");
    if (!table) return config;
    TableReader host(*table, "[host]");
    host.AllowOnly({"ports", "resources"});
    config.ports = ReadService(host, "ports");
    config.resources = ReadService(host, "resources");
    return config;
}

DriverConfig ReadDriver(const toml::table& top) {
    DriverConfig config;
    const toml::table* table = SubTable(top, "driver", "driver");
    if (!table) return config;
    TableReader driver(*table, "[driver]");
    driver.AllowOnly({"open_error", "close_error", "request_error", "pos_ids", "pos_error"});
    driver.Read("open_error", config.open_error, U32_MAX);
    driver.Read("close_error", config.close_error, U32_MAX);
    driver.Read("request_error", config.request_error, U32_MAX);
    driver.Read("pos_error", config.pos_error, U32_MAX);
    if (const toml::array* ids = driver.Array("pos_ids")) {
        if (ids->size() > SLOT_COUNT)
            Fail(ids->source(), driver.Name("pos_ids") + " must have at most " + std::to_string(SLOT_COUNT) +
                                    " slot IDs, not " + std::to_string(ids->size()));
        std::vector<uint16_t> values = UnsignedArray<uint16_t>(*ids, driver.Name("pos_ids"), U16_MAX);
        for (size_t slot = 0; slot < values.size(); ++slot) config.pos_ids[slot] = values[slot];
    }
    return config;
}

// A table that means a device model, refused when the ports are native.
void RefuseWithNativePorts(const toml::node& node, const std::string& label, const HostConfig& host) {
    if (host.ports == Service::Native)
        Fail(node.source(), label + " cannot be given with native ports ([host] ports = \"native\")");
}

std::optional<FmConfig> ReadFm(const toml::table& top, const HostConfig& host) {
    const toml::table* table = SubTable(top, "fm", "fm");
    if (!table) return std::nullopt;
    RefuseWithNativePorts(*table, "[fm]", host);
    TableReader fm(*table, "[fm]");
    fm.AllowOnly({"status"});
    FmConfig config;
    fm.Read("status", config.status, U8_MAX);
    return config;
}

std::optional<KtrxConfig> ReadKtrx(const toml::table& top, const HostConfig& host) {
    const toml::table* table = SubTable(top, "ktrx", "ktrx");
    if (!table) return std::nullopt;
    RefuseWithNativePorts(*table, "[ktrx]", host);
    TableReader ktrx(*table, "[ktrx]");
    ktrx.AllowOnly({"signature", "irq_byte"});
    KtrxConfig config;
    ktrx.Read("signature", config.signature, U8_MAX);
    ktrx.Read("irq_byte", config.irq_byte, U8_MAX);
    return config;
}

Awe32Config ReadAwe32(const toml::table& table) {
    TableReader awe(table, "[dsp.awe32]");
    awe.AllowOnly({"e0", "3d", "3e", "3f"});
    Awe32Config config;
    awe.Read("e0", config.e0, U16_MAX);
    awe.Read("3d", config.r3d, U16_MAX);
    awe.Read("3e", config.r3e, U16_MAX);
    awe.Read("3f", config.r3f, U16_MAX);
    return config;
}

DspConfig ReadDsp(const toml::table& table) {
    TableReader dsp(table, "[[dsp]]");
    dsp.AllowOnly({"base", "reset_reply", "version", "version_answers", "copyright", "copyright_nul",
                   "write_busy_reads", "read_wait_reads", "write_status_low_bits", "read_status_low_bits",
                   "awe32"});
    constexpr uint64_t STATUS_LOW_BITS_MAX = 0x7F;  // bit 7 is the status itself
    DspConfig config;
    config.base = static_cast<uint16_t>(TableReader::UnsignedValue(dsp.Required("base"), dsp.Name("base"), 0, U16_MAX));
    dsp.Read("reset_reply", config.reset_reply, U8_MAX);
    const toml::array* version = dsp.Array("version");
    const toml::array* answers = dsp.Array("version_answers");
    if (version && answers)
        Fail(answers->source(), "[[dsp]] version and version_answers cannot both be given");
    if (version) config.version_answers = {UnsignedArray<uint8_t>(*version, dsp.Name("version"), U8_MAX)};
    if (answers) {
        config.version_answers.clear();
        for (size_t i = 0; i < answers->size(); ++i) {
            std::string name = dsp.Name("version_answers") + "[" + std::to_string(i) + "]";
            const toml::node& answer = (*answers)[i];
            if (!answer.is_array()) Fail(answer.source(), name + " must be an array, not " + KindName(answer));
            config.version_answers.push_back(UnsignedArray<uint8_t>(*answer.as_array(), name, U8_MAX));
        }
        // No answers at all is a DSP that never answers: one empty answer,
        // repeating.
        if (config.version_answers.empty()) config.version_answers.emplace_back();
    }
    dsp.ReadString("copyright", config.copyright);
    dsp.ReadBool("copyright_nul", config.copyright_nul);
    dsp.Read("write_busy_reads", config.write_busy_reads, U32_MAX);
    dsp.Read("read_wait_reads", config.read_wait_reads, U32_MAX);
    dsp.Read("write_status_low_bits", config.write_status_low_bits, STATUS_LOW_BITS_MAX);
    dsp.Read("read_status_low_bits", config.read_status_low_bits, STATUS_LOW_BITS_MAX);
    if (const toml::table* awe = SubTable(table, "awe32", "[[dsp]] awe32")) config.awe32 = ReadAwe32(*awe);
    return config;
}

std::vector<DspConfig> ReadDsps(const toml::table& top, const HostConfig& host) {
    std::vector<DspConfig> dsps;
    std::map<uint16_t, uint32_t> base_lines;  // base -> the line of its [[dsp]]
    for (const toml::table* table : TableArray(top, "dsp")) {
        RefuseWithNativePorts(*table, "[[dsp]]", host);
        DspConfig dsp = ReadDsp(*table);
        auto [it, fresh] = base_lines.emplace(dsp.base, table->source().begin.line);
        if (!fresh)
            Fail(table->get("base")->source(), "[[dsp]] base " + Hex(dsp.base) +
                                                   " is already the base of the DSP on line " +
                                                   std::to_string(it->second));
        dsps.push_back(std::move(dsp));
    }
    return dsps;
}

std::vector<ScriptedPort> ReadPorts(const toml::table& top, const HostConfig& host) {
    std::vector<ScriptedPort> ports;
    std::map<uint16_t, uint32_t> address_lines;
    for (const toml::table* table : TableArray(top, "port")) {
        RefuseWithNativePorts(*table, "[[port]]", host);
        TableReader port(*table, "[[port]]");
        port.AllowOnly({"address", "reads", "error"});
        ScriptedPort config;
        const toml::node& address = port.Required("address");
        config.address = static_cast<uint16_t>(TableReader::UnsignedValue(address, port.Name("address"), 0, U16_MAX));
        // Two scripts for one port would leave one of them silently unused.
        auto [it, fresh] = address_lines.emplace(config.address, table->source().begin.line);
        if (!fresh)
            Fail(address.source(), "[[port]] address " + Hex(config.address) + " is already scripted on line " +
                                       std::to_string(it->second));
        if (const toml::array* reads = port.Array("reads"))
            config.reads = UnsignedArray<uint16_t>(*reads, port.Name("reads"), U16_MAX);
        port.Read("error", config.error, U32_MAX);
        ports.push_back(std::move(config));
    }
    return ports;
}

// ---------------------------------------------------------------------------
// Resources of an adapter.

struct ResourceKind {
    std::string_view name;
    uint32_t type;
};
constexpr ResourceKind RESOURCE_KINDS[] = {{"io", RS_TYPE_IO}, {"irq", RS_TYPE_IRQ}, {"dma", RS_TYPE_DMA}};

ResourceConfig ResourceFromText(const toml::node& node, const std::string& name) {
    const std::string& text = node.as_string()->get();
    std::vector<std::string_view> words = Words(text);
    if (words.size() == 2) {
        for (const ResourceKind& kind : RESOURCE_KINDS) {
            if (words[0] != kind.name) continue;
            std::optional<uint64_t> value = ParseNumber(words[1]);
            if (!value || *value > U16_MAX) break;
            ResourceConfig resource;
            resource.type = kind.type;
            resource.value = static_cast<uint16_t>(*value);
            return resource;
        }
    }
    Fail(node.source(), name + " " + Quoted(text) +
                            " does not parse: expected \"io N\", \"irq N\" or \"dma N\" with N from 0 to 0xFFFF");
}

ResourceConfig ResourceFromTable(const toml::table& table, const std::string& name) {
    TableReader r(table, "a resource of [[adapter]]");
    r.AllowOnly({"io", "irq", "dma", "type", "value", "node_type", "node_error"});
    ResourceConfig resource;
    int kinds = 0;
    for (const ResourceKind& kind : RESOURCE_KINDS) {
        const toml::node* node = r.Find(kind.name);
        if (!node) continue;
        ++kinds;
        resource.type = kind.type;
        resource.value = static_cast<uint16_t>(
            TableReader::UnsignedValue(*node, name + " " + std::string(kind.name), 0, U16_MAX));
    }
    const toml::node* type = r.Find("type");
    const toml::node* value = r.Find("value");
    if (type) ++kinds;
    const char* kinds_text = "io, irq, dma or type with value";
    if (value && !type) Fail(value->source(), name + " value is given only with type");
    if (kinds == 0) Fail(table.source(), name + " must give one of " + kinds_text);
    if (kinds > 1) Fail(table.source(), name + " must give only one of " + kinds_text);
    if (type) {
        if (!value) Fail(table.source(), name + " value is required with type");
        resource.type = static_cast<uint32_t>(TableReader::UnsignedValue(*type, name + " type", 0, U32_MAX));
        resource.value = static_cast<uint16_t>(TableReader::UnsignedValue(*value, name + " value", 0, U16_MAX));
    }
    if (const toml::node* n = r.Find("node_type"))
        resource.node_type = static_cast<uint32_t>(TableReader::UnsignedValue(*n, name + " node_type", 0, U32_MAX));
    if (const toml::node* n = r.Find("node_error"))
        resource.node_error = static_cast<uint32_t>(TableReader::UnsignedValue(*n, name + " node_error", 0, U32_MAX));
    return resource;
}

std::vector<AdapterConfig> ReadAdapters(const toml::table& top, const HostConfig& host) {
    std::vector<AdapterConfig> adapters;
    for (const toml::table* table : TableArray(top, "adapter")) {
        if (host.resources == Service::Native)
            Fail(table->source(), "[[adapter]] cannot be given with native resources ([host] resources = \"native\")");
        TableReader adapter(*table, "[[adapter]]");
        adapter.AllowOnly({"id", "resources", "convert_error", "lookup_error", "no_handle", "list_error"});
        AdapterConfig config;
        config.id = TableReader::StringValue(adapter.Required("id"), adapter.Name("id"));
        if (const toml::array* resources = adapter.Array("resources")) {
            for (size_t i = 0; i < resources->size(); ++i) {
                const toml::node& element = (*resources)[i];
                std::string name = adapter.Name("resources") + "[" + std::to_string(i) + "]";
                if (element.is_string())
                    config.resources.push_back(ResourceFromText(element, name));
                else if (element.is_table())
                    config.resources.push_back(ResourceFromTable(*element.as_table(), name));
                else
                    Fail(element.source(), name + " must be a string or an inline table, not " + KindName(element));
            }
        }
        adapter.Read("convert_error", config.convert_error, U32_MAX);
        adapter.Read("lookup_error", config.lookup_error, U32_MAX);
        adapter.ReadBool("no_handle", config.no_handle);
        adapter.Read("list_error", config.list_error, U32_MAX);
        adapters.push_back(std::move(config));
    }
    return adapters;
}

// ---------------------------------------------------------------------------
// Faults.

struct FaultSiteWord {
    std::string_view word;
    host::FaultSite site;
    enum Argument { None, Port, RequestNumber, IdText } argument;
};
constexpr FaultSiteWord FAULT_SITES[] = {
    {"open", host::FaultSite::Open, FaultSiteWord::None},
    {"close", host::FaultSite::Close, FaultSiteWord::None},
    {"pos", host::FaultSite::Pos, FaultSiteWord::None},
    {"read", host::FaultSite::Read, FaultSiteWord::Port},
    {"write", host::FaultSite::Write, FaultSiteWord::Port},
    {"request", host::FaultSite::Request, FaultSiteWord::RequestNumber},
    {"sleep", host::FaultSite::Sleep, FaultSiteWord::None},
    {"rm", host::FaultSite::Rm, FaultSiteWord::IdText},
};
constexpr host::FaultSignal FAULT_SIGNALS[] = {host::FaultSignal::Segv, host::FaultSignal::Ill,
                                               host::FaultSignal::Fpe, host::FaultSignal::Bus};

void ReadFaultSite(const toml::node& node, host::FaultPlan& fault) {
    const std::string& text = TableReader::StringValue(node, "[[fault]] at");
    std::vector<std::string_view> words = Words(text);
    std::string bad = "[[fault]] at " + Quoted(text);
    for (const FaultSiteWord& s : FAULT_SITES) {
        if (words.empty() || words[0] != s.word) continue;
        if (words.size() != (s.argument == FaultSiteWord::None ? 1u : 2u)) break;
        fault.at = s.site;
        if (s.argument == FaultSiteWord::IdText) {
            fault.id = std::string(words[1]);
        } else if (s.argument != FaultSiteWord::None) {
            bool port = s.argument == FaultSiteWord::Port;
            uint64_t min = port ? 0 : 1, max = port ? U16_MAX : U32_MAX;
            std::optional<uint64_t> n = ParseNumber(words[1]);
            if (!n) break;
            if (*n < min || *n > max)
                Fail(node.source(), bad + ": " + (port ? "PORT" : "N") + " must be from " + std::to_string(min) +
                                        " to " + Hex(max));
            fault.number = static_cast<uint32_t>(*n);
        }
        return;
    }
    Fail(node.source(), bad + " is not a host call: expected \"open\", \"close\", \"pos\", \"read PORT\", "
                              "\"write PORT\", \"request N\", \"sleep\" or \"rm ID\"");
}

void ReadFaultSignal(const toml::node& node, host::FaultPlan& fault) {
    const std::string& text = TableReader::StringValue(node, "[[fault]] signal");
    for (host::FaultSignal s : FAULT_SIGNALS)
        if (text == host::FaultSignalName(s)) {
            fault.signal = s;
            return;
        }
    Fail(node.source(), "[[fault]] signal " + Quoted(text) +
                            " is not a signal: expected \"segv\", \"ill\", \"fpe\" or \"bus\"");
}

std::vector<host::FaultPlan> ReadFaults(const toml::table& top) {
    std::vector<host::FaultPlan> faults;
    for (const toml::table* table : TableArray(top, "fault")) {
        TableReader f(*table, "[[fault]]");
        f.AllowOnly({"call", "at", "signal"});
        host::FaultPlan fault;
        f.Read("call", fault.call, U32_MAX, 1);
        ReadFaultSite(f.Required("at"), fault);
        if (const toml::node* signal = f.Find("signal")) ReadFaultSignal(*signal, fault);
        faults.push_back(std::move(fault));
    }
    return faults;
}

// ---------------------------------------------------------------------------

// C0 controls (the tab and the line feed among them), DEL and C1.
bool HasControl(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
    }
    return false;
}

Machine ReadMachine(const toml::table& top, std::string_view default_name) {
    TableReader machine(top, "");
    machine.AllowOnly({"name", "summary", "hardware_flags", "real_sleep", "driver", "fm", "dsp", "ktrx", "port",
                       "adapter", "fault", "host"});
    Machine m;
    m.name = std::string(default_name);
    machine.ReadString("name", m.name);
    machine.ReadString("summary", m.summary);
    if (const toml::node* name = machine.Find("name"); name && m.name.empty())
        Fail(name->source(), "name is empty; leave it out to name the machine after its file");
    // Both are shown on one line of a report or of the list of machines.
    for (std::string_view key : {"name", "summary"})
        if (const toml::node* node = machine.Find(key); node && HasControl(node->as_string()->get()))
            Fail(node->source(), std::string(key) + " must be one line without control characters, not " +
                                     Quoted(node->as_string()->get()));
    machine.Read("hardware_flags", m.hardware_flags, U32_MAX);
    machine.ReadBool("real_sleep", m.real_sleep);
    m.host = ReadHost(top);
    m.driver = ReadDriver(top);
    m.fm = ReadFm(top, m.host);
    m.dsps = ReadDsps(top, m.host);
    m.ktrx = ReadKtrx(top, m.host);
    m.ports = ReadPorts(top, m.host);
    m.adapters = ReadAdapters(top, m.host);
    m.faults = ReadFaults(top);
    return m;
}

LoadResult Failed(std::string_view file, uint32_t line, uint32_t column, std::string message) {
    LoadResult result;
    result.error = {std::string(file), line, column, std::move(message)};
    return result;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    constexpr std::string_view SUFFIX = ".toml";
    if (name.size() >= SUFFIX.size() && name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) == 0)
        name.resize(name.size() - SUFFIX.size());
    return name;
}

}  // namespace

std::string LoadError::Format() const {
    std::string text = Printable(file);
    if (line) {
        text += ":" + std::to_string(line);
        if (column) text += ":" + std::to_string(column);
    }
    return text.empty() ? message : text + ": " + message;
}

std::string Printable(std::string_view text) {
    std::string out;
    auto escape = [&out](unsigned char byte) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out += escaped;
    };
    auto continuation = [&text](size_t at) { return at < text.size() && (text[at] & 0xC0) == 0x80; };
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The length of a well-formed UTF-8 sequence starting here, or 0.
        size_t length = byte < 0x80 ? 1 : byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                                      : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
        for (size_t k = 1; k < length; ++k)
            if (!continuation(i + k)) length = 0;
        // Controls, C0, DEL and C1 (U+0080..U+009F, which a terminal may
        // take for the start of an escape sequence), and bytes that are not
        // UTF-8, are shown as their bytes.
        bool control = byte < 0x20 || byte == 0x7F ||
                       (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        if (length == 0 || control) {
            size_t n = length ? length : 1;
            for (size_t k = 0; k < n; ++k) escape(static_cast<unsigned char>(text[i + k]));
            i += n;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

LoadResult LoadMachineText(std::string_view text, std::string_view file, std::string_view default_name) {
    if (std::optional<TextProblem> bad = FindInvalidUtf8(text))
        return Failed(file, bad->line, bad->column, std::move(bad->message));
    toml::parse_result parsed = toml::parse(text, file);
    if (!parsed) {
        TextProblem problem = DescribeParseError(text, parsed.error());
        return Failed(file, problem.line, problem.column, std::move(problem.message));
    }
    try {
        LoadResult result;
        result.machine = ReadMachine(parsed.table(), default_name);
        return result;
    } catch (const Failure& f) {
        return Failed(file, f.where.line, f.where.column, f.message);
    }
}

namespace {

// Reads everything from a descriptor, up to one byte past the limit.
// Returns the errno of a failed read, or 0.
int ReadAll(int fd, std::string& text) {
    char buffer[8192];
    while (text.size() <= MAX_MACHINE_FILE_BYTES) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return 0;
}

// "is a directory, not a regular file": what a file is that is not read.
LoadResult NotRegular(const std::string& path, mode_t mode) {
    const char* kind = S_ISDIR(mode) ? "a directory" : S_ISFIFO(mode) ? "a FIFO" : S_ISCHR(mode) ? "a character device"
                       : S_ISBLK(mode) ? "a block device" : S_ISSOCK(mode) ? "a socket" : nullptr;
    return Failed(path, 0, 0, kind ? "is " + std::string(kind) + ", not a regular file" : "is not a regular file");
}

}  // namespace

LoadResult LoadMachineFile(const std::string& path) {
    // A FIFO, a terminal or a device is refused before it is opened, and
    // the open itself never waits: nothing but a regular file is read.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return Failed(path, 0, 0, std::string("cannot open the file: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return NotRegular(path, info.st_mode);
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Failed(path, 0, 0, std::string("cannot open the file: ") + std::strerror(errno));
    // The path may name something else since it was looked at.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int fstat_errno = errno;
        ::close(fd);
        if (S_ISREG(info.st_mode)) return Failed(path, 0, 0, std::string("cannot read the file: ") + std::strerror(fstat_errno));
        return NotRegular(path, info.st_mode);
    }
    std::string text;
    int read_errno = ReadAll(fd, text);
    ::close(fd);
    if (read_errno) return Failed(path, 0, 0, std::string("cannot read the file: ") + std::strerror(read_errno));
    if (text.size() > MAX_MACHINE_FILE_BYTES)
        return Failed(path, 0, 0, "the file is larger than " + std::to_string(MAX_MACHINE_FILE_BYTES) + " bytes");
    return LoadMachineText(text, path, BaseName(path));
}

LoadResult LoadMachineStdin() {
    std::string text;
    int read_errno = ReadAll(STDIN_FILENO, text);
    if (read_errno)
        return Failed(STDIN_LABEL, 0, 0, std::string("cannot read standard input: ") + std::strerror(read_errno));
    if (text.size() > MAX_MACHINE_FILE_BYTES)
        return Failed(STDIN_LABEL, 0, 0,
                      "standard input is larger than " + std::to_string(MAX_MACHINE_FILE_BYTES) + " bytes");
    return LoadMachineText(text, STDIN_LABEL, STDIN_NAME);
}

bool NamesMachineFile(std::string_view name_or_path) {
    constexpr std::string_view SUFFIX = ".toml";
    return name_or_path.find('/') != std::string_view::npos ||
           (name_or_path.size() >= SUFFIX.size() && name_or_path.substr(name_or_path.size() - SUFFIX.size()) == SUFFIX);
}

LoadResult LoadMachine(const std::string& name_or_path) {
    if (name_or_path == "-") return LoadMachineStdin();
    if (NamesMachineFile(name_or_path)) return LoadMachineFile(name_or_path);
    if (const BundledMachine* bundled = FindBundledMachine(name_or_path))
        return LoadMachineText(bundled->text, "machines/" + name_or_path + ".toml", name_or_path);
    std::vector<std::string_view> bundled_names;
    for (const BundledMachine& m : BundledMachines()) bundled_names.push_back(m.name);
    if (std::optional<std::string_view> near = Nearest(name_or_path, bundled_names))
        return Failed("", 0, 0, "no bundled machine '" + Printable(name_or_path) + "'; did you mean '" +
                                    std::string(*near) + "'? (see --list-machines)");
    std::string names;
    for (std::string_view name : bundled_names) names += (names.empty() ? "" : ", ") + std::string(name);
    std::string hint = "; a machine file is named by a path that contains \"/\" or ends in \".toml\"";
    if (name_or_path.empty()) return Failed("", 0, 0, "the machine name is empty (bundled machines: " + names + ")" + hint);
    return Failed("", 0, 0, "no bundled machine '" + Printable(name_or_path) + "' (bundled machines: " + names + ")" + hint);
}

}  // namespace talvorn::sim
