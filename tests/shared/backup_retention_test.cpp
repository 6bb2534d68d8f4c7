// The room a transaction measures before it writes anything, the deletion of the backup folder of
// a transaction that failed before it changed the root (or was rolled back), and what is kept of
// the backup folders once a transaction committed.
#include "shared/journal/backup_retention.h"
#include "shared/journal/backup_room.h"
#include "shared/journal/transaction.h"
#include "shared/ledger/payload_targets.h"

#include "journal_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using namespace orvane_install::journal;
using orvane::test::JournalFixture;
using orvane::test::kManifest;
using orvane::test::readText;
using orvane::test::writeText;

constexpr uint64_t kMiB = 1024 * 1024;

// The targets of a change, what each holds before (nullopt: absent) and what it is given.
struct Change {
    std::vector<fs::path> targets;
    std::vector<std::optional<std::string>> before;
    std::vector<std::optional<std::string>> after;

    std::vector<std::optional<Bytes>> contents() const {
        std::vector<std::optional<Bytes>> result;
        for (const auto& text : after)
            result.push_back(text ? std::optional<Bytes>(bytesOf(*text)) : std::nullopt);
        return result;
    }
};

// Two files upgraded, one added, one deleted: a root with files in three folders.
Change upgrade(const std::string& oldTag = "old", const std::string& newTag = "new") {
    return {{targetPath(0), targetPath(1), targetPath(2), targetPath(3)},
            {oldTag + " 0", oldTag + " 1", std::nullopt, oldTag + " 3"},
            {newTag + " 0", newTag + " 1", newTag + " 2", std::nullopt}};
}

void lay(const JournalFixture& f, const Change& change) {
    for (size_t k = 0; k < change.targets.size(); ++k)
        if (change.before[k])
            writeText(f.root / change.targets[k], *change.before[k]);
}

std::optional<std::string> content(const fs::path& path) {
    if (!fs::exists(fs::symlink_status(path)))
        return std::nullopt;
    return readText(path);
}

bool allAt(const JournalFixture& f, const Change& change, const std::vector<std::optional<std::string>>& state) {
    for (size_t k = 0; k < change.targets.size(); ++k)
        if (content(f.root / change.targets[k]) != state[k])
            return false;
    return true;
}

