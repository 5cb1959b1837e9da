// recorder_test.cpp: recordings of what the host answered: the resource manager of this computer replayed, the
// file's size limits, and what the command does with recordings it cannot write or replays past their calls.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/layers/recorder.h"
#include "host/machine/loader.h"
#include "host/setup/install.h"
#include "interface/library_state.h"
#include "log_lines.h"
#include "support/detection.h"
#include "support/run_command.h"

namespace talvorn::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> LogLines(const std::vector<host::Event>& log) {
    std::vector<std::string> lines;
    for (const host::Event& e : log) lines.push_back(tool::LogLine(e));
    return lines;
}

struct Recorded : ::testing::Test {
    TempDir temp;
    fs::path dir = temp.path();
    void TearDown() override { ResetLibraryState(); }
    void Device(const std::string& name, const std::string& ids, const std::string& resources) {
        fs::create_directories(dir / "pnp" / name);
        std::ofstream(dir / "pnp" / name / "id") << ids;
        std::ofstream(dir / "pnp" / name / "resources") << resources;
    }
    // `calls` detections on the machine, recorded into `path` when it is given.
    std::vector<Detection> Run(const sim::Machine& m, int calls, const std::string& path = "") {
        std::unique_ptr<layers::Recording> recording;
        if (!path.empty()) {
            std::string error;
            recording = layers::Recording::Create(path, {m.name, "the tests", "now"}, &error);
            EXPECT_TRUE(recording) << error;
        }
        sim::InstallOptions options;
        options.native_pnp_root = (dir / "pnp").string();
        options.recording = recording.get();
        ResetLibraryState();
        sim::InstallMachine(m, options);
        std::vector<Detection> runs;
        for (int i = 0; i < calls; ++i) runs.push_back(DetectAgain());
        if (recording) {
            EXPECT_TRUE(recording->Finish()) << recording->Error();
        }
        sim::InstallNoDriver();  // the recording goes before the host that points at it
        return runs;
    }
};

// This computer's Plug and Play devices: handles numbered from 1, one
// device with two IDs under one handle, a memory range among the resources.
TEST_F(Recorded, NativeResourcesReplayAsTheyAnswered) {
    Device("00:01", "PNP0501\n", "state = active\nirq 4\nio 0x3f8-0x3ff\n");
    Device("01:01.00", "CTL0070\nPNPB003\n", "state = active\nio 0x220-0x22f\nio 0x330-0x331\ndma 1\ndma 5\nirq 5\n");
    Device("02:00", "PNPB007\nLEGA011\n", "state = active\nmem 0xd0000-0xd3fff\nio 0x534-0x537\nirq 9\ndma 0\n");
    sim::Machine m = IsaMachine();
    m.host.resources = sim::Service::Native;
    std::string path = (dir / "native.rec.toml").string();
    std::vector<Detection> original = Run(m, 2, path);

    std::string text = ReadFile(path);
    EXPECT_NE(text.find("recording = true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("handle = 0x4\nid = \"PNPB003\""), std::string::npos) << text;  // 1 to 3: the serial port and its resources
    EXPECT_NE(text.find("ids = [\"PNPB007\", \"LEGA011\"]"), std::string::npos) << text;
    sim::LoadResult replay = sim::LoadMachineFile(path);
    ASSERT_TRUE(replay.ok()) << replay.error.Format();
    EXPECT_EQ(replay.machine->host.resources, sim::Service::Simulated);
    std::vector<Detection> replayed = Run(*replay.machine, 2);
    for (size_t call = 0; call < original.size(); ++call) {
        EXPECT_EQ(replayed[call].result, original[call].result);
        EXPECT_EQ(replayed[call].trace, original[call].trace);
        EXPECT_EQ(std::memcmp(replayed[call].records, original[call].records, sizeof original[call].records), 0);
        EXPECT_EQ(LogLines(replayed[call].log), LogLines(original[call].log)) << "call " << call + 1;
    }
}

// A recording may be larger than a machine file; a machine file may not.
TEST_F(Recorded, OnlyARecordingMayBeLargerThanAMachineFile) {
    std::string tables;
    for (unsigned i = 0; tables.size() <= sim::MAX_MACHINE_FILE_BYTES; ++i)
        tables += "[[port]]\naddress = 0x22e\nreads = [0x80, 0x00, { value = 0x80, times = 7 }]\n# " +
                  std::to_string(i) + "\n";
    std::string recording = temp.Write("big.rec.toml", "recording = true\n" + tables);
    std::string machine = temp.Write("big.toml", "recording = false\n" + tables);
    sim::LoadResult loaded = sim::LoadMachineFile(recording);
    ASSERT_TRUE(loaded.ok()) << loaded.error.Format();
    ASSERT_EQ(loaded.machine->ports.size(), 1u);  // the tables of one address are one port
    EXPECT_GT(loaded.machine->ports[0].reads.size(), 3u * 8000);
    EXPECT_EQ(sim::LoadMachineFile(machine).error.Format(), machine + ": the file is larger than 1048576 bytes");
}

