// detection_bench.cpp: what a detection, the command and its reports cost, each against its baseline, side by side.
//
// Every figure comes from two pieces of work timed in alternating batches in
// one process, in CPU time (the command against /bin/true: whole processes,
// in wall time). Each pair of neighbouring batches gives a ratio and a
// difference; what is shown is their median with the quartiles beside it.
// The figures are judged against the goals at the end, and with
// --markdown FILE written into FILE (docs/performance.md) with the machine
// they were measured on.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/layers/driver_table.h"
#include "host/machine/bundled.h"
#include "host/machine/loader.h"
#include "host/native/ports.h"
#include "host/setup/install.h"
#include "host/sim/driver.h"
#include "host/sim/resource_manager.h"
#include "interface/library_state.h"
#include "null_host.h"
#include "records/device_list.h"
#include "output.h"
#include "reasons.h"
#include "replay.h"
#include "report.h"
#include "talvorn.h"
#include "text.h"
#include "timing.h"

extern char** environ;

namespace talvorn::bench {
namespace {

using tool::Format;

// ---------------------------------------------------------------------------
// The goals.

constexpr double COMMAND_LIMIT = 1.3;          // the command against /bin/true
constexpr double FORMAT_LIMIT = 2.0;           // a report format against the table
constexpr double GROWTH_LIMIT = 1.1;           // 1,000 unused entries against none
constexpr double LOAD_NS_LIMIT = 100.0;        // loading, per array element
constexpr double LINEAR_LIMIT = 1.25;          // per element at 64 MiB against 1 MiB
constexpr double OWN_NS_LIMIT = 5.0;           // the library's own cost per host call
constexpr double DISPATCH_NS_LIMIT = 5.0;      // the host core's per host call
constexpr const char* FORMAT_MACHINES[] = {"typical", "mca-awe32"};
constexpr const char* GROWTH_MACHINE = "typical";
constexpr const char* FIXED_WORK_MACHINE = "no-driver";
// The per-host-call figures are differences of a few nanoseconds, judged on
// every machine: more pairs, so that a burst of the machine's other work
// moves their medians less.
constexpr size_t PER_CALL_PAIRS = 121;
constexpr size_t DISPATCH_ROUNDS = 16;
constexpr size_t MACHINE_ROUNDS = 3;
constexpr size_t EXTRA_ENTRIES = 1000;
constexpr size_t COMMAND_PAIRS = 501;
constexpr size_t COMMAND_WARM_UP_PAIRS = 20;

struct Goal {
    std::string what;
    std::string measured;
    bool met = false;
};

// "1.23 (1.20 to 1.27)": a median and its quartiles.
std::string Shown(const Spread& s, const char* format = "%.2f") {
    return Format(format, s.median) + " (" + Format(format, s.low) + " to " + Format(format, s.high) + ")";
}

// ---------------------------------------------------------------------------
// Machines and their recordings.

struct Timed {
    std::string name;
    sim::Machine machine;
    ReplayScript script;            // the host calls of one detection in the steady state
    std::vector<BackendCall> answers;  // what the backends answered during it
    int devices = 0;
    DeviceRecord records[MAX_DEVICES];
};

void InstallForTiming(const sim::Machine& machine) {
    sim::InstallOptions options;
    options.keep_log = false;
    sim::InstallMachine(machine, options);
}

// take_signals false: the guard's chain without its system calls, for
// timing what lies around them.
void InstallNull(NullHost& null, const sim::Machine& machine, bool take_signals = true) {
    host::HostSetup setup;
    setup.driver = &null;
    setup.resources = &null;
    setup.hardware_flags = machine.hardware_flags;
    setup.keep_log = false;
    setup.take_signals = take_signals;
    host::Install(setup);
}

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "talvorn_bench: %s\n", what.c_str());
    std::exit(1);
}

// One call to reach the steady state, then the log and the backend answers
// of the next; the replay and the null host are checked to give what the
// detection gave.
Timed Record(const std::string& name, const sim::Machine& machine) {
    Timed t;
    t.name = name;
    t.machine = machine;
    ResetLibraryState();
    // The driver as the set-up builds it: the [driver] table's errors (by
    // call, for a recording) in front of the simulated ports.
    layers::DriverTable driver(t.machine.driver, std::make_unique<sim::SimDriver>(t.machine), t.machine.calls);
    std::unique_ptr<host::ResourceManagerBackend> resources = sim::MakeSimResourceManager(machine);
    Recorder recorder(&driver, resources.get());
    host::HostSetup setup;
    setup.driver = recorder.Driver();
    setup.resources = recorder.Resources();
    setup.hardware_flags = machine.hardware_flags;
    setup.answered_calls = machine.calls;  // as the set-up installs it
    host::Install(setup);
    DeviceRecord devices[MAX_DEVICES];
    TALVORN_FindDevices(devices);
    host::TakeLog();
    recorder.Start();
    TALVORN_FindDevices(devices);
    t.answers = recorder.Stop();
    std::vector<host::Event> log = host::TakeLog();
    t.script = MakeReplayScript(log);
    t.devices = tool::DeviceCount(devices);
    std::memcpy(t.records, devices, sizeof devices);

    // The replay makes the simulated host do what the detection made it do.
    sim::InstallMachine(machine);
    TALVORN_FindDevices(devices);
    host::TakeLog();
    Replay(t.script);
    std::string difference = CompareTraffic(log, host::TakeLog());
    if (!difference.empty()) Die(name + ": the replay is not the detection's traffic: " + difference);

    // The null host answers the detection and the replay alike, in full.
    NullHost null(t.answers);
    InstallNull(null, machine);
    null.Rewind();
    TALVORN_FindDevices(devices);
    if (null.Mismatched() || !null.AllAnswered() || std::memcmp(devices, t.records, sizeof devices) != 0)
        Die(name + ": the detection on the null host is not the one recorded");
    null.Rewind();
    Replay(t.script);
    if (null.Mismatched() || !null.AllAnswered()) Die(name + ": the replay on the null host is not the one recorded");
    null.Rewind();
    null.ReplayDirectly(t.script);
    if (null.Mismatched() || !null.AllAnswered())
        Die(name + ": the replay straight to the backends does not make the host core's backend calls, kind for kind");
    return t;
}

