// The pinned install tree: root shape and volume, pinning without links, owner and permission
// checks along the chain, the renamed-folder check, paths inside the root, inspection and the
// read-only mode.
#include "shared/install_tree/link_refusal.h"
#include "shared/install_tree/trusted_install_tree.h"

#include "failure_text.h"
#include "scratch_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

namespace fs = std::filesystem;
using orvane::test::failureText;
using orvane::test::ScratchFolder;
using orvane_win_security::linkRefusal;
using orvane_win_security::refusedLinkIn;
using orvane_win_security::TrustedInstallTree;
using Access = TrustedInstallTree::Access;

// The tests compare these texts whole with what the tree throws, so a change of wording there must
// be made here as well.
const std::string kChainChanged = "安装目录实际父子关系或磁盘身份变化，已停止操作";
const std::string kUntrustedWrite = "安装路径允许非受信账户改写、删除或改权限；为避免提权安装被劫持，已停止安装";
const std::string kStandardOwner = "OBS 所在目录的所有者是另一个普通用户账户（不是 root，也不是正在安装的账户），"
                                   "这个账户能替换插件文件；为避免插件被篡改，已停止安装。请导出诊断发给我们";
const std::string kReadOnly = "只读维护校验不能创建、写入、替换、删除或刷新安装文件";

// A scratch OBS configuration folder with the plug-in folder below it.
class InstallTree : public ::testing::Test {
public:
    // Members are initialised in the order they are declared. obs is built from scratch and root
    // from obs, so the three must keep this order.
    ScratchFolder scratch;
    fs::path obs = scratch / "obs-studio";
    fs::path root = obs / "plugins/orvane-prismo";

    // Each test calls this for itself, because some need the root or its parents to be missing at
    // first. Folders that already exist are accepted.
    void makeRoot() { fs::create_directories(root); }
};

TEST_F(InstallTree, RootMustBeAnAbsoluteFolderBelowTheFileSystemRoot) {
    // The last absolute entry, "/tmp/..", names the file system root once its dots are resolved,
    // so it is refused like "/" itself.
    for (const char* bad : {"relative/orvane-prismo", "/", "/tmp/..", ""})
        for (const Access access : {Access::write, Access::readOnly})
            EXPECT_EQ(failureText([&] { TrustedInstallTree tree(bad, false, access); }), "OBS 根目录无效") << bad;
    // Read-only access cannot be combined with permission for a missing root, since nothing could
    // create that root later.
    EXPECT_EQ(failureText([&] { TrustedInstallTree tree(root, true, Access::readOnly); }),
              "只读维护校验要求完整的已有安装目录");
}

TEST_F(InstallTree, FileSystemsWithoutOwnersOrNotLocalAreRefused) {
    // Both folders exist on Linux but lie on virtual file systems, so the refusal comes from the
    // kind of volume and not from a missing path.
    for (const char* foreign : {"/proc/sys/fs", "/sys/kernel"})
        for (const Access access : {Access::write, Access::readOnly})
            EXPECT_EQ(failureText([&] { TrustedInstallTree tree(foreign, false, access); }),
                      "只支持本机固定磁盘或能保存文件所有者和权限的本机可移动磁盘")
                << foreign;
}

TEST_F(InstallTree, MissingRootComponent) {
    // Nothing exists below the scratch folder here. Write access reports the missing component
    // without a path, while read-only access names the first one that is missing, obs and not
    // root.
    EXPECT_EQ(failureText([&] { TrustedInstallTree tree(root, false, Access::write); }),
              "安装根目录组件不存在（没有那个文件或目录，错误码 2）");
    EXPECT_EQ(failureText([&] { TrustedInstallTree tree(root, false, Access::readOnly); }),
              "无法固定安装目录：" + obs.string() + "（没有那个文件或目录，错误码 2）");
}

