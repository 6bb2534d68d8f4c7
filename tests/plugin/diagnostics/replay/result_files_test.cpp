// Writing a finished run under the desktop: new folders and files only, names kept inside the run
// folder, the metrics document's exact text, and the box texts.
#include "diagnostics/replay/result_files.h"

#include "platform/known_folders.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvane::replay {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    // Binary mode keeps the bytes exact for the PNG comparison. A file that can't be opened yields
    // an empty string, so comparing with non-empty text also proves that the file exists.
    std::ifstream file(path, std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
}

Export sampleRun() {
    Export e;
    e.folder = "2026-12-16_12-00-00_图片";
    e.summary = "Orvane · 回放自测结果\n版本：b\n\n最差帧对比图（左原画，中美颜后，右是差异放大）：\n- 没有\n";
    // Keys are deliberately not in alphabetical order here: the JSON object sorts them, and the
    // exact text expected below has "schema" before "source_kind".
    e.metrics = {{"build", "b"}, {"source_kind", "图片"}, {"schema", 1}};
    // The length 6 is needed because the content has a zero byte in the middle, where a plain C
    // string would end. The summary travels as an ordinary file; the metrics document is not
    // listed, as writeRun adds it.
    e.files = {{"a.png", std::string("\x89PNG\0x", 6)}, {"结果摘要.txt", e.summary}};
    return e;
}

TEST(ReplayResultFiles, WritesANewFolderWithEveryFile) {
    orvane::test::TempFolder desktop;
    const WrittenRun run = writeRun(sampleRun(), desktop.path());
    ASSERT_TRUE(run.saved);
    EXPECT_TRUE(run.everyFile);
    EXPECT_EQ(run.folder, desktop.path() / "Orvane自测" / "2026-12-16_12-00-00_图片");
    // Two-space indentation, sorted keys, unescaped UTF-8 and no final newline; a change in any of
    // these changes the document.
    EXPECT_EQ(contents(run.folder / "指标.json"),
              "{\n  \"build\": \"b\",\n  \"schema\": 1,\n  \"source_kind\": \"图片\"\n}");
    EXPECT_EQ(contents(run.folder / "a.png"), std::string("\x89PNG\0x", 6));
    EXPECT_EQ(contents(run.folder / "结果摘要.txt"), sampleRun().summary);

    // The same folder name again: the first run is left alone and the second gets the suffix _2.
    const WrittenRun second = writeRun(sampleRun(), desktop.path());
    EXPECT_EQ(second.folder.filename(), "2026-12-16_12-00-00_图片_2");
    EXPECT_TRUE(second.everyFile);
}

TEST(ReplayResultFiles, FiftyNamesAtMost) {
    orvane::test::TempFolder desktop;
    fs::create_directories(desktop.path() / "Orvane自测" / "run");
    // Together with the plain "run" this takes 49 names, leaving run_50 as the last one free.
    for (int n = 2; n <= 49; ++n)
        fs::create_directory(desktop.path() / "Orvane自测" / ("run_" + std::to_string(n)));
    Export e = sampleRun();
    e.folder = "run";
    // This call creates run_50 itself, so the next one finds all fifty names taken and saves
    // nothing.
    EXPECT_EQ(writeRun(e, desktop.path()).folder.filename(), "run_50");
    EXPECT_FALSE(writeRun(e, desktop.path()).saved);
}

