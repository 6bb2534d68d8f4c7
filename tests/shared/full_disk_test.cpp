// Transactions on a really full disk: a small tmpfs mounted for the test (which needs root; it is
// skipped otherwise), the plain file steps, and the space the volume reports before and after.
#include "shared/journal/backup_retention.h"
#include "shared/journal/transaction.h"
#include "shared/ledger/payload_targets.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::readText;
using orvane::test::ScratchFolder;
using orvane::test::writeText;

constexpr uint64_t kKiB = 1024;

// A tmpfs of `size` bytes mounted in a scratch folder for the object's lifetime.
class SmallDisk {
public:
    explicit SmallDisk(uint64_t size) : mountPoint_(scratch_ / "disk") {
        fs::create_directories(mountPoint_);
        const std::string options = "size=" + std::to_string(size) + ",mode=0700";
        if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            reason_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const fs::path& path() const { return mountPoint_; }
    uint64_t available() const { return availableBytesExact(mountPoint_); }

private:
    ScratchFolder scratch_;
    fs::path mountPoint_;
    bool mounted_ = false;
    std::string reason_;
};

MutationOps plainOps() {
    MutationOps ops;
    ops.prepareParents = prepareParentsExact;
    ops.createBackupDirectory = createBackupDirectoryExact;
    ops.write = writeExact;
    ops.replace = [](const fs::path& staged, const fs::path& target) { fs::rename(staged, target); };
    ops.remove = removeExact;
    ops.availableBytes = availableBytesExact;
    ops.discardFolder = discardFolderExact;
    ops.removeEmptyFolder = removeEmptyFolderExact;
    return ops;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A reinstall over an installed module: the module replaced and a second file added, each of
// 600 KiB, on a 4 MiB disk that a filler leaves with too little room for the staged files and
// the module's backup copy.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs could be mounted here: " << disk.reason();
        writeText(root / targetPath(0), std::string(600 * kKiB, 'o'));
        writeText(filler, std::string(2400 * kKiB, 'f'));
        before = entriesOf(root);
        free = disk.available();
        ASSERT_LT(free, 1300 * kKiB);
    }

    journal::Outcome reinstall(const MutationOps& ops) {
        const std::vector<fs::path> targets{targetPath(0), targetPath(1)};
        const std::vector<std::optional<Bytes>> contents{Bytes(600 * kKiB, 'n'), Bytes(600 * kKiB, 'e')};
        return journal::transact(
            root, root / "orvane-color-backup-1", targets, contents, [](const fs::path&) {}, ops,
            [](const fs::path&) {}, std::string(64, 'a'), {});
    }

    // Nothing of the failed run is left: the same entries, the old module whole, the same room.
    void expectUntouched() {
        EXPECT_EQ(entriesOf(root), before);
        EXPECT_EQ(readText(root / targetPath(0)), std::string(600 * kKiB, 'o'));
        EXPECT_EQ(disk.available(), free);
    }

    // Once the filler is gone the same reinstall goes through.
    void expectTheNextRunWorks() {
        fs::remove(filler);
        const journal::Outcome outcome = reinstall(plainOps());
        ASSERT_TRUE(outcome.ok) << outcome.message;
        EXPECT_EQ(readText(root / targetPath(1)), std::string(600 * kKiB, 'e'));
    }

    SmallDisk disk{4096 * kKiB};
    fs::path root = disk.path() / "plugins/orvane-prismo";
    fs::path filler = disk.path() / "filler";
    std::vector<std::string> before;
    uint64_t free = 0;
};

TEST_F(FullDisk, TooLittleRoomIsRefusedAtOnceAndSaysSo) {
    const journal::Outcome outcome = reinstall(plainOps());
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.consistent);
    EXPECT_TRUE(outcome.message.starts_with(
        "磁盘已满：这一步需要约 3 MB 可用空间（新文件 2 MB，原文件的备份 1 MB），插件文件夹所在的磁盘只剩 1 MB。"))
        << outcome.message;
    expectUntouched();
    expectTheNextRunWorks();
}

// Room that was there when it was measured can be gone a moment later (another program writes):
// the write that finds the disk full stops the run, which deletes what it staged and copied.
TEST_F(FullDisk, ADiskThatFillsWhileStagingIsLeftAsItWas) {
    MutationOps ops = plainOps();
    ops.availableBytes = [](const fs::path&) { return UINT64_MAX; };
    const journal::Outcome outcome = reinstall(ops);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.consistent) << outcome.message;
    expectUntouched();
    expectTheNextRunWorks();
}

} // namespace
