// The group uninstall of several roots and the recovery of interrupted groups: success, every
// refusal before anything is written, rollbacks after failures at each stage, recovery of every
// state a group can be left in, and a crash at every file mutation of a group (and of its
// recovery) that ends with every root wholly original or wholly removed, never half of each.
#include "maintenance/group/committed_rollback.h"
#include "maintenance/group/group_record.h"
#include "maintenance/group/group_uninstall.h"
#include "shared/journal/journal_record.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ownership/inspect_ownership.h"

#include "child_work.h"
#include "group_fixture.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::ChildEnd;
using orvane::test::failureText;
using orvane::test::GroupFixture;
using orvane::test::readText;
using orvane::test::runInChildProcess;
using orvane::test::writeText;
using json = nlohmann::json;

// Begins with a line break because it is appended to a root's own message. A root without a
// message carries the note alone.
constexpr std::string_view kRolledBackNote = "\n整批未提交；原始文件已统一核对保留/恢复";
constexpr const char* kUnknownTarget = "整批恢复目标含未知替换文件或阶段不一致，未写入任何根";

// The journal's phase, or "" while there is none.
std::string phaseOf(const fs::path& backup) {
    // Tests call this from gates and hooks that run before a journal exists, so a missing file has
    // to give an answer and not an error.
    const fs::path file = backup / std::string(journal::fileName);
    return fs::exists(file) ? json::parse(readText(file))["phase"].get<std::string>() : "";
}

// Unlike phaseOf(), this needs root 0's record to be there already.
std::string decisionOf(const GroupFixture& g) {
    return g.coordinator()["decision"];
}

// Runs the group in a child process that ends, as a crash would, at the first step gate where
// `stop` holds.
void leaveGroup(GroupFixture& g, const std::function<bool()>& stop) {
    // _exit runs no destructors and unwinds nothing, so the driver has no chance to roll back and
    // the disk stays as it was at that gate. Mutations made in the child do not change the
    // parent's counter.
    const ChildEnd end = runInChildProcess([&] {
        g.uninstall([&stop] {
            if (stop())
                _exit(0);
        });
        // Reached when the group ends without `stop` ever holding. The check below accepts only 0,
        // so a condition that never matches does not pass unnoticed.
        return 3;
    });
    // A failed ASSERT leaves only this helper and not the calling test, which is why the callers
    // check the state of the group again.
    ASSERT_TRUE(end.exited && end.code == 0) << end.describe();
}

TEST(GroupUninstall, RemovesEveryRootAndKeepsBackupsJournalsAndRecords) {
    GroupFixture g(3);
    size_t gates = 0;
    const MaintenanceResult result = g.uninstall([&gates] { ++gates; });
    ASSERT_TRUE(result.successful) << result.message;
    EXPECT_TRUE(result.originalsKept);
    ASSERT_EQ(result.roots.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(result.roots[k].removed);
        EXPECT_TRUE(result.roots[k].detail.empty());
        EXPECT_EQ(result.roots[k].backup, g.backup(k));
        EXPECT_TRUE(g.removed(k)) << k;
        // The journal has a phase for each root, separate from the decision for the group. After a
        // success every root's journal is "committed".
        EXPECT_EQ(phaseOf(g.backup(k)), "committed");
        for (const auto& [path, content] : g.originals[k])
            EXPECT_EQ(readText(g.backup(k) / "original" / path), content) << path;
        const json copy = json::parse(readText(g.backup(k) / "UNINSTALL-GROUP.json"));
        // Only root 0's copy is brought up to date. The others still say "prepared", so the state
        // of a group must be read from the coordinator and never from another root's copy.
        EXPECT_EQ(copy["decision"], k == 0 ? "committed" : "prepared");
        // The decision is outside the identity, so the copies still match although their decisions
        // differ.
        EXPECT_EQ(copy["group_sha256"], g.coordinator()["group_sha256"]);
        EXPECT_TRUE(g.installs[k]->unguarded.empty());
    }
    // Start, three preparations, three copies, a deletion per payload row and record per root, and
    // the final gate.
    EXPECT_EQ(gates, 1u + 3 + 3 + 3 * g.originals[1].size() + 1);
    // The root's own entries come in table order, the records last.
    const json entries = g.coordinator()["roots"][1]["entries"];
    // The epoch comes last and the receipt just before it, after the payload rows.
    EXPECT_EQ(entries.back()["path"], "data/installation-epoch.json");
    EXPECT_EQ(entries[entries.size() - 2]["path"], "data/install-receipt.json");

    // A later recovery leaves the committed group alone, and a verify pass proves it.
    const size_t mutations = g.mutations;
    g.recover();
    EXPECT_EQ(g.mutations, mutations);
    EXPECT_NO_THROW(recoverRemovalGroup(g.coordinator(), g.resolver(), true));
}

