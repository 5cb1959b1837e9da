// detection_bench.cpp: the time of one detection per machine, the same host calls made without the library, and the library's own cost per host call.
//
// For each bundled machine two benchmarks run on a host that keeps no log and
// records its sleeps: Detect/NAME times TALVORN_FindDevices; Replay/NAME
// makes the host calls that one detection made (recorded from a call in the
// steady state, when the models answer every call alike) straight through
// hostapi.h. Their difference, divided by the number of host calls, is what
// the library itself spends per host call; the summary after the run shows
// it with the targets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/machine/bundled.h"
#include "host/machine/loader.h"
#include "host/setup/install.h"
#include "interface/library_state.h"
#include "replay.h"
#include "talvorn.h"

namespace talvorn::bench {
namespace {

// Targets: a whole ISA run on the machine with every ISA family, and the
// library's own cost per host call.
constexpr const char* TARGET_MACHINE = "isa-everything";
constexpr double TARGET_RUN_US = 20.0;
constexpr double TARGET_NS_PER_HOST_CALL = 50.0;

struct NamedMachine {
    std::string name;
    sim::Machine machine;
};

struct Recorded {
    ReplayScript script;
    int devices = 0;
};

void InstallForTiming(const sim::Machine& machine) {
    ResetLibraryState();
    sim::InstallOptions options;
    options.keep_log = false;
    sim::InstallMachine(machine, options);
}

// One call to reach the steady state, then the log of the next.
Recorded Record(const sim::Machine& machine) {
    ResetLibraryState();
    sim::InstallMachine(machine);
    DeviceRecord devices[MAX_DEVICES];
    TALVORN_FindDevices(devices);
    host::TakeLog();
    TALVORN_FindDevices(devices);
    std::vector<host::Event> log = host::TakeLog();

    Recorded r;
    r.script = MakeReplayScript(log);
    while (r.devices < MAX_DEVICES && devices[r.devices].type != DT_EMPTY) ++r.devices;

    // The replay must make the host do what the detection made it do.
    sim::InstallMachine(machine);
    TALVORN_FindDevices(devices);
    host::TakeLog();
    Replay(r.script);
    std::string difference = CompareTraffic(log, host::TakeLog());
    if (!difference.empty()) {
        std::fprintf(stderr, "%s: the replay is not the detection's traffic: %s\n", machine.name.c_str(),
                     difference.c_str());
        std::exit(1);
    }
    return r;
}

void SetCounters(benchmark::State& state, const Recorded& r) {
    state.counters["host_calls"] = static_cast<double>(r.script.steps.size());
    state.counters["port_requests"] = r.script.port_requests;
    state.counters["sleep_ms"] = r.script.sleep_ms;
    state.counters["devices"] = r.devices;
}

void BM_Detect(benchmark::State& state, const sim::Machine& machine, const Recorded& r) {
    InstallForTiming(machine);
    DeviceRecord devices[MAX_DEVICES];
    TALVORN_FindDevices(devices);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TALVORN_FindDevices(devices));
        benchmark::ClobberMemory();
    }
    SetCounters(state, r);
}

void BM_Replay(benchmark::State& state, const sim::Machine& machine, const Recorded& r) {
    InstallForTiming(machine);
    DeviceRecord devices[MAX_DEVICES];
    TALVORN_FindDevices(devices);
    for (auto _ : state) {
        Replay(r.script);
        benchmark::ClobberMemory();
    }
    SetCounters(state, r);
}

