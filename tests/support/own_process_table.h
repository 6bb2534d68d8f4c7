#pragma once
// A process table of the test's own making: a folder shaped as /proc whose entries link to the
// real entries of the processes the test names (itself to start with). A scan over it reads real
// executables, task names and permissions, yet sees none of the machine's other processes (an OBS
// or a live tool someone runs beside the suite). And the processes to put in it: children running
// a copy of sleep under a chosen executable name.

#include "temp_folder.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern char** environ;

namespace orvane::test {

class OwnProcessTable {
public:
    OwnProcessTable() { add(::getpid()); }

    void add(pid_t pid) {
        const std::string name = std::to_string(pid);
        std::filesystem::create_directory_symlink(std::filesystem::path("/proc") / name, folder_.path() / name);
    }

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TempFolder folder_{"orvane-proc"};
};

// A child process running a copy of sleep under the given executable name in the given folder;
// ended on destruction. pid() is -1 when it could not start.
class NamedProcess {
public:
    NamedProcess(const std::filesystem::path& folder, const std::string& name) {
        const std::filesystem::path copy = folder / name;
        std::filesystem::copy_file("/bin/sleep", copy);
        const std::string program = copy.string();
        char seconds[] = "60";
        char* argv[] = {const_cast<char*>(program.c_str()), seconds, nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
        // Wait until the child runs the copy (its executable link names it).
        for (int i = 0; i < 2000 && pid_ > 0; ++i) {
            std::error_code error;
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error).filename() == name)
                break;
            ::usleep(1000);
        }
    }
    ~NamedProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

} // namespace orvane::test
