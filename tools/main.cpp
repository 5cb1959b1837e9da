// main.cpp: talvorn-detect: loads a machine, calls the detection, reports what a caller finds.
//
// Standard output carries the library's trace while the calls run, then the
// report (unless --output takes it; with --format json the trace goes to
// standard error instead). Usage errors and machine files that cannot be
// used give one line on standard error and exit status 2, before anything
// reaches standard output.
#include "cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "describe.h"
#include "host/core/host.h"
#include "host/machine/bundled.h"
#include "host/machine/loader.h"
#include "host/setup/install.h"
#include "output.h"
#include "reasons.h"
#include "record.h"
#include "report.h"
#include "talvorn.h"
#include "text.h"

namespace {

using namespace talvorn;

constexpr const char* PROGRAM = "talvorn-detect";
constexpr int EXIT_CALL_FAILED = 1;  // some call returned nonzero
constexpr int EXIT_UNUSABLE = 2;     // a usage error, or a machine that cannot be used
constexpr unsigned MAX_CALLS = 100000;
constexpr const char* FORMATS[] = {"table", "json", "hex"};

struct Options {
    std::string machine{sim::DEFAULT_MACHINE};
    bool list_machines = false;
    bool trace = false;
    std::string format = "table";
    std::string output;
    bool log = false;
    std::string calls_text = "1";  // as given; read into `calls` by CheckArguments
    unsigned calls = 1;
    bool real_sleep = false;
    bool allow_port_io = false;
    bool allow_claimed_ports = false;
    bool check = false;
    std::string record;  // --record FILE
};

void Say(const std::string& what) { std::fprintf(stderr, "%s: %s\n", PROGRAM, tool::Escaped(what).c_str()); }

int Unusable(const std::string& what) {
    Say(what);
    return EXIT_UNUSABLE;
}

const char* HELP_FOOTER = R"(Machines:
  A machine is a simulated PC described by a TOML file; its [host] table may
  hand the ports or the resource manager to this computer instead. A value of
  --machine that contains "/" or ends in ".toml" is such a file, "-" reads one
  from standard input; anything else names a machine built into the program
  (see --list-machines). A machine that hands the ports to this computer runs
  only with --allow-port-io.

Formats:
  table  a line saying what the calls ran on, a heading per call, one row per
         device (-1 shown as "-"), and with --log one line per host call
         ("read  0x22e -> 0x80")
  json   one JSON document: the machine, whether it is simulated, every call
         with its result, the device count, all 16 records and, with --log,
         every host call; without --output the trace goes to standard error
  hex    the line of the table, a heading per call, then its 16 records as a
         hex dump, 7 lines a record, and with --log the host-call lines

Exit status:
  0  every call returned 0
  1  some call returned nonzero (standard error says what it means)
  2  a usage error, a machine that cannot be used or is refused, or output
     that cannot be written (the report, the trace, the machine list,
     --check, --help or --version)

Examples:
  talvorn-detect                          detect on the default machine, typical
  talvorn-detect -t -m mca-empty          with the library's trace
  talvorn-detect -m ./my-pc.toml -f json  a machine file, a JSON report
  talvorn-detect --check -m ./my-pc.toml  what a machine file describes, without a run
  talvorn-detect --log -n 2               two calls, with their host calls
  talvorn-detect -t -f json | jq .        the trace on standard error, the JSON alone on stdout
  talvorn-detect -t -f json -o out.json   the report to a file, the trace alone on stdout)";

// A count in decimal digits only: CLI11's own number parsing would take
// "010" for 8 and "0x10" for 16.
bool ParseCalls(const std::string& text, unsigned* calls) {
    if (text.empty()) return false;
    unsigned value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + static_cast<unsigned>(ch - '0');
        if (value > MAX_CALLS) return false;
    }
    if (value < 1) return false;
    *calls = value;
    return true;
}