// ---------------------------------------------------------------------------
// Per machine: the detection on the simulated host, on the null host, the
// replay on the null host and the answers alone.

struct MachineRow {
    std::string name;
    size_t host_calls = 0, port_requests = 0, backend_calls = 0;
    uint32_t sleep_ms = 0;
    Spread simulated_ns;     // a detection on the simulated host
    Spread null_ns;          // a detection on the null host
    Spread own_per_call;     // (detection - replay) on the null host, per host call
    Spread dispatch_per_call;  // (replay without the guard - the answers alone), per host call but the guard's
    Spread guard_ns;           // the guard's registration and removal, per detection
    size_t guard_calls = 0;
    Spread clearing_ns{-1, -1, -1};  // the 16 records cleared beside the replay; FIXED_WORK_MACHINE only
};

MachineRow TimeMachine(const Timed& t) {
    MachineRow row;
    row.name = t.name;
    row.host_calls = t.script.steps.size();
    row.port_requests = t.script.port_requests;
    row.sleep_ms = t.script.sleep_ms;
    row.backend_calls = t.answers.size();
    DeviceRecord devices[MAX_DEVICES];

    InstallForTiming(t.machine);
    TALVORN_FindDevices(devices);
    PairTiming simulated = TimePairs([&] { TALVORN_FindDevices(devices); }, [&] { Replay(t.script); });
    row.simulated_ns = simulated.a_ns;

    // The library's own work and the host core's, without the guard's
    // system calls on either side: they are the same on both, and their
    // time varies more than the work beside them takes.
    NullHost null(t.answers);
    InstallNull(null, t.machine, false);
    PairOptions per_call;
    per_call.pairs = PER_CALL_PAIRS;
    PairTiming own = TimePairs(
        [&] {
            null.Rewind();
            TALVORN_FindDevices(devices);
        },
        [&] {
            null.Rewind();
            Replay(t.script);
        },
        per_call);
    // The host calls but the guard's two, against the same replay made
    // straight to the backends: what the host core adds to a call it serves.
    // The script is made DISPATCH_ROUNDS times over in one replay, so that
    // what a replay costs once (its call, its frame) weighs as little on a
    // machine of one or two such calls as on one of a hundred.
    ReplayScript rounds;
    std::vector<BackendCall> round_answers;
    for (size_t i = 0; i < DISPATCH_ROUNDS; ++i) {
        for (const ReplayStep& step : t.script.steps)
            if (step.op != host::EventOp::DosSetExceptionHandler && step.op != host::EventOp::DosUnsetExceptionHandler)
                rounds.steps.push_back(step);
        round_answers.insert(round_answers.end(), t.answers.begin(), t.answers.end());
    }
    NullHost round_host(round_answers);
    InstallNull(round_host, t.machine, false);
    PairTiming dispatch = TimePairs(
        [&] {
            round_host.Rewind();
            Replay(rounds);
        },
        [&] {
            round_host.Rewind();
            round_host.ReplayDirectly(rounds);
        },
        per_call);
    if (round_host.Mismatched() || !round_host.AllAnswered())
        Die(t.name + ": the repeated replay is not the recorded one");
    // The guard's system calls: the detection with them against the
    // detection without, each batch on a host set up for it.
    PairOptions hosts;
    hosts.before_a = [&] { InstallNull(null, t.machine, true); };
    hosts.before_b = [&] { InstallNull(null, t.machine, false); };
    auto detection = [&] {
        null.Rewind();
        TALVORN_FindDevices(devices);
    };
    PairTiming guard = TimePairs(detection, detection, hosts);
    if (null.Mismatched()) Die(t.name + ": the null host was asked what it was not asked before");
    // On the machine that does nothing but a call's fixed work: how much of
    // it the clearing of the caller's 16 records is, next to the same host
    // calls (the replay with the records cleared before it, against the
    // replay alone).
    if (t.name == FIXED_WORK_MACHINE) {
        InstallNull(null, t.machine, false);  // as the library's own cost is measured
        PairTiming clearing = TimePairs(
            [&] {
                null.Rewind();
                records::StartDeviceList(devices);
                Replay(t.script);
            },
            [&] {
                null.Rewind();
                Replay(t.script);
            },
            per_call);
        if (null.Mismatched()) Die(t.name + ": the replay beside the clearing is not the recorded one");
        row.clearing_ns = clearing.difference_ns;
    }
    auto per = [](const Spread& s, size_t n) {
        double d = static_cast<double>(std::max<size_t>(n, 1));
        return Spread{s.median / d, s.low / d, s.high / d};
    };
    row.guard_calls = t.script.guard_calls;
    row.null_ns = guard.a_ns;
    row.own_per_call = per(own.difference_ns, row.host_calls);
    row.dispatch_per_call = per(dispatch.difference_ns, rounds.steps.size());
    row.guard_ns = guard.difference_ns;
    return row;
}