TEST(ReplayResultFiles, NamesNeverLeaveTheRunFolder) {
    // Separators, zero bytes and bytes that aren't valid UTF-8 become one underscore each, so
    // "\xff\xfe" gives two, while a valid multi-byte character stays whole. "." and ".." get a
    // prefix because they name folders, and an empty name becomes "_".
    const std::pair<std::string, std::string> cases[] = {
        {"../escape.png", ".._escape.png"},
        {"..\\x.png", ".._x.png"},
        {"..", "_.."},
        {".", "_."},
        {"", "_"},
        {"a/b", "a_b"},
        {std::string("a\0b", 3), "a_b"},
        {"\xff\xfe.png", "__.png"},
        {"好.png", "好.png"},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(plainName(name), plain) << name;

    orvane::test::TempFolder desktop;
    Export e = sampleRun();
    e.folder = "../../outside";
    // An absolute name matters as much as "..": appending "/etc/passwd" to a path with operator/
    // would replace the whole path, so its leading slash has to go.
    e.files = {{"../../../escaped.txt", "x"}, {"/etc/passwd", "y"}};
    const WrittenRun run = writeRun(e, desktop.path());
    ASSERT_TRUE(run.saved);
    EXPECT_EQ(run.folder.parent_path(), desktop.path() / "Orvane自测");
    EXPECT_TRUE(fs::exists(run.folder / ".._.._.._escaped.txt"));
    EXPECT_TRUE(fs::exists(run.folder / "_etc_passwd"));
    // Counted from the desktop down, so a file that landed beside the parent folder would show up
    // too. The third file in the run folder is the metrics document.
    size_t entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(desktop.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 5u) << "parent, run folder and its three files only";
}

TEST(ReplayResultFiles, DuplicateNamesAndExistingFilesAreNeverOverwritten) {
    orvane::test::TempFolder desktop;
    Export e = sampleRun();
    // The second "same.txt" finds the first already there and is refused, which clears everyFile
    // but leaves saved true.
    e.files = {{"same.txt", "first"}, {"same.txt", "second"}, {"other.txt", "third"}};
    const WrittenRun run = writeRun(e, desktop.path());
    EXPECT_TRUE(run.saved);
    EXPECT_FALSE(run.everyFile);
    EXPECT_EQ(contents(run.folder / "same.txt"), "first");
    EXPECT_EQ(contents(run.folder / "other.txt"), "third") << "files after a failure are still written";
    EXPECT_FALSE(writeWholeFile(run.folder / "same.txt", "again"));
}

TEST(ReplayResultFiles, NoDesktopOrABlockedParentSavesNothing) {
    // A missing value and an empty path both mean that there is no desktop.
    EXPECT_FALSE(writeRun(sampleRun(), std::nullopt).saved);
    EXPECT_FALSE(writeRun(sampleRun(), fs::path()).saved);
    orvane::test::TempFolder desktop;
    // The temporary stream closes at the end of this statement, so the file is in place before
    // writeRun tries to make a folder of the same name.
    std::ofstream(desktop.path() / "Orvane自测") << "a file in the way";
    EXPECT_FALSE(writeRun(sampleRun(), desktop.path()).saved);
}

TEST(ReplayResultFiles, InvalidUtf8InTheDocumentThrowsBeforeWriting) {
    orvane::test::TempFolder desktop;
    Export e = sampleRun();
    // A JSON value accepts any bytes; the UTF-8 check comes when the document is turned into text,
    // and that is where it throws.
    e.metrics["bad"] = std::string("\xff");
    EXPECT_THROW(writeRun(e, desktop.path()), nlohmann::json::type_error);
    // An existing but empty folder places the exception after the folder was made and before the
    // first file was written.
    const fs::path folder = desktop.path() / "Orvane自测" / e.folder;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(ReplayResultFiles, BoxTexts) {
    const std::string summary = "头\n行二\n\n最差帧对比图：\n- x\n";
    // The text is cut before the comparison heading and loses the blank line above it; without
    // that heading it comes back whole.
    EXPECT_EQ(summaryHead(summary), "头\n行二\n");
    EXPECT_EQ(summaryHead("没有那一段\n"), "没有那一段\n");
    WrittenRun run{true, true, "/d/Orvane自测/r"};
    EXPECT_EQ(savedRunMessage(run, summary),
              "回放自测完成，结果已保存在：\n/d/Orvane自测/r\n\n头\n行二\n\n\n是否打开这个文件夹？");
    run.everyFile = false;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with this text.
    EXPECT_EQ(savedRunMessage(run, "s").rfind("回放自测完成，但有文件没写成功，已保存的在：\n/d/Orvane自测/r\n\ns", 0),
              0u);
}

TEST(ReplayResultFiles, DesktopFromTheEnvironmentOrItsDefault) {
    orvane::test::TempFolder home;
    // Copied into a string because setenv may invalidate what getenv returned. For the two
    // variables below the pointer is kept as well, but only to tell unset from empty.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedDesktop = std::getenv("XDG_DESKTOP_DIR");
    const std::string keptDesktop = savedDesktop ? savedDesktop : "";
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string keptConfig = savedConfig ? savedConfig : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("XDG_DESKTOP_DIR", "/srv/desk", 1);
    EXPECT_EQ(platform_folders::userDesktop(), fs::path("/srv/desk"));
    ::setenv("XDG_DESKTOP_DIR", "relative", 1);
    // A relative value is ignored. Nothing has created this Desktop folder, so userDesktop names
    // it without requiring it to exist.
    EXPECT_EQ(platform_folders::userDesktop(), home.path() / "Desktop");
    ::unsetenv("XDG_DESKTOP_DIR");
    // With XDG_CONFIG_HOME unset, the settings are looked up in .config below the home folder.
    fs::create_directories(home.path() / ".config");
    std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n";
    EXPECT_EQ(platform_folders::userDesktop(), home.path() / "桌面");
    ::setenv("HOME", savedHome.c_str(), 1);
    // Needs no else branch: the variable is already unset at this point, as is XDG_CONFIG_HOME.
    if (savedDesktop)
        ::setenv("XDG_DESKTOP_DIR", keptDesktop.c_str(), 1);
    if (savedConfig)
        ::setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
}

// A fresh account or a server has no desktop folder: the run is saved all the same, in the
// desktop the user's settings name (made when missing) or else in the home folder.
TEST(ReplayResultFiles, SavedWithoutADesktopFolder) {
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedDesktop = std::getenv("XDG_DESKTOP_DIR");
    const std::string keptDesktop = savedDesktop ? savedDesktop : "";
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string keptConfig = savedConfig ? savedConfig : "";
    ::unsetenv("XDG_CONFIG_HOME");
    struct Case {
        const char* name;
        const char* userDirs;    // the desktop line of user-dirs.dirs, or null
        const char* variable;    // XDG_DESKTOP_DIR below the home folder, or null
        bool defaultDesktop;     // ~/Desktop exists
        fs::path expected;       // below the home folder; "." for the home folder itself
    };
    // With no setting, an existing Desktop folder is used, or else the home folder. A configured
    // folder that is missing gets made, and one that can't be made falls back to home.
    for (const Case& c : {Case{"nothing configured or present", nullptr, nullptr, false, "."},
                          Case{"the default desktop", nullptr, nullptr, true, "Desktop"},
                          Case{"configured but missing", "XDG_DESKTOP_DIR=\"$HOME/桌面\"", nullptr, false, "桌面"},
                          Case{"configured as the home folder", "XDG_DESKTOP_DIR=\"$HOME/\"", nullptr, false, "."},
                          Case{"named by the variable but missing", nullptr, "desk/top", false, "desk/top"},
                          Case{"cannot be made", nullptr, "blocked/desk", false, "."}}) {
        // A new home for each case, so a folder made for one can't satisfy the next.
        orvane::test::TempFolder home;
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_DESKTOP_DIR");
        if (c.userDirs) {
            fs::create_directories(home.path() / ".config");
            std::ofstream(home.path() / ".config" / "user-dirs.dirs") << c.userDirs << "\n";
        }
        // Joined to the home folder to make it absolute, since a relative value would be ignored.
        if (c.variable)
            ::setenv("XDG_DESKTOP_DIR", (home.path() / c.variable).c_str(), 1);
        if (c.defaultDesktop)
            fs::create_directory(home.path() / "Desktop");
        // Present in each case but matters for "blocked/desk", where a file in the path keeps the
        // folder from being made.
        std::ofstream(home.path() / "blocked") << "a file where a folder would go";
        const auto folder = platform_folders::userDesktopForSaving();
        ASSERT_TRUE(folder.has_value()) << c.name;
        // Both sides are normalised so that "home/.", a trailing slash or a symbolic link in the
        // temporary path compares equal; the weak form also accepts parts that don't exist.
        EXPECT_EQ(fs::weakly_canonical(*folder), fs::weakly_canonical(home.path() / c.expected)) << c.name;
        const WrittenRun run = writeRun(sampleRun(), folder);
        EXPECT_TRUE(run.saved && run.everyFile) << c.name;
        EXPECT_NE(savedRunMessage(run, "s").find(run.folder.string()), std::string::npos) << "the box says where";
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    // The else branch is needed here because the last case leaves the variable pointing into its
    // temporary home.
    if (savedDesktop)
        ::setenv("XDG_DESKTOP_DIR", keptDesktop.c_str(), 1);
    else
        ::unsetenv("XDG_DESKTOP_DIR");
    if (savedConfig)
        ::setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
}

} // namespace
} // namespace orvane::replay
