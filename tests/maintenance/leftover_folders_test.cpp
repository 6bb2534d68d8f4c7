// What the recovery of an install root deletes besides undoing unfinished work: the backup of a
// rollback that finished (every file is back, nothing needs its copies), and the hand-over folders
// of maintenance runs that ended without clearing them, and what an uninstall that committed but
// ended before deleting its backups left. A live hand-over and anything else stay.
#include "maintenance/group/account_recovery.h"
#include "maintenance/group/group_record.h"
#include "maintenance/group/stale_hand_overs.h"
#include "shared/journal/recovery.h"
#include "shared/ownership/recorded_account.h"

#include "child_work.h"
#include "group_fixture.h"
#include "ownership_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace orvane::test;

constexpr int kKilled = 3;

std::vector<std::string> backupNames(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().starts_with("orvane-color-backup-"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool recoverRoot(OwnershipFixture& f) {
    return orvane_install::recoverAccountTransactions(f.root, f.guard(), f.retainingOps(), f.flush(), f.proof, {});
}

// Whether the JSON record at `file` holds `value` under `key`.
bool recorded(const fs::path& file, const char* key, const std::string& value) {
    std::error_code error;
    if (!fs::exists(file, error))
        return false;
    const nlohmann::json record = nlohmann::json::parse(std::ifstream(file), nullptr, false);
    return record.is_object() && record.value(key, std::string()) == value;
}

// The installer's uninstall or a reinstall, ended at its first file step after it recorded its
// commit: before it deleted any backup.
void killAfterCommit(OwnershipFixture& f, bool uninstall) {
    const fs::path backup = f.root / "orvane-color-backup-killed";
    if (uninstall) {
        ASSERT_TRUE(f.uninstallEndedAfterCommit(backup));
        return;
    }
    ASSERT_TRUE(f.endAfterCommit(backup, [&](const orvane_install::MutationOps& steps) {
        const orvane_install::Ownership confirmed = f.inspect();
        return orvane_install::installAccountRecorded(f.root, backup, f.payload(), f.guard(), steps, f.flush(), f.proof,
                                                      [] { return kEpochId; }, 0, "", &confirmed)
            .ok;
    }));
}

// The maintenance program's uninstall of the one root, ended at its first file step after the
// group was decided committed.
void killGroupAfterCommit(GroupFixture& g) {
    const fs::path coordinator = g.backup(0) / std::string(orvane_install::uninstallGroupFile);
    const ChildEnd end = runInChildProcess([&] {
        g.beforeMutation = [&coordinator](size_t) {
            if (recorded(coordinator, "decision", "committed"))
                _exit(kKilled);
        };
        return g.uninstall().successful ? 0 : 1;
    });
    ASSERT_TRUE(end.exited && end.code == kKilled) << end.describe();
}

// The maintenance program's uninstall over every root of the group, ended at its `step`-th file
// step after the group was decided committed, while it deletes the backups and emptied folders
// (last root first, the coordinator's last). False when it finished before that step.
bool groupKilledWhileClearing(GroupFixture& g, size_t step) {
    const fs::path coordinator = g.backup(0) / std::string(orvane_install::uninstallGroupFile);
    const ChildEnd end = runInChildProcess([&] {
        size_t seen = 0;
        g.beforeMutation = [&](size_t) {
            if (recorded(coordinator, "decision", "committed") && ++seen == step)
                _exit(kKilled);
        };
        return g.uninstall().successful ? 0 : 1;
    });
    EXPECT_TRUE(end.exited && (end.code == kKilled || end.code == 0)) << end.describe();
    return end.exited && end.code == kKilled;
}

// An uninstall over two plug-in folders cut off at each step of its clearing after the commit: the
// next recovery of the folder that holds the decision finishes it over both folders, and nothing of
// either is left.
TEST(LeftoverFolders, AGroupUninstallCutOffAfterItsCommitIsFinishedOverEveryFolder) {
    size_t cuts = 0;
    for (size_t step = 1; step < 200; ++step) {
        GroupFixture g(2);
        g.retaining = true;
        if (!groupKilledWhileClearing(g, step))
            break;
        ++cuts;
        ASSERT_TRUE(g.removed(0) && g.removed(1)) << step;
        ASSERT_TRUE(fs::exists(g.backup(0))) << "the decision stays until the last step: " << step;
        OwnershipFixture& f = *g.installs[0];
        EXPECT_TRUE(orvane_install::recoverAccountTransactions(f.root, f.guard(), f.retainingOps(), f.flush(), f.proof,
                                                               g.resolver()))
            << step;
        EXPECT_FALSE(fs::exists(g.root(0))) << step;
        EXPECT_FALSE(fs::exists(g.root(1))) << step;
    }
    EXPECT_GE(cuts, 2u) << "the clearing has too few steps to cut";
}

// A maintenance run whose uninstall removed everything but was ended before it cleared its own
// folder leaves only that folder (and maybe the installation's emptied folders): the next recovery
// deletes it and the emptied plug-in folder. So it does with a plug-in folder a run ended just
// before deleting it.
TEST(LeftoverFolders, ARootLeftHoldingOnlyAnEndedHandOverGoesWithIt) {
    OwnershipFixture f;
    fs::remove_all(f.root);
    fs::create_directories(f.root);
    const fs::path handOver = f.root / "orvane-color-backup-ended";
    fs::create_directories(handOver);
    std::ofstream(handOver / "orvane-care") << "x";
    std::ofstream(handOver / "approved-roots.json") << "{}";
    fs::create_directories(f.root / "bin/64bit");
    recoverRoot(f);
    EXPECT_FALSE(fs::exists(f.root));

    fs::create_directories(f.root);
    recoverRoot(f);
    EXPECT_FALSE(fs::exists(f.root));

    // Anything else in it keeps it.
    fs::create_directories(f.root / "bin/64bit");
    std::ofstream(f.root / "notes.txt") << "mine";
    recoverRoot(f);
    EXPECT_TRUE(fs::exists(f.root / "notes.txt"));
    EXPECT_FALSE(fs::exists(f.root / "bin"));
}

// An uninstall (the installer's or the maintenance program's) that committed and ended before it
// deleted its backups leaves a full copy of the removed files and the backup from before: the
// next recovery deletes both and the emptied plug-in folder, and says so. A reinstall cut off at
// the same point keeps the installation and its backups; a finished one keeps its single backup.
TEST(LeftoverFolders, AnUninstallCutOffAfterItsCommitIsFinishedByTheNextRecovery) {
    for (const bool uninstall : {true, false}) {
        OwnershipFixture f;
        ASSERT_TRUE(f.install().ok);
        killAfterCommit(f, uninstall);
        const std::vector<std::string> left = backupNames(f.root);
        ASSERT_EQ(left.size(), 2u) << uninstall;
        EXPECT_EQ(recoverRoot(f), uninstall);
        if (uninstall) {
            EXPECT_FALSE(fs::exists(f.root));
        } else {
            EXPECT_EQ(backupNames(f.root), left);
            EXPECT_TRUE(f.inspect().verified);
        }
    }
    {
        GroupFixture g(1);
        g.retaining = true;
        killGroupAfterCommit(g);
        ASSERT_EQ(backupNames(g.root(0)).size(), 2u);
        ASSERT_TRUE(g.removed(0));
        OwnershipFixture& f = *g.installs[0];
        EXPECT_TRUE(orvane_install::recoverAccountTransactions(f.root, f.guard(), f.retainingOps(), f.flush(), f.proof,
                                                               g.resolver()));
        EXPECT_FALSE(fs::exists(f.root));
    }
    {
        OwnershipFixture f;
        ASSERT_TRUE(f.install().ok);
        ASSERT_TRUE(f.install().ok);
        const std::vector<std::string> kept = backupNames(f.root);
        EXPECT_FALSE(recoverRoot(f));
        EXPECT_EQ(backupNames(f.root), kept);
        EXPECT_TRUE(f.inspect().verified);
    }
}

// An uninstall killed after its commit, once its own backup was deleted but before the older
// committed one went: with no file of the installation left, the next recovery deletes that one and
// the plug-in folder too, while an installation that stands keeps its backup.
TEST(LeftoverFolders, AnUninstallCutOffAfterDeletingItsOwnBackupLeavesNoOlderOne) {
    OwnershipFixture f;
    ASSERT_TRUE(f.install().ok);
    killAfterCommit(f, true);
    ASSERT_EQ(backupNames(f.root).size(), 2u);
    fs::remove_all(f.root / "orvane-color-backup-killed");
    ASSERT_EQ(backupNames(f.root).size(), 1u);
    EXPECT_TRUE(recoverRoot(f));
    EXPECT_FALSE(fs::exists(f.root));

    OwnershipFixture standing;
    ASSERT_TRUE(standing.install().ok);
    const std::vector<std::string> kept = backupNames(standing.root);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(recoverRoot(standing));
    EXPECT_EQ(backupNames(standing.root), kept);
}

// A reinstall killed halfway through replacing the files, then recovered: its folder goes as soon
// as every file is back, whether this recovery rolled it back or an earlier one did (and kept it).
TEST(LeftoverFolders, TheBackupOfAFinishedRollbackIsDeleted) {
    for (const bool rolledBackBefore : {false, true}) {
        OwnershipFixture f;
        ASSERT_TRUE(f.install().ok);
        const std::vector<std::string> installed = backupNames(f.root);
        ASSERT_EQ(installed.size(), 1u);
        const fs::path killed = f.root / "orvane-color-backup-killed";
        size_t total = 0;
        {
            OwnershipFixture counting;
            ASSERT_TRUE(counting.install().ok);
            const size_t before = counting.mutations;
            ASSERT_TRUE(counting.install().ok);
            total = counting.mutations - before;
        }
        const ChildEnd end = runInChildProcess([&] {
            f.beforeMutation = [stop = f.mutations + total * 3 / 4](size_t n) {
                if (n == stop)
                    _exit(kKilled);
            };
            const orvane_install::Ownership confirmed = f.inspect();
            return orvane_install::installAccountRecorded(f.root, killed, f.payload(), f.guard(), f.ops(), f.flush(),
                                                          f.proof, [] { return kEpochId; }, 0, "", &confirmed)
                           .ok
                       ? 0
                       : 1;
        });
        ASSERT_TRUE(end.exited && end.code == kKilled) << end.describe();
        ASSERT_TRUE(fs::exists(killed / "TRANSACTION.json"));
        if (rolledBackBefore) {
            const std::string manifest =
                nlohmann::json::parse(std::ifstream(killed / "TRANSACTION.json"))["manifest"].get<std::string>();
            ASSERT_TRUE(orvane_install::journal::recover(f.root, killed, f.guard(), f.ops(), f.flush(), manifest).ok);
        }
        recoverRoot(f);
        EXPECT_EQ(backupNames(f.root), installed) << rolledBackBefore;
        const orvane_install::Ownership now = f.inspect();
        EXPECT_TRUE(now.verified && now.receiptPresent) << now.reason;
    }
}

// A program started from `folder` as "orvane-care" that runs until it is killed.
pid_t runFrom(const fs::path& folder) {
    fs::copy_file("/bin/sleep", folder / "orvane-care", fs::copy_options::overwrite_existing);
    const pid_t child = fork();
    if (child == 0) {
        const std::string program = (folder / "orvane-care").string();
        execl(program.c_str(), "orvane-care", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Until the program runs from its new image.
    for (int i = 0; i < 500 && !orvane_install::programRunsFrom(folder); ++i)
        usleep(2000);
    return child;
}

TEST(LeftoverFolders, HandOverFoldersOfEndedRunsAreDeletedAndEverythingElseStays) {
    OwnershipFixture f;
    ASSERT_TRUE(f.install().ok);
    const std::vector<std::string> installed = backupNames(f.root);
    const auto folder = [&f](const std::string& name, const std::vector<std::string>& files) {
        const fs::path path = f.root / ("orvane-color-backup-" + name);
        fs::create_directories(path);
        for (const std::string& file : files)
            std::ofstream(path / file) << "x";
        return path;
    };
    folder("ended-copy", {"orvane-care", "approved-roots.json"});
    folder("ended-before-the-copy", {"approved-roots.json"});
    const fs::path other = folder("other-file", {"orvane-care", "notes.txt"});
    const fs::path live = folder("live", {"approved-roots.json"});
    const pid_t running = runFrom(live);
    ASSERT_TRUE(orvane_install::programRunsFrom(live));

    recoverRoot(f);
    std::vector<std::string> expected = installed;
    expected.push_back(live.filename().string());
    expected.push_back(other.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(backupNames(f.root), expected);

    // Once the live run has ended, its folder goes too.
    ::kill(running, SIGKILL);
    int status = 0;
    waitpid(running, &status, 0);
    EXPECT_FALSE(orvane_install::programRunsFrom(live));
    recoverRoot(f);
    expected.erase(std::find(expected.begin(), expected.end(), live.filename().string()));
    EXPECT_EQ(backupNames(f.root), expected);
    EXPECT_TRUE(f.inspect().verified);
}

} // namespace
