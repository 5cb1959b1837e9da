// output.h: where the command's report goes, written whole or not at all.
//
// A report to a regular file is written to a temporary file beside it and
// renamed over it only once the last byte is written and on the disk, so
// that FILE is always either the old report or the new one. A FIFO or a
// character device is written directly, opened without blocking. On
// standard output the report is written as it comes, or spooled to an
// unlinked temporary file while the trace shares standard output, and
// copied out after the calls. Every failure gives one line that names what
// was being written and where.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace talvorn::tool {

// The system's write(2), or a stand-in for tests (short writes, errors).
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);

// Writes all of text to fd, going on after short writes and EINTR. 0, or
// the errno of the write that failed (EIO for a write that wrote nothing
// and said no error).
int WriteAll(int fd, std::string_view text, WriteFunction write_fn);

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes the number of a standard stream.
void MakeStandardDescriptorsValid();

class ReportOutput {
  public:
    // what: "the report", "the list", "the description", for messages.
    explicit ReportOutput(std::string what, WriteFunction write_fn = nullptr);
    ~ReportOutput();
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;

    // The report goes to descriptor fd (standard output, or a duplicate of
    // it), written as it comes; with spool it is held in an unlinked
    // temporary file until Finish, which writes a line feed and then it.
    bool OpenDescriptor(int fd, const std::string& name, bool spool);
    // The report goes to the file at path: a regular file or a name that
    // does not exist through a temporary file beside it, a FIFO or a
    // character device directly.
    bool OpenFile(const std::string& path);

    bool Put(std::string_view text);
    // Writes out what is spooled, or puts the temporary file in the place of
    // FILE; false (and Error()) when anything failed. A failed output leaves
    // no temporary file behind.
    bool Finish();
    // Gives up: removes the temporary file, if any.
    void Abandon();

    // "cannot write the report to r.txt: No space left on device".
    const std::string& Error() const { return error_; }
    // The temporary file that stands for FILE until Finish ("" when none).
    const std::string& TemporaryPath() const { return temp_path_; }

  private:
    bool Fail(const std::string& where, int error);
    bool Fail(const std::string& where, const std::string& why);

    std::string what_;
    WriteFunction write_;
    int fd_ = -1;
    bool own_fd_ = false;
    std::string name_;         // the target as messages name it
    std::string target_;       // the file the temporary file is renamed to
    std::string temp_path_;
    std::FILE* spool_ = nullptr;
    bool failed_ = false;
    std::string error_;
};

}  // namespace talvorn::tool
