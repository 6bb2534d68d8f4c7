// The operating system facts: os-release texts as distributions write them (quotes, escapes,
// comments, broken lines), the name chosen from them, and a missing or oversized file.

#include "platform/os_version.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <fstream>

namespace {

using platform_os::parseOsRelease;
using platform_os::readOsVersion;

// Each line is parsed alone, so one bad line cannot hide behind a good one.
TEST(OsRelease, AssignmentsQuotedAndPlain) {
    struct Case {
        const char* line;
        const char* key;
        const char* value; // null: no assignment kept
    };
    // Single quotes keep everything as written. Inside double quotes a backslash is dropped only
    // before a quote, dollar sign, backslash or backtick, so \n stays two characters. A value that
    // is just one double quote is refused, since the opening quote must not also count as the
    // closing one.
    const Case cases[] = {
        {"ID=debian", "ID", "debian"},
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"", "PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
        {"NAME='Single quoted \\n kept'", "NAME", "Single quoted \\n kept"},
        {"NAME=\"a \\\"b\\\" \\$c \\\\ \\` \\n\"", "NAME", "a \"b\" $c \\ ` \\n"},
        {"  VERSION_ID=\"12\"  \r", "VERSION_ID", "12"},
        {"EMPTY=", "EMPTY", ""},
        {"EMPTY_QUOTES=\"\"", "EMPTY_QUOTES", ""},
        {"# PRETTY_NAME=comment", "PRETTY_NAME", nullptr},
        {"NAME=\"never closed", "NAME", nullptr},
        {"NAME=\"", "NAME", nullptr},
        {"=value", "", nullptr},
        {"BAD KEY=x", "BAD KEY", nullptr},
        {"no assignment here", "no assignment here", nullptr},
    };
    for (const Case& c : cases) {
        const auto fields = parseOsRelease(c.line);
        const auto it = fields.find(c.key);
        if (c.value) {
            ASSERT_NE(it, fields.end()) << c.line;
            EXPECT_EQ(it->second, c.value) << c.line;
            // The size is checked too, so a line cannot leave a second, stray field behind.
            EXPECT_EQ(fields.size(), 1u) << c.line;
        } else {
            // For a refused line the whole map must be empty, whichever key the parser might have
            // stored it under.
            EXPECT_TRUE(fields.empty()) << c.line;
        }
    }
}

TEST(OsRelease, ManyLinesAndTheLastOfARepeatedKey) {
    // The comment, the empty line and BROKEN, which has no equals sign, are skipped without ending
    // the parse. The second ID replaces the first, which leaves two fields.
    const auto fields = parseOsRelease("# written by hand\n\nID=first\nVERSION_ID=12\nID=debian\nBROKEN\n");
    EXPECT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields.at("ID"), "debian");
    EXPECT_EQ(fields.at("VERSION_ID"), "12");
}

class OsVersionFile : public ::testing::Test {
protected:
    // Each call overwrites the same file, so a test can read several texts in turn. The stream is
    // a temporary that closes at the end of its statement, so the text is on disk before the path
    // is returned.
    std::filesystem::path write(const std::string& text) {
        const std::filesystem::path path = folder.path() / "os-release";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    orvane::test::TempFolder folder{"orvane-os-release"};
};

TEST_F(OsVersionFile, PrettyNameElseNameAndVersion) {
    platform_os::OsVersion v = readOsVersion(write("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                                   "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n"
                                                   "ID=debian\nVERSION_ID=\"12\"\n"));
    EXPECT_EQ(v.name, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(v.id, "debian");
    EXPECT_EQ(v.versionId, "12");
    // Without PRETTY_NAME the name is NAME and VERSION joined by a space.
    v = readOsVersion(write("NAME=\"Some Linux\"\nVERSION=\"3 (rolling)\"\n"));
    EXPECT_EQ(v.name, "Some Linux 3 (rolling)");
    // With no VERSION either, NAME stands alone, with no space after it.
    v = readOsVersion(write("NAME=\"Some Linux\"\n"));
    EXPECT_EQ(v.name, "Some Linux");
    EXPECT_EQ(v.versionId, "");
}

TEST_F(OsVersionFile, MissingOrOversizedFilesLeaveTheDistributionEmptyButNotTheKernel) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    // The file starts with a valid ID and comes to 10 + 65536 = 65546 bytes. The id must still
    // come back empty, so an oversized file is refused whole and not read up to a limit.
    std::string large = "ID=debian\n";
    large.append(64 * 1024, '#');
    // The last path is the folder itself, which exists but cannot be read as a file.
    for (const std::filesystem::path& path : {folder.path() / "absent", write(large), folder.path()}) {
        const platform_os::OsVersion v = readOsVersion(path);
        EXPECT_EQ(v.name, "") << path;
        EXPECT_EQ(v.id, "") << path;
        // The kernel's facts come from uname and not from the file, so they have to survive each
        // of these failures.
        EXPECT_EQ(v.kernelRelease, names.release) << path;
        EXPECT_EQ(v.machine, names.machine) << path;
        EXPECT_FALSE(v.kernelVersion.empty()) << path;
    }
}

TEST(OsVersion, ThisMachine) {
    const platform_os::OsVersion v = readOsVersion();
    EXPECT_FALSE(v.kernelRelease.empty());
    // A system without this file is allowed, so the name is only expected where the file can be
    // opened.
    std::ifstream etc("/etc/os-release");
    if (etc) {
        EXPECT_FALSE(v.name.empty()) << "the machine's os-release names the system";
    }
}

} // namespace
