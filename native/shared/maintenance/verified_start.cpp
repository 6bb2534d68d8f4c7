// fork + execveat(AT_EMPTY_PATH) on the verified descriptor, with the child's descriptors trimmed.
#include "shared/maintenance/verified_start.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace orvane_maintenance {
namespace {

// Descriptors are first moved this high, above every slot they are placed in afterwards.
constexpr int kParkedFloor = 64;
constexpr size_t kMostInherited = 16;

[[noreturn]] void failed(int report) {
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls. A failure before or at execution is
// written (its errno) to the report pipe, which closes unwritten when execution succeeds. The
// inherited descriptors take slots 3, 4, ...; the program and the report pipe the two after them.
[[noreturn]] void execInChild(int programFd, int reportFd, const int* inherited, size_t count, const char* folder,
                              char* const* argv) {
    // Park every descriptor above the final slots first, so no dup2 overwrites one still needed.
    const int report = ::fcntl(reportFd, F_DUPFD_CLOEXEC, kParkedFloor);
    if (report < 0)
        failed(reportFd);
    const int program = ::fcntl(programFd, F_DUPFD_CLOEXEC, kParkedFloor);
    if (program < 0)
        failed(report);
    int parked[kMostInherited];
    for (size_t i = 0; i < count; ++i)
        if ((parked[i] = ::fcntl(inherited[i], F_DUPFD_CLOEXEC, kParkedFloor)) < 0)
            failed(report);
    if (::chdir(folder) != 0)
        failed(report);
    const int programSlot = 3 + static_cast<int>(count);
    const int reportSlot = programSlot + 1;
    if (::dup2(report, reportSlot) != reportSlot)
        failed(report);
    if (::dup2(program, programSlot) != programSlot)
        failed(reportSlot);
    for (size_t i = 0; i < count; ++i)
        if (::dup2(parked[i], 3 + static_cast<int>(i)) != 3 + static_cast<int>(i)) // dup2 clears close-on-exec
            failed(reportSlot);
    // Close every other inherited descriptor; the program and the report pipe close on execution.
    ::syscall(SYS_close_range, reportSlot + 1, ~0U, 0);
    ::fcntl(programSlot, F_SETFD, FD_CLOEXEC);
    ::fcntl(reportSlot, F_SETFD, FD_CLOEXEC);
    ::syscall(SYS_execveat, programSlot, "", argv, environ, AT_EMPTY_PATH);
    failed(reportSlot);
}

} // namespace

int startVerifiedProgram(int programFd, const std::string& programName, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder, const std::vector<int>& inherited) {
    if (inherited.size() > kMostInherited)
        throw std::system_error(EINVAL, std::generic_category(), "start");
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
        execInChild(programFd, report[1], inherited.data(), inherited.size(), folder.c_str(), argv.data());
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
