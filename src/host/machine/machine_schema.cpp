// machine_schema.cpp: the tables of a machine file that no device model owns: the top level, [host], [driver],
// [[port]], [[adapter]] and its resources, [[fault]]; and the keys among them that are read their own way.
#include <cstdio>
#include <string>

#include "host/machine/schema.h"
#include "host/machine/schema_reader.h"

namespace talvorn::sim::schema {
namespace {

// Describes how the text of a machine file maps onto the Machine structure, as constant lists of
// keys grouped into tables. A key fills a field directly, hands the work to a reader function
// here, or leads to a nested table, so MACHINE_TABLE reaches the rest. Readers receive a KeyRead,
// which holds the parsed node and the object being filled, and append to or overwrite fields of
// that object. Bad input goes to Fail with the source position; the code after such calls relies
// on Fail not returning. The same key entries carry documentation text, and DocType derives the
// type wording from them.
constexpr uint64_t U16_MAX = 0xFFFF;
// Both limits are 64 bits wide so that a number is compared at full width before it is narrowed.
// Cast first, 0x10220 would turn into 0x0220 and pass as a valid port.
constexpr uint64_t U32_MAX = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// The top level.

// C0 controls (the tab and the line feed among them), DEL and C1.
bool HasControl(std::string_view text) {
    // Goes byte by byte through UTF-8. The cast to unsigned char matters where char is signed: a
    // byte such as 0xC3 would be negative there and count as below 0x20.
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
    }
    return false;
}

// The name and the summary, once both are read as strings.
void CheckNames(KeyRead& top) {
    const Machine& m = top.Object<Machine>();
    // Looks for the key in the raw table as well as at the field: an empty field alone could also
    // mean that the file gives no name, which is allowed.
    if (const toml::node* name = top.table.get("name"); name && m.name.empty())
        Fail(name->source(), "name is empty; leave it out to name the machine after its file");
    // Both are shown on one line of a report or of the list of machines.
    for (std::string_view key : {"name", "summary"})
        if (const toml::node* node = top.table.get(key); node && HasControl(node->as_string()->get()))
            Fail(node->source(), std::string(key) + " must be one line without control characters, not " +
                                     Quoted(node->as_string()->get()));
}

// ---------------------------------------------------------------------------
// [[adapter]] resources.

struct ResourceKind {
    std::string_view name;
    uint32_t type;
};
// Shared by the text form, the table form and ResourceKindName, so the three agree on the words.
// The error texts spell the words out by hand and have to be kept in step.
constexpr ResourceKind RESOURCE_KINDS[] = {{"io", RS_TYPE_IO}, {"irq", RS_TYPE_IRQ}, {"dma", RS_TYPE_DMA}};

// `name` makes "[[adapter]] resources[2]", only for a message.
template <class Name>
ResourceConfig ResourceFromText(const toml::node& node, const Name& name) {
    // Splits the text into a kind and a number: "irq 5" gives type RS_TYPE_IRQ and value 5. A
    // wrong number of words, an unknown kind, a bad number and one above 0xFFFF all end at the one
    // message below.
    const std::string& text = node.as_string()->get();
    std::vector<std::string_view> words = Words(text);
    if (words.size() == 2) {
        for (const ResourceKind& kind : RESOURCE_KINDS) {
            if (words[0] != kind.name) continue;
            std::optional<uint64_t> value = ParseNumber(words[1]);
            // The kind has matched and no other entry has the same word, so leaving the loop goes
            // straight to the message.
            if (!value || *value > U16_MAX) break;
            ResourceConfig resource;
            resource.type = kind.type;
            resource.value = static_cast<uint16_t>(*value);
            return resource;
        }
    }
    Fail(node.source(), name() + " " + Quoted(text) +
                            " does not parse: expected \"io N\", \"irq N\" or \"dma N\" with N from 0 to 0xFFFF");
}

// Declared ahead of its definition because ResourceFromTable checks a resource's keys against the
// same list that describes them.
extern const Table RESOURCE_TABLE;

// Accepts one of io, irq, dma, or type together with value. Each way present is counted in kinds,
// and the result is used only when the count is exactly one: { io = 0x220, irq = 5 } counts two
// and fails, so the value the second key wrote over the first never gets out.
template <class Name>
ResourceConfig ResourceFromTable(const toml::table& table, const Name& name) {
    AllowOnly(table, RESOURCE_TABLE.label, RESOURCE_TABLE.keys);
    ResourceConfig resource;
    int kinds = 0;
    for (const ResourceKind& kind : RESOURCE_KINDS) {
        const toml::node* node = table.get(kind.name);
        if (!node) continue;
        ++kinds;
        resource.type = kind.type;
        resource.value = static_cast<uint16_t>(
            UnsignedValue(*node, 0, U16_MAX, [&] { return name() + " " + std::string(kind.name); }));
    }
    const toml::node* type = table.get("type");
    const toml::node* value = table.get("value");
    if (type) ++kinds;
    const char* kinds_text = "io, irq, dma or type with value";
    // Tested before the count, so that { value = 5 } is told that type is missing rather than
    // getting the general list of choices. It also refuses value beside io, irq or dma, which
    // already carry the value.
    if (value && !type) Fail(value->source(), name() + " value is given only with type");
    if (kinds == 0) Fail(table.source(), name() + " must give one of " + kinds_text);
    if (kinds > 1) Fail(table.source(), name() + " must give only one of " + kinds_text);
    if (type) {
        if (!value) Fail(table.source(), name() + " value is required with type");
        resource.type = static_cast<uint32_t>(UnsignedValue(*type, 0, U32_MAX, [&] { return name() + " type"; }));
        resource.value = static_cast<uint16_t>(UnsignedValue(*value, 0, U16_MAX, [&] { return name() + " value"; }));
    }
    if (const toml::node* n = table.get("node_type"))
        resource.node_type = static_cast<uint32_t>(UnsignedValue(*n, 0, U32_MAX, [&] { return name() + " node_type"; }));
    if (const toml::node* n = table.get("node_error"))
        resource.node_error =
            static_cast<uint32_t>(UnsignedValue(*n, 0, U32_MAX, [&] { return name() + " node_error"; }));
    // The range starts at 1 because a stored 0 means that the file gives no handle and one is
    // numbered in file order. Left out, the field keeps that 0.
    if (const toml::node* n = table.get("handle"))
        resource.handle = static_cast<uint32_t>(UnsignedValue(*n, 1, U32_MAX, [&] { return name() + " handle"; }));
    if (const toml::node* n = table.get("data")) resource.data = RecordData(*n, [&] { return name() + " data"; });
    return resource;
}

// Reads a list whose elements may be strings or inline tables, mixed freely. Elements are appended
// in file order, which makes the first one position 0.
void ReadResources(KeyRead& r) {
    if (!r.node->is_array()) Fail(r.node->source(), r.Name() + " must be an array, not " + KindName(*r.node));
    const toml::array& resources = *r.node->as_array();
    // The key yields an untyped pointer to its field, so nothing checks this cast. This reader
    // fits only a key whose field is a vector of ResourceConfig.
    auto& config = *static_cast<std::vector<ResourceConfig>*>(r.key->at(r.object));
    for (size_t i = 0; i < resources.size(); ++i) {
        const toml::node& element = resources[i];
        // A lambda rather than a string: the indexed name is put together when a message needs it,
        // not for each good element.
        auto name = [&] { return r.Name() + "[" + std::to_string(i) + "]"; };
        if (element.is_string())
            config.push_back(ResourceFromText(element, name));
        else if (element.is_table())
            config.push_back(ResourceFromTable(*element.as_table(), name));
        else
            Fail(element.source(), name() + " must be a string or an inline table, not " + KindName(element));
    }
}

// io, irq and dma give the type and the value at once: the fields are type and value.
constexpr Key RESOURCE_KEYS[] = {
    Value<&ResourceConfig::value>("io", "", "").Alias(Field::U16),
    Value<&ResourceConfig::value>("irq", "", "").Alias(Field::U16),
    Value<&ResourceConfig::value>("dma", "", "").Alias(Field::U16),
    Value<&ResourceConfig::type>("type", "", ""),
    Value<&ResourceConfig::value>("value", "", ""),
    Value<&ResourceConfig::node_type>("node_type", "6", ""),
    Value<&ResourceConfig::node_error>("node_error", "0", ""),
    Value<&ResourceConfig::handle>("handle", "", "").Range(1, U32_MAX),
    Custom<ResourceConfig>("data", nullptr, "string", "", ""),
};
// constinit makes the compiler insist that the table is built at compile time, so no code can see
// it half initialised during program start, whatever order the source files are initialised in.
constinit const Table RESOURCE_TABLE = Table(RESOURCE_KEYS).Label("a resource of [[adapter]]");

// ---------------------------------------------------------------------------
// The keys of recordings.

// One element of a list of answers: an integer from 0 to max, once, or
// { value = V, times = N }.
template <class Name>
Repeated RepeatedValue(const toml::node& element, uint64_t max, const Name& name) {
    // The table form needs both keys and allows no others. The lambda returns the first key that
    // is neither value nor times, so the message can point at that key instead of the whole table.
    if (const toml::table* run = element.as_table()) {
        static constexpr std::string_view RUN_KEYS[] = {"value", "times"};
        if (const auto* unknown = [&]() -> const toml::key* {
                for (const auto& [k, v] : *run)
                    if (k.str() != RUN_KEYS[0] && k.str() != RUN_KEYS[1]) return &k;
                return nullptr;
            }())
            Fail(unknown->source(), name() + " has no key " + Quoted(unknown->str()) + ": expected value and times");
        const toml::node* value = run->get("value");
        const toml::node* times = run->get("times");
        if (!value || !times) Fail(run->source(), name() + " must give both value and times");
        Repeated r;
        r.value = static_cast<uint32_t>(UnsignedValue(*value, 0, max, [&] { return name() + " value"; }));
        // A run of 0 is refused: it would stand in the list without giving an answer, and the last
        // entry is the one that repeats.
        r.times = static_cast<uint32_t>(UnsignedValue(*times, 1, U32_MAX, [&] { return name() + " times"; }));
        return r;
    }
    if (!element.is_integer())
        Fail(element.source(), name() + " must be an integer or { value = V, times = N }, not " + KindName(element));
    return {static_cast<uint32_t>(UnsignedValue(element, 0, max, name)), 1};
}

// Feeds each element to push as a run, in file order, whether the array went through the parser or
// was read beside it. The callers therefore need not know which way was used.
template <class Push>
void ReadRepeated(const KeyRead& r, uint64_t max, Push push) {
    if (!r.node->is_array()) Fail(r.node->source(), r.Name() + " must be an array, not " + KindName(*r.node));
    if (const LiftedArray* lifted = r.Lifted()) {
        ForEachLifted(*lifted, [&](const LiftedElement& e) {
            // The same limits as RepeatedValue applies, but without its exact message. A failed
            // lifted load is followed by a load of the whole text, and that one words the error;
            // looser limits here would let the two ways disagree.
            if (e.value > max || e.times == 0) LiftedFails(*r.node);
            push(Repeated{e.value, e.times});
        });
        return;
    }
    const toml::array& array = *r.node->as_array();
    for (size_t i = 0; i < array.size(); ++i)
        push(RepeatedValue(array[i], max, [&] { return r.Name() + "[" + std::to_string(i) + "]"; }));
}

// The times of each read are kept only from the first that is not 1 on
// (those before it filled in): a list of single reads keeps none.
void ReadPortReads(KeyRead& r) {
    ScriptedPort& port = r.Object<ScriptedPort>();
    // A new ScriptedPort starts with one read of 0xFFFF. Without the clear, the values from the
    // file would follow that default instead of replacing it.
    port.reads.clear();
    port.read_times.clear();
    if (const LiftedArray* lifted = r.Lifted()) port.reads.reserve(lifted->count);
    bool timed = false;
    ReadRepeated(r, U16_MAX, [&](Repeated run) {
        // Runs before the value is pushed, so reads.size() counts the earlier entries. For [5, 6,
        // { value = 7, times = 3 }, 8] the third entry first sets read_times to 1, 1; the lists
        // end as 5, 6, 7, 8 and 1, 1, 3, 1. From here on both lists grow together and stay the
        // same length.
        if (run.times != 1 && !timed) {
            port.read_times.assign(port.reads.size(), 1);
            timed = true;
        }
        port.reads.push_back(static_cast<uint16_t>(run.value));
        if (timed) port.read_times.push_back(run.times);
    });
}

// Unlike the reads, the runs are stored as they are, value and times in one entry, so no parallel
// list is needed. Codes may use all 32 bits, where a read is limited to 16.
void ReadPortErrors(KeyRead& r) {
    ScriptedPort& port = r.Object<ScriptedPort>();
    ReadRepeated(r, U32_MAX, [&](Repeated run) { port.errors.push_back(run); });
}

// open_errors, close_errors: a code for each call.
void ReadCallCodes(KeyRead& r) {
    DriverConfig& driver = r.Object<DriverConfig>();
    // One reader serves two keys and tells them apart by name. Any name other than open_errors
    // lands in close_errors, so a third key given this reader would need its own case here.
    std::vector<uint32_t>& codes = r.key->name == "open_errors" ? driver.open_errors : driver.close_errors;
    if (!r.node->is_array()) Fail(r.node->source(), r.Name() + " must be an array, not " + KindName(*r.node));
    ReadNumbers(*r.node->as_array(), r.Lifted(), U32_MAX, [&] { return r.Name(); },
                [&](size_t, uint64_t v) { codes.push_back(static_cast<uint32_t>(v)); });
}

void ReadPosIdsByCall(KeyRead& r) {
    DriverConfig& driver = r.Object<DriverConfig>();
    if (!r.node->is_array()) Fail(r.node->source(), r.Name() + " must be an array, not " + KindName(*r.node));
    const toml::array& calls = *r.node->as_array();
    for (size_t i = 0; i < calls.size(); ++i) {
        auto name = [&] { return r.Name() + "[" + std::to_string(i) + "]"; };
        const toml::array* ids = calls[i].as_array();
        if (!ids) Fail(calls[i].source(), name() + " must be an array of slot IDs, not " + KindName(calls[i]));
        // Checked before the copy below, which writes into an array of SLOT_COUNT entries and has
        // no bounds test of its own.
        if (ids->size() > SLOT_COUNT)
            Fail(ids->source(), name() + " must have at most " + std::to_string(SLOT_COUNT) + " slot IDs, not " +
                                    std::to_string(ids->size()));
        // Starts as all zeros, so a short list leaves the remaining slots empty: [0x1234, 0x5678]
        // fills slots 0 and 1 and leaves slots 2 to 8 at 0.
        std::array<uint16_t, SLOT_COUNT> answer{};
        for (size_t k = 0; k < ids->size(); ++k)
            answer[k] = static_cast<uint16_t>(
                UnsignedValue((*ids)[k], 0, U16_MAX, [&] { return name() + "[" + std::to_string(k) + "]"; }));
        driver.pos_ids_by_call.push_back(answer);
    }
}

void ReadEnv(KeyRead& r) {
    const toml::table* names = r.node->as_table();
    if (!names) Fail(r.node->source(), r.Name() + " must be a table of names, not " + KindName(*r.node));
    // emplace sets the optional even when the table has no names. So env = {} makes every lookup
    // read as unset, while leaving the key out keeps the process's own environment.
    std::vector<host::EnvAnswer>& env = r.Object<HostConfig>().env.emplace();
    for (const auto& [name, value] : *names) {
        std::string what = r.Name() + " " + Quoted(name.str());
        if (name.str().empty()) Fail(name.source(), r.Name() + " has an empty name");
        if (const toml::value<std::string>* text = value.as_string())
            env.push_back({std::string(name.str()), text->get()});
        else if (value.is_boolean() && !value.as_boolean()->get())
            env.push_back({std::string(name.str()), std::nullopt});
        else
            Fail(value.source(), what + " must be a string, or false for unset, not " +
                                     (value.is_boolean() ? std::string("true") : std::string(KindName(value))));
    }
}

void ReadAdapterIds(KeyRead& r) {
    AdapterConfig& adapter = r.Object<AdapterConfig>();
    if (!r.node->is_array()) Fail(r.node->source(), r.Name() + " must be an array, not " + KindName(*r.node));
    const toml::array& texts = *r.node->as_array();
    // An empty list has to stop here: front() below needs an element, and an empty ids would later
    // be taken to mean that id alone counts.
    if (texts.empty()) Fail(r.node->source(), r.Name() + " must give at least one ID text");
    for (size_t i = 0; i < texts.size(); ++i)
        adapter.ids.push_back(StringValue(texts[i], [&] { return r.Name() + "[" + std::to_string(i) + "]"; }));
    // Code that looks at id alone still finds a name, the first of the list. IdTexts returns ids
    // when there are some, so this text is not listed twice.
    adapter.id = adapter.ids.front();
}

// id or ids, one of them.
void CheckAdapterIds(KeyRead& r) {
    // Looks at the raw table instead of the AdapterConfig, because ReadAdapterIds fills id as well
    // and the fields no longer tell which key was given.
    const toml::node* id = r.table.get("id");
    const toml::node* ids = r.table.get("ids");
    if (!id && !ids) Fail(r.table.source(), r.Name("id") + " is required");
    if (id && ids) Fail(ids->source(), r.Name("id") + " and ids cannot both be given");
}

// A resource's record bytes after its type and value: 28 hexadecimal digits.
template <class Name>
std::array<uint8_t, 14> RecordData(const toml::node& node, const Name& name) {
    // Turns pairs of digits into bytes, high digit first: "1F" gives 1 * 16 + 15 = 31. Upper and
    // lower case are both accepted; spaces and a 0x prefix are not.
    const std::string& text = StringValue(node, name);
    std::array<uint8_t, 14> data{};
    auto digit = [](char ch) {
        return ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    };
    // The length test comes first and guards the loop, which indexes up to text[27]. The first
    // character that is not a digit ends the loop, and the partly filled array is dropped by Fail.
    bool ok = text.size() == 2 * data.size();
    for (size_t i = 0; ok && i < data.size(); ++i) {
        int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        ok = high >= 0 && low >= 0;
        if (ok) data[i] = static_cast<uint8_t>(high * 16 + low);
    }
    if (!ok) Fail(node.source(), name() + " " + Quoted(text) + " must be 28 hexadecimal digits (14 bytes)");
    return data;
}

// ---------------------------------------------------------------------------
// [[fault]].

struct FaultSiteWord {
    std::string_view word;
    host::FaultSite site;
    // Decides both how many words the text must have and how the second one is read: as a port, as
    // a request number counted from 1, or as an ID text kept as written.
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

void ReadFaultSite(KeyRead& r) {
    const toml::node& node = *r.node;
    host::FaultPlan& fault = r.Object<host::FaultPlan>();
    const std::string& text = StringValue(node, [&r] { return r.Name(); });
    std::vector<std::string_view> words = Words(text);
    auto bad = [&] { return r.Name() + " " + Quoted(text); };
    // Finds the entry for the first word, then checks the rest against it. "open 5" and a bare
    // "read" have the wrong number of words and leave the loop for the general message, as does a
    // second word that is not a number.
    for (const FaultSiteWord& s : FAULT_SITES) {
        if (words.empty() || words[0] != s.word) continue;
        if (words.size() != (s.argument == FaultSiteWord::None ? 1u : 2u)) break;
        fault.at = s.site;
        if (s.argument == FaultSiteWord::IdText) {
            // Copied into a string of its own, since the words are views and the plan has to
            // outlive the parsed text.
            fault.id = std::string(words[1]);
        } else if (s.argument != FaultSiteWord::None) {
            bool port = s.argument == FaultSiteWord::Port;
            uint64_t min = port ? 0 : 1, max = port ? U16_MAX : U32_MAX;
            std::optional<uint64_t> n = ParseNumber(words[1]);
            if (!n) break;
            // A well-formed number outside the range gets a message naming the range, as the form
            // of the text was right. "read 0" is accepted, because ports start at 0, while
            // "request 0" fails here.
            if (*n < min || *n > max)
                Fail(node.source(), bad() + ": " + (port ? "PORT" : "N") + " must be from " + std::to_string(min) +
                                        " to " + Hex(max));
            fault.number = static_cast<uint32_t>(*n);
        }
        return;
    }
    Fail(node.source(), bad() + " is not a host call: expected \"open\", \"close\", \"pos\", \"read PORT\", "
                              "\"write PORT\", \"request N\", \"sleep\" or \"rm ID\"");
}

void ReadFaultSignal(KeyRead& r) {
    const toml::node& node = *r.node;
    const std::string& text = StringValue(node, [&r] { return r.Name(); });
    // Compares with the names host::FaultSignalName gives, so the spelling is kept in one place.
    // The message below lists the words by hand and must follow when a signal is added to
    // FAULT_SIGNALS.
    for (host::FaultSignal s : FAULT_SIGNALS)
        if (text == host::FaultSignalName(s)) {
            r.Object<host::FaultPlan>().signal = s;
            return;
        }
    Fail(node.source(), r.Name() + " " + Quoted(text) +
                            " is not a signal: expected \"segv\", \"ill\", \"fpe\" or \"bus\"");
}

// ---------------------------------------------------------------------------
// The tables.

constexpr Key HOST_KEYS[] = {
    Value<&HostConfig::ports>("ports", "`\"simulated\"`",
                              "`\"native\"`: every port request goes to this computer's I/O ports, byte and word "
                              "as requested (x86 Linux, as root)"),
    Value<&HostConfig::resources>("resources", "`\"simulated\"`",
                                  "`\"native\"`: the resource manager answers from this computer's Plug and Play "
                                  "devices in `/sys/bus/pnp/devices`"),
    Custom<HostConfig>("env", &ReadEnv, "table of strings", "",
                       "`{ NAME = \"value\" }`: the environment lookups are answered from it instead of the "
                       "process's environment; a name mapped to `false`, or not in it, reads as unset"),
};
constinit const Table HOST_TABLE = Table(HOST_KEYS).Columns("values", "meaning");

// The lists for successive calls go into fields of their own and leave open_error, close_error and
// pos_ids as they were, so a file that gives both forms has both stored.
constexpr Key DRIVER_KEYS[] = {
    Value<&DriverConfig::open_error>("open_error", "0", "nonzero: opening the driver fails with this code"),
    Value<&DriverConfig::close_error>("close_error", "0",
                                      "nonzero: every close of an open handle fails with this code, and the handle "
                                      "stays open"),
    Value<&DriverConfig::request_error>("request_error", "0",
                                        "nonzero: every port read and write fails with this code and leaves the "
                                        "data packet unwritten"),
    Value<&DriverConfig::pos_ids>("pos_ids", "all 0",
                                  "the adapter IDs of slots 0 to 8; missing entries are 0, an empty slot")
        .Most(SLOT_COUNT, "slot IDs")
        .Phase(1),
    Value<&DriverConfig::pos_error>("pos_error", "0",
                                    "nonzero: the slot-ID request fails with this code and leaves the buffer "
                                    "unwritten"),
    Custom<DriverConfig>("pos_ids_by_call", &ReadPosIdsByCall, "array of arrays of u16", "",
                         "instead of `pos_ids`: call n gets the n-th answer, the last repeating (a recording's)"),
    Custom<DriverConfig>("open_errors", &ReadCallCodes, "array of u32", "",
                         "instead of `open_error`: the code of call n's opens is the n-th, the last repeating; 0 "
                         "succeeds"),
    Custom<DriverConfig>("close_errors", &ReadCallCodes, "array of u32", "",
                         "instead of `close_error`: the code of call n's closes of an open handle is the n-th, the "
                         "last repeating; 0 succeeds"),
};
constinit const Table DRIVER_TABLE{DRIVER_KEYS};

// The reads key names the reads field but replaces its plain reader with ReadPortReads, because an
// entry may be a run and read_times has to be filled alongside.
constexpr Key PORT_KEYS[] = {
    Value<&ScriptedPort::address>("address", "", "the port; each address may be scripted only once (but see "
                                                  "Recordings)")
        .Required()
        .Unique(" is already scripted on line ", false)
        .RepeatsInRecording(),
    Value<&ScriptedPort::reads>("reads", "`[0xFFFF]`",
                                "successive reads return these values in order, the last repeating; a byte read "
                                "takes the low 8 bits; `reads = []` reads 0xFFFF; an entry `{ value = V, times = N }` "
                                "is N reads of V")
        .ReadBy(&ReadPortReads)
        .DocType("array of u16 or `{ value, times }`"),
    Value<&ScriptedPort::error>("error", "0",
                                "nonzero: every read and write of this port fails with this code and leaves the "
                                "data packet unwritten"),
    Custom<ScriptedPort>("errors", &ReadPortErrors, "array of u32 or `{ value, times }`", "",
                         "instead of `error`: the codes of successive reads and writes of this port, the last "
                         "repeating (0 succeeds); a read that fails takes no entry of `reads`"),
};
constinit const Table PORT_TABLE{PORT_KEYS, Refusal::NativePorts};

// id is not marked as required although its documentation says so: ids may stand in its place, and
// CheckAdapterIds insists on exactly one of the two. Resources go through ReadResources because
// their elements may be strings as well as tables.
constexpr Key ADAPTER_KEYS[] = {
    Value<&AdapterConfig::id>("id", "required", "its device ID text, e.g. `\"PNPB003\"`"),
    Custom<AdapterConfig>("ids", &ReadAdapterIds, "array of strings", "",
                          "instead of `id`: the ID texts of one device that lists several; a lookup by any of them "
                          "finds it"),
    Nested<&AdapterConfig::resources>("resources", RESOURCE_TABLE, "`[]`",
                                      "its resources in the resource manager's order, position 0 first")
        .ReadBy(&ReadResources)
        .DocType("array of strings or inline tables"),
    Value<&AdapterConfig::convert_error>("convert_error", "0", "nonzero: converting this ID text fails with this code"),
    Value<&AdapterConfig::lookup_error>("lookup_error", "0", "nonzero: the lookup by this ID fails with this code"),
    Value<&AdapterConfig::no_handle>("no_handle", "false", "true: the lookup succeeds but delivers no handle"),
    Value<&AdapterConfig::list_error>("list_error", "0",
                                      "nonzero: reading this adapter's resource handles fails with this code"),
    Value<&AdapterConfig::handle>("handle", "", "its handle, nonzero; without one, handles are numbered in file order")
        .Range(1, U32_MAX)
        .Unique(" is already the handle of the adapter on line ", false),
};
constinit const Table ADAPTER_TABLE = Table(ADAPTER_KEYS, Refusal::NativeResources).Check(&CheckAdapterIds, 0);

// call counts detections from 1, so 0 is refused. A fault without at is refused too, as there
// would be no place for it to happen; signal may be left out.
constexpr Key FAULT_KEYS[] = {
    Value<&host::FaultPlan::call>("call", "1",
                                  "which detection of the process it applies to (with `-n`, the N-th call)")
        .Range(1, U32_MAX),
    Custom<host::FaultPlan>("at", &ReadFaultSite, "string", "", "the host call during which it happens, below")
        .Required(),
    Custom<host::FaultPlan>("signal", &ReadFaultSignal, "string", "`\"segv\"`",
                            "`\"segv\"`: a genuine access violation (a store to an inaccessible page), which the "
                            "library recovers from; `\"ill\"`, `\"fpe\"`, `\"bus\"`: another kind of fault, which "
                            "the library does not handle and which ends the process"),
};
constinit const Table FAULT_TABLE{FAULT_KEYS};

// Read in phases: the name and the summary, their checks, the plain keys,
// [host] (which the other tables look at), then the other tables.
constexpr Key MACHINE_KEYS[] = {
    Value<&Machine::name>("name", "the file name without `.toml`", "the machine's name in reports"),
    Value<&Machine::summary>("summary", "`\"\"`", "one line, shown by `--list-machines`"),
    Value<&Machine::hardware_flags>("hardware_flags", "0",
                                    "the host's hardware flags, which the bus query answers; bit 2 (0x4) set is a "
                                    "Micro Channel machine")
        .Phase(2),
    Value<&Machine::real_sleep>("real_sleep", "false",
                                "false: the host's sleeps are logged and return at once; true: they really wait "
                                "(`--real-sleep` sets it)")
        .Phase(2),
    Value<&Machine::recording>("recording", "false",
                               "true: this file is a recording made by `--record` (see Recordings)")
        .Phase(2),
    Value<&Machine::calls>("calls", "0",
                           "nonzero: the detection calls recorded; later calls are answered as by an empty machine, "
                           "and the command says so")
        .Phase(2),
    Nested<&Machine::driver>("driver", DRIVER_TABLE).Phase(4),
    Nested<&Machine::fm>("fm", FM_TABLE).Phase(4),
    Nested<&Machine::dsps>("dsp", DSP_TABLE).Phase(4),
    Nested<&Machine::ktrx>("ktrx", KTRX_TABLE).Phase(4),
    Nested<&Machine::ports>("port", PORT_TABLE).Phase(4),
    Nested<&Machine::adapters>("adapter", ADAPTER_TABLE).Phase(4),
    Nested<&Machine::faults>("fault", FAULT_TABLE).Phase(4),
    Nested<&Machine::host>("host", HOST_TABLE).Phase(3),
};
// The check belongs to phase 1, after the name and the summary have been read. CheckNames calls
// as_string() on both nodes without a test, and that is null for a node of another type, such as
// name = 5. The earlier read must have refused such a file.
constinit const Table MACHINE_TABLE = Table(MACHINE_KEYS).Check(&CheckNames, 1);

}  // namespace

// The root of the description; the nested tables are reached through its keys. The reference is to
// a constant that lives as long as the program, so callers may keep it.
const Table& MachineTable() { return MACHINE_TABLE; }

// Builds a table's heading from its parent's. Under "[[dsp]]" the key awe32 takes "dsp" from
// between the brackets and gives "[dsp.awe32]". A parent label that does not start with a bracket
// adds no prefix, and a key that holds a vector gets double brackets, as TOML writes arrays of
// tables.
std::string ChildLabel(std::string_view parent, const Key& key) {
    std::string path;
    if (parent.size() > 2 && parent.front() == '[') {
        size_t open = parent.find_first_not_of('[');
        size_t close = parent.find(']');
        path = std::string(parent.substr(open, close - open)) + ".";
    }
    path += key.name;
    return key.field == Field::Vector ? "[[" + path + "]]" : "[" + path + "]";
}

std::string DocType(const Key& key) {
    // Wording given with the key wins. Keys with their own reader depend on it, since their field
    // type does not say what the file may contain.
    if (!key.doc_type.empty()) return std::string(key.doc_type);
    auto width = [](uint64_t max) { return max <= 0xFF ? "u8" : max <= 0xFFFF ? "u16" : "u32"; };
    auto hex = [](uint64_t value, int digits) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
        return std::string(text);
    };
    uint64_t full = MaxOf(key.field);
    switch (key.field) {
        case Field::U8:
        case Field::U16:
        case Field::U32: {
            std::string text = width(full);
            // A lowered maximum shows both ends in hexadecimal, padded to two digits: 0 to 0x7F in
            // a u8 reads "u8, 0x00 to 0x7F". If just the minimum differs, it is shown alone: a
            // handle with Range(1, U32_MAX) reads "u32, from 1".
            if (key.max != full) text += ", " + hex(key.min, 2) + " to " + hex(key.max, 2);
            else if (key.min != 0) text += ", from " + std::to_string(key.min);
            return text;
        }
        case Field::Bool: return "bool";
        case Field::Text: return "string";
        case Field::Service: {
            std::string text;
            // Lists the words from SERVICE_WORDS, each quoted and set in backticks, with a comma
            // before all but the first. A word added to that list appears here without a change.
            for (const ServiceWord& w : SERVICE_WORDS) text += (text.empty() ? "`\"" : ", `\"") + std::string(w.word) + "\"`";
            return text;
        }
        case Field::Numbers16:
        case Field::SlotIds:
        case Field::Answer: {
            std::string text = std::string("array of ") + width(full);
            // A most of 0 stands for no stated limit and adds nothing; 9, as on pos_ids, adds ",
            // at most 9".
            if (key.most) text += ", at most " + std::to_string(key.most);
            return text;
        }
        case Field::Answers: return std::string("array of arrays of ") + width(full);
        default: return "";
    }
}

}  // namespace talvorn::sim::schema

namespace talvorn::sim {

// Defined in this file because RESOURCE_KINDS is in an unnamed namespace and cannot be reached
// from another source file. The pointer refers to static text, so the caller must not free it.
// Names in that list have to stay whole literals: a view of part of a longer text would not end
// where the name does.
const char* ResourceKindName(uint32_t type) {
    for (const schema::ResourceKind& kind : schema::RESOURCE_KINDS)
        if (kind.type == type) return kind.name.data();  // a literal: it ends in a NUL
    return nullptr;
}

}  // namespace talvorn::sim
