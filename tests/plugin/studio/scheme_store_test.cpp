/*
 * Exercises reading, creating and listing scheme files on the real file system. The fixture gives
 * a test its own temporary folder, helpers fill it with valid, legacy or broken texts, and
 * runtimeFailure turns the outcome into a string to compare. System failures are matched with
 * their errno number as Linux assigns it, such as 17 for an existing file. The permission test
 * does its listing in a child process, because root would pass the checks it is about.
 */
#include "studio/schemes/scheme_store.h"

#include "studio/settings/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

using namespace orvane;
namespace fs = std::filesystem;
using ::testing::StartsWith;

namespace {

// The hue of 7 differs from the default 0, so a test can tell that the values came from the file.
std::string schemeText(const std::string& name, const std::string& savedAt) {
    Model model;
    model.set("red_hue", 7);
    return serialize(model, name, {}, savedAt);
}

// An "orvane_prismo" version-3 document: the first 116 settings, slot 2 widened, compact.
std::string legacyText() {
    nlohmann::json document = nlohmann::json::parse(serialize(Model(), "旧方案", {}, "2020-01-01T00:00:00Z"));
    nlohmann::json settings = nlohmann::json::object();
    // Copying by schema key also drops face_refine, which the writer puts among the settings but
    // which is not in the schema.
    for (size_t i = 0; i < keyCountOfVersion(1); ++i)
        settings[schema()[i].key] = document["settings"][schema()[i].key];
    // The default width is 15, so 20 is what lets the reader infer that slot 2 is in use.
    settings["custom2_width"] = 20;
    document["settings"] = settings;
    document["product"] = "orvane_prismo";
    document["schema_version"] = 3;
    // The writer indents its output and this does not, so a store that rewrote the text instead of
    // keeping its bytes would be noticed.
    return document.dump();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Keeps two kinds of failure apart: a runtime_error, which includes system and filesystem errors,
// comes back bare, while an invalid_argument about the content gets the prefix "invalid: ". An
// empty string means the operation returned normally.
template <class F>
std::string runtimeFailure(F&& operation) {
    try {
        operation();
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid: ") + e.what();
    }
    return "";
}

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The value is copied because the pointer from getenv may no longer be good after setenv
        // or unsetenv.
        if (const char* old = std::getenv(name))
            old_ = old;
        // A null value removes the variable, which is not the same as setting it to an empty
        // string.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Holds the pointer and not a copy, so the name must outlive the object; the tests pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Runs fn in a child process under an unprivileged user and returns its text: root, whose
// permission checks never fail, becomes "nobody" there.
std::string asUnprivilegedUser(const std::function<std::string()>& fn) {
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Groups go first and the user id last, since a process that has given up root may no
        // longer change its groups. When the caller is not root the first test is false, no id is
        // changed and fn runs as the current user.
        const std::string text =
            ::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ? "root kept"
                : fn();
        // _exit ends the child without running exit handlers or flushing buffers copied from the
        // parent, so the test program's output is not written twice.
        const bool written = ::write(channel[1], text.data(), text.size()) == ssize_t(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    // The parent closes its own write end before reading, or read would never report the end. It
    // also reads before it waits, because a child blocked on a full pipe would not exit.
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    ::close(channel[0]);
    int status = 0;
    // A failed fork ends up here as well: no writer is left, so the loop above stops at once and
    // the negative child id gives "child failed".
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return text;
}

// Gives a test an empty folder of its own and removes it afterwards. The process id and test name
// in the path keep parallel runs apart, and clearing it first removes what an aborted run with the
// same id left behind.
class SchemeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("orvane-scheme-files-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Counts direct entries of any type, so a leftover temporary file or a dangling link shows up.
    size_t entryCount() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }

    fs::path dir;
};

} // namespace

TEST_F(SchemeFiles, CustomerDirectoryFollowsTheUserConfigFolder) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", dir.c_str());
        EXPECT_EQ(customerDirectory(), dir / "Orvane" / "Prismo" / "客户方案");
        // Asking for the path must not create the scheme folder.
        EXPECT_FALSE(fs::exists(dir / "Orvane"));
    }
    {
        // The XDG rules tell programs to ignore a relative path here, so the lookup falls back to
        // .config under HOME, which the call creates.
        ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv home("HOME", dir.c_str());
        EXPECT_EQ(customerDirectory(), dir / ".config" / "Orvane" / "Prismo" / "客户方案");
        EXPECT_TRUE(fs::is_directory(dir / ".config"));
    }
}

