// lifted_arrays_test.cpp: which arrays the loader lifts out of a machine file's text, what the parser reads
// instead, and what it must leave alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/machine/case_name.h"
#include "host/machine/lifted_arrays.h"

namespace talvorn::sim {
namespace {

// The lifted arrays as "LINE:COUNT" (and "+runs" when some element is a
// run), one after another.
std::string Shown(const LiftedText& lifted) {
    std::string shown;
    for (const LiftedArray& a : lifted.arrays) {
        bool runs = false;
        // One run anywhere marks the whole array. The count is of elements as written, a run being
        // one whatever its times: "[0xff, { value = 0x80, times = 12 }, {times=2,value=1}]" shows
        // as "1:3+runs".
        ForEachLifted(a, [&](const LiftedElement& e) { runs = runs || e.run; });
        if (!shown.empty()) shown += ' ';
        shown += std::to_string(a.line) + ":" + std::to_string(a.count) + (runs ? "+runs" : "");
    }
    return shown;
}

struct LiftCase {
    const char* what;
    std::string_view text;
    std::string_view parsed;  // what the parser reads; "" when nothing is lifted
    const char* arrays;       // as Shown
};

// Arrays of two integers or more are lifted here, so that short texts show it.
const LiftCase LIFTED[] = {
    {"decimal integers", "a = [1, 2, 3]\n", "a = []\n", "1:3"},
    {"every form of integer", "a = [0x00ff, 0o17, 0b101, 1_000, +5, -0, 0, 0xFFFF_FFFF, 0xabcDEF]\n", "a = []\n", "1:9"},
    {"a trailing comma", "a = [1, 2,]\n", "a = []\n", "1:2"},
    {"no blanks at all", "a=[1,2]", "a=[]", "1:2"},
    {"over lines, with comments inside and after", "a = [ # first\n  1, # one\n\n  2\n] # after\nb = 1\n",
     "a = [] # after\nb = 1\n", "1:2"},
    {"CR LF line ends", "a = [1,\r\n2]\r\nb = 1\r\n", "a = []\r\nb = 1\r\n", "1:2"},
    {"runs of a recording", "reads = [0xff, { value = 0x80, times = 12 }, {times=2,value=1}]\n", "reads = []\n",
     "1:3+runs"},
    {"one line each for later arrays", "[[port]]\naddress = 1\nreads = [1,\n2,\n3]\n[[port]]\nreads = [4, 5]\n",
     "[[port]]\naddress = 1\nreads = []\n[[port]]\nreads = []\n", "3:3 5:2"},
    {"quoted and dotted keys", "\"a b\" . 'c' = [1, 2]\n", "\"a b\" . 'c' = []\n", "1:2"},
    {"after a string of several lines that holds a key = [...] line",
     "s = \"\"\"\nx = [1, 2]\n\"\"\"\ny = [3, 4]\n", "s = \"\"\"\nx = [1, 2]\n\"\"\"\ny = []\n", "4:2"},
    {"after a string of several lines that ends in more than three quotes",
     "s = \"\"\"a\"\"\"\"\nb = [1, 2]\n", "s = \"\"\"a\"\"\"\"\nb = []\n", "2:2"},
    {"after a table header with a bracket in a quoted key", "[\"a]\"]\nb = [1, 2]\n", "[\"a]\"]\nb = []\n", "2:2"},
    {"after an array that is left alone, over lines", "a = [\n  \"x\",\n]\nb = [1, 2]\n",
     "a = [\n  \"x\",\n]\nb = []\n", "4:2"},
    {"the byte order mark kept", "\xEF\xBB\xBF" "a = [1, 2]\n", "\xEF\xBB\xBF" "a = []\n", "1:2"},
    {"before a line the lexer does not know, not after it", "a = [1, 2]\n\xC3\xA9 = 1\nb = [3, 4]\n",
     "a = []\n\xC3\xA9 = 1\nb = [3, 4]\n", "1:2"},
};

// A number of more characters than the parser reads of one.
const std::string LONG_NUMBER = "a = [0x" + std::string(70, '0') + "1, 2]\n";

// Texts in which nothing is lifted.
const LiftCase LEFT_ALONE[] = {
    {"a string holding an array", "s = \"a = [1, 2]\"\n", "", ""},
    {"a literal string holding an array", "s = 'x = [1, 2]'\n", "", ""},
    {"a string of several lines with an escaped quote", "s = \"\"\"a\\\"\"\"\nb = [1, 2]\n\"\"\"\n", "", ""},
    {"a literal string of several lines with quotes", "s = '''a''b\nc = [1, 2]\n'''\n", "", ""},
    {"a comment", "# a = [1, 2]\n", "", ""},
    {"a comment after a table header", "[a] # b = [1, 2]\n", "", ""},
    {"nested arrays", "a = [[1, 2], [3, 4]]\n", "", ""},
    {"an array in an inline table", "t = { a = [1, 2] }\n", "", ""},
    {"an array in an inline table in an array", "port = [{ address = 1, reads = [1, 2] }]\n", "", ""},
    {"a run without times", "a = [{ value = 1 }, { value = 2 }]\n", "", ""},
    {"a run with another key", "a = [{ value = 1, times = 2, x = 3 }, 1]\n", "", ""},
    {"a run with a key given twice", "a = [{ value = 1, value = 2 }, 1]\n", "", ""},
    {"a run with a trailing comma", "a = [{ value = 1, times = 2, }, 1]\n", "", ""},
    {"a run over two lines", "a = [{ value = 1,\ntimes = 2 }, 1]\n", "", ""},
    {"a float", "a = [1.5, 2]\n", "", ""},
    {"a float with an exponent", "a = [1, 2e3]\n", "", ""},
    {"infinity", "a = [inf, 1]\n", "", ""},
    {"a string among integers", "a = [1, \"2\"]\n", "", ""},
    {"a boolean among integers", "a = [1, true]\n", "", ""},
    {"a date among integers", "a = [1979-05-27, 1]\n", "", ""},
    {"a time among integers", "a = [07:32:00, 1]\n", "", ""},
    {"a number past 32 bits", "a = [0x1_0000_0000, 1]\n", "", ""},
    {"a decimal number past 32 bits", "a = [4294967296, 1]\n", "", ""},
    {"a negative number", "a = [-1, 2]\n", "", ""},
    {"a leading zero", "a = [01, 2]\n", "", ""},
    {"a leading zero before an underscore", "a = [0_1, 2]\n", "", ""},
    {"two underscores", "a = [1__0, 2]\n", "", ""},
    {"a trailing underscore", "a = [1_, 2]\n", "", ""},
    {"a leading underscore", "a = [_1, 2]\n", "", ""},
    {"an underscore after the prefix", "a = [0x_1, 2]\n", "", ""},
    {"a capital prefix", "a = [0X1F, 2]\n", "", ""},
    {"a sign before a prefix", "a = [+0x1, 2]\n", "", ""},
    {"a prefix without digits", "a = [0x, 1]\n", "", ""},
    {"a digit outside the base", "a = [0b2, 1]\n", "", ""},
    {"an octal digit outside the base", "a = [0o8, 1]\n", "", ""},
    {"a number longer than the parser reads", LONG_NUMBER, "", ""},
    {"no comma between numbers", "a = [1 2]\n", "", ""},
    {"a comma before the first number", "a = [, 1, 2]\n", "", ""},
    {"two commas", "a = [1,, 2]\n", "", ""},
    {"a lone CR", "a = [1,\r2]\n", "", ""},
    {"a control character in a comment inside", "a = [1, # \x01\n 2]\n", "", ""},
    {"a letter outside ASCII in a comment inside", "a = [1, # \xC3\xA9\n 2]\n", "", ""},
    {"an array not closed", "a = [1, 2\n", "", ""},
    {"an array not closed at the end", "a = [1, 2", "", ""},
    {"the value on the next line", "a =\n[1, 2]\n", "", ""},
    {"a string not closed on its line", "s = \"abc\na = [1, 2]\n", "", ""},
    {"a key without '='", "a\nb = [1, 2]\n", "", ""},
    {"a key that is a string of several lines", "\"\"\"a\"\"\" = [1, 2]\n", "", ""},
    {"one number", "a = [1]\n", "", ""},
    {"no number", "a = []\n", "", ""},
};

// Both tables run through this one fixture: a row of LEFT_ALONE has "" for the parsed text and for
// the arrays, so the same two checks hold it to lifting nothing.
class Lifts : public ::testing::TestWithParam<LiftCase> {};

TEST_P(Lifts, WhatTheParserReadsAndTheArrays) {
    LiftedText lifted = LiftArrays(GetParam().text, 2);
    EXPECT_EQ(lifted.parsed, GetParam().parsed);
    EXPECT_EQ(Shown(lifted), GetParam().arrays);
}

INSTANTIATE_TEST_SUITE_P(LiftedArrays, Lifts, ::testing::ValuesIn(LIFTED), CaseName<LiftCase>);
INSTANTIATE_TEST_SUITE_P(LiftedArraysLeftAlone, Lifts, ::testing::ValuesIn(LEFT_ALONE), CaseName<LiftCase>);

std::vector<LiftedElement> Elements(const LiftedArray& array) {
    std::vector<LiftedElement> elements;
    ForEachLifted(array, [&](const LiftedElement& e) { elements.push_back(e); });
    return elements;
}

TEST(LiftedArrays, ReadsEveryFormOfInteger) {
    LiftedText lifted = LiftArrays("a = [0x00ff, 0o17, 0b101, 1_000, +5, -0, 0, 0xFFFF_FFFF, 0xabcDEF, 4294967295]\n", 2);
    ASSERT_EQ(lifted.arrays.size(), 1u);
    std::vector<uint32_t> values;
    for (const LiftedElement& e : Elements(lifted.arrays[0])) {
        EXPECT_FALSE(e.run);
        EXPECT_EQ(e.times, 1u);
        values.push_back(e.value);
    }
    // 017 is C++ octal for the 15 that 0o17 means in TOML. -0 reads as plain 0, though a -1 would
    // keep the array from being lifted.
    EXPECT_EQ(values, (std::vector<uint32_t>{0xFF, 017, 5, 1000, 5, 0, 0, 0xFFFFFFFF, 0xABCDEF, 0xFFFFFFFF}));
}

TEST(LiftedArrays, ReadsRuns) {
    // The keys of a run may come in either order, and times = 0 is passed on as it stands:
    // refusing a run of no reads is left to the loader, which load_ways_test.cpp checks.
    LiftedText lifted = LiftArrays("a = [7, { value = 0x80, times = 12 }, {times=0,value=1}]\n", 2);
    ASSERT_EQ(lifted.arrays.size(), 1u);
    std::vector<LiftedElement> elements = Elements(lifted.arrays[0]);
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_TRUE(!elements[0].run && elements[0].value == 7 && elements[0].times == 1);
    EXPECT_TRUE(elements[1].run && elements[1].value == 0x80 && elements[1].times == 12);
    EXPECT_TRUE(elements[2].run && elements[2].value == 1 && elements[2].times == 0);
}

// The array as the lexer keeps it: from '[' to ']', in the original text.
TEST(LiftedArrays, KeepTheirTextInTheOriginal) {
    std::string text = "x = 1\na = [1, # c\n 2] # d\n";
    LiftedText lifted = LiftArrays(text, 2);
    ASSERT_EQ(lifted.arrays.size(), 1u);
    EXPECT_EQ(lifted.arrays[0].text, "[1, # c\n 2]");
    // Equal addresses, not just equal characters, show that the array is a view into the caller's
    // string, so that string must outlive the LiftedText. "x = 1" with its line end takes 6
    // characters and "a = " takes 4, which puts '[' at offset 10.
    EXPECT_EQ(lifted.arrays[0].text.data(), text.data() + 10);
}

std::string Numbers(size_t count) {
    std::string text = "reads = [";
    for (size_t i = 0; i < count; ++i) text += (i ? ", " : "") + std::to_string(i);
    return text + "]\n";
}

TEST(LiftedArrays, OnlyLongArraysByDefault) {
    EXPECT_TRUE(LiftArrays(Numbers(LIFT_FROM - 1)).arrays.empty());
    // The two lengths on either side of the limit show that LIFT_FROM itself is lifted. Numbers
    // returns a temporary, which lives to the end of the full expression, so Shown still reads the
    // elements from a live string.
    EXPECT_EQ(Shown(LiftArrays(Numbers(LIFT_FROM))), "1:" + std::to_string(LIFT_FROM));
}

// What a reader takes is the empty array on its lifted line, once read.
TEST(LiftedArrays, TakenByTheNodeOnTheirLine) {
    LiftedText lifted = LiftArrays("a = [1, 2]\nb = []\nc = [3, 4]\n", 2);
    ASSERT_EQ(lifted.parsed, "a = []\nb = []\nc = []\n");
    toml::parse_result parsed = toml::parse(lifted.parsed);
    ASSERT_TRUE(parsed);
    const toml::table& top = parsed.table();
    // Null means that the array is the file's own and has to be read as it is. Nothing was taken,
    // so AllTaken stays false.
    EXPECT_EQ(lifted.Take(*top.get("b")), nullptr);
    EXPECT_FALSE(lifted.AllTaken());
    const LiftedArray* a = lifted.Take(*top.get("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text, "[1, 2]");
    // c is still waiting: AllTaken holds once the last lifted array has been handed out, which
    // lets a reader notice one that nobody asked for.
    EXPECT_FALSE(lifted.AllTaken());
    const LiftedArray* c = lifted.Take(*top.get("c"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->text, "[3, 4]");
    EXPECT_TRUE(lifted.AllTaken());
}

// ---------------------------------------------------------------------------
// Generated texts of strings of every kind, comments, headers, inline tables
// and arrays (some of them wrong): the parser's tree of the text is its tree
// of what the lexer leaves it, with the lifted arrays filled in again.

// The lifted arrays' elements put into their stand-ins in a tree.
void FillLifted(toml::node& node, const LiftedText& lifted) {
    if (toml::array* array = node.as_array()) {
        // Take gives null for an array that was not lifted, and the walk then goes on into its
        // elements. For a lifted one it also notes the taking, even through a const reference, and
        // AllTaken tells of that after the walk.
        if (const LiftedArray* a = lifted.Take(*array)) {
            ForEachLifted(*a, [&](const LiftedElement& e) {
                // The parser keeps integers as int64_t, so the value is widened from its unsigned
                // 32 bits: 0xFFFFFFFF becomes 4294967295 and not -1.
                if (!e.run) return array->push_back(static_cast<int64_t>(e.value));
                toml::table run{{"value", static_cast<int64_t>(e.value)}, {"times", static_cast<int64_t>(e.times)}};
                run.is_inline(true);
                array->push_back(std::move(run));
            });
            // Nothing below is left to fill: a lifted array holds integers and runs, not other
            // arrays.
            return;
        }
        for (toml::node& element : *array) FillLifted(element, lifted);
    } else if (toml::table* table = node.as_table()) {
        for (auto&& [key, value] : *table) FillLifted(value, lifted);
    }
}

// Builds texts line by line from a seed. The standard fixes the numbers std::mt19937 gives, and
// Pick reduces them with % rather than with a distribution, whose results may differ between
// libraries, so a seed gives the same texts with any standard library.
class Texts {
public:
    explicit Texts(uint32_t seed) : random_(seed) {}

    std::string Next() {
        std::string text;
        // Chosen before the lines, which all use it: one text has one kind of line end, CR LF in
        // about a quarter of them.
        eol_ = Pick(4) == 0 ? "\r\n" : "\n";
        for (int lines = 2 + Pick(12); lines > 0; --lines) text += Line();
        return text;
    }

private:
    // From 0 to n - 1; n must be above 0.
    int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
    // The number is not set back between texts and is shared with the table headers, so no key or
    // table is given twice and a text fails to parse just for a line meant to be wrong.
    std::string Key() { return "k" + std::to_string(++keys_); }

    std::string Line() {
        const std::string k = Key() + " = ";
        const std::string& n = eol_;
        switch (Pick(24)) {
            case 0: return k + "[1, 2, 3]" + n;
            case 1: return k + "[0x1f, { value = 2, times = 3 }, 0b1, 0o7, +4, 1_000,]" + n;
            case 2: return k + "[" + n + "  1, # one [2]" + n + n + "  2" + n + "] # after" + n;
            // The escaped quote does not end the string and the '#' in it starts no comment. The
            // last two backslashes are one escaped backslash, so the quote after them does end it.
            case 3: return k + R"("a [1, 2] \" # \\")" + n;
            case 4: return k + R"('lit [ ] # \')" + n;
            // The key = [...] line is part of the string. The escaped quote leaves just two more
            // in its group, too few to close the string, and of the four at the end one is content
            // and three close it.
            case 5: return k + R"(""")" + n + Key() + " = [4, 5]" + n + R"(\""" ''' )" + n + R"("""")" + n;
            case 6: return k + "'''" + n + Key() + " = [6, 7]" + n + R"('' """)" + n + "'''" + n;
            case 7: return "# " + k + "[1, 2]" + n;
            case 8: return "[t" + std::to_string(++keys_) + "]" + n;
            case 9: return "[[a" + std::to_string(++keys_) + "]] # [1, 2]" + n;
            case 10: return R"([" q])" + std::to_string(++keys_) + R"("])" + n;
            case 11: return k + R"({ a = [1, 2], b = "]", c = { d = [3, 4] } })" + n;
            case 12: return k + "[[1, 2], [3]]" + n;
            case 13: return k + "[1.5, 2]" + n;
            case 14: return k + "1979-05-27 07:32:00" + n;
            case 15: return k + R"(["x", 1])" + n;
            // Cases 16, 17, 18 and 22 are not TOML, so a text with one of them has to fail in both
            // ways, whatever was lifted from its other lines.
            case 16: return k + R"("unclosed [1, 2])" + n;
            case 17: return k + "[1, 2" + n;
            case 18: return k + n;
            case 19: return k + "[{ value = 1 }, 2]" + n;
            case 20: return "\"" + Key() + R"( [1]" . 'x' = [8, 9])" + n;
            case 21: return k + "[ { times = 1, value = 2 } ,3 ]" + n;
            case 22: return k + "[01, 2]" + n;
            default: return n;
        }
    }

    std::mt19937 random_;
    std::string eol_;
    int keys_ = 0;
};

TEST(LiftedArrays, TheParserBuildsTheSameTreeWithoutThem) {
    Texts texts(1231);
    for (int i = 0; i < 2000; ++i) {
        std::string text = texts.Next();
        LiftedText lifted = LiftArrays(text, 1);
        toml::parse_result whole = toml::parse(text);
        // With nothing lifted `parsed` is empty, so the text itself is parsed; an empty string
        // would parse as an empty table and fail the comparison.
        toml::parse_result left = toml::parse(lifted.arrays.empty() ? std::string_view(text) : lifted.parsed);
        ASSERT_EQ(static_cast<bool>(whole), static_cast<bool>(left)) << text;
        if (!whole) continue;
        // The filling has to come first: it does the taking that AllTaken reports and makes the
        // two trees comparable.
        FillLifted(left.table(), lifted);
        // An array lifted from a place where the parser sees none, such as the inside of a string,
        // would be left over here.
        EXPECT_TRUE(lifted.AllTaken()) << text;
        EXPECT_TRUE(whole.table() == left.table()) << text;
    }
}

}  // namespace
}  // namespace talvorn::sim
