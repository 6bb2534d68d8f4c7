// The journaled install transaction and the rollback of a failed commit.
#include "shared/journal/transaction.h"

#include "shared/journal/backup_retention.h"
#include "shared/journal/backup_room.h"
#include "shared/journal/recovery.h"
#include "shared/ledger/file_mode.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace orvane_install::journal {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

// One target as found before the transaction. content points into the caller's vector, which must
// outlive the plan, and an empty optional there means the target is to be removed. previous keeps
// the old bytes in memory for the backup copy.
struct Planned {
    fs::path relative;
    fs::path target;
    bool existed = false;
    Bytes previous;
    const std::optional<Bytes>* content = nullptr;
    nlohmann::json entry;
};

// Examines every target and records its journal entry; changes nothing.
std::vector<Planned> plan(const fs::path& root, const std::vector<fs::path>& targets,
                          const std::vector<std::optional<Bytes>>& contents, const PathGuard& guard) {
    std::vector<Planned> planned;
    uint64_t total = 0;
    for (size_t k = 0; k < targets.size(); ++k) {
        const fs::path& relative = targets[k];
        bool repeated = false;
        // A path listed twice would break the commit: once the first entry is written, the second
        // no longer finds the old digest recorded for it.
        for (size_t j = 0; j < k; ++j)
            repeated = repeated || targets[j] == relative;
        const std::optional<Bytes>& content = contents[k];
        if (!allowed(relative) || repeated || (content && content->size() > fileBound))
            fail("安装事务白名单或资源大小无效");
        // Old and new content both count towards the total, since both are stored in the backup
        // folder: replacing 3 MB with 4 MB adds 7 MB.
        total += content ? content->size() : 0;

        Planned item;
        item.relative = relative;
        item.target = root / relative;
        item.content = &content;
        guard(item.target);
        item.existed = anyObjectAt(item.target);
        if (item.existed) {
            item.previous = boundedRead(item.target, guard, fileBound);
            total += item.previous.size();
        }
        if (total > totalBound)
            fail("安装事务资源与备份总量无效");
        // The side that has no file gets an empty digest: a new file has existed false and an
        // empty old_sha256, a removal has an empty new_sha256. Recovery reads an empty new digest
        // as "must be absent".
        item.entry = {{"path", journalText(relative)},
                      {"existed", item.existed},
                      {"old_sha256", item.existed ? sha256(item.previous) : std::string()},
                      {"new_sha256", content ? sha256(*content) : std::string()}};
        planned.push_back(std::move(item));
    }
    return planned;
}

void refuseWithoutRoom(const fs::path& root, const RoomNeeded& room, const MutationOps& ops) {
    const uint64_t available = ops.availableBytes(root);
    // Exactly enough room is accepted; only a shortfall raises.
    if (available < room.total)
        throw std::runtime_error(diskFullText(room, available));
}

// Refuses before anything is written when the volume lacks the room for the staged files and the
// backup copies.
void requireRoom(const fs::path& root, const std::vector<Planned>& planned, const MutationOps& ops) {
    if (!ops.availableBytes)
        return;
    RoomNeeded room;
    // A replaced file is counted twice, once for its backup copy and once for its staged content.
    // A removal needs only the copy, a new file only the staged content.
    for (const Planned& item : planned) {
        if (item.existed)
            countFile(room, item.previous.size(), true);
        if (*item.content)
            countFile(room, (*item.content)->size(), false);
    }
    refuseWithoutRoom(root, room, ops);
}

// Fills the backup folder without touching a target. Staged files are named by the entry's index,
// so commitEntries must walk the same list in the same order to find them.
void backUpAndStage(const std::vector<Planned>& planned, const fs::path& backup, const PathGuard& guard,
                    const MutationOps& ops, const FlushStep& flush) {
    for (size_t k = 0; k < planned.size(); ++k) {
        const Planned& item = planned[k];
        // The copies of a file, the old one backed up and the new one staged, have its mode: the
        // key stays owner-only in the backup folder too.
        const FileMode mode = installedMode(item.relative);
        if (item.existed) {
            const fs::path copy = originalCopy(backup, item.relative);
            checkedWrite(copy, item.previous, guard, ops, mode);
            // Each copy and its folder are flushed here, before the caller records "prepared",
            // because from that phase on recovery demands intact copies.
            flush(copy);
            flush(copy.parent_path());
        }
        if (*item.content) {
            const fs::path staged = stagedFile(backup, k);
            checkedWrite(staged, **item.content, guard, ops, mode);
            flush(staged);
        }
    }
}

