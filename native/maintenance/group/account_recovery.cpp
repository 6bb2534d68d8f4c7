// Recovery of interrupted groups and transactions under an install root.
#include "maintenance/group/account_recovery.h"

#include "maintenance/group/committed_rollback.h"
#include "maintenance/group/group_record.h"
#include "maintenance/group/stale_hand_overs.h"
#include "shared/journal/backup_retention.h"
#include "shared/journal/journal_record.h"
#include "shared/journal/recovery.h"
#include "shared/ledger/root_key.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

const std::string& textAt(const nlohmann::json& object, const char* key) {
    return object.at(key).get_ref<const std::string&>();
}

// The backup folders directly inside the root, in name order; a folder whose delete was cut off
// is no backup any more.
std::vector<fs::path> backupFolders(const fs::path& root, const PathGuard& guard, const TrustedReceiptProof& proof) {
    std::vector<fs::path> names;
    for (const fs::directory_entry& item : fs::directory_iterator(root)) {
        const std::string leaf = journal::journalText(item.path().filename());
        if (leaf.size() >= 20 && leaf.starts_with(journal::backupPrefix) && !journal::discarded(item.path()))
            names.push_back(item.path());
    }
    std::sort(names.begin(), names.end());
    if (names.size() > maxBackupFolders)
        fail("历史恢复目录过多，请先核对保留的备份");
    for (const fs::path& folder : names) {
        proof.inspect(folder);
        guard(folder);
    }
    return names;
}

void recoverLoneTransaction(const fs::path& root, const fs::path& folder, const PathGuard& guard,
                            const MutationOps& ops, const FlushStep& flush) {
    const nlohmann::json found =
        journal::parse(journal::boundedRead(folder / journal::fileName, guard, journal::journalBound));
    const auto manifest = found.find("manifest");
    if (manifest == found.end() || !manifest->is_string())
        fail("恢复记录产品、清单或路径不匹配");
    const std::string& digest = manifest->get_ref<const std::string&>();
    const nlohmann::json journal = journal::load(root, folder, guard, digest);
    const std::string& current = textAt(journal, "phase");
    if (current == journal::phase::committed || current == journal::phase::rolledBack)
        return;
    // A transaction that changed nothing needs no restore and no further journal write, which a
    // full disk might refuse: its folder is simply deleted.
    if (ops.discardFolder && journal::unchanged(root, journal, guard)) {
        journal::discardBackup(root, folder, guard, ops, flush);
        return;
    }
    const journal::Outcome outcome = journal::recover(root, folder, guard, ops, flush, digest);
    if (!outcome.ok)
        fail("先前安装事务无法安全恢复：" + outcome.message);
}

struct Member {
    AccountRecoveryRoot access;
    fs::path backup;
    std::string manifest;
    std::string phase;
};

bool sameGroup(const nlohmann::json& left, const nlohmann::json& right) {
    return left.at("group_sha256") == right.at("group_sha256") && left.at("roots") == right.at("roots");
}

