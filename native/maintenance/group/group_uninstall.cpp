// The group uninstall driver and its rollback after a failure.
#include "maintenance/group/group_uninstall.h"

#include "maintenance/group/group_record.h"
#include "shared/journal/backup_retention.h"
#include "shared/journal/journal_record.h"
#include "shared/journal/recovery.h"
#include "shared/ledger/root_key.h"
#include "shared/ownership/inspect_ownership.h"

#include <set>
#include <stdexcept>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRolledBackNote = "\n整批未提交；原始文件已统一核对保留/恢复";
constexpr std::string_view kRollbackFailedNote = "\n整批恢复未完成，保留持久裁决与备份：";

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// The driver's own lookup: a root of the list, by root key.
GroupResolver listResolver(const std::vector<MaintenanceRoot>& roots) {
    // The resolver keeps a reference to the list, not a copy, so the vector must outlive it.
    // uninstallMany uses it only during its own call.
    return [&roots](const fs::path& path) {
        const std::string key = rootKey(path);
        for (const MaintenanceRoot& item : roots)
            if (rootKey(item.root) == key) {
                // A listed root without a proof ends the search and gets the same failure as an
                // unknown root, because the proof is dereferenced just below.
                if (!item.proof)
                    break;
                return AccountRecoveryRoot{
                    item.root, item.guard, item.ops, item.flush, std::make_shared<TrustedReceiptProof>(*item.proof),
                    {}};
            }
        fail("整批恢复根不在本次受保护能力集合");
    };
}

nlohmann::json groupRecord(const std::vector<MaintenanceRoot>& roots, const nlohmann::json& entries) {
    nlohmann::json record = {
        {"schema", 1},
        {"product", groupProduct},
        {"coordinator", journal::journalText(roots.front().backup / uninstallGroupFile)},
        {"group_sha256", ""},
        {"decision", decision::prepared},
        {"roots", entries},
    };
    // The digest is filled in last because groupIdentity reads the coordinator and the roots from
    // the finished object.
    record["group_sha256"] = groupIdentity(record);
    return record;
}

// Only the first root's copy of the record advances; the copies in the other backups keep the
// decision they were written with. The decision in memory changes before the write, so after a
// failed write it can be ahead of the disk. rollBack therefore loads the file again instead of
// using this object.
void persistCoordinator(const std::vector<MaintenanceRoot>& roots, nlohmann::json& record, std::string_view next) {
    const MaintenanceRoot& first = roots.front();
    record["decision"] = next;
    persistRemovalGroup(first.backup, record, first.guard, first.ops, first.flush);
}

// A committed uninstall keeps no copy of what it removed: every root's backup folder goes (the
// coordinator's last, so recovery always finds the decision while a member's folder is left), as
// do older finished backups and the folders the files were in. Never raises.
void clearAfterCommit(const std::vector<MaintenanceRoot>& roots) {
    // The test compares before it decrements, so three roots are visited as 2, 1, 0 and the
    // unsigned index does not wrap inside the loop.
    for (size_t i = roots.size(); i-- > 0;) {
        const MaintenanceRoot& item = roots[i];
        journal::pruneAfterCommit(item.root, item.backup, false, item.guard, item.ops, item.flush);
        journal::removeEmptyFolders(item.root, item.ops);
    }
}

void runGroup(const std::vector<MaintenanceRoot>& roots, const StepGate& stepGate, const StepGate& commitGate,
              const GroupResolver& resolver, size_t& index) {
    // The size test also protects the roots.front() calls further down, which need at least one
    // root.
    if (!stepGate || roots.empty() || roots.size() > maxGroupRoots)
        fail("维护前置检查或根数量无效");
    stepGate();
    std::set<std::string> keys;
    // Every root passes this loop before the first backup is prepared, so one unverified root
    // stops the group early.
    for (const MaintenanceRoot& item : roots) {
        // The proof is tested before it is dereferenced below. Roots are compared by key, so two
        // entries with the same key are refused even when their paths are spelled differently.
        if (!item.proof || !item.flush || !keys.insert(rootKey(item.root)).second)
            fail("V4.5 持久卸载缺少受保护证明/Flush或根重复");
        // Recovery runs before the ownership inspection of the same root, so the inspection judges
        // the files as recovery left them.
        recoverAccountTransactions(item.root, item.guard, item.ops, item.flush, *item.proof, resolver);
        const Ownership ownership = inspectOwnership(item.root, item.guard, item.proof);
        if (!ownership.verified)
            fail(ownership.reason);
    }

    nlohmann::json entries = nlohmann::json::array();
    // index belongs to uninstallMany, which uses it after an exception to attach the message to
    // the root being worked on. After a full loop it equals roots.size(), so a failure between the
    // two loops is attached to no single root.
    for (index = 0; index < roots.size(); ++index) {
        const MaintenanceRoot& item = roots[index];
        stepGate();
        entries.push_back(prepareAccountRemoval(item.root, item.backup, item.guard, item.ops, item.flush, *item.proof));
    }

    nlohmann::json record = groupRecord(roots, entries);
    // Each backup receives the record while the decision is still "prepared". The first root is
    // written first, so a missing coordinator file tells rollBack that the deletion loop was not
    // reached.
    for (const MaintenanceRoot& item : roots) {
        stepGate();
        persistRemovalGroup(item.backup, record, item.guard, item.ops, item.flush);
    }
    // The decision "removing" must be on disk before the first file goes; an interrupted run then
    // leaves a record showing that deletions may have begun.
    persistCoordinator(roots, record, decision::removing);
    for (index = 0; index < roots.size(); ++index) {
        const MaintenanceRoot& item = roots[index];
        commitPreparedAccountRemoval(entries[index], item.guard, item.ops, item.flush, stepGate);
    }
    stepGate();
    // The last point at which a caller can stop the group: an exception from this gate leaves the
    // stored decision at "removing" and leads to rollBack.
    if (commitGate)
        commitGate();
    // From here the stored decision is "committed". If the next call throws, rollBack still runs
    // and first changes that decision.
    persistCoordinator(roots, record, decision::committed);
    recoverRemovalGroup(record, resolver, true);
    clearAfterCommit(roots);
}

