// main.cpp: talvorn-detect: loads a machine, calls the detection, reports what a caller finds.
//
// Standard output carries the library's trace while the calls run, then the
// report (unless --output takes it). Usage errors and machine files that
// cannot be used give one line on standard error and exit status 2, before
// anything reaches standard output.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
    unsigned calls = 1;
    bool real_sleep = false;
};

int Unusable(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, sim::Printable(what).c_str());
    return EXIT_UNUSABLE;
}

const char* HELP_FOOTER = R"(Machines:
  A machine is a simulated PC described by a TOML file. A value of --machine
  that contains "/" or ends in ".toml" is such a file; anything else names a
  machine built into the program (see --list-machines).

Formats:
  table  a heading per call, one row per device (-1 shown as "-"), and with
         --log one line per host call ("read  0x22e -> 0x80")
  json   one JSON document: every call with its result, the device count,
         all 16 records and, with --log, every host call
  hex    the 16 records of each call as a hex dump, 7 lines a record

Exit status:
  0  every call returned 0
  1  some call returned nonzero
  2  a usage error, or a machine that cannot be used

Examples:
  talvorn-detect                          detect on the default machine, typical
  talvorn-detect -t -m mca-empty          with the library's trace
  talvorn-detect -m ./my-pc.toml -f json  a machine file, a JSON report
  talvorn-detect --log -n 2               two calls, with their host calls
  talvorn-detect -f json -o report.json   the report to a file, the trace alone on stdout)";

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
    app.add_option("-n,--calls", o.calls, "Call the detection N times in one process; its state carries over (default: 1)")
        ->type_name("N")
        ->check(CLI::Range(1u, MAX_CALLS));
    app.add_flag("--real-sleep", o.real_sleep, "Make the host's sleeps real waits, whatever the machine says");
    app.set_version_flag("--version", std::string(PROGRAM) + " " + TALVORN_TOOL_VERSION +
                                          ", library CompileDateTime \"" + CompileDateTime + "\"",
                         "Show the tool's version and the library's CompileDateTime");
    app.footer(HELP_FOOTER);
}

int ListMachines() {
    size_t width = 0;
    for (const sim::BundledMachine& m : sim::BundledMachines()) width = std::max(width, m.name.size());
    for (const sim::BundledMachine& m : sim::BundledMachines()) {
        sim::LoadResult loaded = sim::LoadMachineText(m.text, m.name, m.name);
        std::string summary = loaded.ok() ? loaded.machine->summary : "(cannot be loaded: " + loaded.error.Format() + ")";
        std::printf("%-*.*s  %s\n", static_cast<int>(width), static_cast<int>(m.name.size()), m.name.data(),
                    sim::Printable(summary).c_str());
    }
    return 0;
}

tool::Report RunCalls(const sim::Machine& machine, const Options& o) {
    sim::InstallOptions install;
    install.keep_log = o.log;
    install.force_real_sleep = o.real_sleep;
    sim::InstallMachine(machine, install);
    if (o.trace) TALVORN_DisplayEnable(1);

    tool::Report report;
    report.machine = machine.name;
    report.with_log = o.log;
    static DeviceRecord devices[MAX_DEVICES];  // one array for every call, as a caller keeps it
    bool said_why = false;
    for (unsigned n = 1; n <= o.calls; ++n) {
        host::TakeLog();
        tool::CallReport call;
        call.number = n;
        call.result = TALVORN_FindDevices(devices);
        // The report shows only the open's code (5); the reason is the
        // user's to fix (root, an x86 PC, the kernel's lockdown), so it goes
        // to standard error, once however many calls fail alike.
        if (!said_why && !native::LastOpenFailure().empty()) {
            std::fprintf(stderr, "%s: %s\n", PROGRAM, sim::Printable(native::LastOpenFailure()).c_str());
            said_why = true;
        }
        std::memcpy(call.records, devices, sizeof devices);
        if (o.log) call.log = host::TakeLog();
        report.calls.push_back(std::move(call));
    }
    std::fflush(stdout);  // the trace is out before the report
    return report;
}

std::string FormatReport(const tool::Report& report, const std::string& format) {
    if (format == "json") return tool::FormatJson(report, CompileDateTime);
    if (format == "hex") return tool::FormatHex(report);
    return tool::FormatTable(report);
}

bool WriteAll(std::FILE* out, const std::string& text) {
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fflush(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Finds the audio adapters of a simulated PC with the TALVORN library and reports them.", PROGRAM};
    Options o;
    DefineOptions(app, o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        std::string what = e.what();
        for (char& ch : what)
            if (ch == '\n') ch = ' ';
        return Unusable(what + " (see --help)");
    }
    if (o.list_machines) return ListMachines();

    sim::LoadResult loaded = sim::LoadMachine(o.machine);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s\n", loaded.error.Format().c_str());
        return EXIT_UNUSABLE;
    }
    // Opened before the calls, so that a report that cannot be written stops
    // the run before anything reaches standard output.
    std::FILE* out = stdout;
    if (!o.output.empty()) {
        out = std::fopen(o.output.c_str(), "w");
        if (!out) return Unusable("cannot write " + o.output + ": " + std::strerror(errno));
    }

    tool::Report report = RunCalls(*loaded.machine, o);
    bool written = WriteAll(out, FormatReport(report, o.format));
    if (out != stdout && std::fclose(out) != 0) written = false;
    if (!written) return Unusable("cannot write the report: " + std::string(std::strerror(errno)));

    for (const tool::CallReport& call : report.calls)
        if (call.result != 0) return EXIT_CALL_FAILED;
    return 0;
}
