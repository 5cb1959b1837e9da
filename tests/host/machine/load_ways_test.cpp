// load_ways_test.cpp: loading with long arrays lifted out of the text gives the machine, or the error, that the
// parser reading the whole text gives: over the bundled machines, the bad-machine fixtures, machines with
// long arrays in every key that takes one and many that do not, and generated recordings.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "host/machine/bundled.h"
#include "host/machine/case_name.h"
#include "host/machine/lifted_arrays.h"
#include "host/machine/load_ways.h"
#include "support/run_command.h"

namespace talvorn::sim {
namespace {

// Lifting every array of integers, and only the long ones.
void ExpectSameLoads(std::string_view text, const std::string& what) {
    // A limit of 1 sends short arrays through the lifting too, which LIFT_FROM alone would leave
    // untried. LoadWaysDiffer gives "" for agreement and otherwise says in words what differs, and
    // the failed check prints that.
    for (size_t lift_from : {size_t{1}, LIFT_FROM}) EXPECT_EQ(LoadWaysDiffer(text, lift_from), "") << what;
}

TEST(LoadWays, BundledMachines) {
    for (const BundledMachine& m : BundledMachines()) ExpectSameLoads(m.text, std::string(m.name));
}

TEST(LoadWays, BadMachineFixtures) {
    // The folder is read at run time from the source tree, so a fixture added there is tried
    // without a change here. What is checked is that the ways agree, not that a fixture is
    // refused.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TALVORN_SOURCE_DIR) + "/tests/machines_bad")) {
        ExpectSameLoads(testing::ReadFile(entry.path().string()), entry.path().string());
    }
}

// ---------------------------------------------------------------------------
// Long arrays in each place.

// n elements: `element(i)` each, joined by ", ".
template <class Element>
std::string List(size_t n, Element element) {
    // List(3, ...) with std::to_string is "[0, 1, 2]", and n = 0 gives "[]". `element` must return
    // a std::string, as two literals cannot be added. Some rows cut the '[' off with substr(1) and
    // write their own, to put a comment or a line end after it.
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) text += (i ? ", " : "") + element(i);
    return text + "]";
}

std::string Bytes(size_t n) {
    // The mask keeps the values within a byte, so the list fits even a version, whose numbers have
    // 8 bits; after 255 they start again at 0.
    return List(n, [](size_t i) { return std::to_string(i & 0xFF); });
}
// The same, but element `bad` is `instead`.
std::string BytesBut(size_t n, size_t bad, const std::string& instead) {
    // `instead` is TOML text rather than a value, so it can be a string, a run or a number out of
    // range. A `bad` of n or more changes nothing.
    return List(n, [&](size_t i) { return i == bad ? instead : std::to_string(i & 0xFF); });
}
std::string Runs(size_t n) {
    return List(n, [](size_t i) {
        // Elements 0, 3, 6 and so on are runs, the rest plain: element 3 is "{ value = 3, times =
        // 4 }". The times start at 1, since the loader refuses a run of 0.
        return i % 3 ? std::to_string(i & 0xFF) : "{ value = " + std::to_string(i & 0xFF) + ", times = " + std::to_string(i + 1) + " }";
    });
}

// Some rows change element 80, so N has to stay above that or they would hold nothing wrong. It
// also has to be at least LIFT_FROM for these arrays to be lifted at the default limit.
constexpr size_t N = 100;  // elements of a long array
// Ends inside the port's table, so that keys added after it belong to the port; used twice in a
// row's text it makes two ports of one address.
const std::string PORT = "[[port]]\naddress = 0x220\n";

struct WaysCase {
    const char* what;
    std::string text;
    bool loads;  // whether the file is a machine at all
};