// Shows the runs as usual, then a table per machine: the call, the replay,
// and the library's own cost per host call.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // A run's time is the median of its repetitions when it has several
    // (the machine may be busy with other work), else its only measurement.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
            std::string name = run.run_name.function_name;
            size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            Row& row = rows_[name.substr(slash + 1)];
            bool detect = name.compare(0, slash, "Detect") == 0;
            if (!median && (detect ? row.detect_is_median : row.replay_is_median)) continue;
            double ns = run.GetAdjustedRealTime() * TimeUnitMultiplier(benchmark::kNanosecond) /
                        TimeUnitMultiplier(run.time_unit);
            (detect ? row.detect_ns : row.replay_ns) = ns;
            (detect ? row.detect_is_median : row.replay_is_median) = median;
            auto calls = run.counters.find("host_calls");
            if (calls != run.counters.end()) row.host_calls = calls->second.value;
            auto ports = run.counters.find("port_requests");
            if (ports != run.counters.end()) row.port_requests = ports->second.value;
            auto sleeps = run.counters.find("sleep_ms");
            if (sleeps != run.counters.end()) row.sleep_ms = sleeps->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The per-host-call target is judged on all runs together (the
    // library's own time of every run over all their host calls) and on
    // the target machine. A run of only a few host calls (no driver, one
    // slot to read) shows mostly the fixed cost of a call, the recovery
    // point and the guard, divided by a small number; the most of any
    // machine is shown beside them.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n| machine | call (us) | replay (us) | host calls | port requests | sleeps (ms) | library ns per host call |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
        double own_ns = 0, host_calls = 0, target_own = -1, target_run_us = -1, max_own = 0;
        std::string max_name;
        for (const auto& [name, row] : rows_) {
            double own = row.host_calls > 0 ? (row.detect_ns - row.replay_ns) / row.host_calls : 0;
            std::printf("| %s | %.2f | %.2f | %.0f | %.0f | %.0f | %.1f |\n", name.c_str(), row.detect_ns / 1000,
                        row.replay_ns / 1000, row.host_calls, row.port_requests, row.sleep_ms, own);
            own_ns += row.detect_ns - row.replay_ns;
            host_calls += row.host_calls;
            if (own > max_own) {
                max_own = own;
                max_name = name;
            }
            if (name == TARGET_MACHINE) {
                target_run_us = row.detect_ns / 1000;
                target_own = own;
            }
        }
        double all_own = host_calls > 0 ? own_ns / host_calls : 0;
        std::printf("\ntarget: a run on %s under %.0f us: ", TARGET_MACHINE, TARGET_RUN_US);
        if (target_run_us < 0)
            std::printf("not measured (no such machine)\n");
        else
            std::printf("%.2f us, %s\n", target_run_us, target_run_us < TARGET_RUN_US ? "met" : "MISSED");
        std::printf("target: the library's own cost under %.0f ns per host call: all runs together %.1f ns, %s",
                    TARGET_NS_PER_HOST_CALL, all_own, all_own < TARGET_NS_PER_HOST_CALL ? "met" : "MISSED");
        if (target_own >= 0)
            std::printf("; %s %.1f ns, %s", TARGET_MACHINE, target_own,
                        target_own < TARGET_NS_PER_HOST_CALL ? "met" : "MISSED");
        std::printf("\n        the most per host call: %.1f ns on %s\n", max_own, max_name.c_str());
    }

private:
    static double TimeUnitMultiplier(benchmark::TimeUnit unit) { return benchmark::GetTimeUnitMultiplier(unit); }
    struct Row {
        double detect_ns = 0, replay_ns = 0, host_calls = 0, port_requests = 0, sleep_ms = 0;
        bool detect_is_median = false, replay_is_median = false;
    };
    std::map<std::string, Row> rows_;
};

}  // namespace
}  // namespace talvorn::bench

int main(int argc, char** argv) {
    using namespace talvorn::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // The trace is off: what is timed is the detection, not the terminal.
    TALVORN_DisplayEnable(0);
    // Every bundled machine the simulated host serves wholly; one whose
    // ports or resources are this computer's own is not timed.
    static std::vector<NamedMachine> machines;
    for (const talvorn::sim::BundledMachine& bundled : talvorn::sim::BundledMachines()) {
        std::string name(bundled.name);
        talvorn::sim::LoadResult loaded = talvorn::sim::LoadMachine(name);
        if (!loaded.ok()) {
            std::fprintf(stderr, "%s\n", loaded.error.Format().c_str());
            return 1;
        }
        const talvorn::sim::Machine& m = *loaded.machine;
        if (m.host.ports != talvorn::sim::Service::Simulated || m.host.resources != talvorn::sim::Service::Simulated ||
            m.real_sleep) {
            std::fprintf(stderr, "%s: not timed (served by this computer)\n", name.c_str());
            continue;
        }
        machines.push_back({name, m});
    }
    static std::vector<Recorded> recorded;
    recorded.reserve(machines.size());
    for (const auto& m : machines) recorded.push_back(Record(m.machine));
    for (size_t i = 0; i < machines.size(); ++i) {
        benchmark::RegisterBenchmark(("Detect/" + machines[i].name).c_str(), BM_Detect, machines[i].machine,
                                     recorded[i])
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Replay/" + machines[i].name).c_str(), BM_Replay, machines[i].machine,
                                     recorded[i])
            ->Unit(benchmark::kMicrosecond);
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
