// schema_reader.h: the one reader of the tables (schema_reader.cpp), and what it lends a key read by its own
// function: the key's value and place, and the checks and messages every key shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/machine/lifted_arrays.h"
#include "host/machine/schema.h"
#include "host/machine/toml_parser.h"

namespace talvorn::sim::schema {

// The first problem of a file, where the parser placed it.
struct Failure {
    toml::source_position where;
    std::string message;
};

[[noreturn]] void Fail(const toml::source_region& where, std::string message);

std::string Hex(uint64_t value);
std::string Quoted(std::string_view text);  // in quotes, shown Printable
const char* KindName(const toml::node& node);  // "a string", "an integer"

// A decimal number, or hex after 0x; saturates beyond every range of the
// format, so a range check sees a value that is too large as too large.
std::optional<uint64_t> ParseNumber(std::string_view text);

// The words of a text, split at blanks.
std::vector<std::string_view> Words(std::string_view text);

// " must be an integer from MIN to MAX, not ": MIN decimal up to 9, else hex.
std::string IntegerRange(uint64_t min, uint64_t max);

// The integer of a node, from min to max; the message names it name().
template <class Name>
uint64_t UnsignedValue(const toml::node& node, uint64_t min, uint64_t max, const Name& name) {
    const toml::value<int64_t>* integer = node.as_integer();
    if (!integer) Fail(node.source(), name() + IntegerRange(min, max) + KindName(node));
    int64_t v = integer->get();
    if (v < 0 || static_cast<uint64_t>(v) < min || static_cast<uint64_t>(v) > max)
        Fail(node.source(), name() + IntegerRange(min, max) + std::to_string(v));
    return static_cast<uint64_t>(v);
}

// A string node's text; the message names it name().
template <class Name>
const std::string& StringValue(const toml::node& node, const Name& name) {
    const toml::value<std::string>* text = node.as_string();
    if (!text) Fail(node.source(), name() + " must be a string, not " + KindName(node));
    return text->get();
}

// Fails at the first key of the table (in file order) that the table's
// schema does not have; label names the table in the message.
void AllowOnly(const toml::table& table, std::string_view label, std::span<const Key> keys);

// The candidate nearest to a name that was not found, if one is near
// enough to be what was meant: one edit for a short name, up to three for a
// long one, case aside. The first of equally near candidates wins.
std::optional<std::string_view> Nearest(std::string_view name, std::span<const std::string_view> candidates);

// Reads a table of the file into object by its schema: the keys checked,
// then read by phase. label names the table in messages; host is what the
// machine's host serves itself, for the tables it refuses (the top level
// reads [host] before the tables that look at it). In a recording the keys
// that may repeat there (Key::repeats_in_recording) are not checked unique.
// The arrays lifted out of the text (lifted_arrays.h; null: none) are read
// by the keys that take arrays of integers, where the parser left `[]`.
void ReadTable(const Table& schema, const toml::table& table, std::string_view label, void* object,
               const HostConfig* host, bool recording = false, const LiftedText* lifted = nullptr);

// Fails the read of a lifted array whose elements are not what its key
// takes; the loader then loads the text whole, for the message.
[[noreturn]] void LiftedFails(const toml::node& array);

// Each integer of an array, from 0 to max, handed to push(index, value);
// `name` makes the array's name ("[[port]] reads") only for a message. The
// elements are those of `lifted` when the array stands for it.
template <class Push, class Name>
void ReadNumbers(const toml::array& array, const LiftedArray* lifted, uint64_t max, const Name& name, Push push) {
    if (lifted) {
        size_t i = 0;
        ForEachLifted(*lifted, [&](const LiftedElement& e) {
            if (e.run || e.value > max) LiftedFails(array);
            push(i++, e.value);
        });
        return;
    }
    for (size_t i = 0; i < array.size(); ++i) {
        const toml::node& element = array[i];
        const toml::value<int64_t>* integer = element.as_integer();
        if (!integer || integer->get() < 0 || static_cast<uint64_t>(integer->get()) > max)
            UnsignedValue(element, 0, max, [&] { return name() + "[" + std::to_string(i) + "]"; });
        push(i, static_cast<uint64_t>(integer->get()));
    }
}

// A key being read: the table it is in, its value, the struct it fills.
class KeyRead {
public:
    const toml::table& table;
    std::string_view label;  // "[[dsp]]"; "" at the top level
    const Key* key;          // null for a table's check
    const toml::node* node;  // the key's value; null when it is not given (and for a check)
    void* object;            // the struct of the table
    const HostConfig* host;  // what the machine's host serves itself
    const LiftedText* lifted = nullptr;  // the arrays lifted out of the text; null: none

    // "[driver] open_error", "hardware_flags": a key of this table in messages.
    std::string Name(std::string_view key_name) const {
        return label.empty() ? std::string(key_name) : std::string(label) + " " + std::string(key_name);
    }
    std::string Name() const { return Name(key->name); }
    // The key's value when it is a lifted array, whose elements its reader
    // reads with ForEachLifted (and must, if it takes arrays of integers);
    // null when it is not one.
    const LiftedArray* Lifted() const { return lifted && node ? lifted->Take(*node) : nullptr; }
    template <class T>
    T& Object() const {
        return *static_cast<T*>(object);
    }
};

}  // namespace talvorn::sim::schema
