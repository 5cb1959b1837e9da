// native_open_test.cpp: talvorn-detect on the native machines where the ports cannot be had or were not allowed: one line why, no request.
//
// The command (and, in a child process, this computer's own driver) runs as
// a user without port access: as nobody, or as root without CAP_SYS_RAWIO,
// made with setpriv or set up in the child (or as the test's own user when
// that is not root). The kernel must refuse ioperm(2) to such a user,
// so these runs cannot reach a real port of the computer running the tests;
// where no such user can be made the test is skipped rather than run with
// access. A kernel without ioperm refuses everyone, with its own reason.
// Without the user's permission nothing is asked of the kernel at all, so
// that case runs as the test's own user, whoever it is.
#include <gtest/gtest.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "host/core/host.h"
#include "host/native/ports.h"
#include "support/run_command.h"

#if defined(__linux__) && (defined(__i386__) || defined(__x86_64__))
#include <sys/io.h>
#define TALVORN_TEST_X86 1
#endif

namespace talvorn::testing {
namespace {

using nlohmann::json;

constexpr const char* SETPRIV = "/usr/bin/setpriv";
constexpr int CAP_SYS_RAWIO_BIT = 17;  // linux/capability.h

// The user a case runs the command as, as setpriv options (empty: the
// test's own user, when that is not root).
struct User {
    const char* what;
    std::vector<std::string> setpriv;
    bool root;  // the command runs with user ID 0
};

// What the command must say on standard error for a user. Where ioperm(2)
// exists it refuses these users for want of CAP_SYS_RAWIO (EPERM); a kernel
// without it refuses everyone (ENOSYS).
std::string RefusalText(bool root, bool kernel_has_ioperm) {
#ifdef TALVORN_TEST_X86
    return native::PortAccessRefusal(kernel_has_ioperm ? EPERM : ENOSYS, root);
#else
    (void)root;
    (void)kernel_has_ioperm;
    return "native ports need an x86 PC running Linux; this build has no port instructions";
#endif
}

std::string Reason(const User& user, bool kernel_has_ioperm) {
    return "talvorn-detect: call 1: result 5: the open of \"\\DEV\\TESTCFG$\" returned 5 (" +
           RefusalText(user.root, kernel_has_ioperm) + ")\n";
}

bool KernelHasIoperm() {
#ifdef TALVORN_TEST_X86
    // Taking access away needs no privilege: it fails only where ioperm is
    // missing.
    return ioperm(0x220, 1, 0) == 0;
#else
    return true;
#endif
}

// True when one of the capability sets in /proc/self/status named by field
// ("CapAmb:", ...) holds CAP_SYS_RAWIO.
bool HoldsRawIo(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return (std::stoull(line.substr(field.size()), nullptr, 16) >> CAP_SYS_RAWIO_BIT) & 1;
    return true;  // not known: take it as held
}

std::vector<User> UsersWithoutPortAccess() {
    std::vector<User> users;
    if (geteuid() == 0) {
        users.push_back({"nobody",
                         {"--reuid=65534", "--regid=65534", "--clear-groups", "--bounding-set=-all", "--inh-caps=-all"},
                         false});
        users.push_back({"root without CAP_SYS_RAWIO", {"--bounding-set=-sys_rawio", "--inh-caps=-sys_rawio"}, true});
    } else if (!HoldsRawIo("CapAmb:")) {
        // A program this user starts gets no capability but an ambient one.
        users.push_back({"this user", {}, false});
    }
    return users;
}

// True when the command takes --allow-port-io; without it the command
// cannot be given the permission, and its driver refuses every open.
CommandRun DetectAs(const User& user, const std::vector<std::string>& args) {
    if (user.setpriv.empty()) return RunCommand(TALVORN_DETECT_COMMAND, args);
    std::vector<std::string> all = user.setpriv;
    all.push_back("--");
    all.push_back(TALVORN_DETECT_COMMAND);
    all.insert(all.end(), args.begin(), args.end());
    return RunCommand(SETPRIV, all);
}

// Three calls that fail alike give one line on standard error (the one
// of the single call); the log of each shows the failed open and no driver
// request at all.
void ExpectThreeFailedOpens(const CommandRun& three, const std::string& err) {
    EXPECT_EQ(three.exit_status, 1);
    EXPECT_EQ(three.err, err);
    json doc = json::parse(three.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << three.out;
    ASSERT_EQ(doc["calls"].size(), 3u);
    for (const json& call : doc["calls"]) {
        EXPECT_EQ(call["result"], 5);
        EXPECT_EQ(call["count"], 0);
        int opens = 0;
        for (const json& e : call["log"]) {
            EXPECT_NE(e["op"], "DosDevIOCtl") << e.dump();
            if (e["op"] == "DosOpen") {
                ++opens;
                EXPECT_EQ(e["rc"], 5);
                EXPECT_TRUE(e["handle"].is_null());
            }
        }
        EXPECT_EQ(opens, 1);
    }
}

// Without --allow-port-io nothing touches a port, whoever runs the command
// (here possibly root with every capability): the command refuses such a
// machine before running it, or, where it cannot be given the permission,
// the driver's open fails and says so.
TEST(NativeOpen, WithoutThePermissionNothingIsAskedOfTheKernel) {
    for (const char* machine : {"native", "native-probe"}) {
        SCOPED_TRACE(machine);
        CommandRun table = RunCommand(TALVORN_DETECT_COMMAND, {"-m", machine});
        EXPECT_EQ(table.exit_status, 2);
        EXPECT_EQ(table.out, "");
        EXPECT_NE(table.err.find("--allow-port-io"), std::string::npos) << table.err;
    }
}

TEST(NativeOpen, WithoutPortAccessTheCommandSaysWhyOnceAndRequestsNothing) {
    bool kernel_has_ioperm = KernelHasIoperm();
    std::vector<User> users = UsersWithoutPortAccess();
    if (users.empty()) GTEST_SKIP() << "this user holds CAP_SYS_RAWIO and cannot give it up";
    for (const User& user : users) {
        SCOPED_TRACE(user.what);
        if (!user.setpriv.empty() && (access(SETPRIV, X_OK) != 0 || DetectAs(user, {"--version"}).exit_status != 0))
            GTEST_SKIP() << "setpriv cannot run talvorn-detect as " << user.what;

        for (const auto& [machine, heading] : {std::pair{"native", "this computer's ports and Plug and Play devices"},
                                               std::pair{"native-probe", "this computer's ports"}}) {
            SCOPED_TRACE(machine);
            CommandRun table = DetectAs(user, {"-m", machine, "--allow-port-io"});
            EXPECT_EQ(table.exit_status, 1);
            EXPECT_EQ(table.out, std::string(heading) + " (" + machine + ")\ncall 1 on " + machine +
                                     ": result 5, 0 devices\n");
            EXPECT_EQ(table.err, Reason(user, kernel_has_ioperm));
            ExpectThreeFailedOpens(
                DetectAs(user, {"-m", machine, "--allow-port-io", "-n", "3", "--log", "-f", "json"}), table.err);
        }
    }
}

// Ways for a child process to lose port access for good; 0 on success.
int BecomeNobody() {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0) return -1;
    return setresuid(65534, 65534, 65534);
}

int DropRawIo() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return -1;
    data[0].effective &= ~(1u << CAP_SYS_RAWIO_BIT);
    data[0].permitted &= ~(1u << CAP_SYS_RAWIO_BIT);
    data[0].inheritable &= ~(1u << CAP_SYS_RAWIO_BIT);
    return static_cast<int>(syscall(SYS_capset, &header, data));
}

int StayAsIs() { return 0; }

// This computer's own driver, allowed to touch the ports, in a process that
// cannot have them: the kernel's refusal fails the open with its reason, and
// nothing is left to print but that line. No request is made, so even a
// child that kept its access would touch no port.
TEST(NativeOpen, TheKernelsRefusalFailsTheOpenOfThisComputersDriver) {
    struct Way {
        const char* what;
        int (*lose_access)();
        bool root;
    };
    std::vector<Way> ways;
    if (geteuid() == 0) {
        ways.push_back({"nobody", BecomeNobody, false});
        ways.push_back({"root without CAP_SYS_RAWIO", DropRawIo, true});
    } else if (!HoldsRawIo("CapEff:")) {
        ways.push_back({"this user", StayAsIs, false});
    }
    if (ways.empty()) GTEST_SKIP() << "this user holds CAP_SYS_RAWIO and cannot give it up";
    constexpr int CANNOT_LOSE_ACCESS = 77;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_fds[0]);
            if (way.lose_access() != 0 || HoldsRawIo("CapEff:")) _exit(CANNOT_LOSE_ACCESS);
            native::NativePortOptions options;
            options.allow_port_io = true;
            native::NativePortDriver driver(native::MachinePortIo(), options);
            HFILE handle = 0;
            APIRET rc = driver.Open("\\DEV\\TESTCFG$", &handle, 0, 0);
            // The reason as the command reads it: through the host the driver is installed in.
            host::HostSetup setup;
            setup.driver = &driver;
            host::Install(std::move(setup));
            std::string said = std::to_string(rc) + " " + std::to_string(handle) + " " + driver.OpenFailure() + "|" +
                               host::LastOpenFailure();
            ssize_t written = write(pipe_fds[1], said.data(), said.size());
            _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
        }
        close(pipe_fds[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
        close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == CANNOT_LOSE_ACCESS) GTEST_SKIP() << "cannot become " << way.what;
        ASSERT_EQ(WEXITSTATUS(status), 0);
        std::string reason = RefusalText(way.root, KernelHasIoperm());
        EXPECT_EQ(said, "5 0 " + reason + "|" + reason);
    }
}

}  // namespace
}  // namespace talvorn::testing