TEST_F(SchemeFiles, ReadSchemeBoundsTheSizeAndMapsSystemErrors) {
    const std::string text = schemeText("方案", "2026-05-01T00:00:00Z");
    // Trailing spaces are valid JSON whitespace, so the size is all that changes: a file of
    // exactly the limit reads, and one byte more is refused.
    writeFile(dir / "padded.json", text + std::string(kSchemeFileMaxBytes - text.size(), ' '));
    EXPECT_EQ(readScheme(dir / "padded.json").values.at("red_hue"), 7);
    writeFile(dir / "big.json", text + std::string(kSchemeFileMaxBytes + 1 - text.size(), ' '));
    writeFile(dir / "empty.json", "");
    EXPECT_EQ(runtimeFailure([&] { readScheme(dir / "big.json"); }), "方案为空或超过 1 MiB");
    EXPECT_EQ(runtimeFailure([&] { readScheme(dir / "empty.json"); }), "方案为空或超过 1 MiB");
    EXPECT_EQ(runtimeFailure([&] { readScheme(dir / "missing.json"); }), "无法读取方案文件（没有那个文件或目录，错误码 2）");
    writeFile(dir / "broken.json", "{");
    EXPECT_THAT(runtimeFailure([&] { readScheme(dir / "broken.json"); }), StartsWith("invalid: 方案 JSON 无效："));
}

TEST_F(SchemeFiles, ReadSchemeRefusesLinksFifosAndFoldersWithoutBlocking) {
    writeFile(dir / "real.json", schemeText("方案", "2026-05-01T00:00:00Z"));
    fs::create_symlink(dir / "real.json", dir / "link.json");
    // The pipe has no writer, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.json");
    EXPECT_EQ(runtimeFailure([&] { readScheme(dir / "link.json"); }), "无法读取方案文件（符号连接的层数过多，错误码 40）");
    EXPECT_EQ(runtimeFailure([&] { readScheme(dir / "fifo.json"); }), "无法读取方案文件（权限不够，错误码 13）");
    EXPECT_EQ(runtimeFailure([&] { readScheme(dir / "folder.json"); }), "无法读取方案文件（权限不够，错误码 13）");
    EXPECT_EQ(runtimeFailure([&] { readScheme("/dev/zero"); }), "无法读取方案文件（权限不够，错误码 13）");

    const StoreList listed = Store{dir}.list();
    ASSERT_EQ(listed.entries.size(), 1u);
    EXPECT_EQ(listed.entries[0].path, dir / "real.json");
    // The link, the pipe and the folder all have .json names, so they count as skipped and do not
    // stop the listing.
    EXPECT_EQ(listed.skipped, 3u);
}

TEST_F(SchemeFiles, WriteNewNeverReplacesAndLeavesNoTemporaryFile) {
    const std::string first = schemeText("一", "2026-05-01T00:00:00Z");
    writeSchemeNew(dir / "a.json", first);
    EXPECT_EQ(readFile(dir / "a.json"), first);
    EXPECT_EQ(fs::status(dir / "a.json").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    EXPECT_EQ(runtimeFailure([&] { writeSchemeNew(dir / "a.json", schemeText("二", "2026-06-01T00:00:00Z")); }),
              "无法另存新方案（同名文件已存在或无权限）（文件已存在，错误码 17）");
    EXPECT_EQ(readFile(dir / "a.json"), first);
    // The target does not exist, so a check that follows links would call the name free. The write
    // must fail on the link itself and must not create the target.
    fs::create_symlink(dir / "elsewhere.json", dir / "dangling.json");
    EXPECT_EQ(runtimeFailure([&] { writeSchemeNew(dir / "dangling.json", first); }),
              "无法另存新方案（同名文件已存在或无权限）（文件已存在，错误码 17）");
    EXPECT_FALSE(fs::exists(dir / "elsewhere.json"));
    // The first file and the dangling link; a temporary file left by any of the writes would make
    // it three.
    EXPECT_EQ(entryCount(), 2u);
}

TEST_F(SchemeFiles, WriteNewRefusesBadTargetsAndTextsBeforeTouchingTheDisk) {
    const std::string text = schemeText("一", "2026-05-01T00:00:00Z");
    EXPECT_EQ(runtimeFailure([&] { writeSchemeNew(dir / "missing" / "a.json", text); }), "保存目录不存在或不是文件夹");
    // With the trailing slash the parent folder exists but the file name is empty, and that is
    // refused with the same text.
    EXPECT_EQ(runtimeFailure([&] { writeSchemeNew(fs::path(dir.string() + "/"), text); }),
              "保存目录不存在或不是文件夹");
    EXPECT_EQ(runtimeFailure([&] { writeSchemeNew(dir / "a.json", "{}"); }), "invalid: 文字类型不正确：product");
    EXPECT_EQ(runtimeFailure([&] { writeSchemeNew(dir / "a.json", ""); }), "方案为空或超过 1 MiB");
    EXPECT_EQ(entryCount(), 0u);
}

TEST_F(SchemeFiles, WriteNewKeepsALegacyTextAsItCame) {
    writeSchemeNew(dir / "old.json", legacyText());
    EXPECT_EQ(readFile(dir / "old.json"), legacyText());
    EXPECT_EQ(readScheme(dir / "old.json").occupied, (std::array<bool, 4>{false, true, false, false}));
}

TEST_F(SchemeFiles, StoreSavesUnderFreshNamesAndListsNewestFirst) {
    Store store{dir / "客户方案"};
    const fs::path may = store.save(schemeText("五月", "2026-05-01T00:00:00Z"));
    const fs::path june = store.save(schemeText("六月", "2026-06-01T00:00:00Z"));
    EXPECT_NE(may, june);
    EXPECT_THAT(may.filename().string(), StartsWith("scheme-"));
    EXPECT_EQ(may.extension(), ".json");
    // Valid and dated later than both saved schemes, so a file wrongly taken into the list would
    // show.
    const std::string text = schemeText("x", "2027-01-01T00:00:00Z");
    writeFile(store.folder / "damaged.json", "{\"product\":");
    writeFile(store.folder / "huge.json", text + std::string(kSchemeFileMaxBytes, ' '));
    writeFile(store.folder / "notes.txt", text);
    writeFile(store.folder / "capital.JSON", text);

    const StoreList listed = store.list();
    ASSERT_EQ(listed.entries.size(), 2u);
    EXPECT_EQ(listed.entries[0].scheme.name, "六月");
    EXPECT_EQ(listed.entries[0].path, june);
    EXPECT_EQ(listed.entries[1].scheme.name, "五月");
    // The damaged and the oversized file. The .txt and .JSON files are neither listed nor counted,
    // as the extension has to be lower-case .json.
    EXPECT_EQ(listed.skipped, 2u);
}

TEST_F(SchemeFiles, StoreRefusesBadTextsAndPathsThatAreNoFolders) {
    Store store{dir / "store"};
    EXPECT_THAT(runtimeFailure([&] { store.save("not json"); }), StartsWith("invalid: 方案 JSON 无效："));
    // The text is checked before the folder is created, so a refused save leaves nothing behind.
    EXPECT_FALSE(fs::exists(store.folder));
    const StoreList empty = store.list();
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.skipped, 0u);

    writeFile(store.folder, "a file");
    EXPECT_EQ(runtimeFailure([&] { store.list(); }), "客户方案路径不是文件夹");
    EXPECT_THAT(runtimeFailure([&] { store.save(schemeText("n", "2026-05-01T00:00:00Z")); }),
                StartsWith("客户方案目录不可写："));
}

