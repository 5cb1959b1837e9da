// detection_bench.cpp: the time of one detection per machine, the same host calls made without the library, and the library's own cost per host call.
//
// For each machine two benchmarks run on a host that keeps no log and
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

#include "alloc/alloc_machines.h"
#include "host/host.h"
#include "host/sim/sim_host.h"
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
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n| machine | call (us) | replay (us) | host calls | port requests | library ns per host call |\n");
        std::printf("|---|---:|---:|---:|---:|---:|\n");
        for (const auto& [name, row] : rows_) {
            double own = row.host_calls > 0 ? (row.detect_ns - row.replay_ns) / row.host_calls : 0;
            std::printf("| %s | %.2f | %.2f | %.0f | %.0f | %.1f |\n", name.c_str(), row.detect_ns / 1000,
                        row.replay_ns / 1000, row.host_calls, row.port_requests, own);
            max_own_ = std::max(max_own_, own);
            if (name == TARGET_MACHINE) target_run_us_ = row.detect_ns / 1000;
        }
        std::printf("\ntarget: a run on %s under %.0f us: ", TARGET_MACHINE, TARGET_RUN_US);
        if (target_run_us_ < 0)
            std::printf("not measured (no such machine)\n");
        else
            std::printf("%.2f us, %s\n", target_run_us_, target_run_us_ < TARGET_RUN_US ? "met" : "MISSED");
        std::printf("target: the library's own cost under %.0f ns per host call: at most %.1f ns, %s\n",
                    TARGET_NS_PER_HOST_CALL, max_own_, max_own_ < TARGET_NS_PER_HOST_CALL ? "met" : "MISSED");
    }

private:
    static double TimeUnitMultiplier(benchmark::TimeUnit unit) { return benchmark::GetTimeUnitMultiplier(unit); }
    struct Row {
        double detect_ns = 0, replay_ns = 0, host_calls = 0, port_requests = 0;
        bool detect_is_median = false, replay_is_median = false;
    };
    std::map<std::string, Row> rows_;
    double max_own_ = 0;
    double target_run_us_ = -1;
};

}  // namespace
}  // namespace talvorn::bench

int main(int argc, char** argv) {
    using namespace talvorn::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // The trace is off: what is timed is the detection, not the terminal.
    TALVORN_DisplayEnable(0);
    static std::vector<talvorn::testing::NamedMachine> machines = talvorn::testing::AllocMachines();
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