// With steps that can delete folders, a committed group keeps no copy of what it removed and no
// folder it emptied; a run cut off at any of those deletions (every later step failing, as when
// the process ends there) is finished by the next recovery, which never finds a dead end.
TEST(GroupUninstall, ACommittedGroupKeepsNoCopyEvenWhenItsCleanUpIsCutOff) {
    size_t firstDeletion = 0, total = 0;
    {
        GroupFixture g(3);
        g.retaining = true;
        const size_t before = g.mutations;
        const fs::path coordinator = g.backup(0) / std::string(uninstallGroupFile);
        // The hook runs before each mutation and reads the decision from disk, so it finds the
        // first mutation that starts after "committed" was written. The clean-up later removes the
        // coordinator as well, hence the check that it exists, and the test for 0 keeps the first
        // hit.
        g.beforeMutation = [&firstDeletion, before, coordinator](size_t n) {
            if (firstDeletion == 0 && fs::exists(coordinator) &&
                json::parse(readText(coordinator))["decision"] == "committed")
                firstDeletion = n - before;
        };
        const MaintenanceResult result = g.uninstall();
        g.beforeMutation = nullptr;
        ASSERT_TRUE(result.successful) << result.message;
        // The count includes the clean-up, so firstDeletion to total spans every mutation made
        // after the commit.
        total = g.mutations - before;
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_TRUE(g.removed(k)) << k;
            // Stronger than removed(): the backup folder with its copies, journal and record must
            // be gone too.
            EXPECT_TRUE(g.empty(k)) << k;
        }
    }
    // Guards the loop below. Had no mutation followed the commit, it would start at 0 and fail
    // steps before the decision, where success is not expected.
    ASSERT_GT(firstDeletion, 0u);
    for (size_t stop = firstDeletion; stop <= total; ++stop) {
        SCOPED_TRACE("steps fail from mutation " + std::to_string(stop));
        GroupFixture g(3);
        g.retaining = true;
        const size_t before = g.mutations;
        g.beforeMutation = [stop, before](size_t n) {
            // With >= every later step fails too, so the driver cannot make up for the failure
            // within the same run. The numbers from the first run can be used because each group
            // is built in the same way.
            if (n - before >= stop)
                throw std::runtime_error("cut off");
        };
        // The decision was already "committed" when the failures began, so an unfinished clean-up
        // does not turn the result into a failure.
        EXPECT_TRUE(g.uninstall().successful);
        g.beforeMutation = nullptr;
        // The first call meets whatever the cut left behind and the second meets the result of the
        // first. Neither may throw, even when the coordinator is already gone.
        EXPECT_NO_THROW(g.recover());
        EXPECT_NO_THROW(g.recover());
        for (size_t k = 0; k < 3; ++k)
            EXPECT_TRUE(g.removed(k)) << k;
    }
}

