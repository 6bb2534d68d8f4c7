// What the recovery of an install root deletes besides undoing unfinished work: the backup of a
// rollback that finished (every file is back, nothing needs its copies), and the hand-over folders
// of maintenance runs that ended without clearing them. A live hand-over and anything else stay.
#include "maintenance/group/account_recovery.h"
#include "maintenance/group/stale_hand_overs.h"
#include "shared/journal/recovery.h"
#include "shared/ownership/recorded_account.h"

#include "child_work.h"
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

void recoverRoot(OwnershipFixture& f) {
    orvane_install::recoverAccountTransactions(f.root, f.guard(), f.retainingOps(), f.flush(), f.proof, {});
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
