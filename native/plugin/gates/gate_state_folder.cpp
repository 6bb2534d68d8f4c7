// The state folder's location, the marker check over /proc and the attempt record.
#include "gates/gate_state_folder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ov::gate {
namespace {

namespace fs = std::filesystem;

// markerName builds names with this prefix and loadStateFolder recognises them by it, so a change
// here orphans the markers already on disk.
constexpr const char* kMarkerPrefix = "running-";

// The leading decimal digits after the prefix; none (or an out-of-range number) gives 0.
pid_t markerPid(const std::string& fileName) {
    // Callers must have checked the prefix first, because substr throws on a name shorter than it.
    // "running-412x" gives 412, and "running-x" gives 0.
    const std::string digits = fileName.substr(std::string(kMarkerPrefix).size());
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Checking after each digit keeps the value far from overflow and inside pid_t. The 0
        // returned here reads as stale in markerState.
        if (value > 0x3FFFFFFF)
            return 0;
    }
    return static_cast<pid_t>(value);
}

} // namespace

fs::path stateDirectory() {
    fs::path base;
    // Only absolute paths count; an empty or relative variable falls through to the next choice.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = fs::path(home) / ".local" / "state";
    else
        throw std::runtime_error("no LocalAppData");
    const fs::path folder = base / "Norlite更新" / "norlite-color";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

std::string markerName(pid_t pid) {
    return kMarkerPrefix + std::to_string(pid);
}

MarkerState markerState(const std::string& fileName, pid_t ownPid) {
    const pid_t pid = markerPid(fileName);
    // A marker with our own id was left by an earlier process whose id we now reuse. Ids of 0 or
    // below must not reach kill, where they address process groups.
    if (pid <= 0 || pid == ownPid)
        return MarkerState::Stale;
    // Signal 0 delivers nothing and only asks whether the process exists.
    if (::kill(pid, 0) != 0)
        return errno == EPERM ? MarkerState::Live : MarkerState::Stale; // another user's process
    std::error_code error;
    // The system reuses process ids, so a living process is not enough: its executable must be
    // named obs too. A process that ends before this read gives a missing link and counts as
    // stale.
    const fs::path image = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error)
        return error.value() == EACCES || error.value() == EPERM ? MarkerState::Live : MarkerState::Stale;
    return image.filename() == "obs" ? MarkerState::Live : MarkerState::Stale;
}

LoadRecord loadStateFolder(const fs::path& folder, pid_t ownPid) {
    LoadRecord record;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kMarkerPrefix, 0) != 0 || markerState(name, ownPid) == MarkerState::Live)
            continue;
        record.previousUnclean = true;
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
    {
        // Written after the scan, which would otherwise take this marker for a stale one, delete
        // it and report an unclean exit.
        std::ofstream marker(folder / markerName(ownPid), std::ios::binary | std::ios::trunc);
        marker << "1";
        if (!marker)
            throw std::runtime_error("cannot write the running marker");
    }
    const fs::path attempt = folder / "attempt.txt";
    if (std::ifstream in{attempt, std::ios::binary}) {
        // The first line, bounded: a version text is short.
        std::string line;
        char c = 0;
        while (line.size() < 64 && in.get(c) && c != '\n')
            line += c;
        record.attemptedVersion = line;
        in.close();
        std::error_code ignored;
        // Removed once read, so the next load does not report the same attempt again.
        fs::remove(attempt, ignored);
    }
    return record;
}

} // namespace ov::gate
