// The deletion of hand-over folders whose programs have ended.
#include "maintenance/group/stale_hand_overs.h"

#include "shared/journal/backup_retention.h"
#include "shared/journal/journal_record.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

// A backup folder that holds only the files of a hand-over, at least one of them.
bool handOverOnly(const fs::path& folder, const PathGuard& guard) {
    guard(folder);
    std::error_code error;
    // symlink_status does not follow links, so a link to a directory is not treated as a backup
    // folder. A failed query also ends here with false.
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return false;
    size_t files = 0;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = journal::journalText(it->path().filename());
        // One other name is enough to keep the folder, so a backup that holds a journal or a group
        // record is left alone.
        if (name != handOverRecordName && name != handOverProgramName)
            return false;
        ++files;
    }
    // A listing that broke off may have missed a file, so it counts as false, as does an empty
    // folder.
    return !error && files > 0;
}

} // namespace

bool programRunsFrom(const fs::path& folder, const fs::path& procRoot) {
    const fs::path wanted = folder.lexically_normal();
    std::error_code error;
    fs::directory_iterator it(procRoot, error);
    if (error)
        return true;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const std::string pid = it->path().filename().string();
        // The process list also has entries such as "meminfo" and "self"; only names made of
        // digits are processes. The unsigned char parameter keeps isdigit defined for bytes above
        // 127.
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        std::error_code readError;
        fs::path image = fs::read_symlink(it->path() / "exe", readError);
        if (readError)
            continue; // ended, or another user's process, which cannot run from this user's folder
        // A program whose file was deleted while it runs shows with this mark.
        std::string text = image.string();
        // The mark is 10 characters long: "/r/b/orvane-care (deleted)" becomes "/r/b/orvane-care",
        // whose parent "/r/b" can then match the wanted folder.
        if (text.ends_with(" (deleted)"))
            image = text.substr(0, text.size() - 10);
        if (image.lexically_normal().parent_path() == wanted)
            return true;
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if
    // finished. Returning true then keeps the folder, since a process may have been missed.
    return static_cast<bool>(error);
}

void removeEmptiedFolders(const fs::path& root, const MutationOps& ops) {
    journal::removeEmptyFolders(root, ops);
}

HandOverSweep sweepStaleHandOvers(const fs::path& root, const PathGuard& guard, const MutationOps& ops,
                                  const FlushStep& flush) {
    HandOverSweep sweep;
    if (!ops.discardFolder)
        return sweep;
    // The candidates are collected first, so no folder is deleted from the root while it is still
    // being iterated.
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(root, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = journal::journalText(it->path().filename());
        if (name.starts_with(journal::backupPrefix) && !journal::discarded(it->path()))
            folders.push_back(it->path());
    }
    for (const fs::path& folder : folders) {
        // The try block sits inside the loop: a folder that fails only clears whole, and the
        // remaining ones still get their turn.
        try {
            // The folder's contents are tested first, so the process list is read only for real
            // candidates.
            if (handOverOnly(folder, guard) && !programRunsFrom(folder)) {
                journal::discardBackup(root, folder, guard, ops, flush);
                ++sweep.deleted;
            }
        } catch (const std::exception&) {
            sweep.whole = false;
        }
    }
    return sweep;
}

HandOverSweep clearEndedHandOvers(const fs::path& root, const PathGuard& guard, const MutationOps& ops,
                                  const FlushStep& flush) {
    const HandOverSweep sweep = sweepStaleHandOvers(root, guard, ops, flush);
    // When nothing was deleted, empty folders in the root stay untouched, so an ordinary start
    // does not alter the installation.
    if (sweep.deleted != 0)
        removeEmptiedFolders(root, ops);
    return sweep;
}

} // namespace orvane_install
