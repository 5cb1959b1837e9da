// run_command.h: running a built program as a user would, with what it printed and how it ended.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace talvorn::testing {

struct CommandRun {
    int exit_status = -1;  // the exit status, or -1 when a signal ended it
    int signal = 0;        // the signal that ended it, or 0
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs program with args (argv[1] on) and the test's environment plus the
// given variables; standard input is /dev/null. Waits for it to end.
CommandRun RunCommand(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env = {});

// The whole file, byte for byte; "" when it cannot be read.
std::string ReadFile(const std::string& path);

// A directory of its own, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes a file in the directory and returns its path.
    std::string Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace talvorn::testing
