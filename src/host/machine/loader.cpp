// loader.cpp: machine files (TOML) into Machines: the text checked, parsed, and read by the schemas of its tables.
//
// The tables and their keys are in host/machine/schema.h and the files it
// names; schema_reader.cpp reads them. The first problem found ends the
// load; it is carried out of the reading as a Failure and becomes the
// LoadError. A text with long arrays of integers is first loaded with them
// lifted out of what the parser reads (lifted_arrays.h); when that load
// fails in any way, the whole text is loaded again for the error.
#include "host/machine/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/machine/bundled.h"
#include "host/machine/lifted_arrays.h"
#include "host/machine/schema_reader.h"
#include "host/machine/toml_errors.h"
#include "host/machine/toml_parser.h"

namespace talvorn::sim {
namespace {

// In a recording, the [[port]] tables of one address are one port: their
// reads and their errors follow one another in file order (a table without
// reads adds none), and the first table's error stands.
void JoinRepeatedPorts(Machine& m, const toml::table& top) {
    const toml::array* tables = top.get_as<toml::array>("port");
    if (!tables || tables->size() != m.ports.size()) return;
    std::vector<int32_t> first(0x10000, -1);
    std::vector<bool> reads_given;
    std::vector<ScriptedPort> joined;
    for (size_t i = 0; i < m.ports.size(); ++i) {
        ScriptedPort& p = m.ports[i];
        bool given = (*tables)[i].as_table() && (*tables)[i].as_table()->contains("reads");
        int32_t& at = first[p.address];
        if (at < 0) {
            at = static_cast<int32_t>(joined.size());
            if (!given) p.reads.clear();
            joined.push_back(std::move(p));
            continue;
        }
        ScriptedPort& into = joined[static_cast<size_t>(at)];
        if (given) {
            if (into.read_times.empty() && !p.read_times.empty()) into.read_times.assign(into.reads.size(), 1);
            if (!into.read_times.empty() && p.read_times.empty()) p.read_times.assign(p.reads.size(), 1);
            into.reads.insert(into.reads.end(), p.reads.begin(), p.reads.end());
            into.read_times.insert(into.read_times.end(), p.read_times.begin(), p.read_times.end());
        }
        into.errors.insert(into.errors.end(), p.errors.begin(), p.errors.end());
    }
    // A port no table gave reads to reads as its default.
    for (size_t i = 0; i < joined.size(); ++i)
        if (joined[i].reads.empty() && joined[i].read_times.empty()) joined[i].reads = ScriptedPort{}.reads;
    m.ports = std::move(joined);
}

// `recording = true` among the top-level keys, as the loader must know it
// before it reads the tables.
bool SaysRecording(const toml::table& top) {
    const toml::node* node = top.get("recording");
    return node && node->is_boolean() && node->as_boolean()->get();
}

// The lifted arrays (null: none) are read from the text by the keys' readers.
Machine ReadMachine(const toml::table& top, std::string_view default_name, const LiftedText* lifted) {
    Machine m;
    m.name = std::string(default_name);
    schema::ReadTable(schema::MachineTable(), top, "", &m, &m.host, SaysRecording(top), lifted);
    if (m.recording) JoinRepeatedPorts(m, top);
    return m;
}

// Whether a text larger than a machine file may be is a recording: a line
// `recording = true` before the first table. Read before the text is parsed,
// which is then done only for a recording.
bool LooksLikeRecording(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) continue;
        line.remove_prefix(start);
        if (line.front() == '[') return false;
        std::string bare;  // the line without blanks, up to a comment
        for (char ch : line.substr(0, line.find('#')))
            if (ch != ' ' && ch != '\t' && ch != '\r') bare += ch;
        if (bare == "recording=true") return true;
    }
    return false;
}

