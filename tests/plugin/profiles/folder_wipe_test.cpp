/*
 * Checks the recursive delete of one fixed folder, using real files in a temporary folder.
 * checkRoot accepts only an absolute path with the two expected last names and no links on the
 * way, and tells whether the folder exists. wipe applies the same refusals, counts the entries
 * before it deletes anything, then removes files and links first and folders from the deepest up.
 * It carries on after a failed delete and lists the failures in its Result. ScopedFaultHook sees
 * each delete call and can make it fail with an errno value.
 */
#include "profiles/folder_wipe.h"

#include "failure_text.h"
#include "platform/file_faults.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace orvane::anchor_wipe;
using orvane::test::failureText;
using platform_files::FileCall;
namespace fs = std::filesystem;

class FolderWipe : public ::testing::Test {
protected:
    // Only builds the paths; root doesn't exist until a test creates it, which the missing-root
    // test relies on.
    FolderWipe() : base(temp.path() / "客户方案"), root(base / "主播档案") {}

    // Creates the parent folders too, so one call can set up a whole branch.
    static void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    // Must stay declared before base and root: members are initialised in this order, and both
    // paths are built from temp.
    orvane::test::TempFolder temp{"orvane-wipe"};
    fs::path base;
    fs::path root;
};

TEST_F(FolderWipe, RootChecks) {
    fs::create_directories(root);
    // An empty message means the path is accepted. The absolute check comes first, so a relative
    // path with the right names still gets the first message. Names are compared after "." and
    // ".." are resolved as text: the step through "x" passes although "x" doesn't exist, while a
    // final ".." leaves only the parent and is refused.
    const std::pair<fs::path, std::string> cases[] = {
        {"", "主播档案目录不是绝对路径，拒绝删除"},
        {"主播档案", "主播档案目录不是绝对路径，拒绝删除"},
        {"客户方案/主播档案", "主播档案目录不是绝对路径，拒绝删除"},
        {"/主播档案", "目录名不是 客户方案/主播档案，拒绝删除"},
        {"/x/主播档案", "目录名不是 客户方案/主播档案，拒绝删除"},
        {"/客户方案", "目录名不是 客户方案/主播档案，拒绝删除"},
        {base / "主播档案" / "..", "目录名不是 客户方案/主播档案，拒绝删除"},
        {"/客户方案/主播档案", ""},
        {root, ""},
        {root.string() + "/", ""},
        {base / "." / "x" / ".." / "主播档案", ""},
    };
    for (const auto& [path, message] : cases)
        EXPECT_EQ(failureText([&] { checkRoot(path); }), message) << path;
    EXPECT_TRUE(checkRoot(root));
    // Right names but nothing on disk: no error, just false. This expects the machine to have no
    // such folder at its top level.
    EXPECT_FALSE(checkRoot("/客户方案/主播档案"));
}

TEST_F(FolderWipe, RootMustBeAFolderWithoutLinks) {
    touch(root);
    EXPECT_EQ(failureText([&] { checkRoot(root); }), "主播档案路径不是文件夹，拒绝删除");
    // Frees the path for the link below. Later, the same call on the link removes the link and not
    // its target.
    fs::remove(root);

    const fs::path real = temp.path() / "real";
    fs::create_directories(real);
    fs::create_directories(base);
    fs::create_directory_symlink(real, root);
    EXPECT_EQ(failureText([&] { wipe(root); }), "主播档案目录或上级是链接，拒绝删除");
    fs::remove(root);

    // A linked parent (or grandparent) is refused before anything is deleted.
    const fs::path outer = temp.path() / "outer";
    touch(outer / "客户方案" / "主播档案" / "keep.txt");
    // The last folder is a real one here and only its parent is a link, so a look at the last path
    // element alone would miss it.
    const fs::path linkedBase = temp.path() / "a" / "客户方案";
    fs::create_directories(linkedBase.parent_path());
    fs::create_directory_symlink(outer / "客户方案", linkedBase);
    EXPECT_EQ(failureText([&] { wipe(linkedBase / "主播档案"); }), "主播档案目录或上级是链接，拒绝删除");
    const fs::path deep = temp.path() / "b";
    fs::create_directory_symlink(outer, deep);
    EXPECT_EQ(failureText([&] { wipe(deep / "客户方案" / "主播档案"); }), "主播档案目录或上级是链接，拒绝删除");
    EXPECT_TRUE(fs::exists(outer / "客户方案" / "主播档案" / "keep.txt"));
}