// Every machine timed in MACHINE_ROUNDS rounds, one machine after another in
// each, and of each figure the round with the lowest median kept: a burst of
// the computer's other work slows a round down and never speeds one up, and
// in rounds a burst meets each machine's figures at most once.
MachineRow Lowest(const std::vector<MachineRow>& rounds) {
    MachineRow row = rounds.front();
    for (const MachineRow& r : rounds)
        for (Spread MachineRow::*figure : {&MachineRow::simulated_ns, &MachineRow::null_ns, &MachineRow::own_per_call,
                                           &MachineRow::dispatch_per_call, &MachineRow::guard_ns,
                                           &MachineRow::clearing_ns})
            if ((r.*figure).median < (row.*figure).median) row.*figure = r.*figure;
    return row;
}

std::vector<MachineRow> TimeMachines(const std::vector<Timed>& machines) {
    std::vector<std::vector<MachineRow>> rounds(machines.size());
    for (size_t round = 0; round < MACHINE_ROUNDS; ++round)
        for (size_t i = 0; i < machines.size(); ++i) rounds[i].push_back(TimeMachine(machines[i]));
    std::vector<MachineRow> rows;
    for (const std::vector<MachineRow>& r : rounds) rows.push_back(Lowest(r));
    return rows;
}

// ---------------------------------------------------------------------------
// Goal 2: a call as the command makes and reports it, in each format.

struct FormatRow {
    std::string machine;
    std::string variant;  // "json", "table --log", "json --log"
    PairTiming timing;    // the variant against the table without the log
};

class CommandCall {
public:
    CommandCall(const sim::Machine& machine, const char* format, bool with_log, int null_fd)
        : machine_(machine), format_(*tool::FindFormat(format)), out_("the report") {
        report_.machine = machine.name;
        report_.with_log = with_log;
        report_.runs_on = tool::DescribeRunsOn(machine);
        out_.OpenDescriptor(null_fd, "/dev/null", false);
    }
    // What RunCalls does for one call after the first.
    void operator()() {
        host::TakeLog();
        call_.number = 2;
        call_.result = TALVORN_FindDevices(devices_);
        std::memcpy(call_.records, devices_, sizeof devices_);
        call_.log = host::TakeLog();
        for (const std::string& line : reasons_.New(tool::ExplainCall(call_, machine_, host::LastOpenFailure())))
            std::fprintf(stderr, "%s\n", line.c_str());
        if (!report_.with_log) call_.log.clear();
        std::string text = format_.call(report_, call_, false);
        out_.Put(text);
    }

private:
    const sim::Machine& machine_;
    const tool::ReportFormat& format_;
    tool::Report report_;
    tool::CallReport call_;
    tool::ReasonPrinter reasons_;
    tool::ReportOutput out_;
    DeviceRecord devices_[MAX_DEVICES];
};

std::vector<FormatRow> TimeFormats(const std::vector<Timed>& machines) {
    std::vector<FormatRow> rows;
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const char* name : FORMAT_MACHINES) {
        auto m = std::find_if(machines.begin(), machines.end(), [&](const Timed& t) { return t.name == name; });
        if (m == machines.end()) Die(std::string("no machine ") + name);
        ResetLibraryState();
        sim::InstallOptions options;
        options.keep_log = true;  // as the command keeps it
        sim::InstallMachine(m->machine, options);
        CommandCall table(m->machine, "table", false, null_fd);
        table();
        struct Variant {
            const char* label;
            const char* format;
            bool log;
        };
        for (Variant v : {Variant{"json", "json", false}, Variant{"table --log", "table", true},
                          Variant{"json --log", "json", true}}) {
            CommandCall other(m->machine, v.format, v.log, null_fd);
            other();
            rows.push_back({name, v.label, TimePairs(std::ref(other), std::ref(table), {21, 2e6, {}, {}})});
        }
    }
    ::close(null_fd);
    return rows;
}

// ---------------------------------------------------------------------------
// Goal 3: entries a detection never reaches, and loading.

struct GrowthRow {
    std::string what;
    PairTiming timing;  // with the entries against without
};

std::string BundledText(const std::string& name) {
    const sim::BundledMachine* m = sim::FindBundledMachine(name);
    if (!m) Die("no bundled machine " + name);
    return std::string(m->text);
}

sim::Machine LoadText(const std::string& text, const std::string& label) {
    sim::LoadResult loaded = sim::LoadMachineText(text, label, label);
    if (!loaded.ok()) Die(loaded.error.Format());
    return *loaded.machine;
}

