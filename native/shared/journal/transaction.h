#pragma once
// The journaled install transaction: up to 40 whitelisted files under an install root are
// replaced or deleted as one durable change, and a failure once the journal exists rolls the root
// back from its backups. It measures the room it needs before it writes anything; when it fails
// without having changed the root (or its changes were rolled back) its backup folder is deleted,
// and once it commits, older backup folders are (see backup_retention.h). Nothing here raises to
// the caller; every result is an Outcome.

#include "shared/journal/journal_record.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane_install::journal {

inline constexpr uint64_t totalBound = 1'073'741'824; // new and previous contents together

// contents[k] present: target k gets these bytes; absent: target k is deleted.
Outcome transact(const std::filesystem::path& root, const std::filesystem::path& backup,
                 const std::vector<std::filesystem::path>& targets, const std::vector<std::optional<Bytes>>& contents,
                 const PathGuard& guard, const MutationOps& ops, const FlushStep& flush, const std::string& manifest,
                 const TransactionChecks& checks);

// Raises the disk-full refusal, naming how much is needed, when the root's volume lacks the room
// a transaction of these targets needs (every new file staged and a copy of every file it
// replaces or deletes); nothing when ops.availableBytes is empty. transact makes the same check
// before it writes anything; this lets a caller refuse before its own earlier steps.
void requireRoom(const std::filesystem::path& root, const std::vector<std::filesystem::path>& targets,
                 const std::vector<std::optional<Bytes>>& contents, const PathGuard& guard, const MutationOps& ops);

// Every target gets new content.
Outcome install(const std::filesystem::path& root, const std::filesystem::path& backup,
                const std::vector<std::filesystem::path>& targets, const std::vector<Bytes>& contents,
                const PathGuard& guard, const MutationOps& ops, const FlushStep& flush, const std::string& manifest,
                const TransactionChecks& checks);

// Every target is deleted.
Outcome remove(const std::filesystem::path& root, const std::filesystem::path& backup,
               const std::vector<std::filesystem::path>& targets, const PathGuard& guard, const MutationOps& ops,
               const FlushStep& flush, const std::string& manifest, const TransactionChecks& checks);

// Undoes a failed transaction; a journal already at "committed" is first proved intact and
// marked "rolling_back", then the recovery restores every target.
Outcome rollbackFailedCommit(const std::filesystem::path& root, const std::filesystem::path& backup,
                             const PathGuard& guard, const MutationOps& ops, const FlushStep& flush,
                             const std::string& manifest);

} // namespace orvane_install::journal
