// schema.h: the tables of a machine file as data: each key's name, type, range, default and meaning, and the
// field of a Machine it fills.
//
// One Table per table of the format. The loader reads every table with one
// reader that follows these rows (host/machine/loader.cpp); the fuzzer's
// codec encodes the fields they name, and docs/machines.md shows them as its
// key tables. A device model's tables are beside the model
// (host/sim/models/*_schema.cpp); the others are in machine_schema.cpp.
//
// The order of a table's rows is the order of its documentation, of the
// names the loader suggests (the first of equally near names wins) and of
// the fuzzer's bytes. The loader reads the rows by phase, in row order within
// a phase, and the first problem it meets ends the load.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/machine/machine.h"

namespace talvorn::sim::schema {

struct Table;
class KeyRead;  // a key as its own reader sees it (host/machine/schema_reader.h)

// The C++ shape of the field a key fills, which says how it is read.
enum class Field : uint8_t {
    U8,         // an integer from min to max, in a uint8_t
    U16,        // ... uint16_t
    U32,        // ... uint32_t
    Bool,       // true or false
    Text,       // a string, in a std::string
    Service,    // one of SERVICE_WORDS, in a Service
    Numbers16,  // an array of integers from 0 to max, in a std::vector<uint16_t>
    SlotIds,    // the same, at most `most` of them, in a std::array<uint16_t, N> (the rest stay 0)
    Answer,     // an array of bytes that is the only element of a std::vector<std::vector<uint8_t>>
    Answers,    // an array of arrays of bytes, in a std::vector<std::vector<uint8_t>>
    Struct,     // a [table], in a struct that is always there
    Optional,   // a [table], in a std::optional of its struct
    Vector,     // an [[array]] of tables, in a std::vector of its struct
    Custom,     // read by the key's own function
};

// How a Struct, Optional or Vector field holds the structs of its table.
struct Nest {
    void* (*add)(void* field) = nullptr;  // a new struct of defaults (Struct: the one there is)
    size_t (*count)(const void* field) = nullptr;
    void* (*at)(void* field, size_t index) = nullptr;
    void (*clear)(void* field) = nullptr;
    void (*reserve)(void* field, size_t count) = nullptr;  // Vector: room for so many
    void (*drop_last)(void* field) = nullptr;              // Vector: the last struct removed
};

// A table that means what the host serves itself cannot be given with it.
enum class Refusal : uint8_t { None, NativePorts, NativeResources };

struct Key {
    std::string_view name;
    Field field = Field::Custom;
    void* (*at)(void* object) = nullptr;  // the field in the struct of the key's table
    uint64_t min = 0, max = 0;            // integers, and each integer of an array
    uint32_t most = 0;                    // arrays: at most this many elements (0: any number)
    std::string_view most_what;           // what the elements are, in that message ("slot IDs")
    uint8_t phase = 0;                    // read after the keys of lower phases
    bool required = false;
    bool alias = false;                   // another way to give the key after it: the same field
    std::string_view excludes;            // a key that may not be given with this one
    std::string_view unique;              // an [[array]]'s key no two elements share: the message's tail
    bool unique_after_table = false;      // checked once the element is read, not at once
    bool repeats_in_recording = false;    // unique, except in a recording (`recording = true`)
    const Table* table = nullptr;         // Struct, Optional, Vector: the table
    Nest nest{};
    void (*read)(KeyRead&) = nullptr;     // Custom, or a Vector read its own way: the reader
    void (*after)(void* field) = nullptr; // run once the key is read
    std::string_view doc_type;            // the type column, when the field's shape does not say it
    std::string_view doc_default;         // the default column (a table's key: "required")
    std::string_view meaning;             // one line, Markdown