TEST_F(InstallTree, MissingRootIsCreatedProtectedByPrepareRoot) {
    ::umask(077);
    // Under the umask 077 a folder asked for with 0755 would come out as 0700. The 0755 expected
    // below therefore shows that prepareRoot gives the folders their mode whatever umask the
    // process has.
    TrustedInstallTree tree(root, true, Access::write);
    EXPECT_FALSE(tree.rootExists());
    // Allowing a missing root only defers the work: until prepareRoot has run there is no pinned
    // folder to start from, and both calls that create folders are refused.
    EXPECT_EQ(failureText([&] { tree.prepareParents(root / "data"); }), "安装目录尚未固定");
    EXPECT_EQ(failureText([&] { tree.createPrivateDirectory(root / "backup"); }), "安装目录尚未固定");
    tree.prepareRoot();
    ::umask(022);
    EXPECT_TRUE(tree.rootExists());
    // All three components were missing, so each has to come out with the same mode and owner, not
    // just the last one. The mask 07777 drops the file type and keeps the set-id and sticky bits,
    // so an extra one would fail the comparison.
    for (const fs::path& created : {obs, obs / "plugins", root}) {
        struct stat status {};
        ASSERT_EQ(::lstat(created.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0755u) << created;
        EXPECT_EQ(status.st_uid, ::geteuid());
    }
    EXPECT_NO_THROW(tree.verifyPinnedChain());
}

TEST_F(InstallTree, LinksAndFilesInTheChainAreRefused) {
    fs::create_directories(scratch / "elsewhere/plugins/orvane-prismo");
    // The link leads to a complete plugins/orvane-prismo chain. Following it would succeed, so the
    // refusal can only come from the link itself.
    fs::create_directory_symlink(scratch / "elsewhere", obs);
    for (const Access access : {Access::write, Access::readOnly})
        EXPECT_EQ(failureText([&] { TrustedInstallTree tree(root, false, access); }), linkRefusal(obs));
    // With a missing root allowed, the link on the way is still refused.
    EXPECT_EQ(failureText([&] { TrustedInstallTree tree(root / "sub", true, Access::write); }), linkRefusal(obs));
    // The refusal names the link and where it points.
    EXPECT_EQ(linkRefusal(obs), "不跟随符号链接，已停止，没有改动任何文件。\r\n被拒绝的链接：" + obs.string() +
                                    "\r\n它指向：" + (scratch / "elsewhere").string() +
                                    "\r\n请把它换成普通的文件或文件夹（或删掉这个链接）后再试。");
    // The path is recovered from a refusal that sits between other lines of a longer message; a
    // text without a refusal gives an empty string.
    EXPECT_EQ(refusedLinkIn("前面\r\n" + linkRefusal(obs) + "\r\n后面"), obs.string());
    EXPECT_EQ(refusedLinkIn("安装没有完成"), "");
    // Each refusal is also kept in the path-security trace of the diagnostics.
    orvane_acl::aclTrace().clear();
    // Called only for the event it records. The trace was cleared just before, so the snapshot
    // holds this one refusal; the path itself need not exist.
    linkRefusal(obs / "data/orvane.effect", orvane_acl::file, 2);
    const auto refused = orvane_acl::aclTrace().snapshot().events;
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].reason, orvane_acl::symbolic_link);
    EXPECT_EQ(refused[0].role, orvane_acl::file);
    EXPECT_EQ(refused[0].depth, 2u);
    // ELOOP is also the error the system gives when a link is opened with O_NOFOLLOW.
    EXPECT_EQ(refused[0].errorNumber, static_cast<uint32_t>(ELOOP));

    // This removes the link and not the folder it points to, so "elsewhere" is still there as the
    // target of the next link.
    fs::remove(obs);
    fs::create_directories(obs / "plugins");
    // Now the parents are real folders and only the last component is a link, so the refusal has
    // to name root instead of obs.
    fs::create_directory_symlink(scratch / "elsewhere/plugins/orvane-prismo", root);
    EXPECT_EQ(failureText([&] { TrustedInstallTree tree(root, false, Access::write); }), linkRefusal(root));

    fs::remove(root);
    orvane::test::writeText(root, "a file");
    EXPECT_EQ(failureText([&] { TrustedInstallTree tree(root, false, Access::readOnly); }), "安装路径组件不是目录");
}

