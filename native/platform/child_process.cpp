// A child process started with posix_spawn and held through a pidfd.

#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Starts a program with posix_spawn, follows it through a pidfd, and kills and reaps it when the
// owning object goes. Both spawn() overloads lead to spawnWith(), which prepares arguments,
// descriptors, environment and signals, and on failure returns an empty object and reports an
// error code. poll() checks for the end without blocking, reaps the child and stores the result in
// end_; from then on reaped_ holds back further signals and waits. A move hands over pid and
// pidfd, so a child has one owner.
extern char** environ;

namespace platform_process {

namespace {

int openPidfd(pid_t pid) noexcept {
    // Called through syscall(), which returns -1 and sets errno on failure; the caller must read
    // errno before making another call.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

// The flags record which objects were initialised, so that each early return in spawnWith()
// destroys those and no others.
struct SpawnSettings {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool actionsMade = false;
    bool attributesMade = false;
    ~SpawnSettings() {
        if (actionsMade)
            ::posix_spawn_file_actions_destroy(&actions);
        if (attributesMade)
            ::posix_spawnattr_destroy(&attributes);
    }
};

// "LANG=C" gives "LANG"; an item without '=' is returned whole, since find() then yields npos.
std::string nameOf(std::string_view item) {
    return std::string(item.substr(0, item.find('=')));
}

// Inherited entries named in either list are left out, then setEnv is appended. A name that stands
// in both lists therefore ends up set, and no inherited duplicate can shadow the new value.
std::vector<std::string> childEnvironmentOf(const ChildProcess::Extras& extras) {
    std::vector<std::string> result;
    auto replaced = [&extras](const std::string& name) {
        for (const std::string& item : extras.setEnv)
            if (nameOf(item) == name)
                return true;
        for (const std::string& removed : extras.unsetEnv)
            if (removed == name)
                return true;
        return false;
    };
    for (char** item = environ; item != nullptr && *item != nullptr; ++item)
        if (!replaced(nameOf(*item)))
            result.emplace_back(*item);
    for (const std::string& item : extras.setEnv)
        result.push_back(item);
    return result;
}

} // namespace

// The source is left with -1 in both handles, so its destructor finds nothing to kill or close.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)),
      reaped_(std::exchange(other.reaped_, false)), end_(other.end_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Assigning over an object that still holds a running child kills that child.
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        reaped_ = std::exchange(other.reaped_, false);
        end_ = other.end_;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    release();
}

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                 int niceIncrement, int* err) {
    return spawnWith(argv, folder, niceIncrement, nullptr, err);
}

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                 int niceIncrement, const Extras& extras, int* err) {
    return spawnWith(argv, folder, niceIncrement, &extras, err);
}