std::vector<GrowthRow> TimeGrowth() {
    std::string text = BundledText(GROWTH_MACHINE);
    std::string ports = text, faults = text;
    // Ports no detection touches, and faults of a call that never comes.
    for (size_t i = 0; i < EXTRA_ENTRIES; ++i) ports += Format("\n[[port]]\naddress = 0x%zx\n", 0x8000 + 4 * i);
    for (size_t i = 0; i < EXTRA_ENTRIES; ++i)
        faults += Format("\n[[fault]]\ncall = 4000000000\nat = \"read 0x%zx\"\n", 0x220 + i % 16);
    sim::Machine plain = LoadText(text, GROWTH_MACHINE);
    std::vector<GrowthRow> rows;
    for (auto [what, with] : {std::pair<std::string, std::string>{"1,000 [[port]] entries at unused ports", ports},
                              {"1,000 [[fault]] entries of a call never reached", faults}}) {
        sim::Machine more = LoadText(with, GROWTH_MACHINE);
        // Two hosts side by side: each batch installs its own.
        DeviceRecord devices[MAX_DEVICES], expected[MAX_DEVICES];
        ResetLibraryState();
        InstallForTiming(plain);
        TALVORN_FindDevices(expected);
        InstallForTiming(more);
        TALVORN_FindDevices(devices);
        if (std::memcmp(devices, expected, sizeof devices) != 0) Die(what + " change what the detection finds");
        PairOptions options;
        options.before_a = [&] { InstallForTiming(more), TALVORN_FindDevices(devices); };
        options.before_b = [&] { InstallForTiming(plain), TALVORN_FindDevices(devices); };
        PairTiming t = TimePairs([&] { TALVORN_FindDevices(devices); }, [&] { TALVORN_FindDevices(devices); }, options);
        rows.push_back({what, t});
    }
    return rows;
}

struct LoadRow {
    size_t bytes = 0, elements = 0;
    Spread ns_per_element;
};

// A machine whose one scripted port reads a long array; about `bytes` long.
std::string ArrayMachine(size_t bytes, size_t* elements) {
    std::string text = "summary = \"one long port script\"\n\n[[port]]\naddress = 0x700\nreads = [";
    constexpr std::string_view ELEMENT = "0x00ff, ";
    *elements = 0;
    text.reserve(bytes + 16);
    while (text.size() + ELEMENT.size() + 2 <= bytes) text += ELEMENT, ++*elements;
    return text + "]\n";
}