TEST(GroupUninstall, RefusesBadRootListsBeforeWritingAnything) {
    GroupFixture g(2);
    std::vector<MaintenanceRoot> seventeen;
    // The same root 17 times breaks the rule on duplicates as well. The message shows that the
    // number of roots is checked first.
    for (int k = 0; k < 17; ++k)
        seventeen.push_back(g.roots()[0]);
    const MaintenanceResult many = uninstallMany(seventeen, [] {}, {}, {});
    EXPECT_EQ(many.message, "维护前置检查或根数量无效");
    ASSERT_EQ(many.roots.size(), 17u);
    // The message is given to the first root only, and the last one gets the bare note. No single
    // root is to blame for a list that is too long.
    EXPECT_EQ(many.roots[0].detail, many.message + std::string(kRolledBackNote));
    EXPECT_EQ(many.roots[16].detail, kRolledBackNote);

    const MaintenanceResult none = uninstallMany({}, [] {}, {}, {});
    EXPECT_EQ(none.message, "维护前置检查或根数量无效");
    EXPECT_TRUE(none.roots.empty());
    // The roots are good here; the empty step gate is what gets refused.
    EXPECT_EQ(uninstallMany(g.roots(), {}, {}, {}).message, "维护前置检查或根数量无效");

    std::vector<MaintenanceRoot> twice = g.roots();
    twice[1] = twice[0];
    // Writes the same folder with an extra "." in its path. The two texts differ, so the duplicate
    // is found only if the paths are normalised before they are compared.
    twice[1].root = twice[0].root.parent_path() / "." / twice[0].root.filename();
    std::vector<MaintenanceRoot> unproved = g.roots();
    unproved[1].proof = nullptr;
    std::vector<MaintenanceRoot> unflushed = g.roots();
    unflushed[0].flush = nullptr;
    for (const auto& list : {twice, unproved, unflushed}) {
        const MaintenanceResult result = uninstallMany(list, [] {}, {}, {});
        EXPECT_FALSE(result.successful);
        EXPECT_EQ(result.message, "V4.5 持久卸载缺少受保护证明/Flush或根重复");
    }
    // The counter covers both roots, so 0 shows that none of the refused lists led to a write
    // through the roots' steps.
    EXPECT_EQ(g.mutations, 0u);
    EXPECT_TRUE(g.original(0) && g.original(1));
}

TEST(GroupUninstall, AnEmptyRootStopsTheGroupAndThePreparedRootsAreRolledBack) {
    GroupFixture g(2);
    // Deletes through the file system and not through the root's steps, so nothing is counted. The
    // root folder itself stays.
    for (const auto& [path, content] : g.originals[1])
        fs::remove(g.root(1) / path);
    const MaintenanceResult result = g.uninstall();
    EXPECT_EQ(result.message, "整批卸载不包含空安装根");
    EXPECT_EQ(result.roots[1].detail, result.message + std::string(kRolledBackNote));
    EXPECT_TRUE(result.originalsKept);
    // Root 0 had been prepared before root 1 was found to be empty, so its journal exists and has
    // to end as "rolled_back".
    EXPECT_EQ(phaseOf(g.backup(0)), "rolled_back");
    EXPECT_TRUE(g.original(0));
}

TEST(GroupUninstall, AFileChangedBetweenInspectionAndBackupStopsThatRoot) {
    GroupFixture g(2);
    const fs::path target = g.root(1) / "data/orvane.effect";
    // How often one inspection looks at the file; the next look is the backup's read.
    size_t looks = 0;
    // The guard is called with each path before it is used, so counting the calls for one path
    // tells how often an inspection looks at it. Measuring this here saves the test from relying
    // on a fixed number.
    const PathGuard counting = [&](const fs::path& path) { looks += path == target; };
    inspectOwnership(g.root(1), counting, &g.installs[1]->proof);
    std::vector<MaintenanceRoot> roots = g.roots();
    size_t seen = 0;
    roots[1].guard = [&, guard = roots[1].guard](const fs::path& path) {
        // Counting starts once root 0 is "prepared", when root 1's turn has come. If an inspection
        // looks twice, the third look makes the change: the inspection has seen the old content
        // and the backup reads the new one. The conditions before ++seen keep earlier looks out of
        // the count.
        if (path == target && phaseOf(g.backup(0)) == "prepared" && ++seen == looks + 1)
            writeText(target, "changed");
        guard(path);
    };
    const MaintenanceResult result = uninstallMany(
        roots, [] {}, {}, g.resolver());
    EXPECT_EQ(result.message, "整批备份前文件身份变化");
    EXPECT_EQ(result.roots[1].detail, result.message + std::string(kRolledBackNote));
    EXPECT_TRUE(result.originalsKept);
    // Root 1 is left out because the test itself changed its file.
    EXPECT_TRUE(g.original(0));
    EXPECT_EQ(phaseOf(g.backup(0)), "rolled_back");
    // The change was noticed before anything was set up for root 1, and the group record had not
    // been written in root 0 either.
    EXPECT_FALSE(fs::exists(g.backup(1)));
    EXPECT_FALSE(fs::exists(g.backup(0) / "UNINSTALL-GROUP.json"));
}