// `touched` is set before the first target is replaced or removed.
void commitEntries(const std::vector<Planned>& planned, const fs::path& backup, nlohmann::json& journal,
                   const PathGuard& guard, const MutationOps& ops, const FlushStep& flush, bool& touched) {
    // Each round proves the old state, records the phase, changes one target and proves the new
    // state. A failure raises at once and leaves the later targets as they were, for the rollback
    // to sort out.
    for (size_t k = 0; k < planned.size(); ++k) {
        const Planned& item = planned[k];
        const std::string& oldDigest = item.entry["old_sha256"].get_ref<const std::string&>();
        const std::string& newDigest = item.entry["new_sha256"].get_ref<const std::string&>();
        const bool present = item.content->has_value();
        const fs::path staged = stagedFile(backup, k);
        bool unchanged = matches(item.target, item.existed, oldDigest, guard);
        // The staged file is hashed again because it was written earlier and may have changed
        // since. For a removal there is no staged file and this step is skipped.
        if (unchanged && present)
            unchanged = sha256(boundedRead(staged, guard, fileBound)) == newDigest;
        if (!unchanged)
            fail("备份后安装目标或暂存文件发生变化，停止安装");

        ops.prepareParents(item.target.parent_path());
        guard(item.target);
        // The phase must be on disk before the target changes. If the journal still said
        // "preparing", recovery would accept only old targets and refuse a half-changed root.
        journal["phase"] = phase::writing;
        persist(backup, journal, guard, ops, flush);

        guard(item.target);
        // Set before the call, not after it: a replace that raises may still have moved the file,
        // so such a failure must go through the rollback rather than lose its backup.
        touched = true;
        if (present) {
            guard(staged);
            ops.replace(staged, item.target);
            flush(item.target);
        } else if (item.existed) {
            // A target that is absent and has no new content reaches neither branch and passes the
            // check below as absent.
            ops.remove(item.target);
        }
        flush(item.target.parent_path());
        if (!matches(item.target, present, newDigest, guard))
            fail("安装替换或移除后身份不符");
    }
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "安装事务中断：未知错误";
    }
}

// The backup folder of a failed transaction that did not change the installation, or whose
// changes were rolled back, is of no use to anyone: it is deleted, so a failure (a full disk above
// all) leaves no staged file or copy behind. True when it is gone.
bool discardQuietly(const fs::path& root, const fs::path& backup, const PathGuard& guard, const MutationOps& ops,
                    const FlushStep& flush) {
    // Errors are swallowed and reported as false, so a failed clean-up does not hide the error
    // that ended the transaction.
    if (!ops.discardFolder)
        return false;
    try {
        discardBackup(root, backup, guard, ops, flush);
        return true;
    } catch (...) {
        return false;
    }
}

// What is kept once a transaction committed; a change that leaves no payload file keeps no copy
// and no empty folder of its own.
void retainAfterCommit(const fs::path& root, const fs::path& backup, const std::vector<std::optional<Bytes>>& contents,
                       const PathGuard& guard, const MutationOps& ops, const FlushStep& flush) {
    // True when no target has new content, as in a call from remove; a single installed file makes
    // it false.
    const bool leavesNothing =
        std::none_of(contents.begin(), contents.end(), [](const std::optional<Bytes>& content) { return content.has_value(); });
    pruneAfterCommit(root, backup, !leavesNothing, guard, ops, flush);
    if (leavesNothing)
        removeEmptyFolders(root, ops);
}

} // namespace

// Plans and checks first, then creates the backup folder, journals, stages and commits, with the
// phase recorded before each stage that depends on it. Errors up to the recording of "committed"
// are caught, and the flags decide how much has to be undone.
Outcome transact(const fs::path& root, const fs::path& backup, const std::vector<fs::path>& targets,
                 const std::vector<std::optional<Bytes>>& contents, const PathGuard& guard, const MutationOps& ops,
                 const FlushStep& flush, const std::string& manifest, const TransactionChecks& checks) {
    // These record how far the attempt got, and the failure handling below relies on them. Each
    // must keep its place relative to the step it describes.
    bool backupMade = false, journalWritten = false, touched = false;
    std::exception_ptr error;
    try {
        scope(root, backup, guard, ops, flush, manifest);
        if (targets.empty() || targets.size() > maxEntries || targets.size() != contents.size())
            fail("安装事务数量无效");
        const std::vector<Planned> planned = plan(root, targets, contents, guard);
        nlohmann::json entries = nlohmann::json::array();
        for (const Planned& item : planned)
            entries.push_back(item.entry);
        // Runs while a refusal still costs nothing: no folder exists yet, so there is nothing to
        // clean up or roll back.
        if (checks.beforeBackup)
            checks.beforeBackup(entries);
        requireRoom(root, planned, ops);
        ops.createBackupDirectory(backup);
        // Set only after creation succeeded. If the folder already existed, the flag stays false
        // and that older backup is not deleted by the failure handling.
        backupMade = true;
        guard(backup);
        // Makes the new folder's entry in the root durable before anything is built inside it.
        flush(root);

        nlohmann::json journal = {{"schema", 1},
                                  {"product", product},
                                  {"root", journalText(root)},
                                  {"backup", journalText(backup)},
                                  {"manifest", manifest},
                                  {"phase", phase::preparing},
                                  {"entries", std::move(entries)}};
        // The journal exists before the first copy or staged file, so an interruption during
        // staging can be recognised and closed by recovery.
        persist(backup, journal, guard, ops, flush);
        journalWritten = true;

        backUpAndStage(planned, backup, guard, ops, flush);
        journal["phase"] = phase::prepared;
        persist(backup, journal, guard, ops, flush);
        commitEntries(planned, backup, journal, guard, ops, flush, touched);
        // The targets are already new here, so a refusal raised by this check leads to a full
        // rollback.
        if (checks.beforeCommit)
            checks.beforeCommit();
        journal["phase"] = phase::committed;
        persist(backup, journal, guard, ops, flush);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        retainAfterCommit(root, backup, contents, guard, ops, flush);
        return {true, true, {}};
    }
    const std::string message = describe(error);
    // With no target touched the installation is still in its previous state, so deleting the
    // folder is enough and the result counts as consistent.
    if (backupMade && !touched && discardQuietly(root, backup, guard, ops, flush))
        return {false, true, message};
    // Without a written journal no target can have been changed and there is nothing for recovery
    // to read.
    if (!journalWritten)
        return {false, true, message};
    // Reached when targets were touched, or when none were but the folder could not be discarded.
    // In the second case the rollback finds the old state and closes the journal as "rolled_back".
    const Outcome rollback = rollbackFailedCommit(root, backup, guard, ops, flush, manifest);
    if (rollback.ok) {
        // The result does not matter: a folder that stays behind already carries the phase
        // "rolled_back".
        discardQuietly(root, backup, guard, ops, flush);
        return {false, true, message};
    }
    return {false, false, message + "\n恢复尚未完成：" + rollback.message};
}

