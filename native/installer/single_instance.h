#pragma once
// The single-instance lock the installer and the maintenance program share (named
// "OrvaneColorV44OneClickInstaller"): an exclusive flock on a per-user lock file in the runtime
// folder ($XDG_RUNTIME_DIR, else /tmp with the user id in the name), held while the object lives.

#include <filesystem>
#include <string>

namespace orvane_setup {

class SingleInstance {
public:
    // Tries to take the lock at once; `held()` tells whether it did.
    explicit SingleInstance(const std::filesystem::path& lockFile = defaultPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool held() const { return fd_ >= 0; }
    static std::filesystem::path defaultPath();

private:
    int fd_ = -1;
};

// What stops the program before its window: another instance (the lock not held), then any
// argument at all. Empty when it may start.
std::string startRefusal(bool lockHeld, int argumentCount);

} // namespace orvane_setup
