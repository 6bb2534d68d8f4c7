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

// Runs in the forked child: only async-signal-safe calls.
[[noreturn]] void execInChild(int programFd, const char* folder, char* const* argv) {
    if (::chdir(folder) != 0)
        ::_exit(127);
    if (programFd != kChildProgramFd && ::dup2(programFd, kChildProgramFd) != kChildProgramFd)
        ::_exit(127);
    // Close every other inherited descriptor; the program descriptor closes on execution.
    ::syscall(SYS_close_range, kChildProgramFd + 1, ~0U, 0);
    ::fcntl(kChildProgramFd, F_SETFD, FD_CLOEXEC);
    ::syscall(SYS_execveat, kChildProgramFd, "", argv, environ, AT_EMPTY_PATH);
    ::_exit(127);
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

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0)
        execInChild(programFd, folder.c_str(), argv.data());
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int error = errno;
        ::waitpid(pid, nullptr, WNOHANG);
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }
    return pidfd;
}

} // namespace orvane_maintenance