const WaysCase CASES[] = {
    {"reads", PORT + "reads = " + Bytes(N) + "\n", true},
    {"reads with runs", PORT + "reads = " + Runs(N) + "\n", true},
    {"reads with runs of one read", PORT + "reads = " + List(N, [](size_t) { return std::string("{ value = 1, times = 1 }"); }) + "\n", true},
    {"reads over lines with comments and CR LF", PORT + "reads = [ # the reads\r\n" +
         List(N, [](size_t i) { return std::to_string(i) + " # read " + std::to_string(i) + "\r\n"; }).substr(1) +
         " # after\r\nerror = 0\r\n", true},
    {"a read past 16 bits", PORT + "reads = " + BytesBut(N, 70, "0x10000") + "\n", false},
    {"a read past 32 bits, left to the parser", PORT + "reads = " + BytesBut(N, 70, "0x100000000") + "\n", false},
    {"a negative read, left to the parser", PORT + "reads = " + BytesBut(N, 70, "-1") + "\n", false},
    {"a string among the reads", PORT + "reads = " + BytesBut(N, 70, "\"x\"") + "\n", false},
    {"a run of no reads", PORT + "reads = " + BytesBut(N, 70, "{ value = 1, times = 0 }") + "\n", false},
    {"a run of a value past 16 bits", PORT + "reads = " + BytesBut(N, 70, "{ value = 0x10000, times = 2 }") + "\n", false},
    {"a run without times", PORT + "reads = " + BytesBut(N, 70, "{ value = 1 }") + "\n", false},
    {"errors with runs", PORT + "errors = " + Runs(N) + "\n", true},
    {"errors of 32 bits", PORT + "errors = " + BytesBut(N, 3, "0xFFFFFFFF") + "\n", true},
    {"reads given twice", PORT + "reads = " + Bytes(N) + "\nreads = " + Bytes(N) + "\n", false},
    {"an address scripted twice", PORT + "reads = " + Bytes(N) + "\n" + PORT + "reads = " + Bytes(N) + "\n", false},
    {"a recording's ports of one address joined",
     "recording = true\n" + PORT + "reads = " + Runs(N) + "\n" + PORT + "reads = " + Bytes(N) + "\n" + PORT +
         "errors = " + Runs(N) + "\n", true},
    {"ports with native ports", "[host]\nports = \"native\"\n" + PORT + "reads = " + Bytes(N) + "\n", false},
    {"a syntax error after reads over lines",
     PORT + "reads = [\n" + List(N, [](size_t i) { return std::to_string(i) + "\n"; }).substr(1) + "\nerror = \n", false},
    {"a key of no table after reads", PORT + "reads = " + Bytes(N) + "\nnone = 1\n", false},
    {"open and close errors", "[driver]\nopen_errors = " + Bytes(N) + "\nclose_errors = " + Bytes(N) + "\n", true},
    {"a run among open errors", "[driver]\nopen_errors = " + BytesBut(N, 5, "{ value = 1, times = 2 }") + "\n", false},
    {"slot IDs, too many", "[driver]\npos_ids = " + Bytes(N) + "\n", false},
    {"slot IDs by call as integers", "[driver]\npos_ids_by_call = " + Bytes(N) + "\n", false},
    {"a version of many bytes", "[[dsp]]\nbase = 0x220\nversion = " + Bytes(N) + "\n", true},
    {"a version byte past 8 bits", "[[dsp]]\nbase = 0x220\nversion = " + BytesBut(N, 80, "0x100") + "\n", false},
    {"a run in a version", "[[dsp]]\nbase = 0x220\nversion = " + BytesBut(N, 80, "{ value = 1, times = 2 }") + "\n", false},
    {"a version and version answers", "[[dsp]]\nbase = 0x220\nversion = " + Bytes(N) + "\nversion_answers = [[1]]\n", false},
    {"version answers as integers", "[[dsp]]\nbase = 0x220\nversion_answers = " + Bytes(N) + "\n", false},
    {"a base given twice after long versions",
     "[[dsp]]\nbase = 0x220\nversion = " + Bytes(N) + "\n[[dsp]]\nbase = 0x220\nversion = " + Bytes(N) + "\n", false},
    {"resources as integers", "[[adapter]]\nid = \"PNPB003\"\nresources = " + Bytes(N) + "\n", false},
    {"IDs as integers", "[[adapter]]\nids = " + Bytes(N) + "\n", false},
    {"adapters as integers", "adapter = " + Bytes(N) + "\n", false},
    {"ports as integers", "port = " + Bytes(N) + "\n", false},
    {"the hardware flags as integers", "hardware_flags = " + Bytes(N) + "\n", false},
    {"an unknown key of integers", "none = " + Bytes(N) + "\n", false},
    {"a table of integers", "[fm]\nstatus = " + Bytes(N) + "\n", false},
    {"an environment of integers", "[host]\nenv = " + Bytes(N) + "\n", false},
    {"integers for a table", "fm = " + Bytes(N) + "\n", false},
    {"reads in an inline table, left to the parser", "port = [{ address = 1, reads = " + Bytes(N) + " }]\n", true},
    {"a table over a lifted array", "a = " + Bytes(N) + "\n[a]\n", false},
    {"an array of tables over a lifted array", "port = " + Bytes(N) + "\n[[port]]\naddress = 1\n", false},
    {"a dotted key into a lifted array", "a = " + Bytes(N) + "\na.b = 1\n", false},
    {"one read fewer than is lifted", PORT + "reads = " + Bytes(LIFT_FROM - 1) + "\n", true},
    {"as many reads as are lifted", PORT + "reads = " + Bytes(LIFT_FROM) + "\n", true},
    {"reads of many leading zeros", PORT + "reads = " + BytesBut(N, 70, "0x" + std::string(60, '0') + "1") + "\n", true},
    {"reads with a quoted key", PORT + "\"reads\" = " + Bytes(N) + "\n", true},
    {"reads given bare and quoted", PORT + "reads = " + Bytes(N) + "\n'reads' = " + Bytes(N) + "\n", false},
    {"a reads line in a string of several lines",
     "summary = \"\"\"\nreads = " + Bytes(N) + "\n\"\"\"\n" + PORT + "reads = " + Bytes(N) + "\n", false},
    {"CR alone for the line ends", "[[port]]\raddress = 0x220\rreads = " + Bytes(N) + "\r", false},
    {"a NUL after reads", PORT + "reads = " + Bytes(N) + std::string("\0\n", 2), false},
    {"reads in a table the machine has not", "[none]\nreads = " + Bytes(N) + "\n", false},
    {"integers for a fault's call", "[[fault]]\ncall = " + Bytes(N) + "\nat = \"open\"\n", false},
};

