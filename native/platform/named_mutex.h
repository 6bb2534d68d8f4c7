#pragma once
// Stand-in for a named mutex that programs of one user take to exclude each other: an exclusive
// advisory lock (flock) on a lock file of that name in the user's configuration folder. The lock
// belongs to the open file, so it ends when the holder closes it or exits, and a started program
// never inherits it (the descriptor closes on execution).

#include <string>

namespace platform_mutex {

class NamedMutex {
public:
    NamedMutex() = default;
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    ~NamedMutex(); // releases the lock

    enum class Outcome { Taken, HeldElsewhere, Failed };
    // Takes the mutex `name` (letters, digits, '.', '-' and '_') without waiting. HeldElsewhere
    // when another holder has it; Failed (with `err` set to the errno) when the lock file cannot
    // be opened as this user's own plain file, or no configuration folder is known.
    static NamedMutex take(const std::string& name, Outcome& outcome, int* err = nullptr);

    bool held() const noexcept { return fd_ >= 0; }

    // Removes the lock file while the lock is held, for a holder that does no more work under it
    // (the lock itself lasts until it is released): a program that starts later makes a fresh
    // file, and one that opened the removed file gives it up and tries again. False when not
    // held or the file at the path is not the one locked.
    bool removeFile() noexcept;

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace platform_mutex
