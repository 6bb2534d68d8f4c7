// Starting the desktop's URL opener, detached, with a scrubbed environment.
#include "platform/shell_open.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform_shell {

const std::vector<std::string>& openerVariables() {
    // Built once, on first use.
    static const std::vector<std::string> names{"PATH",
                                                "HOME",
                                                "USER",
                                                "LOGNAME",
                                                "LANG",
                                                "LC_ALL",
                                                "DISPLAY",
                                                "XAUTHORITY",
                                                "WAYLAND_DISPLAY",
                                                "XDG_RUNTIME_DIR",
                                                "DBUS_SESSION_BUS_ADDRESS",
                                                "XDG_CURRENT_DESKTOP",
                                                "XDG_DATA_DIRS",
                                                "XDG_CONFIG_DIRS",
                                                "XDG_SESSION_TYPE",
                                                "DESKTOP_SESSION"};
    return names;
}

std::vector<std::string> scrubbedEnvironment() {
    std::vector<std::string> out;
    for (char** item = environ; item != nullptr && *item != nullptr; ++item) {
        // Compares whole names, so "PATH" does not let "PATH_EXTRA=1" through.
        const char* equals = std::strchr(*item, '=');
        if (equals == nullptr)
            continue;
        const std::string name(*item, size_t(equals - *item));
        for (const std::string& allowed : openerVariables())
            if (name == allowed) {
                // Keeps the full "NAME=value" entry, the form that the spawn call expects.
                out.emplace_back(*item);
                break;
            }
    }
    return out;
}

bool openUrl(const std::string& url, int& error, const std::string& opener) {
    error = 0;
    std::vector<std::string> environment = scrubbedEnvironment();
    // These pointers lead into the strings of `environment`, which must stay alive and unchanged
    // until the spawn.
    std::vector<char*> envp;
    for (std::string& item : environment)
        envp.push_back(item.data());
    envp.push_back(nullptr);
    std::string program = opener.empty() ? std::string("xdg-open") : opener;
    // argv needs writable characters, so the url is copied.
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A signal mask and ignored signals survive exec. The opener therefore starts with nothing
    // blocked and with default handling, whatever the host has set.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // A name without a slash is looked up in PATH; anything else is used as a path.
    const bool search = program.find('/') == std::string::npos;

    // A short-lived middle process starts the opener in its own session and ends at once, so the
    // opener is never our child and nothing waits for it. Everything it uses is made before the
    // fork; it only calls setsid, the spawn, write and _exit.
    int report[2];
    // Close-on-exec keeps the opener from inheriting the pipe. Otherwise it could hold the write
    // end open and the read below might not see its end.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        posix_spawnattr_destroy(&attributes);
        return false;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        // Saved before close, which may change errno.
        error = errno;
        ::close(report[0]);
        ::close(report[1]);
        posix_spawnattr_destroy(&attributes);
        return false;
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        pid_t child = 0;
        // The spawn functions return the error number itself, so this result is what goes through
        // the pipe, with 0 for success.
        const int result = search ? ::posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv, envp.data())
                                  : ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, envp.data());
        [[maybe_unused]] const ssize_t written = ::write(report[1], &result, sizeof result);
        ::_exit(0);
    }
    posix_spawnattr_destroy(&attributes);
    ::close(report[1]);
    // Waits until the middle process reports or ends. A signal that interrupts the read only
    // repeats it.
    int result = EIO;
    ssize_t got = 0;
    do
        got = ::read(report[0], &result, sizeof result);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    // Reaps the middle process so that it does not stay as a zombie; its exit status is not used.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // Fewer bytes than an int mean that the middle process ended without reporting.
    if (got != sizeof result) {
        error = EIO;
        return false;
    }
    error = result;
    return result == 0;
}

} // namespace platform_shell