// Proves one root's journal, its copy of the record and its files against the durable decision.
void checkMember(Member& member, const nlohmann::json& item, const nlohmann::json& durable, std::string_view decided,
                 bool verify) {
    const AccountRecoveryRoot& rr = member.access;
    // The backup folders of a committed group are deleted once it committed, the coordinator's
    // last: a member whose folder is gone has nothing left to prove or undo.
    rr.guard(member.backup);
    if (decided == decision::committed && !verify && !journal::anyObjectAt(member.backup)) {
        member.phase = journal::phase::committed;
        return;
    }
    const nlohmann::json journal = journal::load(rr.root, member.backup, rr.guard, member.manifest);
    if (journal.at("entries") != item.at("entries"))
        fail("单根事务与整批计划不一致");
    member.phase = textAt(journal, "phase");
    const std::string& current = member.phase;
    if (current == journal::phase::preparing)
        fail("整批裁决不允许尚未准备的事务");

    const fs::path copy = member.backup / uninstallGroupFile;
    rr.proof->inspect(copy);
    rr.guard(copy);
    if (journal::anyObjectAt(copy)) {
        if (!sameGroup(loadRemovalGroup(copy, rr.guard), durable))
            fail("其他安装根挂接了不同卸载组");
    } else {
        // A root without its copy never reached a deletion: it is prepared, or being (or already)
        // returned to that state by an earlier recovery of this group.
        const bool untouched = current == journal::phase::prepared || current == journal::phase::rolledBack ||
                               (current == journal::phase::rollingBack && decided == decision::rollingBack);
        if (!untouched)
            fail("已经修改的根缺少 durable 整批挂接");
    }

    const bool committed = decided == decision::committed;
    const bool rolledBack = decided == decision::rolledBack;
    if ((rolledBack && current != journal::phase::rolledBack) || (committed && current != journal::phase::committed))
        fail("已终结整批裁决与单根终结阶段不一致");
    if ((committed || rolledBack) && !verify)
        return;

    for (const nlohmann::json& entry : journal.at("entries")) {
        const fs::path relative = journal::pathOf(textAt(entry, "path"));
        const std::string& digest = textAt(entry, "old_sha256");
        const fs::path target = rr.root / relative;
        const bool original = journal::matches(target, true, digest, rr.guard);
        rr.guard(target);
        const bool absent = !journal::anyObjectAt(target);
        const bool valid = rolledBack ? original : committed ? absent : (original || absent);
        if (!valid)
            fail("整批恢复目标含未知替换文件或阶段不一致，未写入任何根");
        if (!committed && !journal::matches(journal::originalCopy(member.backup, relative), true, digest, rr.guard))
            fail("整批原始备份身份不符，未写入任何根");
    }
}

// A group decided committed whose clearing was cut off: once every member whose backup folder is
// left proves its removal (a committed journal, none of its files back), the folders go as the
// uninstall itself clears them, last root first and so the coordinator's last, each with the
// folders it emptied and its root when nothing else is in it. True when the group was finished;
// nothing is deleted when a member does not prove its removal.
bool finishCommittedGroup(const nlohmann::json& record, const GroupResolver& resolver) {
    if (!resolver)
        return false;
    std::vector<Member> members;
    for (const nlohmann::json& item : record.at("roots")) {
        Member member{resolver(journal::pathOf(textAt(item, "root"))), journal::pathOf(textAt(item, "backup")),
                      textAt(item, "manifest"), {}};
        const AccountRecoveryRoot& rr = member.access;
        if (!rr.ops.discardFolder)
            return false;
        rr.guard(member.backup);
        if (journal::anyObjectAt(member.backup)) {
            const nlohmann::json journal = journal::load(rr.root, member.backup, rr.guard, member.manifest);
            if (textAt(journal, "phase") != journal::phase::committed)
                return false;
            for (const nlohmann::json& entry : journal.at("entries")) {
                const fs::path target = rr.root / journal::pathOf(textAt(entry, "path"));
                rr.guard(target);
                if (!textAt(entry, "new_sha256").empty() || journal::anyObjectAt(target))
                    return false;
            }
        }
        members.push_back(std::move(member));
    }
    for (size_t i = members.size(); i-- > 0;) {
        const AccountRecoveryRoot& rr = members[i].access;
        journal::pruneAfterCommit(rr.root, members[i].backup, false, rr.guard, rr.ops, rr.flush);
        journal::removeEmptyFolders(rr.root, rr.ops);
    }
    return true;
}

} // namespace