TEST_F(InstallTree, OwnersAndPermissionsAlongTheChain) {
    struct Case {
        const char* name;
        // A function of the fixture, so that each row can pick an ancestor or the root itself.
        std::function<fs::path(InstallTree&)> folder;
        bool foreign;
        mode_t mode;
        std::string failure;
    };
    // In a sticky folder such as /tmp (01777) other accounts cannot rename or delete entries they
    // do not own, so an ancestor may be one. The root may not, because anybody could still add
    // files to it. Without the sticky bit, write permission for the group (0775) or for others
    // (0757) is enough to refuse an ancestor.
    const Case cases[] = {
        {"plain chain", [](InstallTree& t) { return t.obs; }, false, 0755, ""},
        {"sticky world-writable ancestor", [](InstallTree& t) { return t.obs; }, false, 01777, ""},
        {"group-writable ancestor", [](InstallTree& t) { return t.obs / "plugins"; }, false, 0775, kUntrustedWrite},
        {"world-writable ancestor", [](InstallTree& t) { return t.obs; }, false, 0757, kUntrustedWrite},
        {"sticky world-writable root", [](InstallTree& t) { return t.root; }, false, 01777, kUntrustedWrite},
        {"foreign ancestor", [](InstallTree& t) { return t.obs; }, true, 0755, kStandardOwner},
        {"foreign root", [](InstallTree& t) { return t.root; }, true, 0755, kStandardOwner},
    };
    for (const Case& c : cases) {
        // Giving a folder to another account needs root, so the foreign rows are skipped for an
        // ordinary user.
        if (c.foreign && !orvane::test::runningAsRoot())
            continue;
        makeRoot();
        const fs::path folder = c.folder(*this);
        // The mode is set by chmod because the umask would strip write bits from a mode given at
        // creation.
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        if (c.foreign) {
            ASSERT_EQ(::chown(folder.c_str(), orvane::test::kForeignUid, orvane::test::kForeignUid), 0);
        }
        for (const Access access : {Access::write, Access::readOnly}) {
            EXPECT_EQ(failureText([&] { TrustedInstallTree tree(root, false, access); }), c.failure) << c.name;
        }
        // The chain is rebuilt for every row; otherwise the mode or owner set by one row would
        // decide the result of the next.
        fs::remove_all(obs);
    }
}

TEST_F(InstallTree, RenamedPinnedFolderStopsEveryOperation) {
    makeRoot();
    TrustedInstallTree tree(root, false, Access::write);
    EXPECT_NO_THROW(tree.verifyPinnedChain());

    // The pinned chain is moved aside and a look-alike put in its place.
    fs::rename(obs, scratch / "moved");
    // The path reads the same again but leads to new folders. Only a comparison of the folders'
    // identity on disk, not of their names, can tell the difference.
    fs::create_directories(root);
    EXPECT_EQ(failureText([&] { tree.verifyPinnedChain(); }), kChainChanged);
    EXPECT_EQ(failureText([&] { tree.writeNew(root / "data/x", std::vector<uint8_t>{1}); }), kChainChanged);
    EXPECT_EQ(failureText([&] { tree.inspectExisting(root / "data"); }), kChainChanged);
    // Both places are checked: a write through the pinned folders would land in the moved chain, a
    // write by path in the look-alike.
    EXPECT_FALSE(fs::exists(scratch / "moved/plugins/orvane-prismo/data/x"));
    EXPECT_FALSE(fs::exists(root / "data/x"));

    // Moved away without a replacement.
    fs::remove_all(obs);
    // A path that has vanished is reported with the same text as one that was replaced.
    EXPECT_EQ(failureText([&] { tree.verifyPinnedChain(); }), kChainChanged);
}

