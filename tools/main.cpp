// main.cpp: talvorn-detect: loads a machine, calls the detection, reports what a caller finds.
//
// Standard output carries the library's trace while the calls run, then the
// report (unless --output takes it). Usage errors and machine files that
// cannot be used give one line on standard error and exit status 2, before
// anything reaches standard output.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "host/host.h"
#include "host/native/ports.h"
#include "host/sim/bundled.h"
#include "host/sim/loader.h"
#include "host/sim/sim_host.h"
#include "report.h"
#include "talvorn.h"

namespace {

using namespace talvorn;

constexpr const char* PROGRAM = "talvorn-detect";
constexpr int EXIT_CALL_FAILED = 1;  // some call returned nonzero
constexpr int EXIT_UNUSABLE = 2;     // a usage error, or a machine that cannot be used
constexpr unsigned MAX_CALLS = 100000;

struct Options {
    std::string machine{sim::DEFAULT_MACHINE};
    bool list_machines = false;
    bool trace = false;
    std::string format = "table";
    std::string output;
    bool log = false;
    std::string calls_text = "1";  // as given; `calls` is read from it by the option's check
    unsigned calls = 1;
    bool real_sleep = false;
};

int Unusable(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, sim::Printable(what).c_str());
    return EXIT_UNUSABLE;
}

const char* HELP_FOOTER = R"(Machines:
  A machine is a simulated PC described by a TOML file; its [host] table may
  hand the ports or the resource manager to this computer instead. A value of
  --machine that contains "/" or ends in ".toml" is such a file; anything else
  names a machine built into the program (see --list-machines).

Formats:
  table  a heading per call, one row per device (-1 shown as "-"), and with
         --log one line per host call ("read  0x22e -> 0x80")
  json   one JSON document: every call with its result, the device count,
         all 16 records and, with --log, every host call
  hex    a heading per call, then its 16 records as a hex dump, 7 lines a
         record, and with --log the host-call lines of the table

Exit status:
  0  every call returned 0
  1  some call returned nonzero
  2  a usage error, a machine that cannot be used, or output that cannot
     be written (the report, the machine list, --help or --version)

Examples:
  talvorn-detect                          detect on the default machine, typical
  talvorn-detect -t -m mca-empty          with the library's trace
  talvorn-detect -m ./my-pc.toml -f json  a machine file, a JSON report
  talvorn-detect --log -n 2               two calls, with their host calls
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

// Reads the count into *calls as CLI11 checks the option, so that it is
// parsed in one place.
CLI::Validator CallsCheck(unsigned* calls) {
    return CLI::Validator(
        [calls](std::string& text) {
            if (ParseCalls(text, calls)) return std::string();
            return "N must be a whole number from 1 to " + std::to_string(MAX_CALLS) + " in decimal, not \"" + text + "\"";
        },
        "", "CALLS");
}

void DefineOptions(CLI::App& app, Options& o) {
    app.add_option("-m,--machine", o.machine, "A bundled machine by name, or a machine file by path (default: typical)")
        ->type_name("NAME|FILE");
    app.add_flag("--list-machines", o.list_machines, "List the bundled machines, one per line: name and summary");
    app.add_flag("-t,--trace", o.trace, "Switch the library's trace on before the first call");
    app.add_option("-f,--format", o.format, "Report format: table, json or hex (default: table)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"table", "json", "hex"}));
    app.add_option("-o,--output", o.output, "Write the report to FILE; standard output then holds only the trace")
        ->type_name("FILE");
    app.add_flag("--log", o.log, "Add each call's host calls to the report");
    app.add_option("-n,--calls", o.calls_text,
                   "Call the detection N times in one process, N from 1 to 100000; its state carries over (default: 1)")
        ->type_name("N")
        ->check(CallsCheck(&o.calls));
    app.add_flag("--real-sleep", o.real_sleep, "Make the host's sleeps real waits, whatever the machine says");
    app.set_version_flag("--version", std::string(PROGRAM) + " " + TALVORN_TOOL_VERSION +
                                          ", library CompileDateTime \"" + CompileDateTime + "\"",
                         "Show the tool's version and the library's CompileDateTime");
    app.footer(HELP_FOOTER);
}

std::string MachineList() {
    std::string out;
    size_t width = 0;
    for (const sim::BundledMachine& m : sim::BundledMachines()) width = std::max(width, m.name.size());
    for (const sim::BundledMachine& m : sim::BundledMachines()) {
        sim::LoadResult loaded = sim::LoadMachineText(m.text, m.name, m.name);
        std::string summary = loaded.ok() ? loaded.machine->summary : "(cannot be loaded: " + loaded.error.Format() + ")";
        out += std::string(m.name) + std::string(width - m.name.size() + 2, ' ') + sim::Printable(summary) + "\n";
    }
    return out;
}

// Where the report goes. It is written call by call, so that a long run
// holds one call at a time, except when the trace shares standard output:
// the report then follows the whole trace, and its text is held until the
// calls end (-o keeps a long traced run small).
class ReportOutput {
  public:
    // Opens FILE (empty: standard output) before any call, so that a report
    // that cannot be written stops the run before anything reaches standard
    // output. An existing file is emptied only when the first call's report
    // is written, so that a run ended by a fault in its first call leaves
    // the previous report as it was; each call's report is flushed before
    // the next call runs.
    bool Open(const std::string& path, bool hold) {
        hold_ = hold;
        if (path.empty()) return true;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        struct stat st;
        truncate_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        out_ = ::fdopen(fd, "w");
        if (!out_) {
            ::close(fd);
            return false;
        }
        return true;
    }

    void Put(const std::string& text) {
        if (hold_)
            held_ += text;
        else
            Write(text);
    }

    // Writes what is held and closes; false when any write failed. A held
    // report comes after the trace and a line feed: a trace may end inside a
    // line ("TALVSB:   Found!" has none), and the report's first line must not
    // run into it.
    bool Finish() {
        if (hold_) Write("\n" + held_);
        if (std::fflush(out_) != 0) ok_ = false;
        if (out_ != stdout && std::fclose(out_) != 0) ok_ = false;
        return ok_;
    }

  private:
    void Write(const std::string& text) {
        if (truncate_) {
            truncate_ = false;
            if (::ftruncate(::fileno(out_), 0) != 0) ok_ = false;
        }
        if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) ok_ = false;
        if (std::fflush(out_) != 0) ok_ = false;  // a call's report is out before the next call runs
    }

    std::FILE* out_ = stdout;
    bool hold_ = false;
    bool truncate_ = false;
    bool ok_ = true;
    std::string held_;
};