std::vector<LoadRow> TimeLoading() {
    std::vector<LoadRow> rows;
    for (auto [bytes, runs] : {std::pair<size_t, int>{64 << 10, 21}, {1 << 20, 9}, {16 << 20, 3}, {64 << 20, 3}}) {
        LoadRow row;
        row.bytes = bytes;
        std::string text = ArrayMachine(bytes, &row.elements);
        std::vector<double> each;
        for (int i = 0; i < runs; ++i) {
            double start = ThreadCpuNs();
            sim::LoadResult loaded = sim::LoadMachineText(text, "array", "array");
            double took = ThreadCpuNs() - start;
            if (!loaded.ok()) Die(loaded.error.Format());
            if (loaded.machine->ports.empty() || loaded.machine->ports[0].reads.size() != row.elements)
                Die("the long array did not load whole");
            each.push_back(took / static_cast<double>(row.elements));
        }
        row.ns_per_element = SpreadOf(each);
        rows.push_back(row);
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Goal 1: the command as a whole process.

// Starts the program with its standard streams on /dev/null and waits for
// it; the wall time from the start to its end.
double ProcessNs(const char* path, const std::vector<const char*>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    double start = WallNs();
    pid_t pid = 0;
    if (posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ) != 0) Die(std::string("cannot run ") + path);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    double took = WallNs() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(std::string(path) + " did not exit with status 0");
    return took;
}

PairTiming TimeCommand(const char* command) {
    auto detect = [&] { return ProcessNs(command, {"talvorn-detect", "-m", "typical"}); };
    auto truth = [] { return ProcessNs("/bin/true", {"true"}); };
    TimeMeasuredPairs(detect, truth, COMMAND_WARM_UP_PAIRS);  // the files in the page cache
    return TimeMeasuredPairs(detect, truth, COMMAND_PAIRS);
}

// ---------------------------------------------------------------------------
// The machine it ran on.

std::string FirstLineWith(const char* path, const char* key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) {
            size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    return "";
}

std::string WholeFile(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

struct Platform {
    std::string cpu, mhz, cache, kernel, compiler, load, date;
    long cores = 0;
};

Platform ThisMachine() {
    Platform p;
    p.cpu = FirstLineWith("/proc/cpuinfo", "model name");
    if (p.cpu.empty()) p.cpu = "(not given by /proc/cpuinfo)";
    p.mhz = FirstLineWith("/proc/cpuinfo", "cpu MHz");
    p.cache = FirstLineWith("/proc/cpuinfo", "cache size");
    p.cores = sysconf(_SC_NPROCESSORS_ONLN);
    utsname u;
    if (uname(&u) == 0) p.kernel = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
    p.compiler = "g++ " __VERSION__;
    std::string load = WholeFile("/proc/loadavg");
    p.load = load.substr(0, load.find(' '));
    char date[64];
    std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    p.date = date;
    return p;
}

// ---------------------------------------------------------------------------
// Putting it together.

struct Results {
    Platform platform;
    std::vector<MachineRow> machines;
    std::vector<FormatRow> formats;
    std::vector<GrowthRow> growth;
    std::vector<LoadRow> loading;
    PairTiming command;
    bool command_measured = false;
    std::vector<std::string> not_timed;
    std::vector<Goal> goals;
};


void Judge(Results& r) {
    if (r.command_measured)
        r.goals.push_back({Format("1. `talvorn-detect -m typical` at most %.1fx `/bin/true` (whole process)", COMMAND_LIMIT),
                           Shown(r.command.ratio) + Format("x; %.0f us against %.0f us", r.command.a_ns.median / 1000,
                                                           r.command.b_ns.median / 1000),
                           r.command.ratio.median <= COMMAND_LIMIT});
    for (const FormatRow& f : r.formats)
        r.goals.push_back({Format("2. `%s` on `%s` at most %.0fx the table, per call", f.variant.c_str(),
                                  f.machine.c_str(), FORMAT_LIMIT),
                           Shown(f.timing.ratio) + Format("x; %.2f us against %.2f us", f.timing.a_ns.median / 1000,
                                                          f.timing.b_ns.median / 1000),
                           f.timing.ratio.median <= FORMAT_LIMIT});
    for (const GrowthRow& g : r.growth)
        r.goals.push_back({Format("3. a detection on `%s` with %s at most %.1fx without", GROWTH_MACHINE,
                                  g.what.c_str(), GROWTH_LIMIT),
                           Shown(g.timing.ratio, "%.3f") + Format("x; %.2f us against %.2f us",
                                                                 g.timing.a_ns.median / 1000,
                                                                 g.timing.b_ns.median / 1000),
                           g.timing.ratio.median <= GROWTH_LIMIT});
    const LoadRow* file_limit = nullptr;
    for (const LoadRow& l : r.loading)
        if (l.bytes == sim::MAX_MACHINE_FILE_BYTES) file_limit = &l;
    if (file_limit)
        r.goals.push_back({Format("3. loading at most %.0f ns per array element (a 1 MiB file)", LOAD_NS_LIMIT),
                           Shown(file_limit->ns_per_element, "%.0f") + " ns",
                           file_limit->ns_per_element.median <= LOAD_NS_LIMIT});
    if (file_limit && !r.loading.empty()) {
        const LoadRow& largest = r.loading.back();
        double ratio = largest.ns_per_element.median / file_limit->ns_per_element.median;
        r.goals.push_back({Format("3. loading linear: per element at %zu MiB at most %.2fx at 1 MiB",
                                  largest.bytes >> 20, LINEAR_LIMIT),
                           Format("%.2fx (%.0f ns against %.0f ns)", ratio, largest.ns_per_element.median,
                                  file_limit->ns_per_element.median),
                           ratio <= LINEAR_LIMIT});
    }
    if (!r.machines.empty()) {
        auto most = [&](Spread MachineRow::*field) {
            return *std::max_element(r.machines.begin(), r.machines.end(), [&](const MachineRow& a, const MachineRow& b) {
                return (a.*field).median < (b.*field).median;
            });
        };
        // Beside the most of any machine: all machines' time over all
        // their host calls, where a run's fixed cost weighs as little as
        // its share of the calls.
        auto together = [&](Spread MachineRow::*field, bool guard_apart = false) {
            double ns = 0, calls = 0;
            for (const MachineRow& m : r.machines) {
                double n = static_cast<double>(m.host_calls - (guard_apart ? m.guard_calls : 0));
                ns += (m.*field).median * n;
                calls += n;
            }
            return Format("; all machines together %.1f ns", calls > 0 ? ns / calls : 0);
        };
        const MachineRow& own = most(&MachineRow::own_per_call);
        const MachineRow& dispatch = most(&MachineRow::dispatch_per_call);
        // What every call does whatever the machine (the records cleared,
        // the recovery point, the call's flag, the open): the detection on
        // the machine without a driver, which stops at the open. Each
        // machine over the limit is shown with that work's share of its
        // host calls.
        double fixed_ns = -1, clearing_ns = -1;
        for (const MachineRow& m : r.machines)
            if (m.name == FIXED_WORK_MACHINE) {
                fixed_ns = m.own_per_call.median * static_cast<double>(m.host_calls);
                clearing_ns = m.clearing_ns.median;
            }
        std::vector<const MachineRow*> over;
        for (const MachineRow& m : r.machines)
            if (m.own_per_call.median > OWN_NS_LIMIT) over.push_back(&m);
        std::sort(over.begin(), over.end(), [](const MachineRow* a, const MachineRow* b) {
            return a->own_per_call.median > b->own_per_call.median;
        });
        std::string over_text;
        for (const MachineRow* m : over) {
            over_text += (over_text.empty() ? "; over it: `" : ", `") + m->name +
                         Format("` %.1f", m->own_per_call.median);
            if (fixed_ns >= 0)
                over_text += Format(" (the fixed work alone %.1f, the clearing alone %.1f)",
                                    fixed_ns / static_cast<double>(m->host_calls),
                                    clearing_ns / static_cast<double>(m->host_calls));
        }
        std::string fixed;
        if (fixed_ns >= 0)
            fixed = Format("; a call's fixed work (`%s`) %.0f ns; clearing the 16 records beside its host calls %.0f ns",
                           FIXED_WORK_MACHINE, fixed_ns, clearing_ns);
        r.goals.push_back({Format("4. the library's own cost at most %.0f ns per host call on every machine", OWN_NS_LIMIT),
                           "the most: " + Shown(own.own_per_call, "%.1f") + " ns on `" + own.name + "`" +
                               together(&MachineRow::own_per_call) + over_text + fixed,
                           own.own_per_call.median <= OWN_NS_LIMIT});
        r.goals.push_back({Format("4. the host core's dispatch at most %.0f ns per host call (the guard's two apart)",
                                  DISPATCH_NS_LIMIT),
                           "the most: " + Shown(dispatch.dispatch_per_call, "%.1f") + " ns on `" + dispatch.name +
                               "`" + together(&MachineRow::dispatch_per_call, true),
                           dispatch.dispatch_per_call.median <= DISPATCH_NS_LIMIT});
    }
}

void PrintResults(const Results& r, std::FILE* out) {
    std::fprintf(out, "| machine | host calls | port requests | sleeps (ms) | simulated host (us) | null host (us) | "
                      "library ns per host call | host core ns per host call | guard (us) |\n");
    std::fprintf(out, "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const MachineRow& m : r.machines)
        std::fprintf(out, "| %s | %zu | %zu | %u | %.2f | %.2f | %s | %s | %.2f |\n", m.name.c_str(), m.host_calls,
                     m.port_requests, m.sleep_ms, m.simulated_ns.median / 1000, m.null_ns.median / 1000,
                     Shown(m.own_per_call, "%.1f").c_str(), Shown(m.dispatch_per_call, "%.1f").c_str(),
                     m.guard_ns.median / 1000);
    std::fprintf(out, "\n| machine | report | per call (us) | table per call (us) | ratio |\n|---|---|---:|---:|---:|\n");
    for (const FormatRow& f : r.formats)
        std::fprintf(out, "| %s | %s | %.2f | %.2f | %s |\n", f.machine.c_str(), f.variant.c_str(),
                     f.timing.a_ns.median / 1000, f.timing.b_ns.median / 1000, Shown(f.timing.ratio).c_str());
    std::fprintf(out, "\n| machine file | array elements | load ns per element |\n|---:|---:|---:|\n");
    for (const LoadRow& l : r.loading)
        std::fprintf(out, "| %zu KiB | %zu | %s |\n", l.bytes >> 10, l.elements, Shown(l.ns_per_element, "%.0f").c_str());
    std::fprintf(out, "\n| goal | measured (median, quartiles) | |\n|---|---|---|\n");
    for (const Goal& g : r.goals)
        std::fprintf(out, "| %s | %s | %s |\n", g.what.c_str(), g.measured.c_str(), g.met ? "met" : "NOT MET");
}

const char* DOC_HEAD = R"(# Performance

What one call of `TALVORN_FindDevices` costs, how much of that is the
library's own work and how much the host core's, what the command and its
report formats cost, and what bounds a run on real hardware. This file is
written by `make bench`; the figures are from one run of it.

## How it is measured

`make bench` builds `talvorn_bench` in an optimised build of its own
(`RelWithDebInfo`: `-O2 -g -DNDEBUG`, as the library ships) and runs it.
Every figure compares two pieces of work timed in alternating batches in one
process: A, B, then B, A, and so on (41 pairs; 121 for the per-host-call
figures), each batch repeating its work for about 0.4 ms of CPU time (2 ms
for the report formats, 21 pairs), measured with the thread's CPU clock. Each pair of neighbouring batches gives a ratio and a
difference; the tables show the median of the pairs with the first and
third quartile in brackets. The machine is shared, so only figures of one
run are compared with each other. The detection's figures are taken in
three rounds over all the machines, and of each figure the round with the
lowest median is shown: the computer's other work can slow a round down,
never speed one up.

- **The detection** on every bundled machine that the simulated host serves
  wholly, in the steady state (after a first call, so that the device models
  answer every call alike), with no event log:
  - *simulated host*: the detection with the machine's device models;
  - *null host*: the same detection on a host whose backends only give back,
    in order, what the machine's backends answered once (noted by a recorder
    between the host core and them); the host core is the real one;
  - *library ns per host call*: (the detection on the null host - the same
    host calls replayed straight through `hostapi.h` on the null host) /
    host calls. The replay makes exactly the host calls of the detection and
    nothing else, so the difference is the library's own work. Both run on
    a null host that registers the guard's chain but takes no signal (see
    *guard*): the guard's system calls are the same on both sides, and
    their time varies more than the library's work takes;
  - *host core ns per host call*: (the replay on the null host without the
    guard's registration and removal - the same replay loop making each
    call straight to the null host's backends, as the host core makes it)
    / the host calls but those two: what the host core adds to each call it
    serves. Each replay makes the script 16 times over, so that what a
    replay costs once weighs nothing on a machine of few calls;
  - *guard*: the detection on the null host against the detection on a
    null host that takes no signal, per detection. Registering the guard
    takes SIGSEGV, sets the host's own alternate stack and unblocks SIGSEGV
    for the call; removing it gives the caller's disposition and stack
    back: five system calls, the least that leaves the caller's signal
    set-up as it was after every call. They are the same in every
    detection, so they are shown apart from the per-call figures. The
    recovery point the library takes saves no signal mask; the recovery
    path puts back the mask the registration found.
- **The report formats**: one call as the command makes and reports it
  (the event log kept, as the command keeps it, the call's reasons, the
  report text of the call written to `/dev/null`), in `json`, `table --log`
  and `json --log`, each against `table`.
- **Entries a detection never reaches**: a detection on `typical` with 1,000
  `[[port]]` entries at ports no detection touches, and with 1,000
  `[[fault]]` entries of call 4000000000, each against `typical` itself.
- **Loading**: a machine whose one `[[port]]` reads an array of `0x00ff`
  elements, from 64 KiB to 64 MiB of text (the loader's text interface has
  no size limit; files are refused above 1 MiB), in CPU time per element.
%COMMAND%
"host calls" counts every call the run makes on its host: the driver's open
and close, its port and slot-ID requests, the resource manager's four
functions, the bus query, the sleeps, the guard's registration and removal.
"port requests" are the driver requests (DosDevIOCtl) among them.
)";

const char* DOC_TAIL = R"(
## Where the library's own time goes

A call does some work whatever the machine: it takes its flag (one
compare-and-swap) and its recovery point, clears the caller's 16 records and
opens the driver. The clearing is most of it: 1,792 bytes, 112 stores of 16
bytes, which the caller is promised every call. On `no-driver` that is all
a call does; the goal table gives its time as "a call's fixed work", and
beside it what the clearing alone takes: the replay of `no-driver` with the
16 records cleared before it, against the replay alone. (Within a call the
clearing overlaps some of the call's other work, so the two can read about
the same.) Beside each machine over the goal it gives the share of its host
calls that each comes to. Spread over the 3 host calls of `no-driver` the clearing alone is more than 5 ns per host
call, and on `mca-ktrx` (6 host calls) and `bochs-no-sb16-twin` (7) the fixed
work leaves about 1 to 2 ns per host call for the slot scan, the Sound
Blaster probe and the records: on those machines the goal is less than what
a call must do, and the figure says more about the fixed work than about the
searches.

Beyond it, the library's time goes into the records it writes and the
resource lists it reads. Each description is written by code made for its
format at compile time: each literal run a copy of its own length, each
number stored digit by digit where it stays, the whole length known before
the first store. Each record is copied to the caller's array, and each
resource is read where the resource manager keeps its record. A machine of
many adapters, such as `isa-everything` (8 records), costs most per host
call for that reason.

## What bounds a run on real hardware

On the simulated host a host call costs tens of nanoseconds; the library's
own share of a run is a few microseconds. On a real machine neither matters.
What a run costs there is set by two things:

- **The driver requests.** Every port access and the slot-ID read is a
  DosDevIOCtl into the configuration-test driver: a system call, the
  driver's dispatch, and for a port the I/O cycle on the bus itself (about a
  microsecond for an ISA access alone). The number of requests is fixed by
  the machine, as the "port requests" column shows for the bundled ones:
  1 or 2 on a machine without Micro Channel (the KTRX probe at 0x316 and
  0x317; the resource manager's calls, the rest of the "host calls" column
  once the open, the close, the bus query and the guard's two calls are
  taken off, are no driver requests), 32 to 45 on a Micro Channel machine
  whose adapters answer in their slots, 132 when the Sound Blaster search
  has to probe the ports of a DSP (resets, status polls, version and
  copyright queries, the FM status, the AWE-32 registers). A DSP that
  answers slowly adds status reads up to each poll's bound (30 reads per
  byte, 5 reads of delay after a reset), each one more request.
