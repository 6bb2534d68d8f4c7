#pragma once
// The start of the maintenance program for uninstalling, after proving that everything involved
// is genuine: this plug-in runs inside the OBS whose folder it was given, it is the copy in the
// standard plug-in folder, the installation there is a recorded installation of this release, and
// the maintenance program file is exactly the build this plug-in was released with. The folder
// chain and the program file stay pinned from the check to the start, and the program is started
// from the very descriptor its bytes were checked through, with an argument vector and a private
// ready signal.

#include "gates/maintenance_watch.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane_maintenance {

enum class Action : uint32_t { uninstall = 0 };

struct LaunchResult {
    bool started = false;   // the maintenance program runs and is watched
    bool cancelled = false; // the user declined (no prompt stands between here and the start on Linux)
    std::string message;    // the reason when neither flag is set
    std::unique_ptr<Watch> watch;
};

// Where the launch runs: the running OBS program and the module file that holds the launch code.
struct LaunchHost {
    std::filesystem::path program;
    std::filesystem::path module;
};

// The running program (/proc/self/exe) and the module containing this code, lexically normal;
// either is empty when it cannot be found.
LaunchHost currentLaunchHost();

// Never throws: every refusal is the result's message. obsRoot is OBS's program folder, the one
// that holds "bin" (/usr for Debian's OBS). The action is an Action value; any other is refused.
LaunchResult launch(const std::filesystem::path& obsRoot, uint32_t action, const LaunchHost& host);

} // namespace orvane_maintenance