// The names of the root's backup folders, discarded ones included, in name order.
std::vector<std::string> backupFolders(const fs::path& root) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error))
        if (entry.path().filename().string().starts_with("orvane-color-backup-"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string phaseIn(const fs::path& backup) {
    return nlohmann::json::parse(readText(backup / fileName))["phase"].get<std::string>();
}

Outcome run(JournalFixture& f, const fs::path& backup, const Change& change, const MutationOps& ops) {
    return transact(f.root, backup, change.targets, change.contents(), f.guard(), ops, f.flush(), kManifest, {});
}

TEST(JournalRoom, TooLittleRoomIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* label;
        uint64_t oldSize;                // the existing file's size
        std::optional<uint64_t> newSize; // nullopt: the file is deleted
        uint64_t available;
        bool refused;
    };
    const Case cases[] = {
        {"no room at all", kMiB, kMiB, 0, true},
        {"room for the new file but not for the copy", 3 * kMiB, 3 * kMiB, 4 * kMiB, true},
        {"room for both", 3 * kMiB, 3 * kMiB, 7 * kMiB, false},
        {"a delete needs room for its copy", 3 * kMiB, std::nullopt, 2 * kMiB, true},
        {"a delete with room for its copy", 3 * kMiB, std::nullopt, 4 * kMiB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JournalFixture f;
        f.available = c.available;
        const std::string old(c.oldSize, 'o');
        const std::optional<std::string> fresh =
            c.newSize ? std::optional<std::string>(std::string(*c.newSize, 'n')) : std::nullopt;
        const Change change{{targetPath(0)}, {old}, {fresh}};
        lay(f, change);
        const Outcome outcome = run(f, f.backup, change, f.retainingOps());
        EXPECT_EQ(outcome.ok, !c.refused) << outcome.message;
        EXPECT_TRUE(outcome.consistent);
        if (!c.refused)
            continue;
        EXPECT_TRUE(outcome.message.starts_with("磁盘已满：这一步需要约 ")) << outcome.message;
        EXPECT_EQ(f.mutations, 0u);
        EXPECT_TRUE(backupFolders(f.root).empty());
        EXPECT_TRUE(allAt(f, change, change.before));
    }
}

TEST(JournalRoom, TheRefusalSaysHowMuchIsNeededAndHowMuchIsLeft) {
    RoomNeeded room;
    countFile(room, 92 * kMiB, false);
    countFile(room, 91 * kMiB, true);
    EXPECT_EQ(diskFullText(room, 20 * kMiB + 5),
              "磁盘已满：这一步需要约 184 MB 可用空间（新文件 92 MB，原文件的备份 91 MB），插件文件夹所在的磁盘只剩 20 "
              "MB。没有写入任何文件，原有文件保持原样；请腾出空间后再试。");
    RoomNeeded removal;
    countFile(removal, 10, true);
    EXPECT_EQ(diskFullText(removal, 0),
              "磁盘已满：这一步需要约 1 MB 可用空间（原文件的备份 1 MB），插件文件夹所在的磁盘"
              "只剩 0 MB。没有写入任何文件，原有文件保持原样；请腾出空间后再试。");
    // A fresh install replaces nothing, so there are no original files to speak of.
    RoomNeeded fresh;
    countFile(fresh, 3 * kMiB, false);
    EXPECT_EQ(diskFullText(fresh, kMiB),
              "磁盘已满：这一步需要约 4 MB 可用空间（新文件 3 MB），插件文件夹所在的磁盘只剩 1 MB。"
              "没有写入任何文件；请腾出空间后再试。");
}

// A failure at any mutation (once, or at every write from then on, as a filling disk does) ends
// with the root as it was and no backup folder: one that changed nothing is simply deleted, one
// whose changes were rolled back is deleted after the rollback.
TEST(JournalDiscard, AFailedTransactionLeavesNoBackupFolder) {
    const Change change = upgrade();
    size_t total = 0;
    {
        JournalFixture f;
        lay(f, change);
        ASSERT_TRUE(run(f, f.backup, change, f.retainingOps()).ok);
        total = f.mutations;
    }
    ASSERT_GT(total, 10u);
    for (const bool diskFills : {false, true}) {
        for (size_t stop = 1; stop <= total; ++stop) {
            const std::string label =
                (diskFills ? "writes fail from mutation " : "fails at mutation ") + std::to_string(stop);
            JournalFixture f;
            lay(f, change);
            MutationOps ops = f.retainingOps();
            bool changedRoot = false, refused = !diskFills;
            if (diskFills) {
                ops.write = [&f, stop, &change, &changedRoot, &refused, write = ops.write](const fs::path& path,
                                                                                           const Bytes& bytes) {
                    changedRoot = changedRoot || !allAt(f, change, change.before);
                    refused = refused || f.mutations + 1 >= stop;
                    if (refused)
                        throw std::runtime_error("文件写入失败，请检查磁盘空间");
                    write(path, bytes);
                };
            } else {
                f.beforeMutation = [stop](size_t n) {
                    if (n == stop)
                        throw std::runtime_error("injected failure");
                };
            }
            const Outcome outcome = run(f, f.backup, change, ops);
            EXPECT_EQ(outcome.ok, !refused) << label; // no write at or after the stop: it goes through
            if (outcome.ok)
                continue;
            // A filling disk that refuses the journal writes of a rollback leaves the journal for
            // the next run; a transaction that changed nothing never needs them.
            if (diskFills && changedRoot)
                continue;
            EXPECT_TRUE(outcome.consistent) << label << ": " << outcome.message;
            EXPECT_TRUE(allAt(f, change, change.before)) << label;
            EXPECT_TRUE(backupFolders(f.root).empty()) << label << ": " << backupFolders(f.root).front();
        }
    }
}

TEST(JournalRetention, TenReinstallsKeepOnlyTheNewestBackup) {
    JournalFixture f;
    const Change first = upgrade("v0", "v1");
    lay(f, first);
    std::string previous = "v0";
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        const std::string next = "v" + std::to_string(n);
        Change change{first.targets, {}, {}};
        for (size_t k = 0; k < first.targets.size(); ++k) {
            change.before.push_back(content(f.root / first.targets[k]));
            change.after.push_back(next + " " + std::to_string(k));
        }
        const std::string name = "orvane-color-backup-" + std::to_string(100 + n);
        ASSERT_TRUE(run(f, f.root / name, change, f.retainingOps()).ok);
        EXPECT_EQ(backupFolders(f.root), std::vector<std::string>{name});
        EXPECT_EQ(phaseIn(f.root / name), "committed");
        EXPECT_EQ(readText(originalCopy(f.root / name, targetPath(0))), previous + " 0");
        previous = next;
    }
}

TEST(JournalRetention, OnlyFinishedFoldersAndCutOffDeletesGo) {
    JournalFixture f;
    lay(f, upgrade());
    // A run cut off before it changed anything (kept: recovery decides), one rolled back, and one
    // committed; a folder without a journal, a cut-off delete and a folder of another name.
    const fs::path unfinished = f.root / "orvane-color-backup-1-unfinished";
    {
        f.beforeMutation = [](size_t n) {
            if (n >= 6)
                throw std::runtime_error("cut off");
        };
        run(f, unfinished, upgrade(), f.ops());
        f.beforeMutation = nullptr;
        ASSERT_EQ(phaseIn(unfinished), "preparing");
    }
    const fs::path rolledBack = f.root / "orvane-color-backup-2-rolled-back";
    TransactionChecks refuse;
    refuse.beforeCommit = [] { throw std::runtime_error("refused"); };
    transact(f.root, rolledBack, upgrade().targets, upgrade().contents(), f.guard(), f.ops(), f.flush(), kManifest,
             refuse);
    ASSERT_EQ(phaseIn(rolledBack), "rolled_back");
    const fs::path committed = f.root / "orvane-color-backup-3-committed";
    ASSERT_TRUE(run(f, committed, upgrade(), f.ops()).ok);
    writeText(f.root / "orvane-color-backup-4-handover/orvane-care", "program");
    writeText(f.root / "orvane-color-backup-discarded-5/original/data/orvane.effect", "half deleted");
    writeText(f.root / "notes/readme.txt", "the user's");

    const Change again = upgrade("new", "newer");
    ASSERT_TRUE(run(f, f.root / "orvane-color-backup-6-newest", again, f.retainingOps()).ok);
    EXPECT_EQ(backupFolders(f.root),
              (std::vector<std::string>{"orvane-color-backup-1-unfinished", "orvane-color-backup-4-handover",
                                        "orvane-color-backup-6-newest"}));
    EXPECT_EQ(phaseIn(unfinished), "preparing");
    EXPECT_EQ(readText(f.root / "notes/readme.txt"), "the user's");
}

// A committed delete of every file keeps no copy of them and no folder it emptied; the root goes
// too when nothing else is in it.
TEST(JournalRetention, ACommittedRemovalKeepsNoCopyAndNoEmptyFolder) {
    for (const bool otherFile : {false, true}) {
        SCOPED_TRACE(otherFile ? "the root holds another file" : "nothing else in the root");
        JournalFixture f;
        const Change install = upgrade();
        lay(f, install);
        ASSERT_TRUE(run(f, f.root / "orvane-color-backup-1", install, f.retainingOps()).ok);
        if (otherFile)
            writeText(f.root / "user.txt", "kept");
        const Change removal{{targetPath(0), targetPath(1), targetPath(2)},
                             {"new 0", "new 1", "new 2"},
                             {std::nullopt, std::nullopt, std::nullopt}};
        ASSERT_TRUE(run(f, f.root / "orvane-color-backup-2", removal, f.retainingOps()).ok);
        if (!otherFile) {
            EXPECT_FALSE(fs::exists(f.root));
            continue;
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(f.root))
            left.push_back(entry.path().lexically_relative(f.root).string());
        EXPECT_EQ(left, std::vector<std::string>{"user.txt"});
    }
}

} // namespace