ChildProcess ChildProcess::spawnWith(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                     int niceIncrement, const Extras* extras, int* err) {
    auto fail = [err](int code) {
        if (err != nullptr)
            *err = code;
        return ChildProcess();
    };
    if (argv.empty())
        return fail(EINVAL);
    std::vector<char*> items;
    items.reserve(argv.size() + 1);
    // The pointers borrow argv's strings, which outlive the spawn call; the cast is there because
    // posix_spawn takes char* without writing through it.
    for (const std::string& item : argv)
        items.push_back(const_cast<char*>(item.c_str()));
    items.push_back(nullptr);

    SpawnSettings settings;
    if (::posix_spawn_file_actions_init(&settings.actions) != 0)
        return fail(ENOMEM);
    settings.actionsMade = true;
    if (!folder.empty()) {
        // The folder changes in the child only; the host's working directory, shared by all its
        // threads, stays as it is.
        const int code = ::posix_spawn_file_actions_addchdir_np(&settings.actions, folder.c_str());
        if (code != 0)
            return fail(code);
    }
    std::vector<std::string> environment;
    std::vector<char*> environmentItems;
    // Without extras the child gets the host's environment, and the descriptors not marked
    // close-on-exec stay open in it.
    char** childEnvironment = environ;
    if (extras != nullptr) {
        if (extras->passFd >= 0) {
            // The order matters: descriptor 17, say, is first copied to 3, then everything from 4
            // up is closed, 17 included. Closing first would lose it. Descriptors 0 to 2 stay
            // inherited.
            int code = ::posix_spawn_file_actions_adddup2(&settings.actions, extras->passFd, 3);
            if (code == 0)
                code = ::posix_spawn_file_actions_addclosefrom_np(&settings.actions, 4);
            if (code != 0)
                return fail(code);
        } else if (const int code = ::posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3); code != 0) {
            return fail(code);
        }
        environment = childEnvironmentOf(*extras);
        // Pointers are taken only once the list is complete, as a growing vector moves its
        // strings; it must stay unchanged until the spawn.
        for (std::string& item : environment)
            environmentItems.push_back(item.data());
        environmentItems.push_back(nullptr);
        childEnvironment = environmentItems.data();
    }
    if (::posix_spawnattr_init(&settings.attributes) != 0)
        return fail(ENOMEM);
    settings.attributesMade = true;
    // The child starts with default signal dispositions and an empty signal mask, whatever the
    // host process has set up.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&settings.attributes, &all);
    ::posix_spawnattr_setsigmask(&settings.attributes, &none);
    ::posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // items[0] must be a path, because posix_spawn does not search PATH.
    const int code =
        ::posix_spawn(&pid, items[0], &settings.actions, &settings.attributes, items.data(), childEnvironment);
    if (code != 0)
        return fail(code);
    ChildProcess child;
    child.pid_ = pid;
    // The child is not reaped yet, so its id cannot have been reused.
    child.pidfd_ = openPidfd(pid);
    // A child without a pidfd could not be followed, so it is killed and reaped on the spot. errno
    // is saved first because those calls may overwrite it.
    if (child.pidfd_ < 0) {
        const int openError = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        child.pid_ = -1;
        return fail(openError);
    }
    if (niceIncrement > 0) {
        // getpriority() can return -1 as a real value, so only errno, cleared beforehand, tells a
        // failure apart.
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), current + niceIncrement);
    }
    return child;
}

ChildProcess::End ChildProcess::poll() {
    // Once the end has been seen, later calls return the same stored result without asking the
    // kernel.
    if (!valid() || reaped_)
        return end_;
    if (!waitEnd(std::chrono::milliseconds(0)))
        return {};
    end_.ended = true;
    siginfo_t info{};
    // With WNOHANG a successful call may still have reaped nothing; si_pid is 0 then.
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0) {
        end_.codeKnown = true;
        // An exit with 3 gives 3; death by signal 9 gives 128 + 9 = 137, as shells report it.
        end_.code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    }
    // Either reaped now, or somebody else in the process reaped it first: nothing is left to wait for.
    reaped_ = true;
    return end_;
}

// A pidfd turns readable when its process ends, and polling it does not reap. An empty or reaped
// object counts as ended; a timeout or a failed poll counts as not ended. A negative limit waits
// without bound.
bool ChildProcess::waitEnd(std::chrono::milliseconds limit) const noexcept {
    if (!valid())
        return true;
    if (reaped_)
        return true;
    pollfd fd{pidfd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(limit.count()));
    return ready > 0;
}

void ChildProcess::kill() noexcept {
    // The signal goes through the pidfd, so it cannot hit another process that has been given the
    // same id. It does not wait; the child still has to be reaped.
    if (valid() && !reaped_)
        ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0u);
}

// Kills the child and waits at most `limit` for its end, then resets the object to empty so that
// it can take over another child, as move assignment does.
void ChildProcess::release(std::chrono::milliseconds limit) noexcept {
    if (!valid())
        return;
    kill();
    if (!reaped_) {
        if (waitEnd(limit)) {
            siginfo_t info{};
            ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
        } else {
            // Killed but not gone yet (a large process takes a while to tear down): a small thread
            // of its own reaps it, so that no zombie is left behind and the caller does not wait.
            std::thread([fd = pidfd_] {
                siginfo_t info{};
                ::waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED);
                ::close(fd);
            }).detach();
            // The thread now owns the descriptor and closes it; clearing it here keeps the code
            // below from closing it under the waiting thread.
            pidfd_ = -1;
        }
    }
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
    reaped_ = false;
    end_ = {};
}

} // namespace platform_process
