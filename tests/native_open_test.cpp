// native_open_test.cpp: talvorn-detect on the native machines where the ports cannot be had: one line why, no request.
//
// The command runs as a user without port access: as nobody, or as root
// without CAP_SYS_RAWIO, both made with setpriv (or as the test's own user
// when that is not root). The kernel must refuse iopl(3) to such a user, so
// these runs cannot reach a real port of the computer running the tests;
// where no such user can be made the test is skipped rather than run with
// access. A kernel without iopl refuses everyone, with its own reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// What the command must say on standard error for a user. Where iopl(3)
// exists it refuses these users for want of CAP_SYS_RAWIO (EPERM); a kernel
// without it refuses everyone (ENOSYS).
std::string Reason(const User& user, bool kernel_has_iopl) {
#ifdef TALVORN_TEST_X86
    return "talvorn-detect: call 1: result 5: the open of \"\\DEV\\TESTCFG$\" returned 5 (" +
           native::PortAccessRefusal(kernel_has_iopl ? EPERM : ENOSYS, user.root) + ")\n";
#else
    (void)user;
    (void)kernel_has_iopl;
    return "talvorn-detect: call 1: result 5: the open of \"\\DEV\\TESTCFG$\" returned 5 (native ports need an x86 "
           "PC running Linux; this build has no port instructions)\n";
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

CommandRun DetectAs(const User& user, const std::vector<std::string>& args) {
    if (user.setpriv.empty()) return RunCommand(TALVORN_DETECT_COMMAND, args);
    std::vector<std::string> all = user.setpriv;
    all.push_back("--");
    all.push_back(TALVORN_DETECT_COMMAND);
    all.insert(all.end(), args.begin(), args.end());
    return RunCommand(SETPRIV, all);
}

TEST(NativeOpen, WithoutPortAccessTheCommandSaysWhyOnceAndRequestsNothing) {
    bool kernel_has_iopl = true;
#ifdef TALVORN_TEST_X86
    // iopl(0) never raises the level: it fails only where iopl is missing.
    kernel_has_iopl = iopl(0) == 0;
#endif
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
            EXPECT_EQ(table.err, Reason(user, kernel_has_iopl));

            // Three calls that fail alike still give one line; the log of
            // each shows the failed open and no driver request at all.
            CommandRun three = DetectAs(user, {"-m", machine, "--allow-port-io", "-n", "3", "--log", "-f", "json"});
            EXPECT_EQ(three.exit_status, 1);
            EXPECT_EQ(three.err, table.err);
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
    }
}

}  // namespace
}  // namespace talvorn::testing