TEST(GroupUninstall, AFailedDeletionInALaterRootRestoresEveryCommittedRoot) {
    GroupFixture g(2);
    MaintenanceRoot failing;
    std::vector<MaintenanceRoot> roots = g.roots();
    size_t removals = 0;
    roots[1].ops.remove = [&removals, remove = roots[1].ops.remove](const fs::path& path) {
        // Two files of root 1 are already gone when the third deletion fails, while root 0 has
        // finished its deletions. The rollback therefore has to restore a half-removed root and a
        // committed one.
        if (++removals == 3)
            throw std::runtime_error("remove refused");
        remove(path);
    };
    const MaintenanceResult result = uninstallMany(
        roots, [] {}, {}, g.resolver());
    EXPECT_EQ(result.message, "remove refused");
    EXPECT_TRUE(result.originalsKept);
    // The message belongs to the root where the step failed, and the other root gets only the
    // note.
    EXPECT_EQ(result.roots[1].detail, "remove refused" + std::string(kRolledBackNote));
    EXPECT_EQ(result.roots[0].detail, kRolledBackNote);
    EXPECT_TRUE(g.original(0) && g.original(1));
    EXPECT_EQ(decisionOf(g), "rolled_back");
    EXPECT_EQ(phaseOf(g.backup(0)), "rolled_back");
    EXPECT_EQ(phaseOf(g.backup(1)), "rolled_back");
    // Found again at the next start: final, nothing written.
    const size_t mutations = g.mutations;
    // A group that is "rolled_back" is final, so recovery may look at it but must not write.
    g.recover();
    EXPECT_EQ(g.mutations, mutations);
    EXPECT_NO_THROW(recoverRemovalGroup(g.coordinator(), g.resolver(), true));
}

TEST(GroupUninstall, AFileChangedAfterEarlierRootsCommittedKeepsTheDecisionForLater) {
    GroupFixture g(3);
    g.beforeMutation = [&g](size_t) {
        // Strikes at the first mutation after root 1 has committed, when root 2 still has its
        // files. The journal is looked for first because the hook also runs before it exists, and
        // the last condition keeps the file from being written again at each later mutation.
        if (fs::exists(g.backup(1) / "TRANSACTION.json") && phaseOf(g.backup(1)) == "committed" &&
            readText(g.root(2) / "data/orvane.effect") != "unknown")
            writeText(g.root(2) / "data/orvane.effect", "unknown");
    };
    const MaintenanceResult result = g.uninstall();
    EXPECT_EQ(result.message, "整批备份后文件变化");
    // The content "unknown" is neither the recorded file nor its absence, so the rollback cannot
    // tell what it would overwrite and stops.
    EXPECT_FALSE(result.originalsKept);
    for (const MaintenanceRootResult& root : result.roots) {
        EXPECT_FALSE(root.removed);
        EXPECT_FALSE(root.originalsKept);
        EXPECT_NE(root.detail.find(std::string("整批恢复未完成，保留持久裁决与备份：") + kUnknownTarget),
                  std::string::npos)
            << root.detail;
    }
    // The decision stays "removing", which tells the next start that this group still has to be
    // finished.
    EXPECT_EQ(decisionOf(g), "removing");
    // The roots already removed are not restored either. All roots are checked before the first
    // write, and one unknown file holds back the whole group.
    EXPECT_TRUE(g.removed(0) && g.removed(1));
    // Once the unknown file is put back as it was, the next start restores the whole group.
    g.beforeMutation = nullptr;
    // Restores the exact original content, after which the file matches the record again and
    // recovery can go on.
    writeText(g.root(2) / "data/orvane.effect", g.originals[2]["data/orvane.effect"]);
    g.recover();
    EXPECT_EQ(decisionOf(g), "rolled_back");
    for (size_t k = 0; k < 3; ++k)
        EXPECT_TRUE(g.original(k)) << k;
}

