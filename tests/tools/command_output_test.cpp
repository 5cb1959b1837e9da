// command_output_test.cpp: reports written whole or not at all: the writer under injected write errors and short
// writes, and talvorn-detect with closed, full, FIFO and existing outputs, the spool and the JSON trace rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "output.h"
#include "support/run_command.h"

extern char** environ;

namespace talvorn::testing {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------------------
// The writer, with a write function that the test scripts.

// What the scripted write does on each call: write at most `limit` bytes,
// or fail with `error`; the last step repeats.
struct Step {
    size_t limit;
    int error;
};
std::vector<Step> Script;
size_t ScriptAt = 0;
std::string Written;

ssize_t ScriptedWrite(int fd, const void* data, size_t size) {
    Step step = Script[std::min(ScriptAt, Script.size() - 1)];
    ++ScriptAt;
    if (step.error) {
        errno = step.error;
        return -1;
    }
    size_t n = std::min(size, step.limit);
    Written.append(static_cast<const char*>(data), n);
    if (fd >= 0 && ::write(fd, data, n) != static_cast<ssize_t>(n)) return -1;
    return static_cast<ssize_t>(n);
}

void StartScript(std::vector<Step> script) {
    Script = std::move(script);
    ScriptAt = 0;
    Written.clear();
}

TEST(WriteAll, GoesOnAfterShortWritesAndInterruptionsAndStopsAtTheFirstError) {
    const std::string text = "call 1 on pc: result 0, 1 device\n";
    struct Case {
        const char* what;
        std::vector<Step> script;
        int error;            // what WriteAll returns
        size_t written;       // bytes that reached the descriptor
    };
    const Case cases[] = {
        {"all at once", {{1 << 20, 0}}, 0, text.size()},
        {"a byte at a time", {{1, 0}}, 0, text.size()},
        {"short, interrupted, then the rest", {{5, 0}, {0, EINTR}, {7, 0}, {1 << 20, 0}}, 0, text.size()},
        {"a full disk after ten bytes", {{10, 0}, {0, ENOSPC}}, ENOSPC, 10},
        {"an I/O error at once", {{0, EIO}}, EIO, 0},
        {"a write that writes nothing and says no error", {{0, 0}}, EIO, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartScript(c.script);
        EXPECT_EQ(tool::WriteAll(-1, text, ScriptedWrite), c.error);
        EXPECT_EQ(Written, text.substr(0, c.written));
    }
}

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// FILE is the old report or the new one: a write that fails part way, in
// any piece, leaves the old one and no temporary file; short writes still
// give the whole new one.
TEST(ReportOutput, AFileIsTheOldReportOrTheNewOneNeverAMix) {
    struct Case {
        const char* what;
        std::vector<Step> script;
        bool ok;
    };
    const Case cases[] = {
        {"whole", {{1 << 20, 0}}, true},
        {"short writes", {{3, 0}}, true},
        {"a full disk in the first piece", {{4, 0}, {0, ENOSPC}}, false},
        {"a full disk in the second piece", {{1 << 20, 0}, {6, 0}, {0, ENOSPC}}, false},
        {"an I/O error in the last piece", {{1 << 20, 0}, {1 << 20, 0}, {0, EIO}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.Write("r.txt", "the old report\n");
        StartScript(c.script);
        {
            tool::ReportOutput out("the report", ScriptedWrite);
            ASSERT_TRUE(out.OpenFile(path)) << out.Error();
            EXPECT_EQ(out.TemporaryPath().rfind(dir.path() + "/.r.txt.", 0), 0u) << out.TemporaryPath();
            EXPECT_EQ(dir.Read("r.txt"), "the old report\n");  // untouched while the report is written
            bool put = out.Put("first piece\n") && out.Put("second piece\n") && out.Put("last piece\n");
            EXPECT_EQ(out.Finish() && put, c.ok);
            if (!c.ok) {
                EXPECT_EQ(out.Error().rfind("cannot write the report to " + path + ": ", 0), 0u) << out.Error();
            }
        }
        EXPECT_EQ(dir.Read("r.txt"), c.ok ? "first piece\nsecond piece\nlast piece\n" : "the old report\n");
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"r.txt"});
    }
}

TEST(ReportOutput, AbandonedLeavesNothing) {
    TempDir dir;
    {
        tool::ReportOutput out("the report");
        ASSERT_TRUE(out.OpenFile(dir.path() + "/new.json"));
        out.Put("{");
    }  // never finished: a run that stopped
    EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(ReportOutput, SpoolHoldsTheReportUntilFinish) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        tool::ReportOutput out("the report");
        ASSERT_TRUE(out.OpenDescriptor(fds[1], "standard output", true));
        ASSERT_TRUE(out.Put("call 1\n"));
        ASSERT_TRUE(out.Put("call 2\n"));
        ASSERT_EQ(::write(fds[1], "trace", 5), 5);  // what the library prints meanwhile
        ASSERT_TRUE(out.Finish());
    }
    close(fds[1]);
    char buffer[64];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))), "trace\ncall 1\ncall 2\n");
}

