#pragma once
// What is kept of the backup folders in an install root: the folder of an unfinished transaction
// (its recovery needs it) and the newest committed one. The folder of a transaction that failed
// before it changed the installation, older committed ones and rolled-back ones (as soon as the
// rollback finished) are deleted; a
// committed change that leaves no payload file (an uninstall) keeps no copy and no empty folder
// of its own. A folder is deleted by renaming it to a discarded name first, so a cut-off delete
// is never taken for a backup again and is finished later.

#include "shared/journal/journal_record.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>
#include <vector>

namespace orvane_install::journal {

inline constexpr std::string_view discardedPrefix = "orvane-color-backup-discarded-";

// Whether the folder's name marks a delete that was cut off.
bool discarded(const std::filesystem::path& folder);
// The name a backup folder is renamed to before it is deleted.
std::filesystem::path discardedName(const std::filesystem::path& folder);

// Deletes the backup folder through ops.discardFolder and flushes the root; raises on failure.
void discardBackup(const std::filesystem::path& root, const std::filesystem::path& backup, const PathGuard& guard,
                   const MutationOps& ops, const FlushStep& flush);

// Whether every entry of a loaded journal is still at its previous state on disk.
bool unchanged(const std::filesystem::path& root, const nlohmann::json& journal, const PathGuard& guard);

// Deletes what cut-off deletes left in the root, and folders a run cut off right after it made
// them (nothing in them but the staging names of a first journal write). Never raises; false when
// something stayed.
bool sweepDiscarded(const std::filesystem::path& root, const PathGuard& guard, const MutationOps& ops,
                    const FlushStep& flush);

// Once the transaction of `kept` committed: deletes every other backup folder whose transaction
// (or single-root uninstall group) is committed or rolled back, and what sweepDiscarded deletes;
// `kept` too unless keepOwn. Folders of unfinished work and other folders without a journal (the
// maintenance program's private copy) stay. Never raises; false when a folder that should go
// stayed.
bool pruneAfterCommit(const std::filesystem::path& root, const std::filesystem::path& kept, bool keepOwn,
                      const PathGuard& guard, const MutationOps& ops, const FlushStep& flush);

// Deletes every backup folder whose rollback is finished: every file is back at its previous
// state, so nothing needs its copies any more (a group only when it covers this root alone and is
// decided rolled back). Never raises; false when a folder that should go stayed.
bool discardRolledBack(const std::filesystem::path& root, const PathGuard& guard, const MutationOps& ops,
                       const FlushStep& flush);

// Finishes a committed uninstall that was cut off before it deleted its backups: when a backup
// folder records the committed removal of the whole installation (the install receipt among its
// files) and none of those files is back, that folder, every other finished one and the
// leftovers sweepDiscarded deletes go, then the emptied folders of the installation and the root
// when nothing else is in it. When the uninstall's own backup is already gone, the root holding no
// file of the installation and only finished backups is taken as the same: they go, with the
// emptied folders. Folders of unfinished work and folders without a journal stay. Never raises;
// true when such a removal was found.
bool finishCommittedRemoval(const std::filesystem::path& root, const PathGuard& guard, const MutationOps& ops,
                            const FlushStep& flush);

// Deletes the folders of the installation's files (every path of the payload table and the two
// record files) that are empty, deepest first, then the root when it is empty. Never raises.
void removeEmptyFolders(const std::filesystem::path& root, const MutationOps& ops);

} // namespace orvane_install::journal