// Every option in the order --help lists them: CLI11's own -h,--help
// first and --version last, which CLI11 defines itself (neither a text nor
// a flag of Options).
struct OptionRow {
    const char* names;      // as CLI11 takes them: "-m,--machine"
    const char* type_name;  // for an option that takes a value, else null
    std::string Options::*text;
    bool Options::*flag;
    const char* help;
};
constexpr OptionRow OPTIONS[] = {
    {"-h,--help", nullptr, nullptr, nullptr, nullptr},
    {"-m,--machine", "NAME|FILE", &Options::machine, nullptr,
     "A bundled machine by name, or a machine file by path, - for standard input (default: typical)"},
    {"--list-machines", nullptr, nullptr, &Options::list_machines,
     "List the bundled machines: name and summary, marking those that touch this computer"},
    {"--check", nullptr, nullptr, &Options::check, "Load the machine, run nothing, and print what it describes"},
    {"-t,--trace", nullptr, nullptr, &Options::trace, "Switch the library's trace on before the first call"},
    {"-f,--format", "FORMAT", &Options::format, nullptr, "Report format: table, json or hex (default: table)"},
    {"-o,--output", "FILE", &Options::output, nullptr,
     "Write the report to FILE; standard output then holds only the trace"},
    {"--log", nullptr, nullptr, &Options::log, "Add each call's host calls to the report"},
    {"-n,--calls", "N", &Options::calls_text, nullptr,
     "Call the detection N times in one process, N from 1 to 100000; its state carries over (default: 1)"},
    {"--real-sleep", nullptr, nullptr, &Options::real_sleep,
     "Make the host's sleeps real waits, whatever the machine says"},
    {"--allow-port-io", nullptr, nullptr, &Options::allow_port_io,
     "Allow a machine that hands the ports to this computer to touch them (real hardware)"},
    {"--allow-claimed-ports", nullptr, nullptr, &Options::allow_claimed_ports,
     "With real ports: also probe ranges that a kernel driver has claimed (/proc/ioports)"},
    {"--record", "FILE", &Options::record, nullptr,
     "While the detection runs, write a machine file to FILE that replays this run"},
    {"--version", nullptr, nullptr, nullptr, nullptr},
};
constexpr size_t OPTION_COUNT = std::size(OPTIONS);
constexpr size_t HELP_OPTION = 0;
constexpr size_t VERSION_OPTION = OPTION_COUNT - 1;
using OptionSet = uint32_t;  // bit i: OPTIONS[i]
constexpr OptionSet ALL_OPTIONS = (OptionSet{1} << OPTION_COUNT) - 1;
static_assert(OPTION_COUNT < 32);

// The short name ("m") and the long name ("machine") of an option.
std::string_view ShortName(const OptionRow& row) {
    std::string_view names = row.names;
    return names.size() > 1 && names[1] != '-' ? names.substr(1, names.find(',') - 1) : std::string_view();
}
std::string_view LongName(const OptionRow& row) {
    std::string_view names = row.names;
    return names.substr(names.find("--") + 2);
}

// The options of `wanted` into app (CLI11 has its help flag already). Only
// what the arguments name needs setting up for CLI11 to parse them; --help
// needs all.
void DefineOptions(CLI::App& app, Options& o, OptionSet wanted) {
    for (size_t i = 0; i < OPTION_COUNT; ++i) {
        const OptionRow& row = OPTIONS[i];
        if (!(wanted & (OptionSet{1} << i))) continue;
        if (row.text)
            app.add_option(row.names, o.*row.text, row.help)->type_name(row.type_name);
        else if (row.flag)
            app.add_flag(row.names, o.*row.flag, row.help);
    }
    if (wanted & (OptionSet{1} << VERSION_OPTION))
        app.set_version_flag("--version", std::string(PROGRAM) + " " + TALVORN_TOOL_VERSION +
                                              ", library CompileDateTime \"" + CompileDateTime + "\"",
                             "Show the tool's version and the library's CompileDateTime");
    if (wanted == ALL_OPTIONS) app.footer(HELP_FOOTER);
}

// ---------------------------------------------------------------------------
// Option errors, in the tool's words, found before CLI11 parses.