// ---------------------------------------------------------------------------
// The command.

// Runs a shell line with $D for the command.
CommandRun Shell(const std::string& line) {
    return RunCommand("/bin/sh", {"-c", "D=\"$0\"; " + line, TALVORN_DETECT_COMMAND});
}

CommandRun Detect(const std::vector<std::string>& args) { return RunCommand(TALVORN_DETECT_COMMAND, args); }

// A closed standard output is not taken by the report file: the trace goes
// nowhere and the report file holds the report alone.
TEST(CommandOutput, AClosedStandardOutputIsNotReusedForTheReport) {
    TempDir dir;
    std::string file = dir.path() + "/r.txt";
    CommandRun run = Shell("exec \"$D\" -t -m mca-awe32 -o '" + file + "' >&-");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    CommandRun alone = Detect({"-m", "mca-awe32"});
    EXPECT_EQ(dir.Read("r.txt"), alone.out);
    // Closed standard input and error as well.
    CommandRun all = Shell("exec \"$D\" -t -o '" + file + "' <&- >&- 2>&-");
    EXPECT_EQ(all.exit_status, 0);
    EXPECT_EQ(dir.Read("r.txt"), Detect({}).out);
}

TEST(CommandOutput, EveryWriteErrorNamesWhatItWasWritingAndExitsTwo) {
    TempDir dir;
    std::string file = dir.path() + "/r";
    struct Case {
        const char* what;
        std::string line;
        std::string message;
    };
    const Case cases[] = {
        {"the report to a full device", "exec \"$D\" -o /dev/full",
         "talvorn-detect: cannot write the report to /dev/full: No space left on device\n"},
        {"the trace, the report in a file", "exec \"$D\" -t -o '" + file + "' >/dev/full",
         "talvorn-detect: cannot write the trace to standard output: No space left on device\n"},
        {"the report behind the trace", "exec \"$D\" -t >/dev/full",
         "talvorn-detect: cannot write the trace to standard output: No space left on device\n"},
        {"the report on standard output", "exec \"$D\" >/dev/full",
         "talvorn-detect: cannot write the report to standard output: No space left on device\n"},
        {"JSON on standard output", "exec \"$D\" -t -f json >/dev/full",
         "talvorn-detect: cannot write the report to standard output: No space left on device\n"},
        {"the list", "exec \"$D\" --list-machines -f json >/dev/full",
         "talvorn-detect: cannot write the list to standard output: No space left on device\n"},
        {"the description", "exec \"$D\" --check -o /dev/full",
         "talvorn-detect: cannot write the description to /dev/full: No space left on device\n"},
        {"a folder", "exec \"$D\" -o '" + dir.path() + "'",
         "talvorn-detect: cannot write the report to " + dir.path() + ": it is a folder\n"},
        {"a folder that does not exist", "exec \"$D\" -o '" + dir.path() + "/none/r'",
         "talvorn-detect: cannot write the report to " + dir.path() + "/none/r: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandRun direct = Shell(c.line);
        EXPECT_EQ(direct.exit_status, 2);
        // The last line; a JSON run's trace comes before it on standard error.
        ASSERT_GE(direct.err.size(), c.message.size()) << direct.err;
        EXPECT_EQ(direct.err.substr(direct.err.size() - c.message.size()), c.message);
    }
    // The report whose trace was lost is still whole in its file.
    EXPECT_EQ(dir.Read("r"), Detect({}).out);
}

TEST(CommandOutput, AFifoIsWrittenDirectlyAndNeverBlocks) {
    TempDir dir;
    std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // No program reads it: a clear line at once, not a wait.
    CommandRun nobody = Detect({"-o", fifo});
    EXPECT_EQ(nobody.exit_status, 2);
    EXPECT_EQ(nobody.err, "talvorn-detect: cannot write the report to " + fifo + ": it is a FIFO that no program is reading\n");
    // A reader: the report goes through it, and the FIFO stays a FIFO.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    CommandRun run = Detect({"-o", fifo, "-f", "json"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    close(reader);
    EXPECT_EQ(got, Detect({"-f", "json"}).out);
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(CommandOutput, ANewReportGetsTheModeOfANewFileAndALinkKeepsPointing) {
    TempDir dir;
    CommandRun run = Shell("umask 027; exec \"$D\" -o '" + dir.path() + "/new'");
    EXPECT_EQ(run.exit_status, 0);
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    std::string target = dir.Write("target", "old\n");
    std::string link = dir.path() + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(Detect({"-o", link}).exit_status, 0);
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(dir.Read("target"), Detect({}).out);
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"new", "target", "link"}));
}