TEST_F(InstallTree, RenamedFolderInsideTheRootStopsWrites) {
    makeRoot();
    TrustedInstallTree tree(root, false, Access::write);
    // This creates and pins data/face, which the swap below then replaces. The chain down to the
    // root stays as it was, so the check has to cover folders inside the root too.
    tree.prepareParents(root / "data/face");
    fs::rename(root / "data", root / "data-old");
    fs::create_directories(root / "data/face");
    EXPECT_EQ(failureText([&] { tree.writeNew(root / "data/face/x", std::vector<uint8_t>{1}); }), kChainChanged);
    EXPECT_FALSE(fs::exists(root / "data-old/face/x"));
}

TEST_F(InstallTree, PathsInsideTheRoot) {
    makeRoot();
    const TrustedInstallTree tree(root, false, Access::write);
    const std::string outside = "安装事务路径越出 OBS 根目录";
    // Dots are resolved before the comparison: "data/../bin/64bit" stays inside, while
    // "data/../../orvane-prismo2/x" becomes a path in a sibling folder. That sibling's name begins
    // with the root's own name, so a plain comparison of text prefixes would wrongly let it in.
    // Entries below the root need not exist to be accepted.
    const std::pair<fs::path, std::string> cases[] = {
        {root, ""},
        {root / "data/orvane.effect", ""},
        {root / "data/../bin/64bit", ""},
        {root / "..", outside},
        {root / "data/../../orvane-prismo2/x", outside},
        {obs / "plugins/orvane-prismo2", outside},
        {obs / "plugins/Orvane-Prismo/data", outside},
        {"data/orvane.effect", "安装事务路径必须是绝对路径"},
    };
    for (const auto& [path, failure] : cases)
        EXPECT_EQ(failureText([&] { tree.requireInside(path); }), failure) << path;

    // Pins are found under other spellings of the same path, never under another case.
    EXPECT_NO_THROW(tree.requirePinned(root.string() + "/"));
    EXPECT_NO_THROW(tree.requirePinned(root / "."));
    EXPECT_EQ(failureText([&] { tree.requirePinned(obs / "plugins/Orvane-prismo"); }), "安装目录尚未固定");
}

TEST_F(InstallTree, InspectionOfExistingEntries) {
    makeRoot();
    orvane::test::writeText(root / "data/orvane.effect", "effect");
    orvane::test::writeText(root / "data/writable.txt", "x");
    ::chmod((root / "data/writable.txt").c_str(), 0664);
    // Both names now share one file with a link count of 2. Changing it under one name would
    // change it under the other, which is why it is refused as not unique.
    fs::create_hard_link(root / "data/orvane.effect", root / "data/second-name");
    // The target lies inside the root and is an ordinary file, yet the link is refused all the
    // same.
    fs::create_symlink(root / "data/orvane.effect", root / "data/link.effect");
    fs::create_directory_symlink(root / "data", root / "linked-data");
    ::mkfifo((root / "data/pipe").c_str(), 0644);
    // This file has a single name and no write bits for others, so it passes here and can serve
    // below for the owner check.
    orvane::test::writeText(root / "plain/only.txt", "x");

    struct Case {
        fs::path path;
        std::string failure;
    };
    const std::string notUnique = "维护文件身份不唯一，未授权操作";
    // The table is built after the entries above because linkRefusal puts the link's target into
    // its text. A missing path passes at any depth. For a file reached through a linked folder the
    // refusal names the folder, not the file.
    const Case cases[] = {
        {root, ""},
        {root / "data", ""},
        {root / "missing/deeper/file", ""},
        {root / "data/missing", ""},
        {root / "plain/only.txt", ""},
        {root / "data/second-name", notUnique},
        {root / "data/link.effect", linkRefusal(root / "data/link.effect")},
        {root / "linked-data/orvane.effect", linkRefusal(root / "linked-data")},
        {root / "plain/only.txt/below", "维护路径组件不是目录"},
        {root / "data/pipe", "目标不是普通文件，已停止操作"},
        {root / "data/writable.txt", kUntrustedWrite},
        {obs / "plugins", "安装事务路径越出 OBS 根目录"},
    };
    for (const Access access : {Access::write, Access::readOnly}) {
        TrustedInstallTree tree(root, false, access);
        // One tree serves all the rows, so a refusal must leave it usable for the next path.
        for (const Case& c : cases)
            EXPECT_EQ(failureText([&] { tree.inspectExisting(c.path); }), c.failure) << c.path;
        EXPECT_EQ(failureText([&] { tree.receiptProof().inspect(root / "data/second-name"); }), notUnique);
    }
    // Only root can give the file away. It passed in the table above, so the new owner is the only
    // reason for the refusal.
    if (orvane::test::runningAsRoot()) {
        ::chown((root / "plain/only.txt").c_str(), orvane::test::kForeignUid, orvane::test::kForeignUid);
        TrustedInstallTree tree(root, false, Access::readOnly);
        EXPECT_EQ(failureText([&] { tree.inspectExisting(root / "plain/only.txt"); }), kStandardOwner);
    }
}