size_t Distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// "; did you mean X?" for the nearest candidate close enough to be a typo.
std::string Suggestion(const std::string& given, const std::vector<std::string>& candidates) {
    std::string best;
    size_t best_distance = 3;  // at most two edits
    for (const std::string& c : candidates) {
        size_t d = Distance(given, c);
        if (d < best_distance && d < c.size()) {
            best = c;
            best_distance = d;
        }
    }
    return best.empty() ? "" : "; did you mean " + best + "?";
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

struct GivenOption {
    size_t option;      // in OPTIONS
    std::string shown;  // as the user wrote its name
    bool takes_value;
};

// The first thing wrong with the arguments, or "" when CLI11 may parse them;
// *named says which options they name.
std::string CheckArguments(const std::vector<std::string>& args, Options& o, OptionSet* named) {
    *named = 0;
    auto long_names = [] {  // for a suggestion
        std::vector<std::string> names;
        for (const OptionRow& row : OPTIONS) names.push_back("--" + std::string(LongName(row)));
        return names;
    };
    constexpr size_t NONE = OPTION_COUNT;
    auto find = [&](const std::string& name, bool is_long) -> size_t {
        for (size_t i = 0; i < OPTION_COUNT; ++i)
            if ((is_long ? LongName(OPTIONS[i]) : ShortName(OPTIONS[i])) == name) return i;
        return NONE;
    };
    std::optional<std::string> values[OPTION_COUNT];
    auto take_value = [&](const GivenOption& given, const std::string& value) -> std::string {
        std::optional<std::string>& before = values[given.option];
        if (before)
            return given.shown + " is given twice (" + Quote(*before) + ", then " + Quote(value) + "); give it once";
        before = value;
        std::string_view name = LongName(OPTIONS[given.option]);
        if (name == "format") {
            for (const char* f : FORMATS)
                if (value == f) return "";
            return given.shown + " must be table, json or hex, not " + Quote(value) +
                   Suggestion(value, {FORMATS[0], FORMATS[1], FORMATS[2]});
        }
        if (name == "calls" && !ParseCalls(value, &o.calls))
            return given.shown + " must be a whole number from 1 to " + std::to_string(MAX_CALLS) +
                   " in decimal, not " + Quote(value);
        if (value.empty()) return given.shown + " needs a value, not an empty one";
        return "";
    };
    auto needs_value = [](const GivenOption& given) {
        return given.shown + " needs a value: " + OPTIONS[given.option].type_name;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            if (i + 1 < args.size()) return "unexpected argument " + Quote(args[i + 1]) + " after --";
            break;
        }
        bool is_long = arg.rfind("--", 0) == 0;
        bool is_short = !is_long && arg.size() >= 2 && arg[0] == '-';
        if (!is_long && !is_short)
            return "unexpected argument " + Quote(arg) + ": values follow their options, as in -m " + arg;
        // A value may be the next argument unless that is an option itself;
        // "-" alone is a value (standard input).
        auto next_value = [&](std::string* value) {
            if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-')) return false;
            *value = args[++i];
            return true;
        };
        if (is_long) {
            size_t equals = arg.find('=');
            std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            size_t opt = find(name, true);
            if (opt == NONE) return "unknown option --" + name + Suggestion("--" + name, long_names());
            *named |= OptionSet{1} << opt;
            GivenOption given{opt, "--" + name, OPTIONS[opt].type_name != nullptr};
            if (!given.takes_value) {
                if (equals != std::string::npos) return given.shown + " takes no value, not " + Quote(arg.substr(equals + 1));
                continue;
            }
            std::string value;
            if (equals != std::string::npos)
                value = arg.substr(equals + 1);
            else if (!next_value(&value))
                return needs_value(given);
            if (std::string error = take_value(given, value); !error.empty()) return error;
            continue;
        }
        // Short options: flags may be run together (-tf json); a value
        // follows its letter directly (-n3) or as the next argument.
        for (size_t k = 1; k < arg.size(); ++k) {
            std::string letter(1, arg[k]);
            size_t opt = find(letter, false);
            if (opt == NONE) {
                std::string known = Suggestion("--" + arg.substr(1), long_names());
                return "unknown option -" + letter + (k > 1 ? " in " + arg : "") + known;
            }
            *named |= OptionSet{1} << opt;
            GivenOption given{opt, "-" + letter, OPTIONS[opt].type_name != nullptr};
            if (!given.takes_value) continue;
            std::string value;
            if (k + 1 < arg.size())
                value = arg.substr(k + 1);
            else if (!next_value(&value))
                return needs_value(given);
            if (std::string error = take_value(given, value); !error.empty()) return error;
            break;
        }
    }
    return "";
}

// ---------------------------------------------------------------------------
// Machines.

// "-" reads the machine from standard input.
sim::LoadResult Load(const std::string& name_or_path) {
    if (name_or_path != "-") return sim::LoadMachine(name_or_path);
    constexpr const char* LABEL = "standard input";
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            sim::LoadResult failed;
            failed.error = {LABEL, 0, 0, std::string("cannot read it: ") + std::strerror(errno)};
            return failed;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > sim::MAX_MACHINE_FILE_BYTES) {
            sim::LoadResult failed;
            failed.error = {LABEL, 0, 0,
                            "the machine is larger than " + std::to_string(sim::MAX_MACHINE_FILE_BYTES) + " bytes"};
            return failed;
        }
    }
    return sim::LoadMachineText(text, LABEL, "stdin");
}

nlohmann::ordered_json SimulatedJson(const tool::RunsOn& r) {
    switch (r.kind) {
        case tool::RunsOn::Kind::Simulated: return true;
        case tool::RunsOn::Kind::Native: return false;
        case tool::RunsOn::Kind::Mixed: break;
    }
    return "mixed";
}