- **The AWE-32 probe's sleeps.** When the probe runs (for a DSP of version
  4 that answers with the Creative copyright text), it waits 31 ms seven
  times: 217 ms, the "sleeps" column of `mca-awe32`, `mca-empty` and
  `native-probe-twin`. That is four to five orders of magnitude more than
  all the rest of a run, and it is the whole of what a caller waits for on
  such a machine. The sleeps are the only timed waits in the detection;
  every other wait is a bounded count of status reads.

A run without the AWE-32 probe is therefore bounded by its driver requests
times the cost of one request on that machine; a run with it takes 217 ms
plus that.
)";

void WriteMarkdown(const Results& r, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) Die("cannot write " + path + ": " + std::strerror(errno));
    std::string head = DOC_HEAD;
    head.replace(head.find("%COMMAND%"), 9,
                 Format("- **The command**: `talvorn-detect -m typical` (standard output and error on\n"
                        "  `/dev/null`) against `/bin/true`, whole processes started with\n"
                        "  `posix_spawn` and waited for, in wall time, %zu alternating pairs after %zu\n"
                        "  pairs to warm the page cache.\n",
                        COMMAND_PAIRS, COMMAND_WARM_UP_PAIRS));
    std::fputs(head.c_str(), out);
    std::fprintf(out, "\n## Results\n\nMeasured on %s on:\n\n", r.platform.date.c_str());
    std::fprintf(out, "- CPU: %s, %ld cores online", r.platform.cpu.c_str(), r.platform.cores);
    if (!r.platform.mhz.empty()) std::fprintf(out, ", %s MHz", r.platform.mhz.c_str());
    if (!r.platform.cache.empty()) std::fprintf(out, ", cache %s", r.platform.cache.c_str());
    std::fprintf(out, "\n");
    std::fprintf(out, "- kernel: %s\n", r.platform.kernel.c_str());
    std::fprintf(out, "- compiler: %s\n", r.platform.compiler.c_str());
    std::fprintf(out, "- load average (1 minute) when the run began: %s\n", r.platform.load.c_str());
    if (!r.not_timed.empty()) {
        std::fprintf(out, "- not timed (served by this computer):");
        for (size_t i = 0; i < r.not_timed.size(); ++i)
            std::fprintf(out, "%s `%s`", i ? "," : "", r.not_timed[i].c_str());
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "\n");
    PrintResults(r, out);
    std::fputs(DOC_TAIL, out);
    if (std::fclose(out) != 0) Die("cannot write " + path + ": " + std::strerror(errno));
}