class LoadWaysCase : public ::testing::TestWithParam<WaysCase> {};

TEST_P(LoadWaysCase, GiveTheSameMachineOrError) {
    // Agreement alone would not show that a row is the kind of file it claims to be: a slip in its
    // text that made both ways refuse it would pass. So the whole way is first held to `loads`.
    EXPECT_EQ(LoadMachineTextWhole(GetParam().text, "m.toml", "m").ok(), GetParam().loads);
    ExpectSameLoads(GetParam().text, GetParam().what);
}

INSTANTIATE_TEST_SUITE_P(LoadWays, LoadWaysCase, ::testing::ValuesIn(CASES), CaseName<WaysCase>);

// ---------------------------------------------------------------------------
// Generated recordings: ports with long lists of reads and errors, each
// element written in one of the ways TOML has, some of them wrong.

class Recordings {
public:
    explicit Recordings(uint32_t seed) : random_(seed) {}

    std::string Next() {
        // The top-level keys have to come before any header, as a key after one belongs to its
        // table. recording = true allows several ports of one address, which the loader otherwise
        // refuses.
        std::string text = "recording = true\ncalls = 1\n";
        if (Chance(4)) text += "[driver]\nopen_errors = " + Codes(Count()) + "\n";
        // One to five ports on addresses 0x220 to 0x223, so that some often share one and have
        // their lists joined.
        for (int port = Pick(4); port >= 0; --port) {
            text += "\n[[port]]" + Comment() + Eol() + "address = " + std::to_string(0x220 + Pick(3)) + Eol();
            if (Chance(2)) text += "reads = " + Elements(Count(), 0xFFFF) + Comment() + Eol();
            if (Chance(3)) text += "errors = " + Elements(Count(), 0xFFFFFFFF) + Eol();
        }
        return text;
    }

private:
    // From 0 to n, both included, unlike the Pick of Texts in lifted_arrays_test.cpp: Pick(3) has
    // four outcomes.
    int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n + 1)); }
    bool Chance(int one_in) { return Pick(one_in - 1) == 0; }
    // About one list in eight has 0 to 3 elements, below the limit of 8 that the test tries; the
    // others have 60 to 140.
    size_t Count() { return Chance(8) ? static_cast<size_t>(Pick(3)) : static_cast<size_t>(60 + Pick(80)); }
    std::string Eol() { return Chance(10) ? "\r\n" : "\n"; }
    std::string Comment() { return Chance(6) ? " # c [1, 2]" : ""; }

    // A number up to max, as one of the forms; rarely one out of range or malformed.
    std::string Number(uint64_t max) {
        // 64 bits are needed: for errors max + 1 is 0x100000000, which would be 0 in 32 bits and
        // leave nothing to divide by. About a third of the numbers are kept below 0x100.
        uint64_t value = Chance(3) ? random_() % 0x100 : random_() % (max + 1);
        // One past the limit goes two ways: 0x10000 among reads still fits 32 bits and is left to
        // the loader to refuse, while 0x100000000 among errors keeps the whole array from being
        // lifted.
        if (Chance(200)) value = max + 1;
        char text[40];
        switch (Pick(5)) {
            case 0: std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value)); break;
            case 1: std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(value)); break;
            case 2: std::snprintf(text, sizeof text, "0o%llo", static_cast<unsigned long long>(value)); break;
            case 3: std::snprintf(text, sizeof text, "+%llu", static_cast<unsigned long long>(value)); break;
            default: std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value)); break;
        }
        std::string number = text;
        if (Chance(300)) number = Pick(1) ? "0" + number : number + "_";  // malformed
        // 1234 becomes 12_34, the same value. A digit must stand on both sides of the underscore,
        // hence the least length and the two prefixes left out: 0x_1f would be malformed.
        if (Chance(50) && number.size() > 3 && number[1] != 'x' && number[1] != 'o') number.insert(2, "_");
        return number;
    }

    std::string Between() {
        switch (Pick(12)) {
            case 0: return ",\n  ";
            case 1: return ", # note\n";
            case 2: return ",\r\n";
            case 3: return " ,";
            default: return ", ";
        }
    }

    std::string Elements(size_t n, uint64_t max) {
        std::string text = Chance(5) ? "[\n" : "[";
        for (size_t i = 0; i < n; ++i) {
            if (i) text += Between();
            // About one element in six is a run, of 1 to 51 times; one run in a hundred gets 0,
            // which makes the file bad.
            if (Chance(6))
                text += "{ value = " + Number(max) + ", times = " + std::to_string(Chance(100) ? 0 : 1 + Pick(50)) + " }";
            else if (Chance(400))
                text += "1.5";
            else
                text += Number(max);
        }
        // TOML allows a comma after the last element, but with n at 0 this writes "[,]", which
        // both ways have to refuse.
        return text + (Chance(6) ? ",]" : "]");
    }

    // Plain numbers without runs, as the loader takes no run among open errors.
    std::string Codes(size_t n) { return List(n, [&](size_t) { return Number(0xFFFFFFFF); }); }

    std::mt19937 random_;
};

TEST(LoadWays, GeneratedRecordings) {
    // The seed is fixed, so a failure comes back on the next run, and the text is printed with it.
    Recordings recordings(20261231);
    for (int i = 0; i < 400; ++i) {
        std::string text = recordings.Next();
        for (size_t lift_from : {size_t{1}, size_t{8}, LIFT_FROM}) EXPECT_EQ(LoadWaysDiffer(text, lift_from), "") << text;
    }
}

}  // namespace
}  // namespace talvorn::sim