// Returns every root to its original files from what the failed run left on disk.
void rollBack(const std::vector<MaintenanceRoot>& roots, const GroupResolver& resolver) {
    const MaintenanceRoot& first = roots.front();
    const fs::path coordinator = first.backup / uninstallGroupFile;
    first.guard(coordinator);
    if (!journal::anyObjectAt(coordinator)) {
        // No group record yet, so nothing was deleted: a root whose files are all in place needs
        // no restore and no journal write (which a full disk may refuse); its folder is deleted.
        for (size_t i = roots.size(); i-- > 0;) {
            const MaintenanceRoot& item = roots[i];
            const fs::path transaction = item.backup / journal::fileName;
            item.guard(item.backup);
            item.guard(transaction);
            // Without a journal there is nothing to read a restore from; at most the backup folder
            // itself exists and is discarded.
            if (!journal::anyObjectAt(transaction)) {
                if (item.ops.discardFolder && journal::anyObjectAt(item.backup))
                    journal::discardBackup(item.root, item.backup, item.guard, item.ops, item.flush);
                continue;
            }
            const nlohmann::json found =
                journal::parse(journal::boundedRead(transaction, item.guard, journal::journalBound));
            // No group record names a manifest at this point, so the journal's own value is passed
            // to load and recover.
            const auto manifest = found.find("manifest");
            if (manifest == found.end() || !manifest->is_string())
                fail("恢复记录产品、清单或路径不匹配");
            // An empty discardFolder short-circuits this test, so such a root goes through recover
            // even when its files are unchanged.
            if (item.ops.discardFolder &&
                journal::unchanged(item.root,
                                   journal::load(item.root, item.backup, item.guard, manifest->get<std::string>()),
                                   item.guard)) {
                journal::discardBackup(item.root, item.backup, item.guard, item.ops, item.flush);
                continue;
            }
            const journal::Outcome outcome = journal::recover(item.root, item.backup, item.guard, item.ops, item.flush,
                                                              manifest->get<std::string>());
            if (!outcome.ok)
                fail(outcome.message);
        }
        return;
    }
    nlohmann::json record = loadRemovalGroup(coordinator, first.guard);
    // A stored "committed" has to become "rolling_back" before any file is restored; otherwise an
    // interruption halfway would leave a committed decision beside partly restored roots. Other
    // decisions are passed on as loaded.
    if (record.at("decision") == decision::committed)
        persistCoordinator(roots, record, decision::rollingBack);
    recoverRemovalGroup(record, resolver, false);
}

} // namespace

MaintenanceResult uninstallMany(const std::vector<MaintenanceRoot>& roots, const StepGate& stepGate,
                                const StepGate& commitGate, const GroupResolver& resolver) {
    MaintenanceResult result;
    // The rows are built before any work, one per root in the same order, so a failed run also
    // reports every root and index can address its row.
    for (const MaintenanceRoot& item : roots)
        result.roots.push_back({item.root, item.backup, false, true, {}});
    const GroupResolver effective = resolver ? resolver : listResolver(roots);

    size_t index = 0;
    try {
        runGroup(roots, stepGate, commitGate, effective, index);
        for (MaintenanceRootResult& item : result.roots)
            item.removed = true;
        result.successful = true;
        return result;
    } catch (const std::exception& e) {
        result.message = e.what();
        // With an empty list, or after a completed loop, index equals the number of rows and the
        // failure appears only in result.message.
        if (index < result.roots.size())
            result.roots[index].detail = result.message;
    }

    try {
        // rollBack starts with roots.front(), which must not be called on an empty list.
        if (!roots.empty())
            rollBack(roots, effective);
        for (MaintenanceRootResult& item : result.roots)
            item.detail += kRolledBackNote;
    } catch (const std::exception& e) {
        // One failed rollback marks every row, because the group counts as a whole. result.message
        // keeps the first failure, and the rollback's own error is added to each detail.
        result.originalsKept = false;
        for (MaintenanceRootResult& item : result.roots) {
            item.originalsKept = false;
            item.detail += std::string(kRollbackFailedNote) + e.what();
        }
    }
    for (MaintenanceRootResult& item : result.roots)
        item.removed = false;
    return result;
}

} // namespace orvane_install