// For a profiler: one piece of work on the null host, over and over.
int Profile(const std::string& name, const std::string& work, double seconds) {
    sim::LoadResult loaded = sim::LoadMachine(name);
    if (!loaded.ok()) Die(loaded.error.Format());
    Timed t = Record(name, *loaded.machine);
    NullHost null(t.answers);
    // The library's own cost is measured on a host that takes no signals:
    // WORK-without-signals is WORK on such a host.
    const std::string suffix = "-without-signals";
    const bool without_signals = work.size() > suffix.size() && work.ends_with(suffix);
    const std::string kind = without_signals ? work.substr(0, work.size() - suffix.size()) : work;
    InstallNull(null, t.machine, !without_signals);
    DeviceRecord devices[MAX_DEVICES];
    std::function<void()> each;
    if (kind == "detection")
        each = [&] { TALVORN_FindDevices(devices); };
    else if (kind == "replay")
        each = [&] { Replay(t.script); };
    else if (kind == "replay-without-guard")
        each = [&] { Replay(t.script, GuardCalls::Left); };
    else if (kind == "answers")
        each = [&] { null.ReplayDirectly(t.script); };
    else
        Die("--profile: the work is detection, replay, replay-without-guard or answers, each with -without-signals or not, "
            "not " + work);
    double end = ThreadCpuNs() + seconds * 1e9;
    size_t runs = 0;
    while (ThreadCpuNs() < end) {
        for (int i = 0; i < 1000; ++i) {
            null.Rewind();
            each();
        }
        runs += 1000;
    }
    if (null.Mismatched()) Die(name + ": the null host was asked what it was not asked before");
    std::fprintf(stderr, "%s %s: %zu runs, %zu host calls each\n", name.c_str(), work.c_str(), runs,
                 t.script.steps.size());
    return 0;
}

}  // namespace
}  // namespace talvorn::bench