std::string MachineList(bool json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    std::string out;
    size_t width = 0;
    for (const sim::BundledMachine& m : sim::BundledMachines()) width = std::max(width, m.name.size());
    for (const sim::BundledMachine& m : sim::BundledMachines()) {
        sim::LoadResult loaded = sim::LoadMachineText(m.text, m.name, m.name);
        std::string summary = loaded.ok() ? loaded.machine->summary : "(cannot be loaded: " + loaded.error.Format() + ")";
        tool::RunsOn runs_on = loaded.ok() ? tool::DescribeRunsOn(*loaded.machine) : tool::RunsOn{};
        if (json) {
            nlohmann::ordered_json entry;
            entry["name"] = std::string(m.name);
            entry["summary"] = summary;
            entry["simulated"] = SimulatedJson(runs_on);
            entry["native_services"] = runs_on.native_services;
            list.push_back(std::move(entry));
            continue;
        }
        std::string line = std::string(m.name) + std::string(width - m.name.size() + 2, ' ') + tool::Escaped(summary);
        if (!runs_on.native_services.empty()) {
            line += "  [touches this computer:";
            for (size_t i = 0; i < runs_on.native_services.size(); ++i)
                line += (i ? ", " : " ") + runs_on.native_services[i];
            line += "]";
        }
        out += line + "\n";
    }
    return json ? list.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n" : out;
}

// The line that refuses real ports without --allow-port-io.
std::string PortRefusal(const sim::Machine& machine) {
    std::vector<tool::PortRange> ports = tool::PortsTheDetectionTouches(machine);
    return "machine " + machine.name + " hands the ports to this computer: the detection would touch " +
           (ports.empty() ? std::string("no port with these slot IDs") : "ports " + tool::PortList(ports)) +
           " of real hardware; give --allow-port-io to allow it";
}

// ---------------------------------------------------------------------------
// The run.

// Where the report goes: the --output file, or standard output, which
// with --format json is a duplicate of the real one while descriptor 1 is
// pointed at standard error for the trace.
bool OpenOutput(tool::ReportOutput& out, const Options& o, bool json_alone) {
    if (!o.output.empty()) return out.OpenFile(o.output);
    if (json_alone) {
        int real_stdout = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        if (real_stdout < 0 || ::dup2(2, 1) < 0) return out.OpenDescriptor(-1, "standard output", false);
        return out.OpenDescriptor(real_stdout, "standard output", false);
    }
    // The trace and the report share standard output: the report follows
    // the whole trace, held in a temporary file until the calls end.
    return out.OpenDescriptor(1, "standard output", o.trace);
}

struct RunOutcome {
    bool all_zero = true;
    int trace_error = 0;  // errno of a lost trace on standard output
};

RunOutcome RunCalls(const sim::Machine& machine, const Options& o, const tool::ReportFormat& format,
                    tool::ReportOutput& out, bool trace_on_stdout, layers::Recording* recording) {
    sim::InstallOptions install;
    install.recording = recording;
    install.keep_log = true;  // the reasons are read off the log, printed only with --log
    install.force_real_sleep = o.real_sleep;
    install.allow_port_io = o.allow_port_io;
    install.allow_claimed_ports = o.allow_claimed_ports;
    sim::InstallMachine(machine, install);
    if (o.trace) TALVORN_DisplayEnable(1);

    tool::Report report;  // its calls stay empty: each is put out alone
    report.machine = machine.name;
    report.with_log = o.log;
    report.runs_on = tool::DescribeRunsOn(machine);
    static DeviceRecord devices[MAX_DEVICES];  // one array for every call, as a caller keeps it
    static tool::CallReport call;              // the call being reported
    tool::ReasonPrinter reasons;
    RunOutcome outcome;
    for (unsigned n = 1; n <= o.calls; ++n) {
        if (std::string note = tool::PastRecordingNote(machine, n, o.calls); !note.empty()) Say(note);
        host::TakeLog();
        call.number = n;
        call.result = TALVORN_FindDevices(devices);
        std::fflush(stdout);  // this call's trace is out before anything written after it
        if (trace_on_stdout && !outcome.trace_error && std::ferror(stdout)) outcome.trace_error = errno ? errno : EIO;
        if (call.result != 0) outcome.all_zero = false;
        std::memcpy(call.records, devices, sizeof devices);
        call.log = host::TakeLog();
        // What a nonzero result means, and DSPs that answered without a
        // record: once each, however many calls give them.
        for (const std::string& line : reasons.New(tool::ExplainCall(call, machine, host::LastOpenFailure())))
            Say(line);
        if (!o.log) call.log.clear();
        // The head goes with the first call and the end with the last.
        std::string text = n == 1 ? format.begin(report, CompileDateTime) : std::string();
        text += format.call(report, call, n == 1);
        if (n == o.calls) text += format.end(report, true);
        if (!out.Put(text)) break;  // the rest could not be written either
    }
    return outcome;
}