// Runs the calls, putting each call's report out as it ends; true when
// every call returned 0.
bool RunCalls(const sim::Machine& machine, const Options& o, const tool::ReportFormat& format, ReportOutput& out) {
    sim::InstallOptions install;
    install.keep_log = o.log;
    install.force_real_sleep = o.real_sleep;
    sim::InstallMachine(machine, install);
    if (o.trace) TALVORN_DisplayEnable(1);

    tool::Report report;  // its calls stay empty: each is put out alone
    report.machine = machine.name;
    report.with_log = o.log;
    static DeviceRecord devices[MAX_DEVICES];  // one array for every call, as a caller keeps it
    static tool::CallReport call;              // the call being reported
    bool said_why = false;
    bool all_zero = true;
    for (unsigned n = 1; n <= o.calls; ++n) {
        host::TakeLog();
        call.number = n;
        call.result = TALVORN_FindDevices(devices);
        // The report shows only the open's code (5); the reason is the
        // user's to fix (root, an x86 PC, the kernel's lockdown), so it goes
        // to standard error, once however many calls fail alike.
        if (!said_why && !native::LastOpenFailure().empty()) {
            std::fprintf(stderr, "%s: %s\n", PROGRAM, sim::Printable(native::LastOpenFailure()).c_str());
            said_why = true;
        }
        if (call.result != 0) all_zero = false;
        std::memcpy(call.records, devices, sizeof devices);
        call.log = o.log ? host::TakeLog() : std::vector<host::Event>();
        std::fflush(stdout);  // this call's trace is out before anything written after it
        // The head goes with the first call and the end with the last, so
        // that a file is first written once a call has been made.
        std::string text = n == 1 ? format.begin(report, CompileDateTime) : std::string();
        text += format.call(report, call, n == 1);
        if (n == o.calls) text += format.end(report, true);
        out.Put(text);
    }
    return all_zero;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Finds the audio adapters of a simulated PC, or of this computer, with the TALVORN library and reports them.", PROGRAM};
    Options o;
    DefineOptions(app, o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {  // --help, --version
            app.exit(e);
            std::cout.flush();
            if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout))
                return Unusable("cannot write to standard output: " + std::string(std::strerror(errno)));
            return 0;
        }
        std::string what = e.what();
        for (char& ch : what)
            if (ch == '\n') ch = ' ';
        return Unusable(what + " (see --help)");
    }
    ReportOutput out;
    if (o.list_machines) {
        if (!out.Open(o.output, false)) return Unusable("cannot write " + o.output + ": " + std::strerror(errno));
        out.Put(MachineList());
        if (!out.Finish()) return Unusable("cannot write the list: " + std::string(std::strerror(errno)));
        return 0;
    }

    sim::LoadResult loaded = sim::LoadMachine(o.machine);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s\n", loaded.error.Format().c_str());
        return EXIT_UNUSABLE;
    }
    // The trace and a report on standard output: the report follows the trace.
    bool hold = o.trace && o.output.empty();
    if (!out.Open(o.output, hold)) return Unusable("cannot write " + o.output + ": " + std::strerror(errno));
    bool all_zero = RunCalls(*loaded.machine, o, *tool::FindFormat(o.format), out);
    if (!out.Finish()) return Unusable("cannot write the report: " + std::string(std::strerror(errno)));
    return all_zero ? 0 : EXIT_CALL_FAILED;
}
