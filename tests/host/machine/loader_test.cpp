// loader_test.cpp: machine files: what each key gives, and the one exact message of every bad input.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/machine/bundled.h"
#include "host/machine/case_name.h"
#include "host/machine/load_ways.h"
#include "host/machine/loader.h"

namespace talvorn::sim {
namespace {

// Loads a text that the test expects to be good, under the file name "m.toml" and the default
// machine name "m". A failed load is recorded with its message through EXPECT_TRUE, since gtest's
// ASSERT macros return nothing and cannot stand in a function that returns a value. The caller
// then gets a default Machine instead of a dereferenced empty result, so the test goes on. A
// caller that indexes a list of the machine should therefore check its size first.
Machine MustLoad(std::string_view text) {
    LoadResult r = LoadMachineText(text, "m.toml", "m");
    EXPECT_TRUE(r.ok()) << r.error.Format();
    return r.ok() ? *r.machine : Machine{};
}

// Gives the formatted error of a text that should fail. A text that loads gives "(loaded)", which
// no expected message equals, so a mistake that the loader stops noticing appears as an ordinary
// mismatch and nothing reads an error that was not set. The file name "bad.toml" given here is the
// prefix of the messages in BAD_CASES, so the two must change together.
std::string ErrorOf(std::string_view text) {
    LoadResult r = LoadMachineText(text, "bad.toml", "bad");
    return r.ok() ? "(loaded)" : r.error.Format();
}

// ---------------------------------------------------------------------------
// Bad input: one row per mistake, with the whole line the user sees.

struct BadCase {
    // The words shown for the row when it fails: PrintTo writes them for BadMachine, and the loops
    // over the whole table stream them after their checks.
    const char* what;
    // A view, so it owns nothing: the characters must live as long as the table, as string
    // literals and DEEP_ARRAYS_TEXT do. A view made from a literal ends at its first NUL byte, so
    // a text with a NUL inside cannot be written here as a plain literal;
    // NonUtf8AndNulBytesAreSyntaxErrors passes such a text with its length.
    std::string_view text;
    // The complete formatted error, with file, line, column and words. It is compared with a
    // std::string, so the characters count and not the pointer.
    const char* message;
};

// 300 arrays, one in another: deeper than the parser goes.
const std::string DEEP_ARRAYS_TEXT = "name = " + std::string(300, '[');
// The view must be defined after the string it looks at and before BAD_CASES, because objects of
// one source file are initialized in the order they are written. "name = " takes 7 columns, so
// bracket number n stands in column 7 + n. The expected message points at column 264, which is
// bracket 257: 256 levels are accepted and the next one is refused.
const std::string_view DEEP_ARRAYS = DEEP_ARRAYS_TEXT;

// Three tests walk this table, so a new row is also checked for a one-line message and for the
// load with lifted arrays. Lines and columns count from 1, and a column is a character, not a
// byte: in the row "column counts characters" the bad byte follows 17 characters and is reported
// at column 18, though it is byte 21 of its line. A literal is split after \x87 or \x01 where the
// next character is a hexadecimal digit, which C++ would otherwise take into the escape. Where a
// text holds two mistakes, the row also fixes which one is reported.
const BadCase BAD_CASES[] = {
    // TOML itself, in our words: every kind of error the parser reports.
    {"value missing", "name = \n", "bad.toml:1:8: the value is missing after '='"},
    {"value missing at the end", "name =", "bad.toml:1:7: the value is missing after '='"},
    {"key without =", "name\n", "bad.toml:1:5: expected '=' after the key, found the end of the line"},
    {"key at the end of the file", "name", "bad.toml:1:5: expected '=' after the key, found the end of the file"},
    {"two values on a line", "hardware_flags = 1 2\n", "bad.toml:1:20: unexpected '2' after the value (one key = value on a line)"},
    {"no key before =", "= 1\n", "bad.toml:1:1: expected a key, a [table] or a comment, found '='"},
    // A key must follow "[" or "." ; the parser's assertion there once ended the process.
    {"table header at the end of a line", "[\n", "bad.toml:1:2: expected a key, found the end of the line"},
    {"array header without a key", "[[=]]\n", "bad.toml:1:3: expected a key, found '='"},
    {"dotted key without its second part", "a.# = 1\n", "bad.toml:1:3: expected a key, found '#'"},
    {"key that is a string of several lines", "\"\"\"name\"\"\" = 1\n", "bad.toml:1:1: a key cannot be a string of several lines"},
    {"table header not closed", "[driver\nopen_error = 1\n", "bad.toml:1:8: expected ']' to close the table header, found the end of the line"},
    {"table header without a name", "[]\n", "bad.toml:1:2: the table header has no name"},
    {"array header with blanks between its brackets", "[ [dsp] ]\n", "bad.toml:1:3: the brackets of [[...]] must be written together, without blanks"},
    {"text after a table header", "[driver] open_error = 1\n", "bad.toml:1:10: unexpected 'o' after the table header"},
    {"array header closed once", "[[dsp]\n", "bad.toml:1:7: expected ']' to close the table header, found the end of the line"},
    {"table header at the end of the file", "[driver", "bad.toml:1:8: the file ends inside a table header"},
    // A character outside ASCII where whitespace may stand: the parser's
    // test for other whitespace once reached its unreachable point here.
    {"letter outside ASCII before a number", "hardware_flags = \xC6\x87" "4\n",
     "bad.toml:1:18: this is not a value: expected a number, a string in quotes, true, false, a date, an array [...] "
     "or an inline table {...}"},
    {"presentation form outside ASCII after a number", "hardware_flags = 4\xEF\xAF\xB6\n",
     "bad.toml:1:19: '\xEF\xAF\xB6' cannot stand in a decimal number"},
    {"control character for a value", "name = \x01\n", "bad.toml:1:8: a control character ('\\x01') where a value should be"},
    {"value beginning with _", "hardware_flags = _1\n", "bad.toml:1:18: a value cannot begin with '_'"},
    {"the file ends before the value", "name = [1,\n", "bad.toml:1:11: the array is not closed before the end of the file"},
    {"arrays nested too deep", DEEP_ARRAYS, "bad.toml:1:264: arrays and inline tables are nested too deep"},
    // strings
    {"string not closed on its line", "summary = \"no end quote\nname = \"x\"\n",
     "bad.toml:1:24: the string is not closed on its line (a string of several lines is written in \"\"\")"},
    {"literal string not closed on its line", "summary = 'no end\n", "bad.toml:1:18: the string is not closed on its line (a string of several lines is written in \"\"\")"},
    {"string not closed at the end", "summary = \"\"\"a\nb\n", "bad.toml:2:2: the string is not closed before the end of the file"},
    {"literal string not closed at the end", "summary = '''a\n", "bad.toml:1:15: the string is not closed before the end of the file"},
    {"control character in a string", "summary = \"a\x01" "b\"\n",
     "bad.toml:1:13: a control character ('\\x01') in a string; write it as an escape such as \\u0001 in a \"...\" string"},
    {"unknown escape", "summary = \"a\\qb\"\n",
     "bad.toml:1:14: unknown escape \\q in a string (the escapes are \\b \\t \\n \\f \\r \\\" \\\\ \\uXXXX \\UXXXXXXXX)"},
    {"escape \\x of later TOML", "summary = \"\\x41\"\n",
     "bad.toml:1:13: unknown escape \\x in a string (the escapes are \\b \\t \\n \\f \\r \\\" \\\\ \\uXXXX \\UXXXXXXXX)"},
    {"backslash at the end of a one-line string", "summary = \"a\\\n\"\n",
     "bad.toml:1:14: a backslash at the end of a line continues only a string of several lines (\"\"\")"},
    {"backslash before text on its line", "summary = \"\"\"a\\  b\n\"\"\"\n",
     "bad.toml:1:18: a backslash that ends a line may be followed only by blanks on that line"},
    {"short \\u escape", "summary = \"\\u12\"\n",
     "bad.toml:1:16: expected a hexadecimal digit in the escape, found '\"' (\\u takes 4, \\U 8)"},
    {"surrogate escape", "summary = \"\\uD800\"\n",
     "bad.toml:1:18: an escape names a surrogate (U+D800 to U+DFFF), which is not a character"},
    {"escape above U+10FFFF", "summary = \"\\U00110000\"\n",
     "bad.toml:1:22: an escape names a character above U+10FFFF, the last one"},
    {"control character in a comment", "# a\x01" "b\n", "bad.toml:1:4: a control character ('\\x01') in a comment"},
    // numbers
    {"leading zero", "hardware_flags = 04\n", "bad.toml:1:18: a decimal number cannot begin with 0 (hexadecimal is written 0x...)"},
    {"bad hex digit", "hardware_flags = 0x22g\n", "bad.toml:1:22: 'g' cannot stand in a hexadecimal number"},
    {"bad octal digit", "hardware_flags = 0o9\n", "bad.toml:1:20: '9' cannot stand in an octal number"},
    {"bad binary digit", "hardware_flags = 0b102\n", "bad.toml:1:22: '2' cannot stand in a binary number"},
    {"hex with a sign", "hardware_flags = -0x1\n", "bad.toml:1:18: a hexadecimal number cannot have a sign"},
    {"hex with a fraction", "hardware_flags = 0x1.5\n", "bad.toml:1:21: '.' cannot stand in a hexadecimal number"},
    {"double underscore", "hardware_flags = 1__0\n", "bad.toml:1:20: an underscore in a number must stand between two digits"},
    {"underscore after 0x", "hardware_flags = 0x_1\n", "bad.toml:1:20: '_' cannot stand in a hexadecimal number"},
    {"number beyond 64 bits", "hardware_flags = 99999999999999999999\n", "bad.toml:1:18: the number does not fit in 64 bits"},
    {"hex beyond 64 bits", "hardware_flags = 0x1FFFFFFFFFFFFFFFF\n", "bad.toml:1:18: the number does not fit in 64 bits"},
    {"fraction without digits", "hardware_flags = 1.\n", "bad.toml:1:20: expected a digit, found the end of the line"},
    {"exponent without digits", "hardware_flags = 1e\n", "bad.toml:1:20: expected a digit, found the end of the line"},
    {"two points", "hardware_flags = 1.2.3\n", "bad.toml:1:21: '.' cannot stand in a floating-point number"},
    {"text after nan", "hardware_flags = nan1\n", "bad.toml:1:21: unexpected '1' after the number"},
    {"a number that ends the file", "hardware_flags = 1.", "bad.toml:1:20: the file ends inside a floating-point number"},
    // dates and booleans
    {"month 13", "name = 2024-13-01\n", "bad.toml:1:15: the month must be from 1 to 12"},
    {"30 February", "name = 2024-02-30\n", "bad.toml:1:18: that month has no such day"},
    {"hour 25", "name = 25:00:00\n", "bad.toml:1:10: the hour must be from 0 to 23"},
    {"minute 61", "name = 12:61:00\n", "bad.toml:1:13: the minute must be from 0 to 59"},
    {"second 61", "name = 12:00:61\n", "bad.toml:1:16: the second must be from 0 to 59"},
    {"offset hour 25", "name = 1979-05-27T07:32:00+25:00\n", "bad.toml:1:30: the hour must be from 0 to 23"},
    {"cut date", "name = 1979-05\n", "bad.toml:1:15: this is not a date (YYYY-MM-DD)"},
    {"cut time", "name = 1979-05-27T07:3\n", "bad.toml:1:23: this is not a time of day (HH:MM:SS)"},
    {"boolean in capitals", "real_sleep = True\n", "bad.toml:1:14: this is not a value: text is written in quotes (\"...\"), a boolean as true or false"},
    {"cut boolean", "real_sleep = tru\n", "bad.toml:1:14: this is not a value: text is written in quotes (\"...\"), a boolean as true or false"},
    {"text without quotes", "name = typical\n", "bad.toml:1:8: this is not a value: text is written in quotes (\"...\"), a boolean as true or false"},
    {"text after a boolean", "real_sleep = truer\n", "bad.toml:1:18: unexpected 'r' after the value"},
    // arrays and inline tables
    {"two commas in an array", "[driver]\npos_ids = [1,,2]\n", "bad.toml:2:14: a comma without a value before it in an array"},
    {"no comma in an array", "[driver]\npos_ids = [1 2]\n", "bad.toml:2:14: expected ',' or ']' in the array, found '2'"},
    {"array not closed", "[driver]\npos_ids = [1", "bad.toml:2:13: the array is not closed before the end of the file"},
    {"comma after the last entry of an inline table", "fm = { status = 1, }\n",
     "bad.toml:1:20: a comma after the last entry of an inline table"},
    {"inline table over two lines", "fm = { status = 1\n}\n", "bad.toml:1:18: an inline table must end on the line where it begins"},
    {"no comma in an inline table", "fm = { status = 1 x = 2 }\n", "bad.toml:1:19: expected ',' or '}' in the inline table, found 'x'"},
    {"comma first in an inline table", "fm = { , }\n", "bad.toml:1:8: a comma without a key = value before it in an inline table"},
    {"inline table not closed", "fm = {", "bad.toml:1:7: the inline table is not closed before the end of the file"},
    // line breaks and encodings
    {"carriage return alone", "name = \"a\"\r", "bad.toml:1:12: a carriage return must be followed by a line feed"},
    {"vertical tab", "name = \"a\"\v\n", "bad.toml:1:11: a vertical tab or form feed is not a line break"},
    {"byte that is not UTF-8", "name = \"\xff\"\n", "bad.toml:1:9: the text is not UTF-8 here (byte 0xFF)"},
    {"UTF-8 cut short", "# caf\xC3\n", "bad.toml:1:6: the text is not UTF-8 here (byte 0xC3)"},
    {"overlong UTF-8", "\n\n# \xC0\xAF\n", "bad.toml:3:3: the text is not UTF-8 here (byte 0xC0)"},
    {"encoded surrogate", "# \xED\xA0\x80\n", "bad.toml:1:3: the text is not UTF-8 here (byte 0xED)"},
    {"above U+10FFFF", "# \xF4\x90\x80\x80\n", "bad.toml:1:3: the text is not UTF-8 here (byte 0xF4)"},
    {"column counts characters", "summary = \"caf\xC3\xA9 \xE2\x82\xAC\xFE\"\n", "bad.toml:1:18: the text is not UTF-8 here (byte 0xFE)"},

    // keys and tables given twice, named with the line of the first
    {"key given twice", "name = \"a\"\nname = \"b\"\n", "bad.toml:2:1: name is given twice (first on line 1)"},
    {"key given twice, far apart", "\n\nhardware_flags = 1\n\n\n\nhardware_flags = 2\n",
     "bad.toml:7:1: hardware_flags is given twice (first on line 3)"},
    {"key given twice in a table", "[driver]\nopen_error = 1\n  open_error = 2\n",
     "bad.toml:3:3: open_error is given twice (first on line 2)"},
    {"key given twice in the second of two tables", "[[dsp]]\nbase = 1\n[[dsp]]\nbase = 2\nbase = 3\n",
     "bad.toml:5:1: base is given twice (first on line 4)"},
    {"key given twice, quoted", "name = \"a\"\n\"name\" = \"b\"\n", "bad.toml:2:1: name is given twice (first on line 1)"},
    {"key given twice in an inline table", "[[adapter]]\nid = \"X\"\nresources = [{ io = 1, io = 2 }]\n",
     "bad.toml:3:24: io is given twice (first on line 3)"},
    {"dotted key given twice", "fm.status = 1\nfm . \"status\" = 2\n", "bad.toml:2:1: fm.status is given twice (first on line 1)"},
    {"dotted key under a value", "fm = 1\nfm.status = 2\n", "bad.toml:2:1: fm.status cannot be given: fm is a value (line 1)"},
    {"dotted key into an inline table", "fm = { status = 1 }\nfm.x = 2\n",
     "bad.toml:2:1: fm.x cannot be given: fm is an inline table (line 1), which cannot be extended"},
    {"dotted key into a header's table", "[dsp.awe32]\n[dsp]\nawe32.e0 = 1\n",
     "bad.toml:3:1: awe32.e0 cannot be given: awe32 is a table (line 1), which a dotted key cannot extend"},
    {"table defined twice", "[fm]\nstatus = 0\n\n[fm]\n", "bad.toml:4:1: [fm] is defined twice (first on line 1)"},
    {"table defined twice, then a table", "[fm]\n[fm]\n[ktrx]\n", "bad.toml:2:1: [fm] is defined twice (first on line 1)"},
    {"table defined twice, quoted", "[host]\n[ \"host\" ]\n", "bad.toml:2:1: [host] is defined twice (first on line 1)"},
    {"table defined by a key first", "fm = {}\n[fm]\n", "bad.toml:2:1: [fm] is defined twice (first on line 1, as an inline table)"},
    {"table over a value", "fm = 1\n[fm]\n", "bad.toml:2:1: [fm] is defined twice (first on line 1, as a value)"},
    {"table over an array of tables", "[[dsp]]\nbase = 1\n[dsp]\n",
     "bad.toml:3:1: [dsp] is defined twice (first on line 1, as an array of tables)"},
    {"array of tables over a table", "[dsp]\n[[dsp]]\n", "bad.toml:2:1: [[dsp]] is defined twice (first on line 1, as a table)"},
    {"array of tables over an array", "dsp = [1]\n[[dsp]]\n", "bad.toml:2:1: [[dsp]] is defined twice (first on line 1, as a value)"},
    {"subtable under a value", "[[dsp]]\nbase = 1\nawe32 = 2\n[dsp.awe32.x]\n",
     "bad.toml:4:1: [dsp.awe32.x] cannot be defined: dsp.awe32 is a value (line 3)"},
    {"subtable under an inline table", "fm = { status = 1 }\n[fm.x]\n",
     "bad.toml:2:1: [fm.x] cannot be defined: fm is an inline table (line 1), which cannot be extended"},
    {"subtable under a value, then a key", "fm = 1\n[fm.x]\ny = 2\n", "bad.toml:2:1: [fm.x] cannot be defined: fm is a value (line 1)"},

    // unknown keys, in every table of the format
    {"unknown top-level key", "summary = \"x\"\nflags = 4\n", "bad.toml:2:1: unknown key \"flags\" at the top level"},
    {"unknown [driver] key", "[driver]\nopen_eror = 1\n", "bad.toml:2:1: unknown key \"open_eror\" in [driver]; did you mean \"open_error\"?"},
    {"unknown [fm] key", "[fm]\nstatus = 0\nstate = 1\n", "bad.toml:3:1: unknown key \"state\" in [fm]; did you mean \"status\"?"},
    {"unknown [[dsp]] key", "[[dsp]]\nbase = 0x220\nversions = [4, 5]\n",
     "bad.toml:3:1: unknown key \"versions\" in [[dsp]]; did you mean \"version\"?"},
    {"unknown [dsp.awe32] key", "[[dsp]]\nbase = 0x220\n[dsp.awe32]\ne1 = 3\n",
     "bad.toml:4:1: unknown key \"e1\" in [dsp.awe32]; did you mean \"e0\"?"},
    {"unknown [ktrx] key", "[ktrx]\nirq = 5\n", "bad.toml:2:1: unknown key \"irq\" in [ktrx]"},
    {"unknown [[port]] key", "[[port]]\naddress = 0x317\nread = [1]\n",
     "bad.toml:3:1: unknown key \"read\" in [[port]]; did you mean \"reads\"?"},
    {"unknown [[adapter]] key", "[[adapter]]\nid = \"PNPB003\"\nresource = []\n",
     "bad.toml:3:1: unknown key \"resource\" in [[adapter]]; did you mean \"resources\"?"},
    {"unknown resource key", "[[adapter]]\nid = \"PNPB003\"\nresources = [{ io = 0x220, size = 16 }]\n",
     "bad.toml:3:28: unknown key \"size\" in a resource of [[adapter]]"},
    {"unknown [[fault]] key", "[[fault]]\nat = \"open\"\nwhen = 1\n", "bad.toml:3:1: unknown key \"when\" in [[fault]]"},
    {"unknown [host] key", "[host]\nsleep = \"native\"\n", "bad.toml:2:1: unknown key \"sleep\" in [host]"},
    {"the first unknown key in file order", "zz = 1\naa = 2\n", "bad.toml:1:1: unknown key \"zz\" at the top level"},
    {"a key that would drive the terminal", "\"a\\u001b[2J\" = 1\n",
     "bad.toml:1:1: unknown key \"a\\x1B[2J\" at the top level"},

    // unknown tables, named as tables, and the nearest name where one is near
    {"unknown array of tables", "[[dps]]\nbase = 0x220\n", "bad.toml:1:1: unknown table [[dps]]; did you mean [[dsp]]?"},
    {"unknown table", "[fn]\nstatus = 0\n", "bad.toml:1:1: unknown table [fn]; did you mean [fm]?"},
    {"unknown table in capitals", "[DRIVER]\n", "bad.toml:1:1: unknown table [DRIVER]; did you mean [driver]?"},
    {"unknown table with nothing near", "[sound]\n", "bad.toml:1:1: unknown table [sound]"},
    {"a table where a key belongs", "[hardware_flags]\n", "bad.toml:1:1: hardware_flags must be an integer from 0 to 0xFFFFFFFF, not a table"},
    {"unknown subtable", "[[dsp]]\nbase = 0x220\n[dsp.awe23]\n", "bad.toml:3:1: unknown table [dsp.awe23]; did you mean [dsp.awe32]?"},
    {"unknown subtable of a table", "[driver]\n[driver.pos]\n", "bad.toml:2:1: unknown table [driver.pos]"},
    {"unknown table after others", "[fm]\n[[dsp]]\nbase = 1\n[[adapters]]\n", "bad.toml:4:1: unknown table [[adapters]]; did you mean [[adapter]]?"},
    {"unknown table, written inline", "dps = [{ base = 0x220 }]\n", "bad.toml:1:1: unknown key \"dps\" at the top level; did you mean [[dsp]]?"},
    {"unknown table, written as a dotted key", "ktr.signature = 1\n", "bad.toml:1:1: unknown key \"ktr\" at the top level; did you mean [ktrx]?"},
    {"unknown key near a known one", "[[port]]\naddress = 0x317\nreads = [1]\nerorr = 1\n",
     "bad.toml:4:1: unknown key \"erorr\" in [[port]]; did you mean \"error\"?"},
    {"unknown key in capitals", "NAME = \"x\"\n", "bad.toml:1:1: unknown key \"NAME\" at the top level; did you mean \"name\"?"},

    // name and summary: shown on one line
    {"empty name", "name = \"\"\n", "bad.toml:1:8: name is empty; leave it out to name the machine after its file"},
    {"name with a line feed", "name = \"a\\nb\"\n", "bad.toml:1:8: name must be one line without control characters, not \"a\\x0Ab\""},
    {"summary with a line feed", "summary = \"\"\"one\ntwo\"\"\"\n",
     "bad.toml:1:11: summary must be one line without control characters, not \"one\\x0Atwo\""},
    {"summary with a tab", "summary = \"a\\tb\"\n", "bad.toml:1:11: summary must be one line without control characters, not \"a\\x09b\""},
    {"name with an escape sequence", "name = \"\\u001b[2J\"\n",
     "bad.toml:1:8: name must be one line without control characters, not \"\\x1B[2J\""},
    {"summary with a C1 control", "summary = \"a\\u009bb\"\n",
     "bad.toml:1:11: summary must be one line without control characters, not \"a\\xC2\\x9Bb\""},

    // wrong types
    {"string for a number", "hardware_flags = \"4\"\n",
     "bad.toml:1:18: hardware_flags must be an integer from 0 to 0xFFFFFFFF, not a string"},
    {"float for a number", "[fm]\nstatus = 1.5\n", "bad.toml:2:10: [fm] status must be an integer from 0 to 0xFF, not a floating-point number"},
    {"number for a boolean", "real_sleep = 1\n", "bad.toml:1:14: real_sleep must be true or false, not an integer"},
    {"number for a string", "name = 5\n", "bad.toml:1:8: name must be a string, not an integer"},
    {"number for a table", "driver = 3\n", "bad.toml:1:10: driver must be a table, not an integer"},
    {"table for an array of tables", "[dsp]\nbase = 0x220\n",
     "bad.toml:1:1: dsp must be an array of tables ([[dsp]]), not a table"},
    {"number for an array", "[[dsp]]\nbase = 0x220\nversion = 4\n", "bad.toml:3:11: [[dsp]] version must be an array, not an integer"},
    {"string in a byte array", "[[dsp]]\nbase = 0x220\nversion = [4, \"5\"]\n",
     "bad.toml:3:15: [[dsp]] version[1] must be an integer from 0 to 0xFF, not a string"},
    {"answer that is no array", "[[dsp]]\nbase = 0x220\nversion_answers = [[4, 5], 3]\n",
     "bad.toml:3:28: [[dsp]] version_answers[1] must be an array, not an integer"},
    {"number for awe32", "[[dsp]]\nbase = 0x220\nawe32 = 1\n", "bad.toml:3:9: [[dsp]] awe32 must be a table, not an integer"},
    {"string for a copyright flag", "[[dsp]]\nbase = 0x220\ncopyright_nul = \"no\"\n",
     "bad.toml:3:17: [[dsp]] copyright_nul must be true or false, not a string"},
    {"number for an ID", "[[adapter]]\nid = 3\n", "bad.toml:2:6: [[adapter]] id must be a string, not an integer"},
    {"string for resources", "[[adapter]]\nid = \"PNPB003\"\nresources = \"io 0x220\"\n",
     "bad.toml:3:13: [[adapter]] resources must be an array, not a string"},
    {"number for a resource", "[[adapter]]\nid = \"PNPB003\"\nresources = [5]\n",
     "bad.toml:3:14: [[adapter]] resources[0] must be a string or an inline table, not an integer"},

    // values out of range
    {"port above 0xFFFF", "[[dsp]]\nbase = 0x10000\n",
     "bad.toml:2:8: [[dsp]] base must be an integer from 0 to 0xFFFF, not 65536"},
    {"byte above 0xFF", "[[dsp]]\nbase = 0x220\nreset_reply = 256\n",
     "bad.toml:3:15: [[dsp]] reset_reply must be an integer from 0 to 0xFF, not 256"},
    {"negative code", "[driver]\nopen_error = -1\n",
     "bad.toml:2:14: [driver] open_error must be an integer from 0 to 0xFFFFFFFF, not -1"},
    {"flags above 32 bits", "hardware_flags = 0x100000000\n",
     "bad.toml:1:18: hardware_flags must be an integer from 0 to 0xFFFFFFFF, not 4294967296"},
    {"slot ID above 0xFFFF", "[driver]\npos_ids = [0x6D, 0x10000]\n",
     "bad.toml:2:18: [driver] pos_ids[1] must be an integer from 0 to 0xFFFF, not 65536"},
    {"ten slot IDs", "[driver]\npos_ids = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]\n",
     "bad.toml:2:11: [driver] pos_ids must have at most 9 slot IDs, not 10"},
    {"AWE word above 0xFFFF", "[[dsp]]\nbase = 0x220\n[dsp.awe32]\n3d = 0x10000\n",
     "bad.toml:4:6: [dsp.awe32] 3d must be an integer from 0 to 0xFFFF, not 65536"},
    {"scripted read above 0xFFFF", "[[port]]\naddress = 0x317\nreads = [0x6C, 70000]\n",
     "bad.toml:3:16: [[port]] reads[1] must be an integer from 0 to 0xFFFF, not 70000"},
    {"fault call 0", "[[fault]]\ncall = 0\nat = \"open\"\n",
     "bad.toml:2:8: [[fault]] call must be an integer from 1 to 0xFFFFFFFF, not 0"},
    {"KTRX byte above 0xFF", "[ktrx]\nsignature = 0x16C\n",
     "bad.toml:2:13: [ktrx] signature must be an integer from 0 to 0xFF, not 364"},

    // required keys
    {"DSP without base", "[[dsp]]\nreset_reply = 0xAA\n", "bad.toml:1:1: [[dsp]] base is required"},
    {"port without address", "[[port]]\nreads = [1]\n", "bad.toml:1:1: [[port]] address is required"},
    {"adapter without ID", "[[adapter]]\nresources = []\n", "bad.toml:1:1: [[adapter]] id is required"},
    {"fault without at", "[[fault]]\nsignal = \"ill\"\n", "bad.toml:1:1: [[fault]] at is required"},

    // resources
    {"resource text with a bad number", "[[adapter]]\nid = \"PNPB003\"\nresources = [\"io x220\"]\n",
     "bad.toml:3:14: [[adapter]] resources[0] \"io x220\" does not parse: expected \"io N\", \"irq N\" or \"dma N\" "
     "with N from 0 to 0xFFFF"},
    {"resource text without a number", "[[adapter]]\nid = \"PNPB003\"\nresources = [\"io 1\", \"irq\"]\n",
     "bad.toml:3:22: [[adapter]] resources[1] \"irq\" does not parse: expected \"io N\", \"irq N\" or \"dma N\" "
     "with N from 0 to 0xFFFF"},
    {"resource text of an unknown kind", "[[adapter]]\nid = \"PNPB003\"\nresources = [\"mem 0xD000\"]\n",
     "bad.toml:3:14: [[adapter]] resources[0] \"mem 0xD000\" does not parse: expected \"io N\", \"irq N\" or \"dma N\" "
     "with N from 0 to 0xFFFF"},
    {"resource value above 0xFFFF", "[[adapter]]\nid = \"PNPB003\"\nresources = [\"io 0x10000\"]\n",
     "bad.toml:3:14: [[adapter]] resources[0] \"io 0x10000\" does not parse: expected \"io N\", \"irq N\" or \"dma N\" "
     "with N from 0 to 0xFFFF"},
    {"resource text with a word too many", "[[adapter]]\nid = \"PNPB003\"\nresources = [\"irq 5 7\"]\n",
     "bad.toml:3:14: [[adapter]] resources[0] \"irq 5 7\" does not parse: expected \"io N\", \"irq N\" or \"dma N\" "
     "with N from 0 to 0xFFFF"},
    {"empty resource table", "[[adapter]]\nid = \"PNPB003\"\nresources = [{}]\n",
     "bad.toml:3:14: [[adapter]] resources[0] must give one of io, irq, dma or type with value"},
    {"resource table of two kinds", "[[adapter]]\nid = \"PNPB003\"\nresources = [{ io = 1, irq = 5 }]\n",
     "bad.toml:3:14: [[adapter]] resources[0] must give only one of io, irq, dma or type with value"},
    {"type without value", "[[adapter]]\nid = \"PNPB003\"\nresources = [{ type = 8 }]\n",
     "bad.toml:3:14: [[adapter]] resources[0] value is required with type"},
    {"value without type", "[[adapter]]\nid = \"PNPB003\"\nresources = [{ value = 8 }]\n",
     "bad.toml:3:24: [[adapter]] resources[0] value is given only with type"},
    {"resource table value above 0xFFFF", "[[adapter]]\nid = \"PNPB003\"\nresources = [{ dma = 0x10000 }]\n",
     "bad.toml:3:22: [[adapter]] resources[0] dma must be an integer from 0 to 0xFFFF, not 65536"},
    {"negative node type", "[[adapter]]\nid = \"PNPB003\"\nresources = [{ irq = 5, node_type = -6 }]\n",
     "bad.toml:3:37: [[adapter]] resources[0] node_type must be an integer from 0 to 0xFFFFFFFF, not -6"},

    // DSPs and ports
    {"two DSPs with one base", "[[dsp]]\nbase = 0x220\n\n[[dsp]]\nbase = 0x220\n",
     "bad.toml:5:8: [[dsp]] base 0x220 is already the base of the DSP on line 1"},
    {"two scripts for one port", "[[port]]\naddress = 0x317\n[[port]]\naddress = 791\n",
     "bad.toml:4:11: [[port]] address 0x317 is already scripted on line 1"},
    {"version and version_answers", "[[dsp]]\nbase = 0x220\nversion = [4, 5]\nversion_answers = [[4, 5]]\n",
     "bad.toml:4:19: [[dsp]] version and version_answers cannot both be given"},

    // faults
    {"unknown host call", "[[fault]]\nat = \"reed 0x317\"\n",
     "bad.toml:2:6: [[fault]] at \"reed 0x317\" is not a host call: expected \"open\", \"close\", \"pos\", "
     "\"read PORT\", \"write PORT\", \"request N\", \"sleep\" or \"rm ID\""},
    {"read without a port", "[[fault]]\nat = \"read\"\n",
     "bad.toml:2:6: [[fault]] at \"read\" is not a host call: expected \"open\", \"close\", \"pos\", "
     "\"read PORT\", \"write PORT\", \"request N\", \"sleep\" or \"rm ID\""},
    {"port that does not parse", "[[fault]]\nat = \"write 0x22g\"\n",
     "bad.toml:2:6: [[fault]] at \"write 0x22g\" is not a host call: expected \"open\", \"close\", \"pos\", "
     "\"read PORT\", \"write PORT\", \"request N\", \"sleep\" or \"rm ID\""},
    {"open with an argument", "[[fault]]\nat = \"open 1\"\n",
     "bad.toml:2:6: [[fault]] at \"open 1\" is not a host call: expected \"open\", \"close\", \"pos\", "
     "\"read PORT\", \"write PORT\", \"request N\", \"sleep\" or \"rm ID\""},
    {"rm without an ID", "[[fault]]\nat = \"rm\"\n",
     "bad.toml:2:6: [[fault]] at \"rm\" is not a host call: expected \"open\", \"close\", \"pos\", "
     "\"read PORT\", \"write PORT\", \"request N\", \"sleep\" or \"rm ID\""},
    {"port above 0xFFFF", "[[fault]]\nat = \"read 0x10000\"\n",
     "bad.toml:2:6: [[fault]] at \"read 0x10000\": PORT must be from 0 to 0xFFFF"},
    {"request 0", "[[fault]]\nat = \"request 0\"\n", "bad.toml:2:6: [[fault]] at \"request 0\": N must be from 1 to 0xFFFFFFFF"},
    {"number for at", "[[fault]]\nat = 3\n", "bad.toml:2:6: [[fault]] at must be a string, not an integer"},
    {"unknown signal", "[[fault]]\nat = \"open\"\nsignal = \"kill\"\n",
     "bad.toml:3:10: [[fault]] signal \"kill\" is not a signal: expected \"segv\", \"ill\", \"fpe\" or \"bus\""},

    // [host]
    {"unknown port service", "[host]\nports = \"real\"\n",
     "bad.toml:2:9: [host] ports must be \"simulated\" or \"native\", not \"real\""},
    {"number for a service", "[host]\nresources = 1\n",
     "bad.toml:2:13: [host] resources must be \"simulated\" or \"native\", not an integer"},
    {"native ports with [fm]", "[host]\nports = \"native\"\n[fm]\nstatus = 0\n",
     "bad.toml:3:1: [fm] cannot be given with native ports ([host] ports = \"native\")"},
    {"native ports with [[dsp]]", "[[dsp]]\nbase = 0x220\n[host]\nports = \"native\"\n",
     "bad.toml:1:1: [[dsp]] cannot be given with native ports ([host] ports = \"native\")"},
    {"native ports with [ktrx]", "[host]\nports = \"native\"\n[ktrx]\n",
     "bad.toml:3:1: [ktrx] cannot be given with native ports ([host] ports = \"native\")"},
    {"native ports with [[port]]", "[host]\nports = \"native\"\n[[port]]\naddress = 0x317\n",
     "bad.toml:3:1: [[port]] cannot be given with native ports ([host] ports = \"native\")"},
    {"native resources with [[adapter]]", "[host]\nresources = \"native\"\n[[adapter]]\nid = \"PNPB003\"\n",
     "bad.toml:3:1: [[adapter]] cannot be given with native resources ([host] resources = \"native\")"},
    // The same tables written inline, a subtable, and both services native.
    {"native ports with an inline [fm]", "fm = { status = 0 }\n[host]\nports = \"native\"\n",
     "bad.toml:1:6: [fm] cannot be given with native ports ([host] ports = \"native\")"},
    {"native ports with an inline array of [[dsp]]", "dsp = [{ base = 0x220 }]\n[host]\nports = \"native\"\n",
     "bad.toml:1:8: [[dsp]] cannot be given with native ports ([host] ports = \"native\")"},
    {"native ports with [dsp.awe32]", "[host]\nports = \"native\"\n[[dsp]]\nbase = 0x220\n[dsp.awe32]\n",
     "bad.toml:3:1: [[dsp]] cannot be given with native ports ([host] ports = \"native\")"},
    {"native resources with an inline array of [[adapter]]",
     "adapter = [{ id = \"PNPB003\" }]\n[host]\nresources = \"native\"\n",
     "bad.toml:1:12: [[adapter]] cannot be given with native resources ([host] resources = \"native\")"},
    {"both native, [ktrx] and [[adapter]]: the model is named",
     "[host]\nports = \"native\"\nresources = \"native\"\n[ktrx]\nsignature = 0x6C\n[[adapter]]\nid = \"PNPB003\"\n",
     "bad.toml:4:1: [ktrx] cannot be given with native ports ([host] ports = \"native\")"},
    // The keys of recordings.
    {"calls not a number", "calls = \"3\"\n", "bad.toml:1:9: calls must be an integer from 0 to 0xFFFFFFFF, not a string"},
    {"recording not a boolean", "recording = 1\n", "bad.toml:1:13: recording must be true or false, not an integer"},
    {"read run without times", "[[port]]\naddress = 1\nreads = [{ value = 1 }]\n",
     "bad.toml:3:10: [[port]] reads[0] must give both value and times"},
    {"read run with an unknown key", "[[port]]\naddress = 1\nreads = [{ value = 1, time = 2 }]\n",
     "bad.toml:3:23: [[port]] reads[0] has no key \"time\": expected value and times"},
    {"read run of no reads", "[[port]]\naddress = 1\nreads = [{ value = 1, times = 0 }]\n",
     "bad.toml:3:31: [[port]] reads[0] times must be an integer from 1 to 0xFFFFFFFF, not 0"},
    {"read run value too large", "[[port]]\naddress = 1\nreads = [{ value = 0x10000, times = 2 }]\n",
     "bad.toml:3:20: [[port]] reads[0] value must be an integer from 0 to 0xFFFF, not 65536"},
    {"read neither number nor run", "[[port]]\naddress = 1\nreads = [\"0x80\"]\n",
     "bad.toml:3:10: [[port]] reads[0] must be an integer or { value = V, times = N }, not a string"},
    {"errors not an array", "[[port]]\naddress = 1\nerrors = 5\n", "bad.toml:3:10: [[port]] errors must be an array, not an integer"},
    {"error code negative", "[[port]]\naddress = 1\nerrors = [0, -1]\n",
     "bad.toml:3:14: [[port]] errors[1] must be an integer from 0 to 0xFFFFFFFF, not -1"},
    {"repeated port outside a recording", "[[port]]\naddress = 1\n[[port]]\naddress = 1\n",
     "bad.toml:4:11: [[port]] address 0x1 is already scripted on line 1"},
    {"open codes not integers", "[driver]\nopen_errors = [0, \"5\"]\n",
     "bad.toml:2:19: [driver] open_errors[1] must be an integer from 0 to 0xFFFFFFFF, not a string"},
    {"close codes not an array", "[driver]\nclose_errors = 5\n", "bad.toml:2:16: [driver] close_errors must be an array, not an integer"},
    {"slot IDs by call not arrays", "[driver]\npos_ids_by_call = [1]\n",
     "bad.toml:2:20: [driver] pos_ids_by_call[0] must be an array of slot IDs, not an integer"},
    {"ten slot IDs in a call", "[driver]\npos_ids_by_call = [[], [0,0,0,0,0,0,0,0,0,0]]\n",
     "bad.toml:2:24: [driver] pos_ids_by_call[1] must have at most 9 slot IDs, not 10"},
    {"slot ID by call too large", "[driver]\npos_ids_by_call = [[0x10000]]\n",
     "bad.toml:2:21: [driver] pos_ids_by_call[0][0] must be an integer from 0 to 0xFFFF, not 65536"},
    {"env not a table", "[host]\nenv = [\"A\"]\n", "bad.toml:2:7: [host] env must be a table of names, not an array"},
    {"env value true", "[host]\nenv = { A = true }\n",
     "bad.toml:2:13: [host] env \"A\" must be a string, or false for unset, not true"},
    {"env value a number", "[host]\nenv = { A = 1 }\n",
     "bad.toml:2:13: [host] env \"A\" must be a string, or false for unset, not an integer"},
    {"adapter without id or ids", "[[adapter]]\nresources = []\n", "bad.toml:1:1: [[adapter]] id is required"},
    {"adapter with id and ids", "[[adapter]]\nid = \"PNPB003\"\nids = [\"PNPB007\"]\n",
     "bad.toml:3:7: [[adapter]] id and ids cannot both be given"},
    {"adapter with no ids", "[[adapter]]\nids = []\n", "bad.toml:2:7: [[adapter]] ids must give at least one ID text"},
    {"adapter ids not texts", "[[adapter]]\nids = [\"PNPB003\", 3]\n",
     "bad.toml:2:19: [[adapter]] ids[1] must be a string, not an integer"},
    {"adapter handle 0", "[[adapter]]\nid = \"PNPB003\"\nhandle = 0\n",
     "bad.toml:3:10: [[adapter]] handle must be an integer from 1 to 0xFFFFFFFF, not 0"},
    {"two adapters with one handle", "[[adapter]]\nid = \"PNPB003\"\nhandle = 7\n[[adapter]]\nid = \"PNPB007\"\nhandle = 7\n",
     "bad.toml:6:10: [[adapter]] handle 0x7 is already the handle of the adapter on line 1"},
    {"resource handle 0", "[[adapter]]\nid = \"PNPB003\"\nresources = [{ io = 1, handle = 0 }]\n",
     "bad.toml:3:33: [[adapter]] resources[0] handle must be an integer from 1 to 0xFFFFFFFF, not 0"},
    {"resource data too short", "[[adapter]]\nid = \"PNPB003\"\nresources = [{ io = 1, data = \"00ff\" }]\n",
     "bad.toml:3:31: [[adapter]] resources[0] data \"00ff\" must be 28 hexadecimal digits (14 bytes)"},
    {"resource data not hex", "[[adapter]]\nid = \"PNPB003\"\nresources = [{ io = 1, data = \"zz00000000000000000000000000\" }]\n",
     "bad.toml:3:31: [[adapter]] resources[0] data \"zz00000000000000000000000000\" must be 28 hexadecimal digits (14 bytes)"},
    {"both native, [[adapter]]",
     "[host]\nports = \"native\"\nresources = \"native\"\n[[adapter]]\nid = \"PNPB003\"\n",
     "bad.toml:4:1: [[adapter]] cannot be given with native resources ([host] resources = \"native\")"},
};

// gtest finds this function by argument-dependent lookup, so it must stay in the namespace of
// BadCase. Without it gtest would print the raw bytes of the struct, pointers included, as the
// parameter of a failed case.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

// The parameter is a whole row, held by value. Copying one is cheap, as it copies two pointers and
// a view; the text behind them stays in static storage.
class BadMachine : public ::testing::TestWithParam<BadCase> {};

// Equality on the whole line fixes the position and the wording together, so rewording a message
// in the loader means changing each row that quotes it. One row is one test, and a failure leaves
// the other rows running.
TEST_P(BadMachine, GivesItsOneMessage) { EXPECT_EQ(ErrorOf(GetParam().text), GetParam().message); }

// gtest calls this generator when it registers the tests, after static objects are initialized, so
// BAD_CASES and the deep text are ready by then. CaseName supplies the name of each case; gtest
// accepts only letters, digits and underscores there, and stops if two cases of one instantiation
// share a name.
INSTANTIATE_TEST_SUITE_P(Loader, BadMachine, ::testing::ValuesIn(BAD_CASES), CaseName<BadCase>);

// Every message is one line, whatever the input quoted in it holds.
// What a message may quote of the input: printable UTF-8 as it is; C0, DEL,
// C1 (which a terminal may take for an escape sequence) and bytes that are
// not UTF-8 as their bytes.
TEST(Loader, PrintableShowsControlsAndStrayBytesAsBytes) {
    // Each pair is the input and how it must appear. C2 9B is U+009B, a C1 control, and is shown
    // as its two bytes; C2 A0 is U+00A0, just past the C1 range, and stays as it is. A
    // continuation byte without a lead, a lead without its continuation, and the first two bytes
    // of a three-byte character are each shown byte by byte. The literal is split before "2J"
    // because 2 would otherwise be read as part of the \x9B escape.
    const std::pair<std::string, std::string> cases[] = {
        {"plain [fm] 0x220", "plain [fm] 0x220"},
        {"tab\tnew\nesc\x1b[2J del\x7f", "tab\\x09new\\x0Aesc\\x1B[2J del\\x7F"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {"csi \xC2\x9B" "2J nbsp \xC2\xA0", "csi \\xC2\\x9B2J nbsp \xC2\xA0"},
        {"stray \x9B\xFF lone \xC3 cut \xE2\x82", "stray \\x9B\\xFF lone \\xC3 cut \\xE2\\x82"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(sim::Printable(text), shown);
}

// States the rule apart from the exact texts: if somebody changed a row and the loader together so
// that a message held a line feed, BadMachine would still pass and this test would fail.
TEST(Loader, MessagesAreOneLine) {
    for (const BadCase& c : BAD_CASES) EXPECT_EQ(ErrorOf(c.text).find('\n'), std::string::npos) << c.what;
    // The C++ literal holds a backslash and an n, which TOML turns into a real line feed inside
    // both values. The name is wrong and the rm ID holds a line feed too; whichever the loader
    // reports, the quoted value must be escaped. The test does not fix which one comes first.
    EXPECT_EQ(ErrorOf("name = \"\\n\"\n[[fault]]\nat = \"rm \\n\"\n").find('\n'), std::string::npos);
}

// ---------------------------------------------------------------------------
// What the keys give.

TEST(Loader, EmptyFileIsAMachineOfDefaults) {
    // An empty text is valid TOML, and no top-level table or key is required. The required keys,
    // such as base or address, belong to tables that are not there.
    Machine m = MustLoad("");
    // With no name key the machine takes the default name, the third argument that MustLoad gives
    // to LoadMachineText.
    EXPECT_EQ(m.name, "m");
    EXPECT_EQ(m.summary, "");
    EXPECT_EQ(m.hardware_flags, 0u);
    EXPECT_FALSE(m.real_sleep);
    EXPECT_EQ(m.driver.open_error, 0u);
    // The value-initialized array is SLOT_COUNT zeros, so a slot without an ID reads 0.
    EXPECT_EQ(m.driver.pos_ids, (std::array<uint16_t, SLOT_COUNT>{}));
    // A table that is left out leaves the model absent. That differs from an empty [fm], which
    // gives a present chip with default values, as ReadsFmKtrxAndScriptedPorts shows.
    EXPECT_FALSE(m.fm);
    EXPECT_TRUE(m.dsps.empty());
    EXPECT_FALSE(m.ktrx);
    EXPECT_TRUE(m.ports.empty());
    EXPECT_TRUE(m.adapters.empty());
    EXPECT_TRUE(m.faults.empty());
    // Simulated is the default for both services, so a file has to ask for native access
    // explicitly.
    EXPECT_EQ(m.host.ports, Service::Simulated);
    EXPECT_EQ(m.host.resources, Service::Simulated);
}

TEST(Loader, EmptyListsOfTablesAreNone) {
    // In TOML an empty array has no element that would show it to be a list of tables, so the
    // loader cannot tell dsp = [] from an empty list of numbers. It has to accept it as no tables,
    // although [[dsp]] otherwise demands an array of tables.
    Machine m = MustLoad("dsp = []\nport = []\nadapter = []\nfault = []\n");
    EXPECT_TRUE(m.dsps.empty() && m.ports.empty() && m.adapters.empty() && m.faults.empty());
    // One element that is not a table makes the whole value a plain array, and the error points at
    // the array, not at the 5. "adapter = " takes 10 columns, so the opening bracket is at column
    // 11.
    EXPECT_EQ(ErrorOf("adapter = [{ id = \"PNPB003\" }, 5]\n"),
              "bad.toml:1:11: adapter must be an array of tables ([[adapter]]), not an array");
    // Written inline, the tables are read as any others.
    EXPECT_EQ(MustLoad("dsp = [{ base = 0x240 }]\n").dsps.at(0).base, 0x240);
}

TEST(Loader, ReadsEveryTopLevelAndDriverKey) {
    Machine m = MustLoad(R"(
name = "bench"
summary = "one line"
hardware_flags = 0x4
real_sleep = true
[driver]
open_error = 2
close_error = 3
request_error = 4
pos_ids = [0x6DDC, 0x5101]
pos_error = 0xFFFFFFFF
)");
    EXPECT_EQ(m.name, "bench");
    EXPECT_EQ(m.summary, "one line");
    EXPECT_EQ(m.hardware_flags, 4u);
    EXPECT_TRUE(m.real_sleep);
    EXPECT_EQ(m.driver.open_error, 2u);
    EXPECT_EQ(m.driver.close_error, 3u);
    EXPECT_EQ(m.driver.request_error, 4u);
    // 0xFFFFFFFF is the largest value that these codes accept, so this also checks that the upper
    // end of the range is included and that nothing is read as a signed number.
    EXPECT_EQ(m.driver.pos_error, 0xFFFFFFFFu);
    // Missing slots are empty.
    EXPECT_EQ(m.driver.pos_ids, (std::array<uint16_t, SLOT_COUNT>{0x6DDC, 0x5101, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Loader, NineSlotIdsFillEverySlot) {
    // The upper edge of the list: nine IDs fill the array in file order, while the row "ten slot
    // IDs" in BAD_CASES shows that one more is refused instead of being cut off.
    Machine m = MustLoad("[driver]\npos_ids = [1, 2, 3, 4, 5, 6, 7, 8, 9]\n");
    EXPECT_EQ(m.driver.pos_ids, (std::array<uint16_t, SLOT_COUNT>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Loader, DspDefaultsFollowTheStandardCard) {
    // base is the one key that a [[dsp]] must have, so this is the smallest table that loads, and
    // every other field checked below holds its default.
    Machine m = MustLoad("[[dsp]]\nbase = 0x240\n");
    // ASSERT and not EXPECT, because the next line takes a reference to the first element; with an
    // empty list that would be undefined behavior.
    ASSERT_EQ(m.dsps.size(), 1u);
    const DspConfig& d = m.dsps[0];
    EXPECT_EQ(d.base, 0x240);
    EXPECT_EQ(d.reset_reply, 0xAA);
    // A list of answers, each a list of bytes. The outer braces hold one answer, and that answer
    // has the two bytes 4 and 5.
    EXPECT_EQ(d.version_answers, (std::vector<std::vector<uint8_t>>{{0x04, 0x05}}));
    EXPECT_EQ(d.copyright, STANDARD_COPYRIGHT);
    EXPECT_TRUE(d.copyright_nul);
    EXPECT_EQ(d.write_busy_reads, 0u);
    EXPECT_EQ(d.read_wait_reads, 0u);
    EXPECT_FALSE(d.awe32);
}

TEST(Loader, ReadsEveryDspKeyAndTheWaveTableChip) {
    // TOML attaches [dsp.awe32] to the last [[dsp]] before it, so each DSP here gets its own wave
    // table chip and the order of the tables matters. The first DSP uses version, the second
    // version_answers, because the loader refuses both keys in one table. The second [dsp.awe32]
    // is empty on purpose and must still make the chip present.
    Machine m = MustLoad(R"(
[[dsp]]
base = 0x220
reset_reply = 0x55
version = [0x00, 0x04, 0x0C]
copyright = "NOT CREATIVE"
copyright_nul = false
write_busy_reads = 29
read_wait_reads = 30
[dsp.awe32]
e0 = 0x1
3d = 0x2
3e = 0x3
3f = 0xFFFF

[[dsp]]
base = 0x240
version_answers = [[2, 1], [], [3]]
[dsp.awe32]
)");
    ASSERT_EQ(m.dsps.size(), 2u);
    const DspConfig& a = m.dsps[0];
    EXPECT_EQ(a.reset_reply, 0x55);
    // version is the short form for a single answer: its three bytes become the only element of
    // version_answers. The leading 0x00 is kept as data and does not end the answer.
    EXPECT_EQ(a.version_answers, (std::vector<std::vector<uint8_t>>{{0x00, 0x04, 0x0C}}));
    EXPECT_EQ(a.copyright, "NOT CREATIVE");
    EXPECT_FALSE(a.copyright_nul);
    EXPECT_EQ(a.write_busy_reads, 29u);
    EXPECT_EQ(a.read_wait_reads, 30u);
    // Checked with ASSERT because the lines below dereference it.
    ASSERT_TRUE(a.awe32);
    EXPECT_EQ(a.awe32->e0, 0x1);
    // A bare TOML key may begin with a digit and a C++ name may not, so the key 3d is stored in
    // r3d; 3e and 3f follow the same pattern.
    EXPECT_EQ(a.awe32->r3d, 0x2);
    EXPECT_EQ(a.awe32->r3e, 0x3);
    // 0xFFFF is the largest word accepted; the row "AWE word above 0xFFFF" shows that 0x10000 is
    // refused.
    EXPECT_EQ(a.awe32->r3f, 0xFFFF);
    const DspConfig& b = m.dsps[1];
    EXPECT_EQ(b.base, 0x240);
    // The empty answer in the middle keeps its place. If the loader dropped it, the list would be
    // {2, 1}, {3}, and the third answer would become the second.
    EXPECT_EQ(b.version_answers, (std::vector<std::vector<uint8_t>>{{2, 1}, {}, {3}}));
    ASSERT_TRUE(b.awe32);  // present with its default words
    // These four words were not given, so they come from the defaults. They are not all zero, and
    // none of them may be carried over from the first DSP, whose e0 is 0x1 and whose 3f is 0xFFFF.
    EXPECT_EQ(b.awe32->e0, 0x000C);
    EXPECT_EQ(b.awe32->r3d, 0x0058);
    EXPECT_EQ(b.awe32->r3e, 0x0003);
    EXPECT_EQ(b.awe32->r3f, 0x0000);
}

TEST(Loader, SilentVersionAnswers) {
    // An empty answer queues nothing; no answers at all is the same DSP.
    EXPECT_EQ(MustLoad("[[dsp]]\nbase = 0x220\nversion = []\n").dsps[0].version_answers,
              (std::vector<std::vector<uint8_t>>{{}}));
    // {{}} is a list with one answer of no bytes, not an empty list. The loader turns an empty
    // version_answers into that form, so both spellings give the same machine.
    EXPECT_EQ(MustLoad("[[dsp]]\nbase = 0x220\nversion_answers = []\n").dsps[0].version_answers,
              (std::vector<std::vector<uint8_t>>{{}}));
}

TEST(Loader, ReadsFmKtrxAndScriptedPorts) {
    // The second [[port]] gives only an error code and leaves out reads, so one port checks the
    // values given and the other the defaults. The two are kept in file order and not sorted by
    // address: 0x317 comes before 0x316.
    Machine m = MustLoad(R"(
[fm]
status = 0x06
[ktrx]
signature = 0x6C
irq_byte = 0x50
[[port]]
address = 0x317
reads = [0x6C, 0x1234]
[[port]]
address = 0x316
error = 21
)");
    ASSERT_TRUE(m.fm);
    EXPECT_EQ(m.fm->status, 0x06);
    ASSERT_TRUE(m.ktrx);
    EXPECT_EQ(m.ktrx->signature, 0x6C);
    EXPECT_EQ(m.ktrx->irq_byte, 0x50);
    ASSERT_EQ(m.ports.size(), 2u);
    EXPECT_EQ(m.ports[0].address, 0x317);
    // The first value fits in a byte and the second needs 16 bits. Both are kept whole, because a
    // scripted read holds a word.
    EXPECT_EQ(m.ports[0].reads, (std::vector<uint16_t>{0x6C, 0x1234}));
    EXPECT_EQ(m.ports[0].error, 0u);
    EXPECT_EQ(m.ports[1].reads, (std::vector<uint16_t>{0xFFFF}));  // the default: an empty bus
    EXPECT_EQ(m.ports[1].error, 21u);
    // Present but empty tables are the defaults.
    Machine d = MustLoad("[fm]\n[ktrx]\n");
    // Both tables are present here though they give no key, so the chips exist with their
    // defaults. irq_byte is 0x20 here and 0x50 above, which shows that the earlier value came from
    // the file.
    EXPECT_EQ(d.fm->status, 0x00);
    EXPECT_EQ(d.ktrx->signature, 0x6C);
    EXPECT_EQ(d.ktrx->irq_byte, 0x20);
}

TEST(Loader, ReadsAdaptersAndEveryResourceForm) {
    // A resource is a text such as "io 0x220" or an inline table, and one array may mix them.
    // Numbers in a text may be hexadecimal or decimal: 816 is 0x330. In the raw string "irq\t5"
    // holds a backslash and a t, which TOML turns into a tab, so blanks other than a space also
    // separate the two words. The type and value form can name a type number that has no word of
    // its own. An array may run over several lines, while each inline table must stay on one.
    Machine m = MustLoad(R"(
[[adapter]]
id = "PNPB003"
resources = ["io 0x220", "io 816", "dma 1", "irq\t5", { io = 0x388 }, { irq = 9, node_type = 7 },
             { dma = 3, node_error = 0x12 }, { type = 8, value = 0xD000 }]
convert_error = 1
lookup_error = 2
no_handle = true
list_error = 3
[[adapter]]
id = "not an ID"
)");
    ASSERT_EQ(m.adapters.size(), 2u);
    const AdapterConfig& a = m.adapters[0];
    EXPECT_EQ(a.id, "PNPB003");
    EXPECT_EQ(a.convert_error, 1u);
    EXPECT_EQ(a.lookup_error, 2u);
    EXPECT_TRUE(a.no_handle);
    EXPECT_EQ(a.list_error, 3u);
    // One resource as it should be stored. node_type and node_error can be given only in the
    // inline table form, so for a text they hold the defaults 6 and 0.
    struct Expected {
        uint32_t type;
        uint16_t value;
        uint32_t node_type, node_error;
    };
    // In the order of the array in the file. Only { irq = 9, node_type = 7 } changes the node type
    // and only { dma = 3, node_error = 0x12 } the node error; the other rows keep 6 and 0, so a
    // value that leaked from one resource into the next would show.
    const Expected expected[] = {{RS_TYPE_IO, 0x220, 6, 0},  {RS_TYPE_IO, 816, 6, 0},   {RS_TYPE_DMA, 1, 6, 0},
                                 {RS_TYPE_IRQ, 5, 6, 0},     {RS_TYPE_IO, 0x388, 6, 0}, {RS_TYPE_IRQ, 9, 7, 0},
                                 {RS_TYPE_DMA, 3, 6, 0x12},  {8, 0xD000, 6, 0}};
    // Stops the test when the counts differ, since the loop below uses one index for both lists
    // and would run past the shorter one.
    ASSERT_EQ(a.resources.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(a.resources[i].type, expected[i].type) << i;
        EXPECT_EQ(a.resources[i].value, expected[i].value) << i;
        EXPECT_EQ(a.resources[i].node_type, expected[i].node_type) << i;
        EXPECT_EQ(a.resources[i].node_error, expected[i].node_error) << i;
    }
    // Any ID text loads; the resource manager decides what converts.
    EXPECT_EQ(m.adapters[1].id, "not an ID");
    // An adapter needs only its ID. Without a resources key it has an empty list, which is a valid
    // adapter and not an error.
    EXPECT_TRUE(m.adapters[1].resources.empty());
    EXPECT_FALSE(m.adapters[1].no_handle);
}

TEST(Loader, ReadsEveryFaultSite) {
    // call and signal may be left out and then mean the first call and segv, as the table below
    // shows. The last entry has blanks before, between and after its words: they only separate, so
    // the ID is stored as CTL0031 without them.
    Machine m = MustLoad(R"(
[[fault]]
at = "open"
[[fault]]
call = 2
at = "close"
signal = "ill"
[[fault]]
at = "pos"
signal = "fpe"
[[fault]]
at = "read 0x317"
signal = "bus"
[[fault]]
at = "write 550"
[[fault]]
at = "request 12"
[[fault]]
at = "sleep"
[[fault]]
at = "  rm   CTL0031 "
)");
    using host::FaultSignal;
    using host::FaultSite;
    // number holds the port for Read and Write and N for Request, and is 0 elsewhere; id is filled
    // only for Rm. One struct can therefore describe each kind of fault, with the unused field at
    // its empty value.
    struct Expected {
        uint32_t call;
        FaultSite at;
        uint32_t number;
        const char* id;
        FaultSignal signal;
    };
    // The rows follow the file order. The second is the only one with a call other than 1. Ports
    // may be written in either base, as for resources: 0x317 is hexadecimal and 550 decimal.
    const Expected expected[] = {
        {1, FaultSite::Open, 0, "", FaultSignal::Segv},     {2, FaultSite::Close, 0, "", FaultSignal::Ill},
        {1, FaultSite::Pos, 0, "", FaultSignal::Fpe},       {1, FaultSite::Read, 0x317, "", FaultSignal::Bus},
        {1, FaultSite::Write, 550, "", FaultSignal::Segv},  {1, FaultSite::Request, 12, "", FaultSignal::Segv},
        {1, FaultSite::Sleep, 0, "", FaultSignal::Segv},    {1, FaultSite::Rm, 0, "CTL0031", FaultSignal::Segv},
    };
    // The counts must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(m.faults.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(m.faults[i].call, expected[i].call) << i;
        EXPECT_EQ(m.faults[i].at, expected[i].at) << i;
        EXPECT_EQ(m.faults[i].number, expected[i].number) << i;
        EXPECT_EQ(m.faults[i].id, expected[i].id) << i;
        EXPECT_EQ(m.faults[i].signal, expected[i].signal) << i;
    }
}

TEST(Loader, ReadsHostServices) {
    // [driver] may stand beside native services. The tables refused with native ports are [fm],
    // [[dsp]], [ktrx] and [[port]], and with native resources [[adapter]], as the [host] rows of
    // BAD_CASES show.
    Machine m = MustLoad("[host]\nports = \"native\"\nresources = \"native\"\n[driver]\npos_ids = [0]\n");
    EXPECT_EQ(m.host.ports, Service::Native);
    EXPECT_EQ(m.host.resources, Service::Native);
    // Native resources leave the simulated ports usable, and the reverse.
    EXPECT_TRUE(LoadMachineText("[host]\nresources = \"native\"\n[fm]\n", "m", "m").ok());
    // The reverse pair: native ports conflict with the simulated chips and scripted ports, but
    // adapters belong to the resource service, which is still simulated here.
    EXPECT_TRUE(LoadMachineText("[host]\nports = \"native\"\n[[adapter]]\nid = \"PNPB003\"\n", "m", "m").ok());
    // Writing "simulated" explicitly is the same as leaving the key out, so [fm] is accepted. The
    // conflict depends on the value of the key and not on its presence.
    EXPECT_TRUE(LoadMachineText("[host]\nports = \"simulated\"\n[fm]\n", "m", "m").ok());
    // Empty lists of tables are none, so they contradict nothing.
    EXPECT_TRUE(LoadMachineText("dsp = []\nport = []\nadapter = []\n[host]\nports = \"native\"\nresources = \"native\"\n",
                                "m", "m").ok());
}

// ---------------------------------------------------------------------------
// Bundled machines, names and paths.

TEST(Bundled, EveryBundledMachineLoadsWithASummary) {
    // Without this check an empty list would let the loop run zero times and the test pass with
    // nothing loaded.
    ASSERT_FALSE(BundledMachines().empty());
    for (const BundledMachine& b : BundledMachines()) {
        // A bundled name has no "/" and does not end in ".toml", so LoadMachine looks it up among
        // the bundled texts and not on disk.
        LoadResult r = LoadMachine(std::string(b.name));
        ASSERT_TRUE(r.ok()) << r.error.Format();
        // The machine must carry the name it is listed under, so a name key in a bundled text may
        // only repeat that name.
        EXPECT_EQ(r.machine->name, b.name);
        EXPECT_FALSE(r.machine->summary.empty()) << b.name;
        // The summary has to stay on one line. The loader refuses a line feed in it, and this
        // checks the same for what the bundled machines give in the end.
        EXPECT_EQ(r.machine->summary.find('\n'), std::string::npos) << b.name;
    }
}

TEST(Bundled, ListedInNameOrder) {
    auto all = BundledMachines();
    // Strictly less, so the list is sorted and also holds no name twice. The loop starts at 1 and
    // compares with the entry before, so a list of one entry needs no special case.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].name, all[i].name);
    for (const char* name : {"typical", "empty", "no-driver", "mca-empty"})
        EXPECT_NE(FindBundledMachine(name), nullptr) << name;
    EXPECT_EQ(FindBundledMachine("nope"), nullptr);
}

// The bundled texts are the files of machines/, byte for byte.
TEST(Bundled, TextsAreTheRepositoryFiles) {
    for (const BundledMachine& b : BundledMachines()) {
        // TALVORN_SOURCE_DIR comes from the build and must point at the source tree on the machine
        // that runs the test. Binary mode keeps line ends as they are, which a byte for byte
        // comparison needs.
        std::ifstream in(std::string(TALVORN_SOURCE_DIR) + "/machines/" + std::string(b.name) + ".toml",
                         std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them C++ reads the
        // line as the declaration of a function named file. If the input could not be opened, the
        // string is empty and the comparison below fails for a bundled text that has content.
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fails when a machine file was edited and the bundled text was not regenerated from it,
        // or the other way round.
        EXPECT_EQ(b.text, file) << b.name;
    }
}

TEST(Bundled, TypicalIsTheSoundBlaster16OfTheResourceManager) {
    Machine m = *LoadMachine(std::string(DEFAULT_MACHINE)).machine;
    // Only the MCA bit is tested; the other hardware flags of the default machine may change
    // without breaking this test.
    EXPECT_EQ(m.hardware_flags & HW_CFG_MCA, 0u);
    ASSERT_EQ(m.adapters.size(), 1u);
    EXPECT_EQ(m.adapters[0].id, "PNPB003");
    // Type and value in the order the machine file lists them. The order is part of the check, as
    // the loop compares index by index; 0x220 and 0x330 are both ports, 1 and 5 both DMA channels.
    const std::pair<uint32_t, uint16_t> expected[] = {
        {RS_TYPE_IO, 0x220}, {RS_TYPE_IO, 0x330}, {RS_TYPE_DMA, 1}, {RS_TYPE_DMA, 5}, {RS_TYPE_IRQ, 5}};
    ASSERT_EQ(m.adapters[0].resources.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(m.adapters[0].resources[i].type, expected[i].first) << i;
        EXPECT_EQ(m.adapters[0].resources[i].value, expected[i].second) << i;
    }
}

TEST(Bundled, TheOtherStandardMachines) {
    // Any nonzero code means that opening the driver fails. The test leaves the exact code to the
    // machine file.
    EXPECT_NE(LoadMachine("no-driver").machine->driver.open_error, 0u);
    Machine empty = *LoadMachine("empty").machine;
    EXPECT_EQ(empty.hardware_flags, 0u);
    // Lists of tables are empty and single tables are absent. An fm with default values would not
    // pass, because a present chip differs from none.
    EXPECT_TRUE(empty.adapters.empty() && empty.dsps.empty() && !empty.fm && !empty.ktrx && empty.ports.empty());
    Machine mca = *LoadMachine("mca-empty").machine;
    // Compares the masked flags with the mask itself, so the MCA bits must be set while the others
    // are free.
    EXPECT_EQ(mca.hardware_flags & HW_CFG_MCA, HW_CFG_MCA);
    // All slot IDs are zero: the machine has the bus, but no slot holds a card.
    EXPECT_EQ(mca.driver.pos_ids, (std::array<uint16_t, SLOT_COUNT>{}));
    ASSERT_TRUE(mca.fm);
    EXPECT_EQ(mca.fm->status, 0x00);
    ASSERT_EQ(mca.dsps.size(), 1u);
    EXPECT_EQ(mca.dsps[0].base, 0x220);
    EXPECT_EQ(mca.dsps[0].version_answers, (std::vector<std::vector<uint8_t>>{{0x04, 0x05}}));
}

TEST(Loader, NameOrPathRule) {
    // A text names a file if it contains "/" or ends in ".toml"; nothing else counts. So
    // "./typical" is a path although it has no suffix, ".toml" alone is one, and "typical.tom" and
    // the empty text are names. Nothing is looked up on disk, so the answer does not depend on
    // which files exist.
    const std::pair<const char*, bool> cases[] = {
        {"typical", false}, {"mca-empty", false}, {"typical.toml", true}, {"./typical", true},
        {"/etc/pc", true},  {"dir/", true},       {".toml", true},        {"typical.tom", false},
        {"", false}};
    for (auto [text, is_path] : cases) EXPECT_EQ(NamesMachineFile(text), is_path) << text;
}

// A name that is not bundled: the nearest bundled name when one is near,
// else the list of them all.
TEST(Loader, UnknownNameSuggestsTheNearestBundledMachine) {
    // Built from the list itself, so adding a bundled machine does not break the expected
    // messages. The separator goes before each name except the first, which gives "a, b, c"
    // without a comma at the end.
    std::string names;
    for (const BundledMachine& b : BundledMachines()) names += (names.empty() ? "" : ", ") + std::string(b.name);
    const std::string hint = "; a machine file is named by a path that contains \"/\" or ends in \".toml\"";
    // Near names cover a missing letter, a wrong letter, two letters swapped, and _ for -. TYPICAL
    // differs from typical in all seven bytes and is still near, so nearness does not count case
    // as seven mistakes. When a near name is found, the message gives only that one; otherwise it
    // lists all names and adds how a file is named. The empty name has a wording of its own and no
    // suggestion.
    const std::pair<const char*, std::string> cases[] = {
        {"typcal", "no bundled machine 'typcal'; did you mean 'typical'? (see --list-machines)"},
        {"tipical", "no bundled machine 'tipical'; did you mean 'typical'? (see --list-machines)"},
        {"TYPICAL", "no bundled machine 'TYPICAL'; did you mean 'typical'? (see --list-machines)"},
        {"mca-emtpy", "no bundled machine 'mca-emtpy'; did you mean 'mca-empty'? (see --list-machines)"},
        {"native_probe", "no bundled machine 'native_probe'; did you mean 'native-probe'? (see --list-machines)"},
        {"nothing-like-it", "no bundled machine 'nothing-like-it' (bundled machines: " + names + ")" + hint},
        {"", "the machine name is empty (bundled machines: " + names + ")" + hint},
        // What the name holds is shown, not sent to the terminal.
        {"a\x1b[2J", "no bundled machine 'a\\x1B[2J' (bundled machines: " + names + ")" + hint},
    };
    // The loop also shows that these errors have no file, line or column in front: Format gives
    // the text alone.
    for (const auto& [name, message] : cases) EXPECT_EQ(LoadMachine(name).error.Format(), message) << name;
    // A name is never tried as a file, nor a path as a name.
    EXPECT_EQ(LoadMachine("typical.toml").error.Format(), "typical.toml: cannot open the file: No such file or directory");
}

// Standard input in place of fd 0 for one test, restored after it.
class StandardInput : public ::testing::Test {
protected:
    // Keeps a second descriptor for the real standard input, so that descriptor 0 can be replaced
    // or closed in a test and put back later.
    void SetUp() override { saved_ = dup(STDIN_FILENO); }
    // gtest runs TearDown even when an ASSERT ended the test body early, so descriptor 0 is
    // restored for the tests that follow in the same process. After Load has already restored it,
    // doing so again changes nothing.
    void TearDown() override {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    // Standard input reads these bytes, then ends.
    void Give(const std::string& bytes) {
        // pipe fills the pair in a fixed order: index 0 is the end to read from, index 1 the end
        // to write to.
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        // Written by a thread, so that a text larger than the pipe fits.
        writer_ = std::thread([fd = pipe_ends[1], bytes] {
            // write may take fewer bytes than it was offered, so the loop goes on from where it
            // stopped. The thread has its own copies of bytes and fd, because Give returns while
            // the thread may still be writing.
            for (size_t at = 0; at < bytes.size();) {
                ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            // Closing the write end is what gives the reader its end of file. While it stays open,
            // a load that reads to the end would wait forever.
            close(fd);
        });
        // Descriptor 0 becomes the read end, and the first descriptor for it is closed afterwards.
        // In this order the pipe has a reader throughout, and in the end descriptor 0 is the only
        // one, so that replacing it in Load really closes the read side.
        dup2(pipe_ends[0], STDIN_FILENO);
        close(pipe_ends[0]);
    }
    // Loads from "-", then cleans up in a fixed order: descriptor 0 is restored first, which
    // closes the read end, and only then is the thread joined. If the load stopped before the end
    // of a large text and the join came first, the writer could stay blocked on a full pipe and
    // the join would never return. The thread may not exist at all, as in
    // ClosedStandardInputIsAnError, hence the check with joinable.
    LoadResult Load() {
        LoadResult r = LoadMachine("-");
        dup2(saved_, STDIN_FILENO);  // the writer ends when the reader is gone
        if (writer_.joinable()) writer_.join();
        return r;
    }
    // Valid between SetUp and TearDown; -1 is not a descriptor.
    int saved_ = -1;
    // Assigning to a std::thread that is still joinable, or destroying one, ends the process. So a
    // Give must be followed by a Load before the next Give and before the end of the test.
    std::thread writer_;
};

TEST_F(StandardInput, DashReadsTheMachineFromStandardInput) {
    Give("summary = \"piped\"\n[fm]\nstatus = 6\n");
    LoadResult r = Load();
    ASSERT_TRUE(r.ok()) << r.error.Format();
    // Standard input has no file name to take a default from, so the machine is called "stdin",
    // while messages call the source "<stdin>".
    EXPECT_EQ(r.machine->name, "stdin");
    EXPECT_EQ(r.machine->summary, "piped");
    EXPECT_EQ(r.machine->fm->status, 6);
}

TEST_F(StandardInput, MessagesNameStandardInput) {
    Give("[fm]\nstatus = 300\n");
    EXPECT_EQ(Load().error.Format(), "<stdin>:2:10: [fm] status must be an integer from 0 to 0xFF, not 300");
}

TEST_F(StandardInput, SizeLimitHoldsForStandardInput) {
    // The text is one long comment, which is valid TOML, so the size is the only thing that can be
    // wrong with it. One byte over the limit is refused; exactly 1048576 bytes, tried next, still
    // load. Both are larger than a pipe usually holds, which is why Give writes from a thread.
    Give(std::string(MAX_MACHINE_FILE_BYTES + 1, '#'));
    EXPECT_EQ(Load().error.Format(), "<stdin>: standard input is larger than 1048576 bytes");
    Give(std::string(MAX_MACHINE_FILE_BYTES, '#'));
    EXPECT_TRUE(Load().ok());
}

TEST_F(StandardInput, ClosedStandardInputIsAnError) {
    // With descriptor 0 closed, reading fails with EBADF, and the message carries the system's
    // words for it. Load restores descriptor 0 afterwards from saved_.
    close(STDIN_FILENO);
    EXPECT_EQ(Load().error.Format(), "<stdin>: cannot read standard input: Bad file descriptor");
}

// A directory of its own for the files a test writes.
class MachineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X characters, so the pattern must be an array
        // that can be changed and not a pointer to a literal. The directory is new for each test,
        // so tests that run at the same time do not share files.
        char pattern[] = "/tmp/talvorn-loader-XXXXXX";
        // A fatal failure in SetUp makes gtest skip the test body, so no test writes files with an
        // empty dir_ in front of their names.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // remove_all deletes a symbolic link itself and does not follow it, which matters because
    // OnlyRegularFilesAreRead leaves a link to this very directory inside it. A file with mode 0
    // is deleted too, as that needs rights on the directory and not on the file.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The stream is a temporary, so it is flushed and closed at the end of its statement and the
    // file is complete when the path is returned. Binary mode writes exactly the bytes given,
    // which the size tests rely on. An existing file of the same name is replaced.
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir_;
};

TEST_F(MachineFiles, NameDefaultsToTheFileName) {
    // The default name is the file name without its directory. Only the suffix ".toml" is taken
    // off, so "pc.cfg" keeps its own; it is still read as a file because the path contains "/". A
    // name key in the file wins over the file name.
    EXPECT_EQ(LoadMachine(Write("my-pc.toml", "")).machine->name, "my-pc");
    EXPECT_EQ(LoadMachine(Write("pc.cfg", "")).machine->name, "pc.cfg");
    EXPECT_EQ(LoadMachine(Write("other.toml", "name = \"given\"\n")).machine->name, "given");
}

TEST_F(MachineFiles, MessagesNameTheFileAsGiven) {
    std::string path = Write("bad.toml", "[fm]\nstatus = 300\n");
    // The message begins with the path exactly as it was passed, directory included, and not with
    // the bare file name or the machine name.
    EXPECT_EQ(LoadMachine(path).error.Format(),
              path + ":2:10: [fm] status must be an integer from 0 to 0xFF, not 300");
}

TEST_F(MachineFiles, FilesThatCannotBeRead) {
    // Calls LoadMachineFile directly, without the step that decides between a name and a path, so
    // these messages come from reading the file alone.
    EXPECT_EQ(LoadMachineFile(dir_ + "/none.toml").error.Format(),
              dir_ + "/none.toml: cannot open the file: No such file or directory");
    // The same limit as for standard input, though the message says "the file". The content is one
    // comment, so nothing but the size can be refused, and the file of exactly the limit below
    // must load.
    std::string big = Write("big.toml", std::string(MAX_MACHINE_FILE_BYTES + 1, '#'));
    EXPECT_EQ(LoadMachineFile(big).error.Format(), big + ": the file is larger than 1048576 bytes");
    EXPECT_TRUE(LoadMachineFile(Write("edge.toml", std::string(MAX_MACHINE_FILE_BYTES, '#'))).ok());
    // An empty file would load as a machine of defaults, so after the chmod the missing read
    // permission is the only possible cause of an error.
    std::string locked = Write("locked.toml", "");
    chmod(locked.c_str(), 0);
    if (geteuid() != 0) {  // root reads it anyway
        EXPECT_EQ(LoadMachineFile(locked).error.Format(), locked + ": cannot open the file: Permission denied");
    }
}

// Only a regular file is read: a FIFO without a writer, a terminal or a
// device would make the load wait or read without end. Each is refused
// with one line, before it is opened (a FIFO would block this test).
TEST_F(MachineFiles, OnlyRegularFilesAreRead) {
    std::string fifo = dir_ + "/fifo.toml";
    // Must succeed, as a FIFO that was never created would be reported as a missing file and not
    // as a FIFO.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string socket_path = dir_ + "/socket.toml";
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, so the copy is bounded and gets its terminating NUL. The
    // path under /tmp is short enough to fit whole; a cut one would put the socket under another
    // name than socket_path.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    // bind is what creates the socket file in the directory. Nothing listens on it, since the
    // loader is only expected to look at the kind of file.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string link = dir_ + "/link.toml";
    // The link points to the directory, and its case expects "is a directory": the kind is taken
    // from what the link leads to and not from the link.
    ASSERT_EQ(symlink(dir_.c_str(), link.c_str()), 0);
    // /dev/null would read as an empty text, which is a valid machine, and it is refused all the
    // same: the kind of file decides, not its content. /dev/zero has no end, so a loader that read
    // it would run into the size limit at best.
    const std::pair<std::string, std::string> cases[] = {
        {dir_, "is a directory, not a regular file"},
        {link, "is a directory, not a regular file"},
        {fifo, "is a FIFO, not a regular file"},
        {socket_path, "is a socket, not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
        {"/dev/null", "is a character device, not a regular file"},
    };
    for (const auto& [path, message] : cases) {
        // Both entry points are tried with each path. Every path here contains "/", so LoadMachine
        // treats it as a file and must give the same message as LoadMachineFile.
        EXPECT_EQ(LoadMachineFile(path).error.Format(), path + ": " + message);
        EXPECT_EQ(LoadMachine(path).error.Format(), path + ": " + message);
    }
    // Closes the descriptor only; the socket file stays in the directory until TearDown removes
    // it.
    close(sock);
    // A link to a regular file is that file.
    std::string target = Write("target.toml", "name = \"t\"\n");
    std::string to_file = dir_ + "/to-file.toml";
    ASSERT_EQ(symlink(target.c_str(), to_file.c_str()), 0);
    // The name comes from the name key in the target, which shows that the content was read
    // through the link.
    EXPECT_EQ(LoadMachine(to_file).machine->name, "t");
}

// The loader opens and closes what it reads: no descriptor is left.
TEST_F(MachineFiles, LeavesNoDescriptorOpen) {
    std::string good = Write("good.toml", "");
    // The value is missing, so the load fails after the file has been opened, which is the path
    // where a descriptor is most easily left behind.
    std::string bad = Write("bad.toml", "x = ");
    // dup returns the lowest free descriptor number. Closing it at once makes the number free
    // again, so it marks the first gap. A loader that left a file open would occupy that gap, and
    // the same measurement after the loads would give another number.
    int before = dup(STDIN_FILENO);
    close(before);
    // Covers a load that succeeds, one that fails in the text, a directory and a device that are
    // refused, and a file that does not exist. The results are dropped, because only the
    // descriptors matter here.
    for (const std::string& path : {good, bad, dir_, std::string("/dev/null"), dir_ + "/none"}) LoadMachine(path);
    int after = dup(STDIN_FILENO);
    close(after);
    EXPECT_EQ(after, before);
}

TEST(Loader, NonUtf8AndNulBytesAreSyntaxErrors) {
    EXPECT_NE(ErrorOf(std::string("name = \"\xff\"\n")).find("bad.toml:1:"), std::string::npos);
    // The length 10 is given because the text has a NUL inside: 8 characters of "name = 1", the
    // NUL and the line feed. The constructor without a length would stop at the NUL.
    EXPECT_NE(ErrorOf(std::string("name = 1\0\n", 10)).find("bad.toml:1:"), std::string::npos);
}

TEST(LoadError, FormatLeavesOutWhatIsNotKnown) {
    // The fields are file, line, column and text, and 0 or an empty string means not known. An
    // unknown part is left out with its colon, so no ":0" is shown. The parentheses around the
    // braces are needed, since the preprocessor would otherwise split the macro arguments at the
    // commas.
    EXPECT_EQ((LoadError{"f.toml", 3, 7, "what"}).Format(), "f.toml:3:7: what");
    EXPECT_EQ((LoadError{"f.toml", 3, 0, "what"}).Format(), "f.toml:3: what");
    EXPECT_EQ((LoadError{"f.toml", 0, 0, "what"}).Format(), "f.toml: what");
    EXPECT_EQ((LoadError{"", 0, 0, "what"}).Format(), "what");
}

// Each file of tests/machines_bad/ says on its first line what it must give:
// "# expect: MESSAGE", the message after the file's own name.
TEST(Loader, BadMachineFixtures) {
    // Counts the fixtures so that an empty directory fails at the end instead of passing with
    // nothing checked.
    int files = 0;
    // A directory that does not exist makes the iterator throw, which gtest reports as a failure.
    // The order of the entries is unspecified, so no fixture may depend on another. Every entry is
    // taken, whatever its suffix, so nothing but fixtures may be stored there.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TALVORN_SOURCE_DIR) + "/tests/machines_bad")) {
        std::string path = entry.path().string();
        std::ifstream in(path);
        std::string first;
        std::getline(in, first);
        const std::string tag = "# expect: ";
        // rfind with position 0 can match only at the start, so this asks whether the line begins
        // with the tag. A file without it ends the whole test, since substr below would have no
        // expected message to cut out.
        ASSERT_EQ(first.rfind(tag, 0), 0u) << path;
        EXPECT_EQ(LoadMachine(path).error.Format(), path + first.substr(tag.size())) << path;
        ++files;
    }
    EXPECT_GT(files, 0);
}

// The same message with every array of integers lifted out of the text
// before the parser reads it (host/machine/lifted_arrays.h).
TEST(Loader, BadMachinesGiveTheSameMessageWithArraysLifted) {
    // LoadWaysDiffer gives a text that describes a difference and an empty one when there is none,
    // so a failure prints what differed. The whole table is used, not only the rows with arrays:
    // lifting changes the text that the parser sees, and the line and column of each message must
    // still be those of the original.
    for (const BadCase& c : BAD_CASES) EXPECT_EQ(LoadWaysDiffer(c.text, 1, "bad.toml"), "") << c.what;
}

}  // namespace
}  // namespace talvorn::sim