std::string recoverRemovalGroup(const nlohmann::json& record, const GroupResolver& resolver, bool verify) {
    validateRemovalGroup(record);
    if (!resolver)
        fail("整批卸载恢复缺少受保护根解析器");

    std::vector<Member> members;
    for (const nlohmann::json& item : record.at("roots")) {
        const fs::path root = journal::pathOf(textAt(item, "root"));
        Member member{resolver(root), journal::pathOf(textAt(item, "backup")), textAt(item, "manifest"), {}};
        const AccountRecoveryRoot& rr = member.access;
        if (!rr.proof || !rr.proof->inspect || rootKey(rr.root) != rootKey(root))
            fail("恢复能力不对应计划根");
        rr.proof->inspect(rr.root);
        rr.proof->inspect(member.backup);
        journal::scope(rr.root, member.backup, rr.guard, rr.ops, rr.flush, member.manifest);
        members.push_back(std::move(member));
    }

    const Member& first = members.front();
    const fs::path coordinator = first.backup / uninstallGroupFile;
    first.access.proof->inspect(coordinator);
    nlohmann::json durable = loadRemovalGroup(coordinator, first.access.guard);
    if (!sameGroup(durable, record))
        fail("整批裁决与本根挂接计划不一致");
    const std::string decided = textAt(durable, "decision");

    for (size_t i = 0; i < members.size(); ++i)
        checkMember(members[i], durable.at("roots").at(i), durable, decided, verify);
    if (decided == decision::committed || decided == decision::rolledBack)
        return decided;

    const auto persistDecision = [&](std::string_view next) {
        durable["decision"] = next;
        persistRemovalGroup(first.backup, durable, first.access.guard, first.access.ops, first.access.flush);
    };
    persistDecision(decision::rollingBack);
    for (size_t i = members.size(); i-- > 0;) {
        const Member& member = members[i];
        const AccountRecoveryRoot& rr = member.access;
        const journal::Outcome outcome =
            member.phase == journal::phase::committed
                ? journal::rollbackCommittedDeletion(rr.root, member.backup, rr.guard, rr.ops, rr.flush,
                                                     member.manifest)
                : journal::recover(rr.root, member.backup, rr.guard, rr.ops, rr.flush, member.manifest);
        if (!outcome.ok)
            fail("整批恢复未完成，保留裁决及备份：" + outcome.message);
    }
    persistDecision(decision::rolledBack);
    return std::string(decision::rolledBack);
}

bool recoverAccountTransactions(const fs::path& root, const PathGuard& guard, const MutationOps& ops,
                                const FlushStep& flush, const TrustedReceiptProof& proof,
                                const GroupResolver& resolver) {
    GroupResolver effective = resolver;
    if (!effective)
        effective = [guard, ops, flush, proof](const fs::path& path) {
            proof.inspect(path);
            return AccountRecoveryRoot{path, guard, ops, flush, std::make_shared<TrustedReceiptProof>(proof), {}};
        };
    proof.inspect(root);
    journal::sweepDiscarded(root, guard, ops, flush);
    const std::vector<fs::path> folders = backupFolders(root, guard, proof);
    std::vector<nlohmann::json> committedGroups;
    for (const fs::path& folder : folders) {
        const fs::path group = folder / uninstallGroupFile;
        proof.inspect(group);
        guard(group);
        if (!journal::anyObjectAt(group))
            continue;
        const nlohmann::json record = loadRemovalGroup(group, guard);
        if (recoverRemovalGroup(record, effective, false) == decision::committed && record.at("roots").size() > 1)
            committedGroups.push_back(record);
    }
    for (const fs::path& folder : folders) {
        const fs::path transaction = folder / journal::fileName;
        proof.inspect(transaction);
        guard(transaction);
        if (journal::anyObjectAt(transaction))
            recoverLoneTransaction(root, folder, guard, ops, flush);
    }
    // An uninstall over several plug-in folders that committed but ended before it deleted its
    // backups is finished over every folder it covers.
    bool finished = false;
    for (const nlohmann::json& record : committedGroups)
        finished = finishCommittedGroup(record, effective) || finished;
    // Every file is back where a rollback finished, so its copies are of no use to anyone: they
    // go now, before new work measures the room it needs. So do the folders of hand-overs whose
    // programs have ended.
    journal::discardRolledBack(root, guard, ops, flush);
    sweepStaleHandOvers(root, guard, ops, flush);
    // An uninstall that committed but ended before it deleted its backups is finished: nothing of
    // the installation is left to restore from them.
    finished = journal::finishCommittedRemoval(root, guard, ops, flush) || finished;
    // Folders of the installation left empty (by a run that ended between deleting the last thing
    // in them and deleting them, or by a rollback of the run that made them) go, and the root when
    // nothing is left in it: an empty plug-in folder is no installation.
    removeEmptiedFolders(root, ops);
    return finished;
}

} // namespace orvane_install
