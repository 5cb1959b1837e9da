// machine_codec.cpp: decoding and encoding machines by the schemas of the machine file's tables
// (host/machine/schema.h): one walk over the same rows serves both directions, so a key added to a table is
// carried without a line here. What the codec leaves out, and how long its lists may be, is in the tables
// below; CodecMismatches names every key they do not account for.
#include "machine_codec.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "host/machine/schema.h"

namespace talvorn::fuzz {
namespace {

using sim::schema::Field;
using sim::schema::Key;
using sim::schema::Table;

// The items after the header, by tag (the tag byte modulo their number): a
// table of the top level with its keys, or one key of it that is an item of
// its own (and then not among its table's keys).
struct Item {
    std::string_view table;
    std::string_view key;  // "": the table
    size_t most;           // at most so many of the table (of an [[array]]: elements)
    bool one_per_unique;   // an element whose unique key an earlier one has is dropped
};
constexpr Item ITEMS[] = {
    {"driver", "", 1, false},
    {"driver", "pos_ids", 1, false},
    {"fm", "", 1, false},
    {"dsp", "", MAX_DSPS, true},  // one DSP per base, as a machine file must have it
    {"ktrx", "", 1, false},
    {"port", "", MAX_PORTS, false},
    {"adapter", "", MAX_ADAPTERS, false},
};
constexpr size_t ITEM_KINDS = sizeof ITEMS / sizeof ITEMS[0];

// The lists inside the items, by the key's name in messages: at most so many
// elements, and for an array of arrays so many in each inner one.
struct ListLimit {
    std::string_view name;
    size_t most;
    size_t inner_most;
};
constexpr ListLimit LISTS[] = {
    {"[[dsp]] version_answers", MAX_ANSWERS, MAX_ANSWER_BYTES},
    {"[[port]] reads", MAX_READS, 0},
    {"[[adapter]] resources", MAX_RESOURCES, 0},
};

// The keys inside the items that the codec leaves out: what only a
// recording says, which the decoded machines never are.
constexpr std::string_view LEFT_OUT_INSIDE[] = {
    "[driver] pos_ids_by_call",
    "[driver] open_errors",
    "[driver] close_errors",
    "[[port]] errors",
    "[[adapter]] ids",
    "[[adapter]] handle",
    "[[adapter.resources]] handle",
    "[[adapter.resources]] data",
};

// The keys of the top level that no item carries.
constexpr std::string_view LEFT_OUT[] = {
    "recording",       // decoded machines are no recordings
    "calls",           // and answer every call
    "name",            // always "fuzz"
    "summary",         // none
    "hardware_flags",  // in the header
    "real_sleep",      // the host never really sleeps
    "fault",           // decoded machines hold no faults
    "host",            // and are served wholly by the simulated host
};

const Key* FindKey(const Table& table, std::string_view name) {
    for (const Key& k : table.keys)
        if (k.name == name) return &k;
    return nullptr;
}

// The key of the table of ITEMS[i] that is an item of its own, if one is.
std::string_view OwnItem(size_t i) {
    for (const Item& other : ITEMS)
        if (other.table == ITEMS[i].table && !other.key.empty()) return other.key;
    return {};
}

// The rows the codec follows, found once.
struct Plan {
    struct Resolved {
        const Key* top = nullptr;     // the item's key of the top level
        const Key* only = nullptr;    // the one key of an item that is a key
        const Key* unique = nullptr;  // one_per_unique: the key no two elements share
    } items[ITEM_KINDS];
    std::map<const Key*, ListLimit> lists;
    std::vector<std::string> mismatches;  // what the tables above do not account for
    std::vector<std::string> left_out_inside;  // the keys of LEFT_OUT_INSIDE found in the tables
    std::vector<const Key*> left_out_keys;     // and their rows, which the walk passes over
};

bool IsList(Field f) { return f == Field::Numbers16 || f == Field::Answers || f == Field::Vector; }

bool LeftOutInside(const std::string& name) {
    return std::find(std::begin(LEFT_OUT_INSIDE), std::end(LEFT_OUT_INSIDE), name) != std::end(LEFT_OUT_INSIDE);
}

void Check(Plan& plan, const Table& table, const std::string& label, std::string_view except) {
    for (const Key& k : table.keys) {
        if (k.alias || k.name == except) continue;
        std::string name = label.empty() ? std::string(k.name) : label + " " + std::string(k.name);
        if (LeftOutInside(name)) {
            plan.left_out_inside.push_back(name);
            plan.left_out_keys.push_back(&k);
            continue;
        }
        if (IsList(k.field)) {
            const ListLimit* limit = nullptr;
            for (const ListLimit& l : LISTS)
                if (l.name == name) limit = &l;
            if (limit)
                plan.lists.emplace(&k, *limit);
            else
                plan.mismatches.push_back(name + ": a list with no limit in the codec's LISTS");
        }
        switch (k.field) {
            case Field::Service:
            case Field::Custom:
            case Field::Answer: plan.mismatches.push_back(name + ": a key of a shape the codec does not carry"); break;
            case Field::Optional:
            case Field::Vector:
            case Field::Struct: Check(plan, *k.table, sim::schema::ChildLabel(label, k), ""); break;
            default: break;
        }
    }
}

Plan MakePlan() {
    Plan plan;
    const Table& top = sim::schema::MachineTable();
    for (size_t i = 0; i < ITEM_KINDS; ++i) {
        const Item& item = ITEMS[i];
        Plan::Resolved& r = plan.items[i];
        const Key* key = FindKey(top, item.table);
        if (!key || !key->table) {
            plan.mismatches.push_back("item " + std::string(item.table) + ": no table of the top level");
            continue;
        }
        r.top = key;
        if (!item.key.empty()) {
            r.only = FindKey(*key->table, item.key);
            if (!r.only || key->field != Field::Struct || r.only->field != Field::SlotIds) {
                plan.mismatches.push_back("item " + std::string(item.table) + " " + std::string(item.key) +
                                          ": no key of slot IDs in a table that is always there");
                r.top = nullptr;
            }
            continue;
        }
        Check(plan, *key->table, sim::schema::ChildLabel("", *key), OwnItem(i));
        if (item.one_per_unique)
            for (const Key& k : key->table->keys)
                if (!k.unique.empty()) r.unique = &k;
    }
    for (const Key& k : top.keys) {
        bool carried = std::find(std::begin(LEFT_OUT), std::end(LEFT_OUT), k.name) != std::end(LEFT_OUT);
        for (const Item& item : ITEMS) carried = carried || item.table == k.name;
        if (!carried) plan.mismatches.push_back(std::string(k.name) + ": neither an item nor left out");
    }
    for (std::string_view name : LEFT_OUT)
        if (!FindKey(top, name)) plan.mismatches.push_back(std::string(name) + ": left out, but no key of the top level");
    for (std::string_view name : LEFT_OUT_INSIDE)
        if (std::find(plan.left_out_inside.begin(), plan.left_out_inside.end(), name) == plan.left_out_inside.end())
            plan.mismatches.push_back(std::string(name) + ": left out, but no key of the tables");
    for (const ListLimit& l : LISTS) {
        bool used = false;
        for (const auto& entry : plan.lists) used = used || entry.second.name == l.name;
        if (!used) plan.mismatches.push_back(std::string(l.name) + ": a limit for no list");
    }
    return plan;
}

const Plan& ThePlan() {
    static const Plan plan = MakePlan();
    return plan;
}

// Reads numbers and texts from the input; past its end everything is zero.
class Reader {
public:
    static constexpr bool READS = true;
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    template <class T>
    void Number(T& value) {
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
        value = static_cast<T>(v);
    }
    void Flag(bool& value) { value = Byte() & 1; }
    // A count of items that follow, at most max.
    size_t Count(size_t /*now*/, size_t max) { return Byte() % (max + 1); }
    void Text(std::string& text) {
        size_t n = Byte();
        text.clear();
        for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(Byte()));
    }

private:
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Writes what a Reader reads back.
class Writer {
public:
    static constexpr bool READS = false;
    template <class T>
    void Number(T& value) {
        uint64_t v = static_cast<uint64_t>(value);
        for (size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Flag(bool& value) { bytes.push_back(value ? 1 : 0); }
    size_t Count(size_t now, size_t max) {
        size_t n = std::min(now, max);
        bytes.push_back(static_cast<uint8_t>(n));
        return n;
    }
    void Text(std::string& text) {
        size_t n = std::min(text.size(), MAX_TEXT);
        bytes.push_back(static_cast<uint8_t>(n));
        bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::vector<uint8_t> bytes;
};

// A list: its count, then each element; a Reader makes room for them.
template <class IO, class T, class F>
void List(IO& io, std::vector<T>& items, size_t max, F each) {
    size_t n = io.Count(items.size(), max);
    items.resize(n);
    for (T& item : items) each(io, item);
}

template <class IO>
void Keys(IO& io, const Table& table, void* object, std::string_view except = {});

// One key's field, either way.
template <class IO>
void Value(IO& io, const Key& k, void* object) {
    void* f = k.at(object);
    auto limit = [&k]() -> const ListLimit& { return ThePlan().lists.at(&k); };
    switch (k.field) {
        case Field::U8: io.Number(*static_cast<uint8_t*>(f)); break;
        case Field::U16: io.Number(*static_cast<uint16_t*>(f)); break;
        case Field::U32: io.Number(*static_cast<uint32_t*>(f)); break;
        case Field::Bool: io.Flag(*static_cast<bool*>(f)); break;
        case Field::Text: io.Text(*static_cast<std::string*>(f)); break;
        case Field::Numbers16:
            List(io, *static_cast<std::vector<uint16_t>*>(f), limit().most, [](IO& io2, uint16_t& v) { io2.Number(v); });
            break;
        case Field::SlotIds:
            for (uint16_t& id : *static_cast<std::array<uint16_t, sim::SLOT_COUNT>*>(f)) io.Number(id);
            break;
        case Field::Answers: {
            size_t inner = limit().inner_most;
            List(io, *static_cast<std::vector<std::vector<uint8_t>>*>(f), limit().most,
                 [inner](IO& io2, std::vector<uint8_t>& answer) {
                     List(io2, answer, inner, [](IO& io3, uint8_t& b) { io3.Number(b); });
                 });
            break;
        }
        case Field::Struct: Keys(io, *k.table, f); break;
        case Field::Optional: {
            bool present = k.nest.count(f) != 0;
            io.Flag(present);
            if (present) {
                if (!k.nest.count(f)) k.nest.add(f);
                Keys(io, *k.table, k.nest.at(f, 0));
            } else {
                k.nest.clear(f);
            }
            break;
        }
        case Field::Vector: {
            size_t n = io.Count(k.nest.count(f), limit().most);
            if (IO::READS) {
                k.nest.clear(f);
                for (size_t i = 0; i < n; ++i) k.nest.add(f);
            }
            for (size_t i = 0; i < n; ++i) Keys(io, *k.table, k.nest.at(f, i));
            break;
        }
        default: break;  // not carried: CodecMismatches names it
    }
}

template <class IO>
void Keys(IO& io, const Table& table, void* object, std::string_view except) {
    const std::vector<const Key*>& left_out = ThePlan().left_out_keys;
    for (const Key& k : table.keys)
        if (!k.alias && k.name != except && std::find(left_out.begin(), left_out.end(), &k) == left_out.end())
            Value(io, k, object);
}

// The keys of item i, either way, into or from one struct of its table.
template <class IO>
void ItemKeys(IO& io, size_t i, void* element) {
    const Plan::Resolved& r = ThePlan().items[i];
    if (r.only)
        Value(io, *r.only, element);
    else
        Keys(io, *r.top->table, element, OwnItem(i));
}

template <class IO>
void Header(IO& io, FuzzCase& c) {
    uint8_t calls = static_cast<uint8_t>(c.calls - 1);
    io.Number(calls);
    c.calls = 1 + calls % MAX_CALLS;
    io.Number(c.traced_calls);
    io.Number(c.machine.hardware_flags);
}

}  // namespace

std::vector<std::string> CodecMismatches() { return ThePlan().mismatches; }

FuzzCase DecodeFuzzCase(const uint8_t* data, size_t size) {
    FuzzCase c;
    c.machine.name = "fuzz";
    Reader in(data, size);
    Header(in, c);
    sim::Machine& m = c.machine;
    const Plan& plan = ThePlan();
    while (!in.AtEnd()) {
        uint8_t tag = 0;
        in.Number(tag);
        size_t i = tag % ITEM_KINDS;
        const Plan::Resolved& r = plan.items[i];
        if (!r.top) continue;
        void* field = r.top->at(&m);
        switch (r.top->field) {
            case Field::Struct: ItemKeys(in, i, field); break;
            case Field::Optional: ItemKeys(in, i, r.top->nest.add(field)); break;
            case Field::Vector: {
                // Read into a new last element, which stays if there is room for it.
                size_t before = r.top->nest.count(field);
                ItemKeys(in, i, r.top->nest.add(field));
                bool keep = before < ITEMS[i].most;
                if (keep && r.unique) {
                    uint64_t value = sim::schema::IntegerIn(r.unique->at(r.top->nest.at(field, before)), r.unique->field);
                    for (size_t j = 0; j < before; ++j)
                        if (sim::schema::IntegerIn(r.unique->at(r.top->nest.at(field, j)), r.unique->field) == value) keep = false;
                }
                if (!keep) r.top->nest.drop_last(field);
                break;
            }
            default: break;
        }
    }
    return c;
}

std::vector<uint8_t> EncodeFuzzCase(const FuzzCase& c) {
    FuzzCase copy = c;  // the walk takes the fields by reference
    sim::Machine& m = copy.machine;
    Writer out;
    Header(out, copy);
    const Plan& plan = ThePlan();
    for (size_t i = 0; i < ITEM_KINDS; ++i) {
        const Plan::Resolved& r = plan.items[i];
        if (!r.top) continue;
        void* field = r.top->at(&m);
        size_t n = std::min(r.top->nest.count(field), ITEMS[i].most);
        for (size_t k = 0; k < n; ++k) {
            uint8_t tag = static_cast<uint8_t>(i);
            out.Number(tag);
            ItemKeys(out, i, r.top->nest.at(field, k));
        }
    }
    return out.bytes;
}

}  // namespace talvorn::fuzz