int Finish(tool::ReportOutput& out) {
    if (!out.Finish()) return Unusable(out.Error());
    return 0;
}

// CLI11 reads the arguments into o, with the options of `named` set up.
// Returns the exit status when the program ends here (--help, --version,
// an error), else -1.
int Parse(int argc, char** argv, Options& o, OptionSet named) {
    CLI::App app{"Finds the audio adapters of a simulated PC, or of this computer, with the TALVORN library and reports them.", PROGRAM};
    DefineOptions(app, o, named);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {  // --help, --version
            std::ostringstream text, unused;
            app.exit(e, text, unused);
            const std::string shown = text.str();
            std::fwrite(shown.data(), 1, shown.size(), stdout);
            if (std::fflush(stdout) != 0 || std::ferror(stdout))
                return Unusable("cannot write to standard output: " + std::string(std::strerror(errno)));
            return 0;
        }
        std::string what = e.what();
        for (char& ch : what)
            if (ch == '\n') ch = ' ';
        return Unusable(what + " (see --help)");
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    tool::MakeStandardDescriptorsValid();
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    bool asks_help = false;
    for (const std::string& a : args) asks_help = asks_help || a == "-h" || a == "--help" || a == "--version";
    OptionSet named = ALL_OPTIONS;
    if (!asks_help) {
        if (std::string error = CheckArguments(args, o, &named); !error.empty()) return Unusable(error + " (see --help)");
    }
    // With no arguments there is nothing for CLI11 to parse.
    if (!args.empty()) {
        if (named & ((OptionSet{1} << HELP_OPTION) | (OptionSet{1} << VERSION_OPTION))) named = ALL_OPTIONS;
        if (int status = Parse(argc, argv, o, named); status >= 0) return status;
    }
    if (o.list_machines && o.check) return Unusable("--list-machines and --check do not go together (see --help)");
    if (!o.record.empty() && (o.list_machines || o.check))
        return Unusable(std::string("--record goes with a run, not with ") + (o.check ? "--check" : "--list-machines") +
                        " (see --help)");
    if (o.list_machines) {
        tool::ReportOutput out("the list");
        bool opened = o.output.empty() ? out.OpenDescriptor(1, "standard output", false) : out.OpenFile(o.output);
        if (!opened || !out.Put(MachineList(o.format == "json"))) return Unusable(out.Error());
        return Finish(out);
    }

    sim::LoadResult loaded = Load(o.machine);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s\n", loaded.error.Format().c_str());
        return EXIT_UNUSABLE;
    }
    const sim::Machine& machine = *loaded.machine;
    if (o.check) {
        tool::ReportOutput out("the description");
        bool opened = o.output.empty() ? out.OpenDescriptor(1, "standard output", false) : out.OpenFile(o.output);
        if (!opened || !out.Put(tool::DescribeMachine(machine))) return Unusable(out.Error());
        return Finish(out);
    }
    // Real ports only on purpose: refused before the machine is installed,
    // so that nothing touches a port.
    if (machine.host.ports == sim::Service::Native && !o.allow_port_io) return Unusable(PortRefusal(machine));

    std::unique_ptr<layers::Recording> recording;
    if (!o.record.empty()) {
        std::string error;
        recording = tool::StartRecording(o.record, machine, std::string(PROGRAM) + " " + TALVORN_TOOL_VERSION, &error);
        if (!recording) return Unusable(error);
    }
    const bool json_alone = o.format == "json" && o.output.empty();
    tool::ReportOutput out("the report");
    if (!OpenOutput(out, o, json_alone)) return Unusable(out.Error());
    RunOutcome outcome = RunCalls(machine, o, *tool::FindFormat(o.format), out, o.trace && !json_alone, recording.get());
    if (recording && !recording->Finish()) {
        out.Finish();
        return Unusable(recording->Error());
    }
    if (outcome.trace_error) {
        // The report is whole; the trace it goes with is not.
        out.Finish();
        return Unusable("cannot write the trace to standard output: " + std::string(std::strerror(outcome.trace_error)));
    }
    if (int status = Finish(out)) return status;
    return outcome.all_zero ? 0 : EXIT_CALL_FAILED;
}