TEST(GroupRecovery, RefusesGroupsItCannotProveWithoutWritingAnything) {
    // Each case leaves a two-root group in "removing" with root 0 committed, then breaks one thing.
    const struct {
        const char* name;
        std::function<void(GroupFixture&)> breakIt;
        std::string message;
    } cases[] = {
        {"unknown content where a file was deleted",
         [](GroupFixture& g) { writeText(g.root(0) / "data/orvane.effect", "unknown"); }, kUnknownTarget},
        {"damaged backup copy",
         [](GroupFixture& g) { writeText(g.backup(0) / "original/data/orvane.effect", "damaged"); },
         "整批原始备份身份不符，未写入任何根"},
        {"journal still preparing",
         [](GroupFixture& g) {
             // Only the phase is changed, and the journal is written in its own format, so
             // recovery gets as far as the rule on phases.
             json j = json::parse(readText(g.backup(1) / "TRANSACTION.json"));
             j["phase"] = "preparing";
             writeText(g.backup(1) / "TRANSACTION.json", journal::serialise(j));
         },
         "整批裁决不允许尚未准备的事务"},
        {"copy of another group",
         [](GroupFixture& g) {
             // Dropping one entry and renewing the manifest and the identity makes a copy that is
             // valid in itself. It can be refused only by comparing its identity with the
             // coordinator's.
             json other = json::parse(readText(g.backup(1) / "UNINSTALL-GROUP.json"));
             other["roots"][1]["entries"].erase(0);
             other["roots"][1]["manifest"] = rootManifest(other["roots"][1]["entries"]);
             other["group_sha256"] = groupIdentity(other);
             writeText(g.backup(1) / "UNINSTALL-GROUP.json", canonicalText(other));
         },
         "其他安装根挂接了不同卸载组"},
        {"changed root without its copy",
         [](GroupFixture& g) {
             // A root that is only prepared may still lack its copy, since a crash can come
             // between the copies. Once its journal says "writing" files may have changed, and
             // then the copy has to be there.
             json j = json::parse(readText(g.backup(1) / "TRANSACTION.json"));
             j["phase"] = "writing";
             writeText(g.backup(1) / "TRANSACTION.json", journal::serialise(j));
             fs::remove(g.backup(1) / "UNINSTALL-GROUP.json");
         },
         "已经修改的根缺少 durable 整批挂接"},
        {"coordinator record missing", [](GroupFixture& g) { fs::remove(g.backup(0) / "UNINSTALL-GROUP.json"); },
         "恢复文件不是有效的有界普通文件"},
    };
    for (const auto& c : cases) {
        GroupFixture g(2);
        // Stops at the first gate after root 0 has committed, so root 1 is prepared but untouched.
        // The assertions below confirm this before anything is broken.
        leaveGroup(g, [&g] { return phaseOf(g.backup(0)) == "committed"; });
        ASSERT_EQ(decisionOf(g), "removing") << c.name;
        ASSERT_TRUE(g.removed(0) && g.original(1)) << c.name;
        c.breakIt(g);
        // Taken after the damage was done, so any difference afterwards comes from the recovery. A
        // refusal must leave the counter as it is.
        const size_t mutations = g.mutations;
        EXPECT_EQ(failureText([&] { g.recover(); }), c.message) << c.name;
        EXPECT_EQ(g.mutations, mutations) << c.name;
    }
}

TEST(GroupRecovery, AGroupCutOffAfterItsFirstRootCommittedIsRolledBackOnce) {
    GroupFixture g(2);
    // Root 1 is cut off halfway through its deletions.
    leaveGroup(g, [&g] { return !fs::exists(g.root(1) / "data/capture.effect"); });
    ASSERT_EQ(phaseOf(g.backup(0)), "committed");
    ASSERT_EQ(phaseOf(g.backup(1)), "writing");
    g.recover();
    EXPECT_EQ(decisionOf(g), "rolled_back");
    EXPECT_TRUE(g.original(0) && g.original(1));
    const size_t mutations = g.mutations;
    // The second recovery finds the decision "rolled_back" and has nothing left to write.
    g.recover();
    EXPECT_EQ(g.mutations, mutations);
}

