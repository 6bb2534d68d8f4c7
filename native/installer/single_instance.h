#pragma once
// The single-instance lock the installer and the maintenance program share: the same named
// mutex, held while the object lives.

#include "platform/named_mutex.h"
#include "shared/maintenance/single_instance_name.h"

#include <string>

namespace orvane_setup {

class SingleInstance {
public:
    // Tries to take the lock at once; `held()` tells whether it did.
    explicit SingleInstance(const std::string& name = orvane_maintenance::kSingleInstanceName);

    bool held() const { return mutex_.held(); }
    // Removes the lock file once this run does no more work (see NamedMutex::removeFile).
    bool removeLockFile() { return mutex_.removeFile(); }

private:
    platform_mutex::NamedMutex mutex_;
};

// What stops the program before its window: another instance (the lock not held), then any
// argument at all. Empty when it may start.
std::string startRefusal(bool lockHeld, int argumentCount);

} // namespace orvane_setup