// Interrupted while it runs: the old report stays and the temporary file
// goes. The signal is sent once the temporary file exists, during the calls
// (their sleeps are real, so a thousand calls take minutes).
TEST(CommandOutput, AnInterruptedRunLeavesTheOldReportAndNoTemporaryFile) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        std::string file = dir.Write("report", "the old report\n");
        std::vector<std::string> args = {TALVORN_DETECT_COMMAND, "-m", "mca-awe32", "--real-sleep", "-n", "1000", "-o", file};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        bool temporary = false;
        for (int i = 0; i < 100000 && !temporary; ++i) {
            for (const std::string& name : Names(dir.path())) temporary = temporary || name.rfind(".report.", 0) == 0;
            if (!temporary) usleep(1000);
        }
        EXPECT_TRUE(temporary);
        kill(pid, signal);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
        EXPECT_EQ(dir.Read("report"), "the old report\n");
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"report"});
    }
}

// With -f json and no -o, standard output is one JSON document and the
// trace goes to standard error; with -o nothing changes.
TEST(CommandOutput, JsonWithTheTraceIsOneDocumentOnStandardOutput) {
    for (const char* machine : {"typical", "mca-awe32", "no-driver"}) {
        SCOPED_TRACE(machine);
        CommandRun run = Detect({"-m", machine, "-t", "-f", "json", "-n", "2"});
        json doc = json::parse(run.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << run.out;
        EXPECT_EQ(doc["machine"], machine);
        EXPECT_NE(run.err.find("TALV: "), std::string::npos) << run.err;
        CommandRun traced_table = Detect({"-m", machine, "-t", "-n", "2"});
        // The same trace, byte for byte, as the table's run prints before its report.
        std::string trace = run.err.substr(0, run.err.find("talvorn-detect: "));
        EXPECT_EQ(traced_table.out.substr(0, trace.size()), trace);
    }
}

// The report behind the trace is spooled, not held in memory: a traced
// run with a long log (about 85 MB of report) stays small.
TEST(CommandOutput, AReportBehindTheTraceIsNotHeldInMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#else
    CommandRun run = Shell("exec \"$D\" -m mca-awe32 -t --log -n 20000 | tail -c 200");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("DosUnsetExceptionHandler\n"), std::string::npos) << run.out;
    struct rusage usage {};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB";  // the largest child so far
#endif
}

}  // namespace
}  // namespace talvorn::testing