TEST_F(SchemeFiles, StoreListsAMissingFolderAsEmptyAndReportsOneItCannotRead) {
    writeFile(dir / "file", "not a folder");
    // A link to itself makes any path through it fail with too many levels of links, error 40.
    fs::create_directory_symlink(dir / "loop", dir / "loop");
    struct Case {
        fs::path folder;
        std::string failure; // "" when the list is empty
    };
    const Case cases[] = {
        {dir / "missing", ""},
        {dir / "missing" / "客户方案", ""},
        {dir / "file" / "客户方案", "无法读取客户方案目录（不是目录，错误码 20）"},
        {dir / "loop" / "客户方案", "无法读取客户方案目录（符号连接的层数过多，错误码 40）"},
    };
    for (const Case& c : cases) {
        // Stays empty when list throws, so the checks below run for the cases that returned a
        // list.
        std::optional<StoreList> listed;
        EXPECT_EQ(runtimeFailure([&] { listed = Store{c.folder}.list(); }), c.failure) << c.folder;
        if (listed) {
            EXPECT_TRUE(listed->entries.empty()) << c.folder;
            EXPECT_EQ(listed->skipped, 0u) << c.folder;
        }
    }
}

TEST_F(SchemeFiles, StoreReportsAFolderItMayNotReadInsteadOfListingNothing) {
    // Closed to the listing user: "locked" hides the folder inside it, "sealed" cannot be opened.
    // Root lists as "nobody", so its own folders are closed by being its own.
    for (const char* name : {"open", "locked/客户方案", "sealed"})
        fs::create_directories(dir / name);
    writeFile(dir / "open" / "a.json", schemeText("一", "2026-05-01T00:00:00Z"));
    // The child may be another user and needs read and search rights on the parent, or even "open"
    // would be out of reach.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    // For root the child is a different user, so owner-only rights shut it out. Otherwise the
    // child is the owner itself and all rights must go.
    const fs::perms closed = ::geteuid() == 0 ? fs::perms::owner_all : fs::perms::none;
    fs::permissions(dir / "locked", closed);
    fs::permissions(dir / "sealed", closed);

    const std::string listed = asUnprivilegedUser([&] {
        std::string text;
        for (const char* name : {"open", "locked/客户方案", "sealed"}) {
            // A throwing list skips the append, so a line holds either the count or the failure
            // text.
            const std::string failed = runtimeFailure([&] {
                const StoreList list = Store{dir / name}.list();
                text += std::to_string(list.entries.size()) + " listed";
            });
            text += failed + "\n";
        }
        return text;
    });
    // Rights come back before the folder is removed, since remove_all has to read the closed
    // folders.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    fs::permissions(dir / "sealed", fs::perms::owner_all);
    EXPECT_EQ(listed, "1 listed\n"
                      "无法读取客户方案目录（权限不够，错误码 13）\n"
                      "无法读取客户方案目录（权限不够，错误码 13）\n");
}
