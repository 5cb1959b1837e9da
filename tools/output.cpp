// output.cpp: the report written whole or not at all: temporary file and rename, direct devices, the spool.
#include "output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace talvorn::tool {
namespace {

ssize_t SystemWrite(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

// The temporary file that a signal must not leave behind. The handler reads
// only these, and calls only unlink, sigaction and raise.
char PendingTemp[PATH_MAX];
volatile sig_atomic_t PendingArmed = 0;

// Interruptions remove the temporary file, and so do faults that end the
// process (a fault that the library passes on reaches the handler in place
// before its call: this one), so that FILE keeps the old report and no
// ".FILE.XXXXXX" is left.
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGILL, SIGFPE, SIGBUS, SIGSEGV, SIGABRT};
struct sigaction SavedActions[sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0]];
bool Installed[sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0]];

void OnFatalSignal(int sig) {
    if (PendingArmed) {
        PendingArmed = 0;
        ::unlink(PendingTemp);
    }
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Pending until this handler returns, then delivered with the default
    // action: the process ends as the signal would have ended it.
    raise(sig);
}

void ArmCleanup(const std::string& path) {
    if (path.size() >= sizeof PendingTemp) return;  // cannot happen: mkstemp took it
    std::memcpy(PendingTemp, path.c_str(), path.size() + 1);
    PendingArmed = 1;
    for (size_t i = 0; i < sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0]; ++i) {
        struct sigaction current;
        if (sigaction(CLEANUP_SIGNALS[i], nullptr, &current) != 0) continue;
        // A signal the user's shell ignores (nohup) stays ignored.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
        struct sigaction ours;
        std::memset(&ours, 0, sizeof ours);
        ours.sa_handler = OnFatalSignal;
        sigemptyset(&ours.sa_mask);
        Installed[i] = sigaction(CLEANUP_SIGNALS[i], &ours, &SavedActions[i]) == 0;
    }
}

void DisarmCleanup() {
    PendingArmed = 0;
    for (size_t i = 0; i < sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0]; ++i) {
        if (Installed[i]) sigaction(CLEANUP_SIGNALS[i], &SavedActions[i], nullptr);
        Installed[i] = false;
    }
}

std::string Directory(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

int WriteAll(int fd, std::string_view text, WriteFunction write_fn) {
    if (!write_fn) write_fn = SystemWrite;
    while (!text.empty()) {
        ssize_t n = write_fn(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno ? errno : EIO;
        }
        if (n == 0) return EIO;  // would loop for ever
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

void MakeStandardDescriptorsValid() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: fd itself, as those below it are open.
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

ReportOutput::ReportOutput(std::string what, WriteFunction write_fn)
    : what_(std::move(what)), write_(write_fn ? write_fn : SystemWrite) {}

ReportOutput::~ReportOutput() { Abandon(); }

bool ReportOutput::Fail(const std::string& where, int error) { return Fail(where, std::strerror(error)); }

bool ReportOutput::Fail(const std::string& where, const std::string& why) {
    if (!failed_) error_ = "cannot write " + what_ + " to " + where + ": " + why;
    failed_ = true;
    return false;
}

bool ReportOutput::OpenDescriptor(int fd, const std::string& name, bool spool) {
    fd_ = fd;
    own_fd_ = false;
    name_ = name;
    if (spool) {
        spool_ = std::tmpfile();
        if (!spool_) return Fail("a temporary file (to hold it while the trace is written)", errno);
    }
    return true;
}

bool ReportOutput::OpenFile(const std::string& path) {
    name_ = path;
    target_ = path;
    // A symbolic link keeps pointing where it pointed: the file it names is
    // the one replaced.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) target_ = resolved;
    }
    bool exists = ::stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return Fail(name_, errno);
    if (exists && S_ISDIR(st.st_mode)) return Fail(name_, "it is a folder");
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode))) {
        // Never blocks: a FIFO that no program reads is an error, not a wait.
        int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENXIO && S_ISFIFO(st.st_mode)) return Fail(name_, "it is a FIFO that no program is reading");
            return Fail(name_, errno);
        }
        int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        fd_ = fd;
        own_fd_ = true;
        return true;
    }
    if (exists && !S_ISREG(st.st_mode)) return Fail(name_, "it is not a regular file, a FIFO or a character device");

    std::string pattern = Directory(target_) + "/." + BaseName(target_) + ".XXXXXX";
    // An interruption between the file's creation and the handlers that
    // remove it would leave it behind: it waits until they are in place.
    sigset_t interruptions, before;
    sigemptyset(&interruptions);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interruptions, sig);
    sigprocmask(SIG_BLOCK, &interruptions, &before);
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        temp_path_ = pattern;
        ArmCleanup(temp_path_);
    }
    int error = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) return Fail(name_, error);
    // mkstemp makes the file 0600; a report gets what any new file gets.
    if (::fchmod(fd, NewFileMode()) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
        DisarmCleanup();
        return Fail(name_, error);
    }
    fd_ = fd;
    own_fd_ = true;
    return true;
}

bool ReportOutput::Put(std::string_view text) {
    if (failed_) return false;
    if (spool_) {
        if (std::fwrite(text.data(), 1, text.size(), spool_) != text.size() || std::fflush(spool_) != 0)
            return Fail("a temporary file (to hold it while the trace is written)", errno);
        return true;
    }
    if (int error = WriteAll(fd_, text, write_)) return Fail(name_, error);
    return true;
}

bool ReportOutput::Finish() {
    if (spool_ && !failed_) {
        // The trace may end inside a line ("TALVSB:   Found!" has no line
        // feed); the report starts on a line of its own.
        if (int error = WriteAll(fd_, "\n", write_)) Fail(name_, error);
        std::rewind(spool_);
        char buffer[1 << 16];
        while (!failed_) {
            size_t n = std::fread(buffer, 1, sizeof buffer, spool_);
            if (n > 0) {
                if (int error = WriteAll(fd_, std::string_view(buffer, n), write_)) Fail(name_, error);
            }
            if (n < sizeof buffer) {
                if (std::ferror(spool_)) Fail("a temporary file (to hold it while the trace is written)", errno);
                break;
            }
        }
    }
    if (spool_) {
        std::fclose(spool_);
        spool_ = nullptr;
    }
    if (!temp_path_.empty() && !failed_) {
        // On the disk before it takes FILE's place.
        if (::fsync(fd_) != 0) Fail(name_, errno);
    }
    if (own_fd_ && fd_ >= 0) {
        if (::close(fd_) != 0 && !failed_) Fail(name_, errno);
        fd_ = -1;
        own_fd_ = false;
    }
    if (!temp_path_.empty()) {
        if (!failed_ && ::rename(temp_path_.c_str(), target_.c_str()) != 0) Fail(name_, errno);
        if (failed_) ::unlink(temp_path_.c_str());
        temp_path_.clear();
        DisarmCleanup();
        if (!failed_) {
            // The rename itself on the disk too.
            int dir = ::open(Directory(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
    }
    return !failed_;
}

void ReportOutput::Abandon() {
    if (spool_) {
        std::fclose(spool_);
        spool_ = nullptr;
    }
    if (own_fd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    own_fd_ = false;
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
        DisarmCleanup();
    }
}

}  // namespace talvorn::tool
