// The file, volume, error and folder stand-ins the install ledger is built on.
#include "platform/file_information.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/process_mitigation.h"
#include "platform/security_descriptor.h"
#include "platform/system_error.h"
#include "platform/volume_information.h"
#include "scoped_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder below the temporary folder, removed afterwards.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp fills in the X's in place, so the pattern has to be a writable string of its
        // own.
        std::string pattern = (fs::temp_directory_path() / "orvane-platform-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The overload with an error code does not throw for a failed removal, which would end the
        // program from inside a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

TEST(SystemError, CodesPinnedByWindowsMessages) {
    // EACCES and EPERM share code 5, and EBUSY and ETXTBSY share 32, so the errno cannot be told
    // back from the code. ENOTDIR and ELOOP have no code of their own here and pass through
    // unchanged.
    const std::pair<int, int> cases[] = {{ENOENT, 2},   {ENOTDIR, ENOTDIR}, {EACCES, 5},  {EPERM, 5},
                                         {EBUSY, 32},   {ETXTBSY, 32},      {EAGAIN, 33}, {EEXIST, 183},
                                         {ENOSPC, 112}, {ELOOP, ELOOP}};
    for (const auto& [error, code] : cases)
        EXPECT_EQ(platform_errors::windowsCode(error), code) << error;
    // EEXIST has two codes, and the caller picks: 183 by default, or 80 when it asks for
    // FileExists.
    EXPECT_EQ(platform_errors::windowsCode(EEXIST, platform_errors::ExistsAs::FileExists), 80);
}

// A user reads the system's own reason for a failed file operation, in Chinese where the failure
// is one a file operation meets, with its errno.
TEST(SystemError, ReasonsOfFileOperationsWithTheirErrno) {
    // The whole text is compared, including the full-width brackets and the Linux errno number,
    // because users see it exactly so.
    const std::pair<int, const char*> cases[] = {
        {ENOSPC, "（设备上没有空间，错误码 28）"},    {EDQUOT, "（超出磁盘限额，错误码 122）"},
        {EACCES, "（权限不够，错误码 13）"},          {EPERM, "（不允许的操作，错误码 1）"},
        {ENOENT, "（没有那个文件或目录，错误码 2）"}, {EEXIST, "（文件已存在，错误码 17）"},
        {EROFS, "（只读文件系统，错误码 30）"},       {EIO, "（输入/输出错误，错误码 5）"},
        {ELOOP, "（符号连接的层数过多，错误码 40）"}, {ETXTBSY, "（文本文件忙，错误码 26）"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(platform_errors::reasonAndCode(error), text) << error;
    // Any other errno is named by the system's own text.
    EXPECT_EQ(platform_errors::systemText(ENOTSOCK), std::strerror(ENOTSOCK));
    // The expected text is built from strerror, whose wording depends on the system and its
    // locale.
    EXPECT_EQ(platform_errors::reasonAndCode(ENOTSOCK),
              "（" + std::string(std::strerror(ENOTSOCK)) + "，错误码 " + std::to_string(ENOTSOCK) + "）");
    // Here the number comes first and the reason stands in brackets, the reverse of reasonAndCode.
    EXPECT_EQ(platform_errors::errnoDetail(ENOSPC), "错误码 28（设备上没有空间）");
}

TEST(VolumeInformation, FileSystemKinds) {
    struct Case {
        uint64_t magic;
        uint32_t drive;
        bool owners;
    };
    // The kind is decided from the number alone, so no such file system has to be mounted for the
    // test. In this table only the fixed drives keep owners.
    const Case cases[] = {
        {0xEF53, platform_volumes::kDriveFixed, true},          {0x01021994, platform_volumes::kDriveFixed, true},
        {0x9123683E, platform_volumes::kDriveFixed, true},      {0x4D44, platform_volumes::kDriveRemovable, false},
        {0x2011BAB0, platform_volumes::kDriveRemovable, false}, {0x6969, platform_volumes::kDriveRemote, false},
        {0xFF534D42, platform_volumes::kDriveRemote, false},    {0x65735546, platform_volumes::kDriveRemote, false},
        {0x9660, platform_volumes::kDriveCdrom, false},         {0x9FA0, platform_volumes::kDriveUnknown, false},
    };
    for (const Case& c : cases) {
        const platform_volumes::VolumeFacts facts = platform_volumes::classifyFileSystem(c.magic);
        // Printed in hex so that a failure shows the number as the table writes it.
        EXPECT_EQ(facts.driveType, c.drive) << std::hex << c.magic;
        EXPECT_EQ(facts.keepsOwners, c.owners) << std::hex << c.magic;
    }
    platform_volumes::VolumeFacts proc;
    int error = 0;
    // This goes the whole way from a real path to its drive type, where the table above tests only
    // the last step.
    ASSERT_TRUE(platform_volumes::volumeOf("/proc/self", proc, error));
    EXPECT_EQ(proc.driveType, platform_volumes::kDriveUnknown);
    EXPECT_FALSE(platform_volumes::volumeOf("/no/such/folder", proc, error));
    EXPECT_EQ(error, ENOENT);
}

TEST(KnownFolders, ConfigHomeIsOnlyLookedUp) {
    const TempFolder temp;
    // The folder is deliberately not made, so the test can see which call creates it.
    const fs::path config = temp.path / "not-yet";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(platform_folders::userConfigHome(), config);
    // This has to be checked before userAppData is called, because that call returns the same path
    // but also creates the folder.
    EXPECT_FALSE(fs::exists(config));
    EXPECT_EQ(platform_folders::userAppData(), config);
    EXPECT_TRUE(fs::is_directory(config));
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(KnownFolders, DialogsAskingForTheDesktopOpenInItOnlyWhenItExists) {
    struct Case {
        // Null means that no user-dirs.dirs file is written at all.
        const char* userDirsLine;         // the XDG_DESKTOP_DIR line of user-dirs.dirs, or none
        std::vector<const char*> folders; // made below home
        const char* expected;             // below home
    };
    // A configured folder wins over "Desktop", as long as it exists. "$HOME/" names home itself,
    // so home is opened even though a Desktop folder is there. With no setting, Desktop is used if
    // present. When the wanted folder is missing the answer is home, and nothing is created.
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/桌面\"", {"桌面", "Desktop"}, "桌面"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"", {"Desktop"}, ""},
        {nullptr, {"Desktop"}, "Desktop"},
        {nullptr, {}, ""},
        {"XDG_DESKTOP_DIR=\"$HOME/桌面\"", {}, ""},
    };
    for (const Case& c : cases) {
        // Each case gets a new home, so folders made for one cannot change the answer of the next.
        const TempFolder temp;
        const orvane::test::ScopedEnv home("HOME", temp.path.c_str());
        // Values from the tester's own session would lead the lookup away from the home made here.
        const orvane::test::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        const orvane::test::ScopedEnv desktop("XDG_DESKTOP_DIR", nullptr);
        fs::create_directories(temp.path / ".config");
        if (c.userDirsLine)
            std::ofstream(temp.path / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                                    << c.userDirsLine << "\n";
        for (const char* folder : c.folders)
            fs::create_directories(temp.path / folder);
        const std::optional<fs::path> found = platform_folders::userDesktopOrHome();
        ASSERT_TRUE(found.has_value());
        // Compares the folders themselves and not their spelling, since an empty expected part
        // leaves a trailing slash on the path. Both paths have to exist for this.
        EXPECT_TRUE(fs::equivalent(*found, temp.path / c.expected))
            << *found << " for " << (c.userDirsLine ? c.userDirsLine : "no user-dirs.dirs");
    }
}

TEST(SecurityDescriptor, ProtectedFoldersAndFilesWhateverTheUmask) {
    const TempFolder temp;
    const platform_files::File parent(::open(temp.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // This umask would cut 0755 down to 0700 and 0644 to 0600 in a plain create. It belongs to the
    // whole process, so only EXPECT checks stand before it is put back: a failing ASSERT would
    // leave the test with it still set.
    const mode_t old = ::umask(077);
    // The folder function returns the errno itself, 0 for success, while the file function returns
    // the file and reports through error.
    EXPECT_EQ(platform_security::createProtectedFolder(parent.fd(), "folder"), 0);
    int error = 0;
    EXPECT_TRUE(platform_security::createProtectedFile(parent.fd(), "program", error, 0755).valid());
    EXPECT_TRUE(platform_security::createProtectedFile(parent.fd(), "data", error, 0644).valid());
    EXPECT_TRUE(platform_security::createProtectedFile(parent.fd(), "secret", error, 0600).valid());
    ::umask(old);
    const std::pair<const char*, uint32_t> modes[] = {
        {"folder", 0755}, {"program", 0755}, {"data", 0644}, {"secret", 0600}};
    for (const auto& [name, mode] : modes) {
        platform_files::FileStatus status;
        ASSERT_TRUE(platform_files::statusAt(parent.fd(), name, status, error));
        // The full requested mode must be there, so the functions cannot rely on the mode given at
        // creation, which the umask reduces.
        EXPECT_EQ(status.mode, mode) << name;
        EXPECT_EQ(status.owner, ::geteuid());
    }
    // A name already taken by a file is refused, and the file is not replaced by a folder.
    EXPECT_EQ(platform_security::createProtectedFolder(parent.fd(), "data"), EEXIST);
    // The link points nowhere, yet its name counts as taken. Following it would create "elsewhere"
    // instead.
    fs::create_symlink(temp.path / "elsewhere", temp.path / "link");
    EXPECT_FALSE(platform_security::createProtectedFile(parent.fd(), "link", error, 0644).valid());
    EXPECT_EQ(error, EEXIST);
    EXPECT_FALSE(fs::exists(temp.path / "elsewhere"));
}

TEST(FileIo, FoldersAndFilesAreOpenedWithoutFollowingLinks) {
    const TempFolder temp;
    fs::create_directory(temp.path / "real");
    std::ofstream(temp.path / "file") << "x";
    fs::create_directory_symlink(temp.path / "real", temp.path / "link");
    fs::create_symlink(temp.path / "file", temp.path / "file-link");
    // Children are opened relative to this descriptor, so it has to stay open for the whole test.
    const platform_files::File parent(::open(temp.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = 0;
    EXPECT_TRUE(platform_files::openFolderAt(parent.fd(), "real", error).valid());
    EXPECT_FALSE(platform_files::openFolderAt(parent.fd(), "link", error).valid());
    // A link to a folder gives ENOTDIR here, while a link opened as a file further down gives
    // ELOOP. Callers that look for links by errno have to expect both.
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_FALSE(platform_files::openFolderAt(parent.fd(), "file", error).valid());
    EXPECT_TRUE(platform_files::openFileAt(parent.fd(), "file", platform_files::FileAccess::Read, error).valid());
    EXPECT_FALSE(platform_files::openFileAt(parent.fd(), "file-link", platform_files::FileAccess::Read, error).valid());
    EXPECT_EQ(error, ELOOP);

    platform_files::FileStatus status;
    ASSERT_TRUE(platform_files::statusAt(parent.fd(), "link", status, error));
    EXPECT_TRUE(status.link);
    // The link leads to a folder, but the status is that of the link itself, so it must not count
    // as a directory.
    EXPECT_FALSE(status.directory);
}

TEST(ProcessMitigation, LinkProtectionsAreRead) {
    // The odd start value shows that a failing call really sets the word to 0.
    uint32_t word = 99;
    const int error = platform_mitigation::readLinkProtections(word);
    // The settings may be unreadable on some systems. Then only the cleared word is checked.
    if (error != 0) {
        EXPECT_EQ(word, 0u);
        return;
    }
    const bool symlinks = (word & platform_mitigation::kProtectedSymlinks) != 0;
    const bool hardlinks = (word & platform_mitigation::kProtectedHardlinks) != 0;
    // The enforced bit stands for both protections together: with only one of them on it has to be
    // clear.
    EXPECT_EQ((word & platform_mitigation::kEnforced) != 0, symlinks && hardlinks);
    std::ifstream setting("/proc/sys/fs/protected_symlinks");
    int value = -1;
    setting >> value;
    // The bit is compared with the kernel's own setting, read directly. Any value other than 0
    // counts as on, not just 1.
    EXPECT_EQ(symlinks, value != 0);
}

} // namespace