TEST(GroupRecovery, ResolverMustOfferTheNamedRootWithAProof) {
    size_t total = 0;
    {
        GroupFixture whole(1);
        // A complete run on a group of its own measures how many mutations one root takes.
        whole.uninstall();
        total = whole.mutations;
    }
    // Stopped among the deletions, after the group record was written.
    GroupFixture g(1);
    g.beforeMutation = [total](size_t n) {
        // With a total of 40 this is mutation 35, the sixth from the end. It fails only once, so
        // the driver's own rollback can go through, and the group record stays on disk for the
        // checks below.
        if (n == total - 5)
            throw std::runtime_error("stopped");
    };
    g.uninstall();
    const json record = json::parse(readText(g.backup(0) / "UNINSTALL-GROUP.json"));
    EXPECT_EQ(failureText([&] { recoverRemovalGroup(record, {}, false); }), "整批卸载恢复缺少受保护根解析器");
    const GroupResolver other = [&g](const fs::path&) {
        AccountRecoveryRoot rr = g.resolver()(g.root(0));
        // The resolver answers with a working root whose path is not the one asked for. Recovery
        // has to compare the two, or it would act on the wrong folder.
        rr.root = g.root(0).parent_path();
        return rr;
    };
    EXPECT_EQ(failureText([&] { recoverRemovalGroup(record, other, false); }), "恢复能力不对应计划根");
    const GroupResolver unproved = [&g](const fs::path& path) {
        AccountRecoveryRoot rr = g.resolver()(path);
        // The path is right this time and only the proof is missing, which is refused with the
        // same message.
        rr.proof.reset();
        return rr;
    };
    EXPECT_EQ(failureText([&] { recoverRemovalGroup(record, unproved, false); }), "恢复能力不对应计划根");
}

TEST(GroupRecovery, ScanLimitsAndNames) {
    GroupFixture g(1);
    auto& f = *g.installs[0];
    // With the folder left by the installation itself this makes 128, the largest number that is
    // accepted. The folder with the trailing hyphen further down is number 129 and goes over the
    // limit.
    for (int k = 0; k < 127; ++k)
        fs::create_directories(f.root / ("orvane-color-backup-x" + std::to_string(k)));
    fs::create_directories(f.root / "orvane-color-backup");  // 19 bytes: not a backup folder
    EXPECT_NO_THROW(g.recover());                            // 127 plus the install's own folder
    fs::create_directories(f.root / "orvane-color-backup-"); // 20 bytes: scanned
    EXPECT_EQ(failureText([&] { g.recover(); }), "历史恢复目录过多，请先核对保留的备份");
}

TEST(CommittedRollback, RestoresOnlyAnIntactCommittedUninstall) {
    GroupFixture g(1);
    ASSERT_TRUE(g.uninstall().successful);
    auto& f = *g.installs[0];
    // The rollback is given the manifest from the group record, which ties it to the entries this
    // group removed.
    const std::string manifest = g.coordinator()["roots"][0]["manifest"];
    const auto rollback = [&] {
        return journal::rollbackCommittedDeletion(f.root, g.backup(0), f.guard(), f.ops(), f.flush(), manifest);
    };
    // A file has appeared where the uninstall had deleted one. Restoring would overwrite it, so
    // the rollback refuses.
    writeText(g.root(0) / "data/orvane.effect", "recreated");
    journal::Outcome outcome = rollback();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "卸载回退目标已改变或含替换事务");
    // Puts the target back as the uninstall left it, so that the next refusal can come only from
    // the damaged backup.
    fs::remove(g.root(0) / "data/orvane.effect");
    const std::string copy = readText(g.backup(0) / "original/data/orvane.effect");
    writeText(g.backup(0) / "original/data/orvane.effect", "damaged");
    EXPECT_EQ(rollback().message, "卸载回退备份身份无效");
    writeText(g.backup(0) / "original/data/orvane.effect", copy);
    // Neither refusal has moved the journal on, so the same rollback can still be carried out once
    // the cause is gone.
    EXPECT_EQ(phaseOf(g.backup(0)), "committed");

    outcome = rollback();
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(g.original(0));
    EXPECT_EQ(phaseOf(g.backup(0)), "rolled_back");
    const size_t mutations = g.mutations;
    EXPECT_TRUE(rollback().ok); // a rolled-back journal is only confirmed
    EXPECT_EQ(g.mutations, mutations);

    json j = json::parse(readText(g.backup(0) / "TRANSACTION.json"));
    // "writing" means an uninstall that was cut off. That is left to the ordinary recovery, and
    // this function accepts only a journal that is "committed" or already "rolled_back".
    j["phase"] = "writing";
    writeText(g.backup(0) / "TRANSACTION.json", journal::serialise(j));
    EXPECT_EQ(rollback().message, "只允许明确回退已提交的卸载事务");
}

} // namespace
