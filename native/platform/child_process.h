#pragma once
// Stand-in for a helper process created suspended in a kill-on-close job: a child started from an
// argument vector (never a shell) in a given folder at a lower priority, held through a pidfd so
// that waiting, exit codes and signals always reach this very process, never a recycled id.

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform_process {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child that is still running and reaps it.
    ~ChildProcess();

    // Starts argv[0] with the arguments argv (passed as they are: spaces and quotes stay inside
    // their item), the current folder `folder` and the scheduling niceness raised by
    // `niceIncrement`. On failure returns an empty object and sets `err` to the errno.
    static ChildProcess spawn(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                              int niceIncrement, int* err = nullptr);

    // What a child gets beyond its arguments.
    struct Extras {
        int passFd = -1;                   // handed to the child as descriptor 3 when not negative
        std::vector<std::string> setEnv;   // "NAME=value" items added to (or replacing in) the environment
        std::vector<std::string> unsetEnv; // names removed from the child's environment
    };
    // As above; in addition every descriptor from 3 up is closed in the child except the one it is
    // handed, and the environment is the caller's with the changes of `extras`.
    static ChildProcess spawn(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                              int niceIncrement, const Extras& extras, int* err = nullptr);

    bool valid() const noexcept { return pidfd_ >= 0; }
    pid_t pid() const noexcept { return pid_; }

    struct End {
        bool ended = false;     // the process has ended
        bool codeKnown = false; // its exit code could be read
        int code = 0;           // exit status, or 128 + signal number for a killed process
    };
    // Whether the process has ended, without waiting; reaps it and reads its code when it has.
    End poll();
    // Waits up to `limit` for the end; true when the process has ended.
    bool waitEnd(std::chrono::milliseconds limit) const noexcept;
    // Ends the process at once (SIGKILL); harmless when it has already ended.
    void kill() noexcept;
    // Kills a running child, waits up to `limit` for it, reaps it and closes the pidfd; a child
    // still ending after `limit` is reaped by a detached thread.
    void release(std::chrono::milliseconds limit = std::chrono::milliseconds(1000)) noexcept;

private:
    static ChildProcess spawnWith(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                  int niceIncrement, const Extras* extras, int* err);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    End end_;
};

} // namespace platform_process