    constexpr Key Range(uint64_t low, uint64_t high) const { Key k = *this; k.min = low; k.max = high; return k; }
    constexpr Key Most(uint32_t n, std::string_view what) const { Key k = *this; k.most = n; k.most_what = what; return k; }
    constexpr Key Phase(uint8_t p) const { Key k = *this; k.phase = p; return k; }
    constexpr Key Required() const { Key k = *this; k.required = true; k.doc_default = "required"; return k; }
    constexpr Key Alias(Field shape) const { Key k = *this; k.alias = true; k.field = shape; return k; }
    constexpr Key Excludes(std::string_view other) const { Key k = *this; k.excludes = other; return k; }
    constexpr Key Unique(std::string_view tail, bool after_table) const {
        Key k = *this; k.unique = tail; k.unique_after_table = after_table; return k;
    }
    constexpr Key RepeatsInRecording() const { Key k = *this; k.repeats_in_recording = true; return k; }
    constexpr Key ReadBy(void (*reader)(KeyRead&)) const { Key k = *this; k.read = reader; return k; }
    constexpr Key After(void (*hook)(void*)) const { Key k = *this; k.after = hook; return k; }
    constexpr Key DocType(std::string_view text) const { Key k = *this; k.doc_type = text; return k; }
};

struct Table {
    constexpr explicit Table(std::span<const Key> k, Refusal r = Refusal::None) : keys(k), refusal(r) {}
    constexpr Table Check(void (*run)(KeyRead&), uint8_t phase) const { Table t = *this; t.check = run; t.check_phase = phase; return t; }
    constexpr Table Label(std::string_view text) const { Table t = *this; t.label = text; return t; }
    constexpr Table Columns(std::string_view type, std::string_view meaning) const {
        Table t = *this; t.type_column = type; t.meaning_column = meaning; return t;
    }

    std::span<const Key> keys;
    Refusal refusal = Refusal::None;
    // Checks of the table's keys together, run before the keys of check_phase.
    void (*check)(KeyRead&) = nullptr;
    uint8_t check_phase = 0;
    // The label of a table read by its own code (a resource): otherwise the
    // label follows from where the table is ("[driver]", "[[dsp]]", "[dsp.awe32]").
    std::string_view label;
    // The heads of the documentation's second and fourth columns.
    std::string_view type_column = "type";
    std::string_view meaning_column = "meaning";
};

// ---------------------------------------------------------------------------
// Rows from fields: Value<&DriverConfig::open_error>("open_error", "0", "...").

template <class>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Class = C;
    using Type = T;
};

template <auto M>
void* FieldAt(void* object) {
    using C = typename MemberOf<decltype(M)>::Class;
    return &(static_cast<C*>(object)->*M);
}

// The whole struct: a key read by its own function that fills several fields.
template <class C>
void* WholeAt(void* object) {
    return object;
}

template <class T>
struct NestOf;
template <class T>
struct NestOf<std::optional<T>> {
    static constexpr Field FIELD = Field::Optional;
    static void* Add(void* f) { return &static_cast<std::optional<T>*>(f)->emplace(); }
    static size_t Count(const void* f) { return static_cast<const std::optional<T>*>(f)->has_value() ? 1 : 0; }
    static void* At(void* f, size_t) { return &**static_cast<std::optional<T>*>(f); }
    static void Clear(void* f) { static_cast<std::optional<T>*>(f)->reset(); }
};
template <class T>
struct NestOf<std::vector<T>> {
    static constexpr Field FIELD = Field::Vector;
    static void* Add(void* f) { return &static_cast<std::vector<T>*>(f)->emplace_back(); }
    static size_t Count(const void* f) { return static_cast<const std::vector<T>*>(f)->size(); }
    static void* At(void* f, size_t i) { return &(*static_cast<std::vector<T>*>(f))[i]; }
    static void Clear(void* f) { static_cast<std::vector<T>*>(f)->clear(); }
    static void Reserve(void* f, size_t n) { static_cast<std::vector<T>*>(f)->reserve(n); }
    static void DropLast(void* f) { static_cast<std::vector<T>*>(f)->pop_back(); }
};
template <class T>
struct NestOf {
    static constexpr Field FIELD = Field::Struct;
    static void* Add(void* f) { return f; }
    static size_t Count(const void*) { return 1; }
    static void* At(void* f, size_t) { return f; }
    static void Clear(void*) {}
};

template <class T>
constexpr Field ShapeOf() {
    if constexpr (std::is_same_v<T, bool>) return Field::Bool;
    else if constexpr (std::is_same_v<T, uint8_t>) return Field::U8;
    else if constexpr (std::is_same_v<T, uint16_t>) return Field::U16;
    else if constexpr (std::is_same_v<T, uint32_t>) return Field::U32;
    else if constexpr (std::is_same_v<T, std::string>) return Field::Text;
    else if constexpr (std::is_same_v<T, Service>) return Field::Service;
    else if constexpr (std::is_same_v<T, std::vector<uint16_t>>) return Field::Numbers16;
    else if constexpr (std::is_same_v<T, std::array<uint16_t, SLOT_COUNT>>) return Field::SlotIds;
    else if constexpr (std::is_same_v<T, std::vector<std::vector<uint8_t>>>) return Field::Answers;
    else static_assert(sizeof(T) == 0, "no key of this shape: add it to Field, the loader and the codec");
}

