// Opening a web address: the opener gets the address as one argument and only the session
// variables of the environment, ends up detached, and the caller's environment stays as it was.
#include "platform/shell_open.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The opener runs detached, so there is no exit to wait for and the file is polled instead: 200
// tries of 25 ms, about 5 seconds. If it never appears, the result is an empty string and the
// caller's searches fail.
std::string slurpWhenThere(const fs::path& path) {
    for (int i = 0; i < 200 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(path);
    std::string all;
    for (std::string line; std::getline(in, line);)
        all += line + "\n";
    return all;
}

} // namespace

TEST(ShellOpen, OpenerGetsTheAddressAndAScrubbedEnvironment) {
    orvane::test::TempFolder folder;
    const fs::path out = folder.path() / "seen";
    const fs::path opener = folder.path() / "opener";
    {
        // The inner block closes the script before it is started, so its text is completely
        // written and the file is no longer open for writing.
        std::ofstream script(opener);
        // The output is written under another name and then moved, so the polled file appears only
        // when complete.
        script << "#!/bin/sh\n{ printf 'argc=%s\\n' \"$#\"; printf 'arg=%s\\n' \"$1\"; env; } > '" << out.string()
               << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    ::setenv("LD_PRELOAD_TEST_MARKER", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--remote-debugging-port=9", 1);
    ::setenv("DISPLAY", ":77", 1);

    // The space, semicolon and $( ) would split the address or run a command if a shell read it;
    // argc=1 and the unchanged text show that none did.
    const std::string url = "https://releases.example.invalid/releases/a b;$(touch x).exe";
    int error = -1;
    ASSERT_TRUE(platform_shell::openUrl(url, error, opener.string())) << error;
    const std::string seen = slurpWhenThere(out);
    EXPECT_NE(seen.find("argc=1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("arg=" + url + "\n"), std::string::npos) << "one argument, never through a shell";
    EXPECT_NE(seen.find("DISPLAY=:77\n"), std::string::npos);
    EXPECT_EQ(seen.find("LD_PRELOAD_TEST_MARKER"), std::string::npos);
    EXPECT_EQ(seen.find("QTWEBENGINE_CHROMIUM_FLAGS"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.path() / "x"));

    EXPECT_STREQ(::getenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--remote-debugging-port=9") << "our environment is kept";
    ::unsetenv("LD_PRELOAD_TEST_MARKER");
    ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}

TEST(ShellOpen, AMissingOpenerIsReported) {
    // Starts at 0, so ENOENT can only come from the call, which must report a failed start before
    // it returns.
    int error = 0;
    EXPECT_FALSE(platform_shell::openUrl("https://x.invalid/", error, "/nonexistent/opener"));
    EXPECT_EQ(error, ENOENT);
}
