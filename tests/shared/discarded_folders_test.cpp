// The tree's deletion of whole backup folders (renamed aside first, links deleted and never
// followed, a cut-off delete finished later) and of emptied folders, and its free-space figure.
#include "shared/install_tree/trusted_install_tree.h"

#include "platform/file_faults.h"

#include "failure_text.h"
#include "scratch_folder.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using orvane::test::failureText;
using orvane::test::readText;
using orvane::test::ScratchFolder;
using orvane::test::writeText;
using orvane_win_security::TrustedInstallTree;

// Runs a TrustedInstallTree opened for writing over a real folder in scratch space and checks what
// deletion leaves on disk. The fixture gives the tests a backup folder with nested files and two
// symlinks that point out of it, so a delete that followed links would show in the outside file. A
// discard goes from the backup's own name to the set-aside name and then to nothing, and the tests
// look at both names to see how far it got.
class DiscardedFolders : public ::testing::Test {
public:
    ScratchFolder scratch;
    fs::path root = scratch / "obs-studio/plugins/orvane-prismo";
    fs::path backup = root / "orvane-color-backup-1";
    fs::path discarded = root / "orvane-color-backup-discarded-1";
    fs::path outside = scratch / "outside.txt";
    // Members are initialised in declaration order, so the root exists on disk before the tree
    // below is constructed over it; keep this line above `tree`.
    bool made = fs::create_directories(root);
    TrustedInstallTree tree{root, false, TrustedInstallTree::Access::write};

    void SetUp() override {
        writeText(backup / "TRANSACTION.json", "{}");
        writeText(backup / "original/data/face/face_mesh.onnx", "copy");
        writeText(backup / "stage-3", "staged");
        writeText(outside, "not ours");
        fs::create_symlink(outside, backup / "original/data/link");
        // The target is the scratch folder itself, an ancestor of the backup, so following this
        // link would reach the plugin root and outside.txt.
        fs::create_directory_symlink(scratch.path(), backup / "original/folder-link");
    }
};

TEST_F(DiscardedFolders, AFolderGoesWithEverythingInItAndNothingOutside) {
    tree.inspectExisting(backup / "original/data/face/face_mesh.onnx"); // pins the folders on the way
    tree.discardFolder(backup, discarded);
    // symlink_status does not follow links, so even a dangling link left under the name would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(discarded)));
    EXPECT_EQ(readText(outside), "not ours");
    EXPECT_TRUE(fs::exists(scratch / "outside.txt"));
    // A folder made again under the same name is pinned afresh.
    tree.createPrivateDirectory(backup);
    EXPECT_TRUE(fs::is_directory(backup));
}

TEST_F(DiscardedFolders, ACutOffDeleteKeepsTheDiscardedNameAndIsFinishedLater) {
    {
        // The fault hits only the removal of stage-3; the hook ends with this block, so the later
        // retry runs without it.
        const platform_files::ScopedFaultHook hook([](platform_files::FileCall call, std::string_view name) {
            return call == platform_files::FileCall::Remove && name == "stage-3" ? EIO : 0;
        });
        EXPECT_NE(failureText([&] { tree.discardFolder(backup, discarded); }).find("无法删除备份文件：stage-3"),
                  std::string::npos);
    }
    // The rename happens before any deletion, so after the failure the old name is free and the
    // remainder sits under the discarded name.
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(discarded / "stage-3"));
    // Giving the discarded name as both arguments finishes a delete that was cut off after its
    // rename.
    tree.discardFolder(discarded, discarded);
    EXPECT_FALSE(fs::exists(discarded));
    // Nothing there: nothing to do.
    EXPECT_NO_THROW(tree.discardFolder(discarded, discarded));
}

TEST_F(DiscardedFolders, OnlyFoldersDirectlyInsideTheRootAreDeleted) {
    const fs::path deeper = root / "data/orvane-color-backup-2";
    fs::create_directories(deeper);
    // The folder has a backup's name but lies two levels below the root, and the position alone
    // gets it refused.
    EXPECT_EQ(failureText([&] { tree.discardFolder(deeper, root / "data/x"); }), "只能删除插件文件夹里的备份目录");
    EXPECT_TRUE(fs::exists(deeper));
    writeText(root / "orvane-color-backup-file", "a file");
    EXPECT_NE(failureText([&] {
                  tree.discardFolder(root / "orvane-color-backup-file", discarded);
              }).find("备份目录不是普通文件夹"),
              std::string::npos);
    // A check that followed links would take this for a real folder, with the whole scratch folder
    // as its content.
    fs::create_directory_symlink(scratch.path(), root / "orvane-color-backup-link");
    EXPECT_NE(failureText([&] {
                  tree.discardFolder(root / "orvane-color-backup-link", discarded);
              }).find("备份目录不是普通文件夹"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(DiscardedFolders, OnlyEmptyFoldersAreRemovedTheRootIncluded) {
    fs::create_directories(root / "bin/64bit");
    writeText(root / "data/app/index.html", "page");
    // Only an empty folder goes, so the inner one has to be removed before its parent.
    EXPECT_TRUE(tree.removeEmptyFolder(root / "bin/64bit"));
    EXPECT_TRUE(tree.removeEmptyFolder(root / "bin"));
    EXPECT_FALSE(tree.removeEmptyFolder(root / "data/app"));
    // A folder that is missing gives false, like one that still has content, and not an exception.
    EXPECT_FALSE(tree.removeEmptyFolder(root / "missing"));
    EXPECT_TRUE(fs::exists(root / "data/app/index.html"));
    EXPECT_FALSE(tree.removeEmptyFolder(root));
    // The root can go only after both of its remaining entries, data and the backup, are gone.
    fs::remove_all(root / "data");
    tree.discardFolder(backup, discarded);
    EXPECT_TRUE(tree.removeEmptyFolder(root));
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(DiscardedFolders, TheFreeRoomIsTheVolumesFigureForThisUser) {
    struct statvfs facts {};
    ASSERT_EQ(::statvfs(root.c_str(), &facts), 0);
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize, so the product
    // is in bytes.
    const uint64_t expected = static_cast<uint64_t>(facts.f_bavail) * facts.f_frsize;
    const uint64_t measured = tree.availableBytes();
    // Other programs write meanwhile: the figures agree within a few megabytes.
    EXPECT_LT(measured > expected ? measured - expected : expected - measured, 64u * 1024 * 1024);
}

} // namespace
