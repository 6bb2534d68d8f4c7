#pragma once
// The update gate's per-user state folder ($XDG_STATE_HOME/Norlite更新/norlite-color, owner-only):
// the running markers of OBS processes, which tell a clean previous exit from an unclean one, and
// the attempt record of the installer opened last time.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace ov::gate {

// Creates the folder and any missing parents. Throws std::runtime_error "no LocalAppData" when no
// state home is known, and a filesystem error when the folders cannot be created.
std::filesystem::path stateDirectory();

// "running-" + the process id in decimal.
std::string markerName(pid_t pid);

// Whether the marker's process still runs as an OBS program (its executable is named "obs"), or
// cannot be asked about (another user's process); stale otherwise.
enum class MarkerState { Live, Stale };
MarkerState markerState(const std::string& fileName, pid_t ownPid);

struct LoadRecord {
    bool previousUnclean = false;
    std::string attemptedVersion;
};

// Module load's work on the folder: deletes stale markers (each one means an unclean previous
// exit), writes this process's marker, and consumes attempt.txt. Throws on a folder that cannot
// be used; the caller then counts the previous exit as unclean.
LoadRecord loadStateFolder(const std::filesystem::path& folder, pid_t ownPid);

} // namespace ov::gate
