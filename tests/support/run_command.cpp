// run_command.cpp: running a built program with its output captured in files.
#include "support/run_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs a program to its end and returns what it printed and how it ended. RunCommand merges the
// environment, spawns the child with its standard streams redirected into a TempDir, waits, and
// reads both files back before that directory is removed. Capturing in files, not pipes, means a
// child with much output cannot block while the parent only waits.
extern char** environ;

namespace talvorn::testing {
namespace {

// AddressSanitizer warns once per process when a jump leaves the host's
// alternate signal stack (it cannot tell that stack's bounds while the kernel
// has it disarmed): three lines, a known false alarm of the sanitizer and no
// output of the program. Anything else it says stays.
std::string WithoutSanitizerStackWarning(std::string err) {
#if defined(__SANITIZE_ADDRESS__)
    // Whole lines go: back to the start of the warning's line, then past three newlines. If fewer
    // follow, end becomes npos and the rest of the text goes.
    std::size_t at = err.find("WARNING: ASan is ignoring requested __asan_handle_no_return");
    if (at == std::string::npos) return err;
    std::size_t begin = err.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::size_t end = begin;
    for (int line = 0; line < 3 && end != std::string::npos; ++line) {
        end = err.find('\n', end);
        if (end != std::string::npos) ++end;
    }
    err.erase(begin, end == std::string::npos ? std::string::npos : end - begin);
#endif
    return err;
}

}  // namespace

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TempDir::TempDir() {
    char pattern[] = "/tmp/talvorn-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
    if (!mkdtemp(pattern)) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
    std::string path = path_ + "/" + name;
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(path_ + "/" + name); }

CommandRun RunCommand(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env) {
    TempDir capture;
    std::string out_path = capture.path() + "/stdout", err_path = capture.path() + "/stderr";

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        // The "=" belongs to the comparison: for PATH five characters are compared, so PATHEXT=...
        // is kept.
        for (const auto& [name, value] : env) replaced = replaced || std::strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
        if (!replaced) env_strings.emplace_back(*e);
    }
    for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers lead into env_strings, which must not change from here until the spawn.
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number, so rc is used and not errno.
    if (rc != 0) throw std::runtime_error("cannot run " + program + ": " + std::strerror(rc));

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    CommandRun run;
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = ReadFile(out_path);
    run.err = WithoutSanitizerStackWarning(ReadFile(err_path));
    return run;
}

}  // namespace talvorn::testing