// Makes the same estimate as the check inside transact, but from file sizes alone, without reading
// or hashing the targets. Where the two lists differ in length, the surplus is ignored.
void requireRoom(const fs::path& root, const std::vector<fs::path>& targets,
                 const std::vector<std::optional<Bytes>>& contents, const PathGuard& guard, const MutationOps& ops) {
    if (!ops.availableBytes)
        return;
    RoomNeeded room;
    for (size_t k = 0; k < targets.size() && k < contents.size(); ++k) {
        const fs::path target = root / targets[k];
        guard(target);
        std::error_code error;
        if (anyObjectAt(target)) {
            const uintmax_t size = fs::file_size(target, error);
            // A size that cannot be read counts as 0 bytes here. The transaction later measures
            // again from the bytes it has read.
            countFile(room, error ? 0 : size, true);
        }
        if (contents[k])
            countFile(room, contents[k]->size(), false);
    }
    refuseWithoutRoom(root, room, ops);
}

Outcome install(const fs::path& root, const fs::path& backup, const std::vector<fs::path>& targets,
                const std::vector<Bytes>& contents, const PathGuard& guard, const MutationOps& ops,
                const FlushStep& flush, const std::string& manifest, const TransactionChecks& checks) {
    // Each content is wrapped as present, so an empty byte list installs a zero-length file and
    // does not mean removal.
    const std::vector<std::optional<Bytes>> present(contents.begin(), contents.end());
    return transact(root, backup, targets, present, guard, ops, flush, manifest, checks);
}

Outcome remove(const fs::path& root, const fs::path& backup, const std::vector<fs::path>& targets,
               const PathGuard& guard, const MutationOps& ops, const FlushStep& flush, const std::string& manifest,
               const TransactionChecks& checks) {
    // One empty optional for each target, which transact reads as "remove this file".
    const std::vector<std::optional<Bytes>> absent(targets.size());
    return transact(root, backup, targets, absent, guard, ops, flush, manifest, checks);
}

// Needed because recover treats "committed" as finished. Writing that last phase can fail after
// the journal was already moved into place, so the phase is first turned back to "rolling_back". A
// journal in another phase goes to recover unchanged.
Outcome rollbackFailedCommit(const fs::path& root, const fs::path& backup, const PathGuard& guard,
                             const MutationOps& ops, const FlushStep& flush, const std::string& manifest) {
    try {
        scope(root, backup, guard, ops, flush, manifest);
        nlohmann::json journal = load(root, backup, guard, manifest);
        if (journal["phase"] == phase::committed) {
            for (const nlohmann::json& item : journal["entries"]) {
                const fs::path relative = pathOf(item["path"].get<std::string>());
                const std::string& newDigest = item["new_sha256"].get_ref<const std::string&>();
                // All entries are checked before the phase is rewritten, so a target changed by
                // someone else or a damaged copy leaves the journal at "committed".
                if (!matches(root / relative, !newDigest.empty(), newDigest, guard))
                    fail("失败提交的目标已改变，停止回退");
                if (item["existed"].get<bool>() &&
                    !matches(originalCopy(backup, relative), true, item["old_sha256"].get<std::string>(), guard))
                    fail("失败提交的原备份身份无效");
            }
            journal["phase"] = phase::rollingBack;
            persist(backup, journal, guard, ops, flush);
        }
    } catch (const std::exception& e) {
        return {false, false, e.what()};
    } catch (...) {
        return {false, false, "回退中断：未知错误"};
    }
    return recover(root, backup, guard, ops, flush, manifest);
}

} // namespace orvane_install::journal
