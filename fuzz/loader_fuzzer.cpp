// loader_fuzzer.cpp: any bytes as a machine file: a machine, or one clean error.
//
// A clean error names the file it was given, says what is wrong in a
// message that is not empty and holds no control character (messages quote
// the input, and the command prints them on a terminal), and places the
// problem inside the text when it gives a place. None of its words are the
// parser's own. Crashes, leaks and
// undefined behaviour are the sanitizers' to catch. Loading with every
// array of integers lifted out of the text (host/machine/lifted_arrays.h)
// gives the machine that the parser reading the whole text gives, or fails
// as it does, and the loader's machine or message is the whole text's.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/machine/load_ways.h"
#include "host/machine/loader.h"

namespace {

constexpr std::string_view FILE_LABEL = "fuzz.toml";

[[noreturn]] void Violated(const char* what, const talvorn::sim::LoadError& error) {
    std::fprintf(stderr, "unclean load error: %s\n  %s\n", what, error.Format().c_str());
    std::abort();
}

// 1 + the number of line ends: the last line a position can name.
uint32_t LastLine(std::string_view text) {
    uint32_t lines = 1;
    for (char ch : text)
        if (ch == '\n') ++lines;
    return lines;
}

void CheckError(const talvorn::sim::LoadError& error, std::string_view text) {
    if (error.file != FILE_LABEL) Violated("the error names another file", error);
    if (error.message.empty()) Violated("the message is empty", error);
    // Every message is in the loader's own words, none in the parser's
    // (unless the words are the input's own, quoted back).
    for (std::string_view parser_words : {"Error while parsing", "Encountered", "saw '", "cannot redefine"})
        if (error.message.find(parser_words) != std::string::npos && text.find(parser_words) == std::string_view::npos)
            Violated("the message is the parser's", error);
    for (char ch : error.message) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) Violated("the message holds a control character", error);
    }
    if (error.line > LastLine(text)) Violated("the line is past the end of the text", error);
    if (error.column && !error.line) Violated("a column without a line", error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    talvorn::sim::LoadResult result = talvorn::sim::LoadMachineText(text, FILE_LABEL, "fuzz");
    if (!result.ok()) CheckError(result.error, text);
    if (std::string differ = talvorn::sim::LoadWaysDiffer(text, 1, FILE_LABEL); !differ.empty()) {
        std::fprintf(stderr, "the ways of loading differ: %s\n", differ.c_str());
        std::abort();
    }
    return 0;
}
