/*
 * Collects facts about a file that could not be changed: its mode, the outcome of three access
 * trials, and the processes using it. probeFile runs these in turn and stores each trial as 0 or
 * an error code. Process names are trimmed and lowered, then replaced by a word from a fixed
 * table, so the names themselves do not reach the probe.
 */
#include "shared/install_tree/occupant_probe.h"

#include "platform/file_information.h"
#include "platform/file_io.h"
#include "platform/restart_manager.h"
#include "shared/install_tree/windows_failure.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace orvane_replace_retry {

// The comparison is exact, so the name must already be lower case: "obs" gives "obs64", while
// "OBS" gives "other". Several programs may share a word, as nautilus and dolphin do.
const char* processWord(const std::string& lowerImageName) {
    struct Known {
        std::string_view image;
        const char* word;
    };
    static constexpr Known kKnown[] = {
        {"obs", "obs64"},
        {"orvane-gauge", "orvane_gauge"},
        {"orvane-care", "orvane_care"},
        {"orvane-renew", "orvane_renew"},
        {"qtwebengineprocess", "webview2"}, // the panel's browser engine
        {"tracker-miner-fs-3", "search_indexer"},
        {"tracker-miner-fs", "search_indexer"},
        {"localsearch-3", "search_indexer"},
        {"baloo_file", "search_indexer"},
        {"nautilus", "explorer"},
        {"dolphin", "explorer"},
        {"nemo", "explorer"},
        {"caja", "explorer"},
        {"thunar", "explorer"},
        {"pcmanfm", "explorer"},
    };
    for (const Known& known : kKnown)
        if (known.image == lowerImageName)
            return known.word;
    return "other";
}

} // namespace orvane_replace_retry

namespace orvane_win_security {
namespace {

namespace fs = std::filesystem;
using orvane_replace_retry::Probe;

std::string lowerImageName(std::string name) {
    // A program whose file was replaced while it runs shows " (deleted)" after its name.
    constexpr std::string_view kDeleted = " (deleted)";
    // "OBS (deleted)" becomes "OBS" here and "obs" below. A name consisting of the suffix alone is
    // kept, because it must be longer than the suffix.
    if (name.size() > kDeleted.size() && name.compare(name.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        name.resize(name.size() - kDeleted.size());
    // Only A to Z change, whatever the locale; bytes of other characters stay as they are.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return name;
}

// An exclusive open: somebody holding a lock on the file refuses it.
uint32_t exclusiveOpenError(const fs::path& path) {
    int error = 0;
    const platform_files::File file =
        platform_files::openFileAt(AT_FDCWD, path.string(), platform_files::FileAccess::Read, error);
    if (!file.valid())
        return codeOf(error);
    // LOCK_NB reports a conflict at once instead of waiting for the holder. An exclusive request
    // also conflicts with a shared lock.
    if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0)
        return codeOf(errno);
    return 0;
}

// Whether the file could be deleted: the folder must let this process remove entries, and the
// file must not carry the immutable or append-only attribute.
uint32_t deleteOpenError(const fs::path& path) {
    // A bare file name has no parent part, so the current folder is checked.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Removing an entry needs both write and search permission on its folder. AT_EACCESS tests the
    // effective user, whose rights a real deletion would use; the default is the real user.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return codeOf(errno);
    int error = 0;
    const platform_files::File file =
        platform_files::openFileAt(AT_FDCWD, path.string(), platform_files::FileAccess::Read, error);
    if (!file.valid())
        return codeOf(error);
    // EPERM is the error a deletion would give for such an attribute, reported here without trying
    // one.
    return platform_files::readOnlyAttribute(file.fd()) ? codeOf(EPERM) : 0;
}

// An open for writing: a running program's file refuses it.
uint32_t writeOpenError(const fs::path& path) {
    int error = 0;
    const platform_files::File file =
        platform_files::openFileAt(AT_FDCWD, path.string(), platform_files::FileAccess::Write, error);
    return file.valid() ? 0 : codeOf(error);
}

} // namespace

void probeOccupants(const fs::path& path, Probe& probe) {
    const auto users = platform_restart::usersOf(path);
    // No answer leaves the occupant fields as they were, which differs from an empty list: that
    // sets the status and the count to 0.
    if (!users)
        return;
    probe.restartManagerStatus = 0;
    // The count covers all users found, while the list below stops at kMaxOccupants, so it can be
    // larger than the list.
    probe.occupantCount = static_cast<uint32_t>(users->size());
    const int self = static_cast<int>(::getpid());
    for (const platform_restart::FileUser& user : *users) {
        if (probe.occupants.size() >= Probe::kMaxOccupants)
            break;
        const std::string image = lowerImageName(user.imageName);
        probe.occupants.push_back(
            {image.empty() ? "other" : orvane_replace_retry::processWord(image), 0, user.pid == self});
    }
}

Probe probeFile(const fs::path& path, bool stage) {
    Probe probe;
    probe.present = true;
    probe.stage = stage;
    // An exception ends the remaining checks but keeps the fields already filled, so the order
    // below decides what survives.
    try {
        platform_files::FileStatus status;
        int error = 0;
        if (!platform_files::statusOfPath(path, status, error)) {
            // Without a status the trials are skipped; present stays true and the mode is all
            // ones.
            probe.attributes = orvane_replace_retry::kAllOnes;
            return probe;
        }
        // Joins the file type to the mode in the octal layout of st_mode: a regular file with mode
        // 0644 gives 0100644. Kinds other than folder, link and regular file add 0.
        probe.attributes = (status.directory ? 0040000U
                            : status.link    ? 0120000U
                            : status.regular ? 0100000U
                                             : 0U) |
                           status.mode;
        probe.exclusiveOpenError = exclusiveOpenError(path);
        probe.deleteOpenError = deleteOpenError(path);
        probe.writeOpenError = writeOpenError(path);
        probeOccupants(path, probe);
    } catch (...) {
        // The probe keeps what it found.
    }
    return probe;
}

} // namespace orvane_win_security
