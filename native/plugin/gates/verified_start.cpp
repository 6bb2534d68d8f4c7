// fork + execveat(AT_EMPTY_PATH) on the verified descriptor, with the child's descriptors trimmed.
#include "gates/verified_start.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace orvane_maintenance {
namespace {

constexpr int kChildProgramFd = 3;

constexpr int kChildReportFd = 4;

[[noreturn]] void failed(int report) {
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls. A failure before or at execution is
// written (its errno) to the report pipe, which closes unwritten when execution succeeds.
[[noreturn]] void execInChild(int programFd, int reportFd, const char* folder, char* const* argv) {
    // Move both descriptors above the two fixed slots first, so neither dup2 overwrites the other.
    const int program = ::fcntl(programFd, F_DUPFD_CLOEXEC, 10);
    const int report = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 10);
    if (program < 0 || report < 0)
        failed(report < 0 ? reportFd : report);
    if (::chdir(folder) != 0)
        failed(report);
    if (::dup2(program, kChildProgramFd) != kChildProgramFd || ::dup2(report, kChildReportFd) != kChildReportFd)
        failed(report);
    // Close every other inherited descriptor; the two kept ones close on execution.
    ::syscall(SYS_close_range, kChildReportFd + 1, ~0U, 0);
    ::fcntl(kChildProgramFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(kChildReportFd, F_SETFD, FD_CLOEXEC);
    ::syscall(SYS_execveat, kChildProgramFd, "", argv, environ, AT_EMPTY_PATH);
    failed(kChildReportFd);
}

} // namespace

int startVerifiedProgram(int programFd, const std::string& programName, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder) {
    std::vector<std::string> texts;
    texts.push_back(programName);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string folder = workingFolder.string();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (pid == 0)
        execInChild(programFd, report[1], folder.c_str(), argv.data());
    ::close(report[1]);
    // Nothing arrives when the program started; an errno arrives when it could not be started.
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        ::waitpid(pid, nullptr, 0);
        throw std::system_error(childError, std::generic_category(), "start");
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int error = errno;
        ::waitpid(pid, nullptr, WNOHANG);
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }
    return pidfd;
}

} // namespace orvane_maintenance
