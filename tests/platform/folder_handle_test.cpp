/*
 * Exercises file operations that go through an open folder and take the names of its children.
 * Each test builds a small tree with std::filesystem, acts on it through Folder, and then looks at
 * the disk again by path to see what really happened. Failures come back as an invalid object or
 * false, with the errno in the shared error variable.
 */
#include "platform/folder_handle.h"

#include "platform/file_faults.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace {

using namespace platform_files;
namespace fs = std::filesystem;

TEST(FolderHandle, ChildrenAreNeverReachedThroughLinks) {
    orvane::test::TempFolder temp;
    fs::create_directories(temp.path() / "real");
    std::ofstream(temp.path() / "real" / "file") << "data";
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "linked");
    fs::create_symlink(temp.path() / "real" / "file", temp.path() / "real" / "file-link");

    int error = 0;
    const Folder top = Folder::open(temp.path(), false, error);
    ASSERT_TRUE(top.valid());
    EXPECT_TRUE(top.child("real", error).valid());
    EXPECT_FALSE(top.child("linked", error).valid());
    // The flag decides whether the opened path itself may be a link: false refuses it and true
    // follows it. For children there is no such choice.
    EXPECT_FALSE(Folder::open(temp.path() / "linked", false, error).valid());
    EXPECT_TRUE(Folder::open(temp.path() / "linked", true, error).valid());

    const Folder real = top.child("real", error);
    EXPECT_TRUE(real.openForRead("file", error).valid());
    EXPECT_FALSE(real.openForRead("file-link", error).valid());
    EXPECT_EQ(error, ELOOP);
    EntryStatus status;
    // The status describes the link itself, not the file it points to.
    ASSERT_TRUE(real.statusOf("file-link", status, error));
    EXPECT_TRUE(status.link);
    EXPECT_FALSE(real.statusOf("missing", status, error));
    EXPECT_EQ(error, ENOENT);

    // Deleting a link deletes the link only.
    EXPECT_TRUE(top.removeFile("linked", error));
    // The target's content must outlive the removal of a link to its folder.
    EXPECT_TRUE(fs::exists(temp.path() / "real" / "file"));
}

TEST(FolderHandle, CreateNewIsExclusiveAndPrivate) {
    orvane::test::TempFolder temp;
    int error = 0;
    const Folder top = Folder::open(temp.path(), false, error);
    {
        const File file = top.createNew("new", error);
        ASSERT_TRUE(file.valid());
    }
    // The mask leaves the nine permission bits, which must be exactly 0600.
    EXPECT_EQ(fs::status(temp.path() / "new").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(top.createNew("new", error).valid());
    EXPECT_EQ(error, EEXIST);
    // The link's target does not exist, so a create that followed links would make "elsewhere"
    // outside the requested name.
    fs::create_symlink(temp.path() / "elsewhere", temp.path() / "dangling");
    EXPECT_FALSE(top.createNew("dangling", error).valid());
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere"));
}

TEST(FolderHandle, ReplaceRefusesReadOnlyTargetsAndHonoursTheFaultHook) {
    orvane::test::TempFolder temp;
    std::ofstream(temp.path() / "a") << "a";
    std::ofstream(temp.path() / "b") << "b";
    int error = 0;
    const Folder top = Folder::open(temp.path(), false, error);
    // A plain rename looks at the folder's permissions, not at those of the file it replaces, so
    // the refusal has to come from a check in replace.
    fs::permissions(temp.path() / "b", fs::perms::owner_read);
    EXPECT_FALSE(top.replace("a", "b", error));
    EXPECT_EQ(error, EACCES);
    fs::permissions(temp.path() / "b", fs::perms::owner_read | fs::perms::owner_write);
    {
        // The hook's result is the errno to fail with, and 0 lets a call through. Only the rename
        // is hit here, with the error of a move between file systems.
        ScopedFaultHook hook([](FileCall call, std::string_view) { return call == FileCall::Rename ? EXDEV : 0; });
        EXPECT_FALSE(top.replace("a", "b", error));
        EXPECT_EQ(error, EXDEV);
    }
    // The same call succeeds once the hook's scope has ended, which also shows that the failed
    // tries left "a" in place.
    EXPECT_TRUE(top.replace("a", "b", error));
    EXPECT_FALSE(fs::exists(temp.path() / "a"));
    EXPECT_EQ(top.names(error), std::vector<std::string>{"b"});
}

} // namespace
