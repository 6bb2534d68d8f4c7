// A child started with a handed descriptor and a changed environment.
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

TEST(ChildProcess, GetsOnlyItsHandedDescriptorAndTheChangedEnvironment) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const int stray = ::open("/dev/null", O_RDONLY); // inheritable on purpose: it must not reach the child
    ASSERT_GE(stray, 0);
    ::setenv("ORVANE_KEEP", "kept", 1);
    ::setenv("ORVANE_GONE", "present", 1);
    ::setenv("ORVANE_SET", "old", 1);

    platform_process::ChildProcess::Extras extras;
    extras.passFd = out[1];
    extras.setEnv = {"ORVANE_SET=new"};
    extras.unsetEnv = {"ORVANE_GONE"};
    const std::string script = "printf '%s|%s|%s|' \"$ORVANE_KEEP\" \"${ORVANE_GONE-unset}\" \"$ORVANE_SET\" >&3; "
                               "ls /proc/self/fd | tr '\\n' ' ' >&3";
    platform_process::ChildProcess child =
        platform_process::ChildProcess::spawn({"/bin/sh", "-c", script}, {}, 0, extras);
    ::close(out[1]);
    ::close(stray);
    ASSERT_TRUE(child.valid());
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    ASSERT_TRUE(child.waitEnd(std::chrono::seconds(10)));
    EXPECT_EQ(child.poll().code, 0);
    // 0-2 and 3 (the handed pipe), plus the descriptor ls uses to read the folder.
    EXPECT_EQ(text.substr(0, text.find('|', text.find('|', text.find('|') + 1) + 1) + 1), "kept|unset|new|");
    EXPECT_EQ(text.substr(text.rfind('|') + 1), "0 1 2 3 4 ");
    ::unsetenv("ORVANE_KEEP");
    ::unsetenv("ORVANE_GONE");
    ::unsetenv("ORVANE_SET");
}

} // namespace