TEST_F(FolderWipe, InsideIsLexical) {
    // A path is not inside itself, even when written as "/a/b/." instead. "/a/bc" shares the
    // leading text but not the whole folder name, so a plain string prefix test would be wrong.
    const std::tuple<fs::path, fs::path, bool> cases[] = {
        {"/a/b", "/a/b/c", true},        {"/a/b/", "/a/b/c/d", true},
        {"/a/b", "/a/b", false},         {"/a/b", "/a/b/.", false},
        {"/a/b", "/a/b/c/../..", false}, {"/a/b", "/a/bc", false},
        {"/a/b", "/a/b/../c", false},    {"/a/b", "c", false},
    };
    for (const auto& [top, path, expected] : cases)
        EXPECT_EQ(inside(top, path), expected) << top << " " << path;
}

TEST_F(FolderWipe, MissingRootIsAnEmptySuccess) {
    const Result result = wipe(root);
    EXPECT_FALSE(result.existed);
    EXPECT_TRUE(result.gone);
    EXPECT_EQ(result.files, 0u);
    EXPECT_EQ(result.folders, 0u);
    EXPECT_TRUE(result.failed.empty());
}

TEST_F(FolderWipe, DeletesFilesBeforeFoldersDeepestFirstAndNeverFollowsLinks) {
    touch(root / "1" / "档案.json");
    touch(root / "1" / "sub" / "deeper" / "f");
    touch(root / "设置.json");
    const fs::path outside = temp.path() / "outside";
    touch(outside / "precious");
    fs::create_directory_symlink(outside, root / "1" / "linked");
    fs::create_symlink(outside / "precious", root / "file-link");

    std::vector<std::pair<FileCall, std::string>> calls;
    Result result;
    {
        // Returning 0 lets the real delete go ahead, so the hook only records. The block ends the
        // hook before the checks.
        platform_files::ScopedFaultHook hook([&](FileCall call, std::string_view name) {
            calls.emplace_back(call, std::string(name));
            return 0;
        });
        result = wipe(root.string() + "/");
    }
    EXPECT_TRUE(result.existed);
    EXPECT_TRUE(result.gone);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(result.files, 5u); // three files and two links
    EXPECT_EQ(result.folders, 4u);
    EXPECT_TRUE(fs::exists(outside / "precious"));
    EXPECT_TRUE(fs::exists(base));

    ASSERT_EQ(calls.size(), 9u);
    // Only the kind is checked for these five, since the order in which a folder lists its entries
    // is not fixed.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(calls[i].first, FileCall::Remove) << calls[i].second;
    // Each folder must be empty before it can go, so a child comes before its parent and the root
    // comes last.
    const std::vector<std::string> folders = {calls[5].second, calls[6].second, calls[7].second, calls[8].second};
    EXPECT_EQ(folders, (std::vector<std::string>{"deeper", "sub", "1", "主播档案"}));
}

TEST_F(FolderWipe, ReportsWhatItCouldNotDeleteAndGoesOn) {
    touch(root / "1" / "脸.bin");
    touch(root / "1" / "档案.json");
    touch(root / "2" / "档案.json");
    platform_files::ScopedFaultHook hook(
        [](FileCall call, std::string_view name) { return call == FileCall::Remove && name == "脸.bin" ? EBUSY : 0; });
    const Result result = wipe(root);
    // One busy file keeps its folder non-empty, and that folder keeps the root, so three paths
    // fail, innermost first. The other two files and folder "2" are still deleted.
    EXPECT_EQ(result.failed,
              (std::vector<std::string>{(root / "1" / "脸.bin").string(), (root / "1").string(), root.string()}));
    EXPECT_EQ(result.files, 2u);
    EXPECT_EQ(result.folders, 1u);
    EXPECT_FALSE(result.gone);
    EXPECT_TRUE(fs::exists(root / "1" / "脸.bin"));
    EXPECT_FALSE(fs::exists(root / "2"));
}

TEST_F(FolderWipe, EntryLimitIsCheckedBeforeDeleting) {
    fs::create_directories(root / "many");
    const int folder = ::open((root / "many").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    // 199,999 files, their folder and one more file: 200,001 entries.
    for (uint64_t i = 0; i < kMaxEntries - 1; ++i) {
        // Opening relative to the folder avoids walking the full path for every file. Each
        // descriptor is closed at once, or the process would run out of them.
        const int file = ::openat(folder, std::to_string(i).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        ::close(file);
    }
    ::close(folder);
    touch(root / "one-too-many");
    EXPECT_EQ(failureText([&] { wipe(root); }), "主播档案目录里文件太多，拒绝删除");
    EXPECT_TRUE(fs::exists(root / "one-too-many"));
    EXPECT_TRUE(fs::exists(root / "many" / "0"));

    // Exactly 200,000 entries are left, which is allowed. The root is not an entry but does count
    // as a deleted folder, hence 2 below.
    fs::remove(root / "one-too-many");
    const Result result = wipe(root);
    EXPECT_TRUE(result.gone);
    EXPECT_EQ(result.files, kMaxEntries - 1);
    EXPECT_EQ(result.folders, 2u);
}

} // namespace