TEST_F(Recorded, TheTablesOfOnePortFollowOneAnother) {
    std::string path = temp.Write("ports.rec.toml",
                                  "recording = true\n"
                                  "[[port]]\naddress = 0x22e\nerrors = [{ value = 0, times = 2 }, 5]\n"
                                  "[[port]]\naddress = 0x22a\nreads = [1]\n"
                                  "[[port]]\naddress = 0x22e\nreads = [0x80, { value = 0, times = 3 }]\nerrors = [0]\n"
                                  "[[port]]\naddress = 0x22e\nreads = [7]\n");
    sim::LoadResult loaded = sim::LoadMachineFile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error.Format();
    ASSERT_EQ(loaded.machine->ports.size(), 2u);
    const sim::ScriptedPort& p = loaded.machine->ports[0];
    EXPECT_EQ(p.address, 0x22e);
    EXPECT_EQ(p.reads, (std::vector<uint16_t>{0x80, 0, 7}));
    EXPECT_EQ(p.read_times, (std::vector<uint32_t>{1, 3, 1}));
    EXPECT_EQ(p.errors, (std::vector<sim::Repeated>{{0, 2}, {5, 1}, {0, 1}}));
}

// ---------------------------------------------------------------------------
// The command.

CommandRun Detect(const std::vector<std::string>& args) { return RunCommand(TALVORN_DETECT_COMMAND, args); }

TEST_F(Recorded, ARecordingThatCannotBeWrittenFailsTheRunWithOneLine) {
    std::string missing = (dir / "no-such-folder" / "x.toml").string();
    CommandRun run = Detect({"--record", missing});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "talvorn-detect: cannot write the recording " + missing + ": No such file or directory\n");
    std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, a FIFO does not wait for a reader.
    run = Detect({"--record", fifo});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "talvorn-detect: cannot write the recording " + fifo +
                           ": it must be a file, which is rewritten in place as the run goes\n");
    run = Detect({"--record", (dir / "r.toml").string(), "--check"});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err, "talvorn-detect: --record goes with a run, not with --check (see --help)\n");
}

TEST_F(Recorded, AReplayPastItsCallsSaysSoOnceAndAnswersAsAnEmptyMachine) {
    std::string path = (dir / "sbpro.rec.toml").string();
    ASSERT_EQ(Detect({"-m", "mca-sbpro", "--record", path}).exit_status, 0);
    CommandRun replay = Detect({"-m", path, "-n", "3", "--log"});
    CommandRun empty = Detect({"-m", "empty", "-n", "3", "--log"});
    EXPECT_EQ(replay.exit_status, 0);
    EXPECT_EQ(replay.err, "talvorn-detect: machine mca-sbpro recorded 1 call; calls 2 to 3 are answered as by an "
                          "empty machine\n");
    // Call 2 finds nothing, and no Micro Channel.
    size_t second = replay.out.find("call 2 on mca-sbpro: result 0, 0 devices");
    ASSERT_NE(second, std::string::npos) << replay.out;
    EXPECT_NE(replay.out.find("DosQueryABIOSSupport -> 0x0", second), std::string::npos);
    size_t empty_second = empty.out.find("call 2 on empty");
    ASSERT_NE(empty_second, std::string::npos);
    // From its heading on, call 2 is the empty machine's, the name aside.
    std::string tail = replay.out.substr(replay.out.find('\n', second));
    std::string empty_tail = empty.out.substr(empty.out.find('\n', empty_second));
    EXPECT_EQ(tail.substr(0, tail.find("call 3")), empty_tail.substr(0, empty_tail.find("call 3")));
}

// --check says what a recording answers beyond an ordinary machine.
TEST_F(Recorded, CheckDescribesTheKeysOfRecordings) {
    std::string path = temp.Write("seed.rec.toml",
                                  "recording = true\ncalls = 2\nhardware_flags = 4\n"
                                  "[driver]\nopen_errors = [0, 5]\npos_ids_by_call = [[0x5103], [0, 0x5084]]\n"
                                  "[host]\nenv = { MULTIMEDIAEXCEPTIONHANDLER = \"OFF\" }\n"
                                  "[[port]]\naddress = 0x22e\nreads = [{ value = 0, times = 12 }, 0x80]\nerrors = [0, 0x1f]\n");
    CommandRun run = Detect({"--check", "-m", path});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    for (const char* line :
         {"a recording (--record): the answers a run was given\n",
          "calls: 2 recorded; a later call is answered as by an empty machine\n",
          "environment: instead of this process's: MULTIMEDIAEXCEPTIONHANDLER = \"OFF\", every other name unset\n",
          "  the opens of call 1, 2, ... return 0, 5 (0 opens; the last repeats)\n",
          "slots of call 1: 0:0x5103 1:0x0000 2:0x0000 3:0x0000 4:0x0000 5:0x0000 6:0x0000 7:0x0000 8:0x0000\n",
          "slots of call 2 on: 0:0x0000 1:0x5084 2:0x0000 3:0x0000 4:0x0000 5:0x0000 6:0x0000 7:0x0000 8:0x0000\n",
          "[[port]] reads 0x0 (12 times) 0x80, its requests' codes in turn (2 runs, 1 of them failing)"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
}

}  // namespace
}  // namespace talvorn::testing
