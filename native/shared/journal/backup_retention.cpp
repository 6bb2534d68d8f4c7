// The deletion of backup folders that neither recovery nor the user can use any more.
#include "shared/journal/backup_retention.h"

#include "shared/ledger/payload_targets.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>

namespace orvane_install::journal {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGroupFile = "UNINSTALL-GROUP.json";

bool isFinal(const nlohmann::json& value) {
    return value.is_string() && (value == phase::committed || value == phase::rolledBack);
}

// Which finished state a folder must be in to count.
enum class Final { either, rolledBackOnly, committedOnly };

bool accepted(const nlohmann::json& value, Final wanted) {
    switch (wanted) {
    case Final::rolledBackOnly:
        return value.is_string() && value == phase::rolledBack;
    case Final::committedOnly:
        return value.is_string() && value == phase::committed;
    default:
        return isFinal(value);
    }
}

// The backup folders directly inside the root, in name order; none when the root cannot be read.
std::vector<fs::path> backupFolders(const fs::path& root) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(root, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (journalText(it->path().filename()).starts_with(backupPrefix))
            folders.push_back(it->path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The journal of a folder whose work is finished: valid and committed or rolled back (only the one
// asked for when asked), and an uninstall group recorded in the folder covers this root alone and
// is decided the same way. Null otherwise.
nlohmann::json finishedJournal(const fs::path& root, const fs::path& folder, const PathGuard& guard,
                               Final wanted = Final::either) {
    const fs::path record = folder / fileName;
    guard(record);
    if (!anyObjectAt(record))
        return nullptr;
    const nlohmann::json found = parse(boundedRead(record, guard, journalBound));
    const auto manifest = found.find("manifest");
    if (manifest == found.end() || !manifest->is_string())
        return nullptr;
    const nlohmann::json journal = load(root, folder, guard, manifest->get<std::string>());
    if (!accepted(journal.at("phase"), wanted))
        return nullptr;
    const fs::path group = folder / kGroupFile;
    guard(group);
    if (!anyObjectAt(group))
        return journal;
    const nlohmann::json decided = parse(boundedRead(group, guard, journalBound));
    const auto roots = decided.find("roots");
    const auto decision = decided.find("decision");
    if (roots == decided.end() || !roots->is_array() || roots->size() != 1 || decision == decided.end())
        return nullptr;
    const nlohmann::json& only = roots->front();
    const bool decidedSo = accepted(*decision, wanted) && only.is_object() &&
                           only.value("backup", std::string()) == journalText(folder) &&
                           only.value("root", std::string()) == journalText(root);
    return decidedSo ? journal : nlohmann::json(nullptr);
}

bool finished(const fs::path& root, const fs::path& folder, const PathGuard& guard, Final wanted = Final::either) {
    return !finishedJournal(root, folder, guard, wanted).is_null();
}

// Whether the journal removed the whole installation (every entry left no file, the install
// receipt among them) and every one of its files is still gone.
bool removalStands(const fs::path& root, const nlohmann::json& journal, const PathGuard& guard) {
    bool receipt = false;
    for (const nlohmann::json& item : journal.at("entries")) {
        if (!item.at("new_sha256").get_ref<const std::string&>().empty())
            return false;
        const fs::path relative = pathOf(item.at("path").get<std::string>());
        receipt = receipt || relative == fs::path(std::string(receiptTarget));
        if (!matches(root / relative, false, "", guard))
            return false;
    }
    return receipt;
}

// A folder a run cut off right after it made it: nothing in it but the staging names of a first
// journal write that never completed.
bool cutOffAtStart(const fs::path& folder, const PathGuard& guard) {
    guard(folder / fileName);
    if (anyObjectAt(folder / fileName))
        return false;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (!journalText(it->path().filename()).starts_with("TRANSACTION.next-"))
            return false;
    return !error;
}

// Deletes every backup folder of the root for which `goes` holds; a folder that cannot be judged
// or deleted stays. True when none stayed that should have gone.
bool discardWhere(const fs::path& root, const PathGuard& guard, const MutationOps& ops, const FlushStep& flush,
                  const std::function<bool(const fs::path&)>& goes);

// Whether any file of the installation (a payload row or a record file) is in the root.
bool installationLeft(const fs::path& root) {
    std::vector<fs::path> files{fs::path(std::string(receiptTarget)), fs::path(std::string(epochTarget))};
    for (size_t row = 0; row < targets.size(); ++row)
        files.push_back(targetPath(row));
    for (const fs::path& relative : files) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(root / relative, error);
        if (status.type() != fs::file_type::not_found)
            return true;
    }
    return false;
}

} // namespace

bool discarded(const fs::path& folder) {
    return journalText(folder.filename()).starts_with(discardedPrefix);
}

fs::path discardedName(const fs::path& folder) {
    if (discarded(folder))
        return folder;
    const std::string leaf = journalText(folder.filename());
    return folder.parent_path() / pathOf(std::string(discardedPrefix) + leaf.substr(backupPrefix.size()));
}

void discardBackup(const fs::path& root, const fs::path& backup, const PathGuard& guard, const MutationOps& ops,
                   const FlushStep& flush) {
    if (!ops.discardFolder || backup.parent_path() != root || !journalText(backup.filename()).starts_with(backupPrefix))
        throw std::runtime_error("备份目录无法删除");
    const fs::path target = discardedName(backup);
    guard(backup);
    guard(target);
    ops.discardFolder(backup, target);
    flush(root);
}

namespace {

bool discardWhere(const fs::path& root, const PathGuard& guard, const MutationOps& ops, const FlushStep& flush,
                  const std::function<bool(const fs::path&)>& goes) {
    if (!ops.discardFolder)
        return true;
    bool whole = true;
    for (const fs::path& folder : backupFolders(root)) {
        try {
            if (goes(folder))
                discardBackup(root, folder, guard, ops, flush);
        } catch (const std::exception&) {
            whole = false;
        }
    }
    return whole;
}

} // namespace

bool unchanged(const fs::path& root, const nlohmann::json& journal, const PathGuard& guard) {
    for (const nlohmann::json& item : journal.at("entries"))
        if (!matches(root / pathOf(item.at("path").get<std::string>()), item.at("existed").get<bool>(),
                     item.at("old_sha256").get<std::string>(), guard))
            return false;
    return true;
}

bool sweepDiscarded(const fs::path& root, const PathGuard& guard, const MutationOps& ops, const FlushStep& flush) {
    return discardWhere(root, guard, ops, flush,
                        [&guard](const fs::path& folder) { return discarded(folder) || cutOffAtStart(folder, guard); });
}

bool pruneAfterCommit(const fs::path& root, const fs::path& kept, bool keepOwn, const PathGuard& guard,
                      const MutationOps& ops, const FlushStep& flush) {
    return discardWhere(root, guard, ops, flush, [&](const fs::path& folder) {
        if (folder == kept)
            return !keepOwn;
        return discarded(folder) || cutOffAtStart(folder, guard) || finished(root, folder, guard);
    });
}

bool discardRolledBack(const fs::path& root, const PathGuard& guard, const MutationOps& ops, const FlushStep& flush) {
    return discardWhere(root, guard, ops, flush, [&root, &guard](const fs::path& folder) {
        return !discarded(folder) && finished(root, folder, guard, Final::rolledBackOnly);
    });
}

bool finishCommittedRemoval(const fs::path& root, const PathGuard& guard, const MutationOps& ops,
                            const FlushStep& flush) {
    if (!ops.discardFolder)
        return false;
    for (const fs::path& folder : backupFolders(root)) {
        try {
            if (discarded(folder))
                continue;
            const nlohmann::json journal = finishedJournal(root, folder, guard, Final::committedOnly);
            if (journal.is_null() || !removalStands(root, journal, guard))
                continue;
        } catch (const std::exception&) {
            continue;
        }
        pruneAfterCommit(root, folder, false, guard, ops, flush);
        removeEmptyFolders(root, ops);
        return true;
    }
    // The installation is gone and only finished backups are left beside it: an uninstall cut off
    // after its commit, once its own backup was deleted but before the older ones went. Nothing
    // can need them any more.
    const std::vector<fs::path> left = backupFolders(root);
    const auto finishedOrCutOff = [&](const fs::path& folder) {
        try {
            return discarded(folder) || cutOffAtStart(folder, guard) || finished(root, folder, guard);
        } catch (const std::exception&) {
            return false;
        }
    };
    if (left.empty() || installationLeft(root) || !std::all_of(left.begin(), left.end(), finishedOrCutOff))
        return false;
    discardWhere(root, guard, ops, flush, finishedOrCutOff);
    removeEmptyFolders(root, ops);
    return true;
}

void removeEmptyFolders(const fs::path& root, const MutationOps& ops) {
    if (!ops.removeEmptyFolder)
        return;
    std::vector<fs::path> files{fs::path(std::string(receiptTarget)), fs::path(std::string(epochTarget))};
    for (size_t row = 0; row < targets.size(); ++row)
        files.push_back(targetPath(row));
    std::set<fs::path> folders;
    for (const fs::path& relative : files)
        for (fs::path folder = relative.parent_path(); !folder.empty(); folder = folder.parent_path())
            folders.insert(root / folder);
    std::vector<fs::path> deepestFirst(folders.begin(), folders.end());
    std::sort(deepestFirst.begin(), deepestFirst.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    deepestFirst.push_back(root);
    for (const fs::path& folder : deepestFirst) {
        try {
            ops.removeEmptyFolder(folder);
        } catch (const std::exception&) {
        }
    }
}

} // namespace orvane_install::journal
