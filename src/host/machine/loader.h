// loader.h: reading a machine file (TOML) into a Machine, with one exact message for every bad input.
//
// The loader reads only the text it is given (or the one file it is named):
// nothing in a machine file can make it open another file. Bad input of any
// kind gives a LoadError, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/machine/machine.h"

namespace talvorn::sim {

// What is wrong with a machine file, and where. line and column are 0 when
// the position is not known (a file that cannot be read, a bundled name that
// does not exist).
struct LoadError {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string message;

    // "FILE:LINE:COLUMN: message", leaving out the parts that are not known.
    std::string Format() const;
};

// A machine, or the reason there is none.
struct LoadResult {
    std::optional<Machine> machine;
    LoadError error;  // meaningful only when there is no machine
    bool ok() const { return machine.has_value(); }
};

// Machine files larger than this are refused before they are parsed: a
// machine description is a few kilobytes, and a device file (/dev/zero)
// must not make the loader read forever.
constexpr size_t MAX_MACHINE_FILE_BYTES = 1 << 20;
// A recording (`recording = true`) may be larger, up to this.
constexpr size_t MAX_RECORDING_BYTES = 64u << 20;

// Parses a machine from text. file labels the messages; default_name is the
// machine's name when the text gives none. Long arrays of integers (a
// recording's lists of answers) are read beside the parser
// (host/machine/lifted_arrays.h); the machine, or the error, is the one
// LoadMachineTextWhole gives.
LoadResult LoadMachineText(std::string_view text, std::string_view file, std::string_view default_name);

// The two ways of LoadMachineText, for the tests that hold them against
// each other. Whole: the parser reads the whole text. Lifted: arrays of at
// least lift_from integers read beside it; the machine, or nothing when
// the load fails (without a message: LoadMachineText then loads whole).
LoadResult LoadMachineTextWhole(std::string_view text, std::string_view file, std::string_view default_name);
std::optional<Machine> LoadMachineTextLifted(std::string_view text, std::string_view default_name, size_t lift_from);

// Reads and parses one file. The default name is the file's name without
// its directory and without a final ".toml". Anything but a regular file
// (a directory, a FIFO, a device) is refused before it is opened, and the
// open never waits.
LoadResult LoadMachineFile(const std::string& path);

// Reads and parses standard input, to its end or past the size limit.
// Messages name it STDIN_LABEL; the default name is STDIN_NAME.
constexpr std::string_view STDIN_LABEL = "<stdin>";
constexpr std::string_view STDIN_NAME = "stdin";
LoadResult LoadMachineStdin();

// A value containing '/' or ending in ".toml" names a file; anything else
// names a bundled machine ("-" aside, which LoadMachine reads from standard
// input).
bool NamesMachineFile(std::string_view name_or_path);

// "-": standard input; otherwise a bundled machine by name or a machine
// file by path, by the rule above. Only a regular file is read as a file.
LoadResult LoadMachine(const std::string& name_or_path);

// The text with control characters (C0, DEL and C1) and bytes that are not
// UTF-8 shown as \xNN, byte by byte, so that a message quoting input cannot
// drive the terminal it is printed on. Other UTF-8 passes unchanged.
std::string Printable(std::string_view text);

}  // namespace talvorn::sim