TEST_F(InstallTree, PrivateDirectoryIsNewAndProtected) {
    makeRoot();
    orvane::test::writeText(root / "taken-file", "x");
    fs::create_directory(root / "taken-folder");
    TrustedInstallTree tree(root, false, Access::write);
    // The parent "backups" does not exist yet and is created on the way.
    tree.createPrivateDirectory(root / "backups/orvane-color-backup-1");
    struct stat status {};
    ASSERT_EQ(::lstat((root / "backups/orvane-color-backup-1").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    // The new folder is pinned at once, without a further prepareParents.
    EXPECT_NO_THROW(tree.requirePinned(root / "backups/orvane-color-backup-1"));

    // The name may be taken by a file, by a folder or by the folder this tree has just made; none
    // of them is reused.
    for (const char* taken : {"taken-file", "taken-folder", "backups/orvane-color-backup-1"})
        EXPECT_EQ(failureText([&] { tree.createPrivateDirectory(root / taken); }), "备份目录已存在，未覆盖") << taken;
    EXPECT_EQ(orvane::test::readText(root / "taken-file"), "x");
}

TEST_F(InstallTree, ReadOnlyTreeRefusesEveryChangeBeforeTouchingTheDisk) {
    makeRoot();
    orvane::test::writeText(root / "data/orvane.effect", "effect");
    TrustedInstallTree tree(root, false, Access::readOnly);
    const std::vector<uint8_t> bytes{1, 2};
    // The files to replace, remove and flush do exist, so each refusal comes from the access mode
    // and not from a missing file.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"prepareRoot", [&] { tree.prepareRoot(); }},
        {"prepareParents", [&] { tree.prepareParents(root / "new/folder"); }},
        {"createPrivateDirectory", [&] { tree.createPrivateDirectory(root / "new"); }},
        {"writeNew", [&] { tree.writeNew(root / "new/file", bytes); }},
        {"replace", [&] { tree.replace(root / "data/orvane.effect", root / "new.effect"); }},
        {"remove", [&] { tree.remove(root / "data/orvane.effect"); }},
        {"flushDurable", [&] { tree.flushDurable(root / "data/orvane.effect"); }},
    };
    for (const auto& [name, operation] : operations)
        EXPECT_EQ(failureText(operation), kReadOnly) << name;
    // Three of the operations would have created "new" and replace would have created
    // "new.effect", so their absence shows that the refusal came before any step on disk.
    EXPECT_FALSE(fs::exists(root / "new"));
    EXPECT_FALSE(fs::exists(root / "new.effect"));
    EXPECT_EQ(orvane::test::readText(root / "data/orvane.effect"), "effect");
}

} // namespace