// The size limit of a text: a machine file's, or a recording's.
std::optional<std::string> TooLarge(std::string_view text, std::string_view what) {
    if (text.size() > MAX_RECORDING_BYTES)
        return std::string(what) + " is larger than " + std::to_string(MAX_RECORDING_BYTES) + " bytes";
    if (text.size() > MAX_MACHINE_FILE_BYTES && !LooksLikeRecording(text))
        return std::string(what) + " is larger than " + std::to_string(MAX_MACHINE_FILE_BYTES) + " bytes";
    return std::nullopt;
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

LoadResult LoadMachineTextWhole(std::string_view text, std::string_view file, std::string_view default_name) {
    if (std::optional<TextProblem> bad = FindInvalidUtf8(text))
        return Failed(file, bad->line, bad->column, std::move(bad->message));
    toml::parse_result parsed = toml::parse(text, file);
    if (!parsed) {
        TextProblem problem = DescribeParseError(text, parsed.error());
        return Failed(file, problem.line, problem.column, std::move(problem.message));
    }
    try {
        LoadResult result;
        result.machine = ReadMachine(parsed.table(), default_name, nullptr);
        return result;
    } catch (const schema::Failure& f) {
        return Failed(file, f.where.line, f.where.column, f.message);
    }
}

namespace {

// The machine of a text with its long arrays lifted (lifted_arrays.h), or
// nothing when that load fails in any way; also nothing when no array is
// long enough, if only_lifted.
std::optional<Machine> LoadLifted(std::string_view text, std::string_view default_name, size_t lift_from,
                                  bool only_lifted) {
    // The lexer reads bytes; the text's encoding is checked only once a
    // lifted load is to be made, so that a file without long arrays is
    // checked once, by the whole load.
    LiftedText lifted = LiftArrays(text, lift_from);
    if (lifted.arrays.empty() && only_lifted) return std::nullopt;
    if (FindInvalidUtf8(text)) return std::nullopt;
    std::string_view parsed_text = lifted.arrays.empty() ? text : std::string_view(lifted.parsed);
    toml::parse_result parsed = toml::parse(parsed_text);
    if (!parsed) return std::nullopt;
    try {
        Machine m = ReadMachine(parsed.table(), default_name, &lifted);
        if (!lifted.AllTaken()) return std::nullopt;  // read by a key that does not know them: as an empty array
        return m;
    } catch (const schema::Failure&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Machine> LoadMachineTextLifted(std::string_view text, std::string_view default_name, size_t lift_from) {
    return LoadLifted(text, default_name, lift_from, false);
}

LoadResult LoadMachineText(std::string_view text, std::string_view file, std::string_view default_name) {
    // The long arrays lifted, when the text has any; the whole text read by
    // the parser for every error, and for a text without them.
    LoadResult result;
    result.machine = LoadLifted(text, default_name, LIFT_FROM, true);
    if (result.ok()) return result;
    return LoadMachineTextWhole(text, file, default_name);
}

namespace {

// Reads everything from a descriptor, up to one byte past the limit.
// Returns the errno of a failed read, or 0.
int ReadAll(int fd, std::string& text) {
    char buffer[8192];
    while (text.size() <= MAX_RECORDING_BYTES) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return 0;
}

// Loads a text that passed TooLarge: one larger than a machine file may be
// must turn out to be a recording.
LoadResult LoadChecked(std::string_view text, std::string_view file, std::string_view default_name,
                       std::string_view what) {
    LoadResult result = LoadMachineText(text, file, default_name);
    if (result.ok() && text.size() > MAX_MACHINE_FILE_BYTES && !result.machine->recording)
        return Failed(file, 0, 0, std::string(what) + " is larger than " + std::to_string(MAX_MACHINE_FILE_BYTES) + " bytes");
    return result;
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
    if (std::optional<std::string> large = TooLarge(text, "the file")) return Failed(path, 0, 0, *large);
    return LoadChecked(text, path, BaseName(path), "the file");
}

LoadResult LoadMachineStdin() {
    std::string text;
    int read_errno = ReadAll(STDIN_FILENO, text);
    if (read_errno)
        return Failed(STDIN_LABEL, 0, 0, std::string("cannot read standard input: ") + std::strerror(read_errno));
    if (std::optional<std::string> large = TooLarge(text, "standard input")) return Failed(STDIN_LABEL, 0, 0, *large);
    return LoadChecked(text, STDIN_LABEL, STDIN_NAME, "standard input");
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
    if (std::optional<std::string_view> near = schema::Nearest(name_or_path, bundled_names))
        return Failed("", 0, 0, "no bundled machine '" + Printable(name_or_path) + "'; did you mean '" +
                                    std::string(*near) + "'? (see --list-machines)");
    std::string names;
    for (std::string_view name : bundled_names) names += (names.empty() ? "" : ", ") + std::string(name);
    std::string hint = "; a machine file is named by a path that contains \"/\" or ends in \".toml\"";
    if (name_or_path.empty()) return Failed("", 0, 0, "the machine name is empty (bundled machines: " + names + ")" + hint);
    return Failed("", 0, 0, "no bundled machine '" + Printable(name_or_path) + "' (bundled machines: " + names + ")" + hint);
}

}  // namespace talvorn::sim