// The largest integer a field of this shape holds (of each element of an array).
constexpr uint64_t MaxOf(Field shape) {
    switch (shape) {
        case Field::U8: case Field::Answer: case Field::Answers: return 0xFF;
        case Field::U16: case Field::Numbers16: case Field::SlotIds: return 0xFFFF;
        case Field::U32: return 0xFFFFFFFF;
        default: return 0;
    }
}

// The integer in a U8, U16 or U32 field.
inline uint64_t IntegerIn(const void* field, Field shape) {
    switch (shape) {
        case Field::U8: return *static_cast<const uint8_t*>(field);
        case Field::U16: return *static_cast<const uint16_t*>(field);
        default: return *static_cast<const uint32_t*>(field);
    }
}

// Stores an integer in a U8, U16 or U32 field (the reader has checked its range).
inline void StoreInteger(void* field, Field shape, uint64_t value) {
    switch (shape) {
        case Field::U8: *static_cast<uint8_t*>(field) = static_cast<uint8_t>(value); break;
        case Field::U16: *static_cast<uint16_t*>(field) = static_cast<uint16_t>(value); break;
        default: *static_cast<uint32_t*>(field) = static_cast<uint32_t>(value); break;
    }
}

// A key of a plain field; its type and range follow from the field.
template <auto M>
constexpr Key Value(std::string_view name, std::string_view doc_default, std::string_view meaning) {
    using T = typename MemberOf<decltype(M)>::Type;
    Key k;
    k.name = name;
    k.field = ShapeOf<T>();
    k.at = &FieldAt<M>;
    k.max = MaxOf(k.field);
    if constexpr (std::is_same_v<T, std::array<uint16_t, SLOT_COUNT>>) k.most = SLOT_COUNT;
    k.doc_default = doc_default;
    k.meaning = meaning;
    return k;
}

// A key that holds a table (or an array of tables) of its own.
template <auto M>
constexpr Key Nested(std::string_view name, const Table& table, std::string_view doc_default = "",
                     std::string_view meaning = "") {
    using T = typename MemberOf<decltype(M)>::Type;
    Key k;
    k.name = name;
    k.field = NestOf<T>::FIELD;
    k.at = &FieldAt<M>;
    k.table = &table;
    k.nest = {&NestOf<T>::Add, &NestOf<T>::Count, &NestOf<T>::At, &NestOf<T>::Clear, nullptr, nullptr};
    if constexpr (NestOf<T>::FIELD == Field::Vector) {
        k.nest.reserve = &NestOf<T>::Reserve;
        k.nest.drop_last = &NestOf<T>::DropLast;
    }
    k.doc_default = doc_default;
    k.meaning = meaning;
    return k;
}

// A key read by its own function, which gets the whole struct of C.
template <class C>
constexpr Key Custom(std::string_view name, void (*reader)(KeyRead&), std::string_view doc_type,
                     std::string_view doc_default, std::string_view meaning) {
    Key k;
    k.name = name;
    k.field = Field::Custom;
    k.at = &WholeAt<C>;
    k.read = reader;
    k.doc_type = doc_type;
    k.doc_default = doc_default;
    k.meaning = meaning;
    return k;
}

// ---------------------------------------------------------------------------

// The top level of a machine file; every other table is reached from its keys.
const Table& MachineTable();

// The tables of the format beside their models (host/sim/models/*_schema.cpp).
extern const Table FM_TABLE;
extern const Table DSP_TABLE;
extern const Table AWE32_TABLE;
extern const Table KTRX_TABLE;

// "[driver]", "[[dsp]]", "[dsp.awe32]": the label of the table a key of the
// table labelled `parent` holds ("" is the top level).
std::string ChildLabel(std::string_view parent, const Key& key);

// The type column of a key, as docs/machines.md writes it ("u8, 0x00 to 0x7F").
std::string DocType(const Key& key);

}  // namespace talvorn::sim::schema