int main(int argc, char** argv) {
    using namespace talvorn;
    using namespace talvorn::bench;
    std::string markdown, command, profile_machine, profile_work;
    double profile_seconds = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--markdown" && i + 1 < argc)
            markdown = argv[++i];
        else if (a == "--command" && i + 1 < argc)
            command = argv[++i];
        else if (a == "--profile" && i + 3 < argc)
            profile_machine = argv[i + 1], profile_work = argv[i + 2], profile_seconds = std::atof(argv[i + 3]), i += 3;
        else
            Die("usage: talvorn_bench [--command PATH-OF-talvorn-detect] [--markdown FILE]\n"
                "       talvorn_bench --profile MACHINE detection|replay|replay-without-guard|answers[-without-signals] SECONDS");
    }
    TALVORN_DisplayEnable(0);  // what is timed is the detection, not the terminal
    if (!profile_machine.empty()) return Profile(profile_machine, profile_work, profile_seconds);

    Results r;
    r.platform = ThisMachine();
    std::vector<Timed> machines;
    for (const sim::BundledMachine& bundled : sim::BundledMachines()) {
        std::string name(bundled.name);
        sim::LoadResult loaded = sim::LoadMachine(name);
        if (!loaded.ok()) Die(loaded.error.Format());
        const sim::Machine& m = *loaded.machine;
        if (m.host.ports != sim::Service::Simulated || m.host.resources != sim::Service::Simulated || m.real_sleep) {
            r.not_timed.push_back(name);
            continue;
        }
        machines.push_back(Record(name, m));
    }
    std::fprintf(stderr, "timing the detection on %zu machines\n", machines.size());
    r.machines = TimeMachines(machines);
    std::fprintf(stderr, "timing the report formats\n");
    r.formats = TimeFormats(machines);
    std::fprintf(stderr, "timing entries that are never reached, and loading\n");
    r.growth = TimeGrowth();
    r.loading = TimeLoading();
    if (!command.empty()) {
        std::fprintf(stderr, "timing the command against /bin/true\n");
        r.command = TimeCommand(command.c_str());
        r.command_measured = true;
    }
    Judge(r);
    PrintResults(r, stdout);
    if (!markdown.empty()) WriteMarkdown(r, markdown);
    return 0;
}
