// Create-new writes with read-back through the same descriptor.
#include "shared/install_tree/trusted_install_tree.h"

#include "failure_text.h"
#include "scratch_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using orvane::test::failureText;
using orvane::test::ScratchFolder;
using orvane_win_security::TrustedInstallTree;

std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

class VerifiedWrites : public ::testing::Test {
protected:
    ScratchFolder scratch;
    fs::path root = scratch / "obs-studio/plugins/orvane-prismo";
    bool made = fs::create_directories(root);
    TrustedInstallTree tree{root, false, TrustedInstallTree::Access::write};
};

TEST_F(VerifiedWrites, NewFileWithProtectedOwnerModeAndParents) {
    ::umask(077);
    tree.writeNew(root / "data/face/model.bin", bytesOf("model"));
    tree.writeNew(root / "data/empty", {});
    ::umask(022);
    EXPECT_EQ(orvane::test::readText(root / "data/face/model.bin"), "model");
    EXPECT_EQ(orvane::test::readText(root / "data/empty"), "");
    const std::pair<fs::path, mode_t> expected[] = {{root / "data", 0755},
                                                    {root / "data/face", 0755},
                                                    {root / "data/face/model.bin", 0644},
                                                    {root / "data/empty", 0644}};
    for (const auto& [path, mode] : expected) {
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
        EXPECT_EQ(status.st_uid, ::geteuid()) << path;
    }
}

TEST_F(VerifiedWrites, TheSchemeKeyIsWrittenAndPutInPlaceReadableByItsOwnerAlone) {
    const auto mode = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    // Each mode whatever the umask.
    const struct {
        orvane_install::FileMode mode;
        mode_t umask;
        mode_t expected;
    } writes[] = {
        {orvane_install::FileMode::ownerOnly, 0, 0600}, {orvane_install::FileMode::data, 0, 0644},
        {orvane_install::FileMode::program, 0, 0755},   {orvane_install::FileMode::ownerOnly, 077, 0600},
        {orvane_install::FileMode::data, 077, 0644},    {orvane_install::FileMode::program, 077, 0755},
    };
    int n = 0;
    for (const auto& w : writes) {
        const fs::path staged = root / ("backup/mode-" + std::to_string(n++));
        const mode_t old = ::umask(w.umask);
        tree.writeNew(staged, bytesOf("x"), w.mode);
        ::umask(old);
        EXPECT_EQ(mode(staged), w.expected) << staged;
    }
    ::umask(0);
    tree.writeNew(root / "backup/stage-1", bytesOf("key"));
    ::umask(022);
    EXPECT_EQ(mode(root / "backup/stage-1"), 0644u) << "a data file by default";
    // A staged file written as any other is narrowed when it takes the key's place.
    tree.replace(root / "backup/stage-1", root / "data/scheme.key");
    EXPECT_EQ(mode(root / "data/scheme.key"), 0600u);
    EXPECT_EQ(orvane::test::readText(root / "data/scheme.key"), "key");
    tree.writeNew(root / "backup/stage-2", bytesOf("effect"));
    tree.replace(root / "backup/stage-2", root / "data/orvane.effect");
    EXPECT_EQ(mode(root / "data/orvane.effect"), 0644u) << "every other file stays readable";
}

TEST_F(VerifiedWrites, LargeFileInChunks) {
    std::vector<uint8_t> bytes(2 * 1024 * 1024 + 512 * 1024 + 3);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    tree.writeNew(root / "bin/64bit/orvane-prismo.so", bytes);
    EXPECT_TRUE(orvane::test::readText(root / "bin/64bit/orvane-prismo.so") == std::string(bytes.begin(), bytes.end()));
}

TEST_F(VerifiedWrites, ExistingNamesAreNeverOverwritten) {
    orvane::test::writeText(root / "data/orvane.effect", "old");
    fs::create_symlink(scratch / "outside.txt", root / "data/link.effect");
    for (const char* taken : {"data/orvane.effect", "data/link.effect"})
        EXPECT_EQ(failureText([&] { tree.writeNew(root / taken, bytesOf("new")); }),
                  "无法创建安装事务文件：" + (root / taken).string() + "（文件已存在，错误码 17）")
            << taken;
    EXPECT_EQ(orvane::test::readText(root / "data/orvane.effect"), "old");
    EXPECT_FALSE(fs::exists(scratch / "outside.txt"));
}

TEST_F(VerifiedWrites, LeafNamesAndPlaces) {
    const std::string leaf = "安装目标叶文件名无效";
    const std::pair<fs::path, std::string> cases[] = {
        {root / "data/a:b", leaf},
        {root / "data/a\\b", leaf},
        {root / "data/..", leaf},
        {root / "data/.", leaf},
        {root / "data/", leaf},
        {root / "../outside", "安装事务路径越出 OBS 根目录"},
        {"data/relative", "安装事务路径必须是绝对路径"},
    };
    for (const auto& [path, failure] : cases)
        EXPECT_EQ(failureText([&] { tree.writeNew(path, bytesOf("x")); }), failure) << path;
    EXPECT_FALSE(fs::exists(root / "data"));
}

TEST(WriteAndReadback, FailuresOfEachStep) {
    const ScratchFolder scratch;
    orvane::test::writeText(scratch / "existing", "XXXX");
    struct Case {
        const char* name;
        fs::path path;
        int flags;
        std::string failure;
    };
    const Case cases[] = {
        {"disk full", "/dev/full", O_RDWR, "写入安装事务文件失败（设备上没有空间，错误码 28）"},
        {"not writable", scratch / "existing", O_RDONLY, "写入安装事务文件失败（错误的文件描述符，错误码 9）"},
        {"not readable", scratch / "existing", O_WRONLY, "读取安装事务文件失败（错误的文件描述符，错误码 9）"},
        {"written elsewhere", scratch / "existing", O_RDWR | O_APPEND, "安装事务文件同句柄读回不一致"},
    };
    for (const Case& c : cases) {
        const platform_files::File file(::open(c.path.c_str(), c.flags | O_CLOEXEC));
        ASSERT_TRUE(file.valid()) << c.name;
        EXPECT_EQ(failureText([&] { TrustedInstallTree::writeAndReadback(file, bytesOf("abcd")); }), c.failure)
            << c.name;
    }
    const platform_files::File file(::open((scratch / "fresh").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_NO_THROW(TrustedInstallTree::writeAndReadback(file, bytesOf("abcd")));
    EXPECT_NO_THROW(TrustedInstallTree::writeAndReadback(
        platform_files::File(::open((scratch / "e").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)), {}));
}

} // namespace
