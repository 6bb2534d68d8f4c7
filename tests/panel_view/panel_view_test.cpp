// The panel's browser process on its own, driven over its socket as the plug-in drives it: the
// page under its private origin, the message channel both ways, and everything the page must
// not be able to do (other requests, navigations, windows, permissions, a debugging port).
#include "browser_process.h"
#include "panel/page_files.h"
#include "panel/view_channel.h"
#include "platform/child_process.h"
#include "own_screen.h"
#include "x11_screen.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using nlohmann::json;
using orvane::test::BrowserProcess;

namespace {

// Socket inodes held by `pid` and every process below it.
std::set<std::string> socketsOfTree(pid_t pid) {
    std::set<pid_t> tree{pid};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t parent = 0;
            rest >> state >> parent;
            const pid_t child = std::stoi(name);
            if (tree.count(parent) && !tree.count(child)) {
                tree.insert(child);
                grew = true;
            }
        }
    }
    std::set<std::string> inodes;
    for (const pid_t member : tree) {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(member) + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (target.rfind("socket:[", 0) == 0)
                inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    return inodes;
}

// TCP sockets in the listening state among `inodes`.
int listeners(const std::set<std::string>& inodes) {
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A" && inodes.count(inode))
                ++count;
        }
    }
    return count;
}

TEST(PanelView, ThePageBootsUnderItsOriginAndMessagesFlowBothWays) {
    BrowserProcess browser({"--page-folder", ORVANE_PANEL_PAGE, "--hidden"});
    ASSERT_FALSE(browser.next("started").is_null());
    const json ready = browser.message();
    ASSERT_TRUE(ready.is_object()) << "no message from the page";
    EXPECT_EQ(ready.value("type", ""), "ready");
    EXPECT_EQ(ready.value("protocol", 0), 1);
    EXPECT_EQ(ready.value("id", 0), 1);
    EXPECT_EQ(browser.seen.front(), "started");
    EXPECT_EQ(listeners(socketsOfTree(browser.pid())), 0) << "a debugging port or other listener is open";
    browser.send({{"op", "quit"}});
    EXPECT_TRUE(browser.endsWithin(10s));
}

TEST(PanelView, EverythingButThePageIsRefused) {
    BrowserProcess browser({"--page-folder", ORVANE_PROBE_PAGE, "--hidden"});
    const json probe = browser.message();
    ASSERT_TRUE(probe.is_object() && probe.contains("probe")) << probe.dump();
    const json& results = probe["probe"];
    EXPECT_EQ(results.value("origin", ""), orvane::kPanelPageUrl);
    for (const char* refused : {"scriptWithQuery", "favicon", "root", "remote", "file"})
        EXPECT_EQ(results.value(refused, ""), "refused") << refused;
    EXPECT_EQ(results.value("open", ""), "null");
    EXPECT_EQ(results.value("notification", ""), "denied");

    // Native to page arrives as a message event with the object as its data.
    browser.post({{"protocol", 1}, {"type", "snapshot"}, {"id", 7}});
    const json echo = browser.message();
    ASSERT_TRUE(echo.is_object());
    EXPECT_EQ(echo["echo"], (json{{"protocol", 1}, {"type", "snapshot"}, {"id", 7}}));

    // A navigation away is cancelled: the page is still there a second later.
    for (const char* target : {"https://example.invalid/", "orvane-page://prismo-panel.invalid/app.js"}) {
        browser.post({{"navigate", target}});
        const json stayed = browser.message();
        ASSERT_TRUE(stayed.is_object()) << target;
        EXPECT_EQ(stayed.value("stayed", ""), orvane::kPanelPageUrl) << target;
    }
}

TEST(PanelView, AStatusTextStartsNoEngineAndALostChannelEndsTheProgram) {
    BrowserProcess browser({"--status", "启动失败", "--hidden"});
    EXPECT_TRUE(browser.next("started", 3s).is_null());
    EXPECT_TRUE(browser.running());
    // Dropping the plug-in's end (as when OBS dies) ends the browser process by itself.
    browser.dropChannel();
    EXPECT_TRUE(browser.endsWithin(5s));
}

TEST(PanelView, TheWindowAsksForNoSystemFrame) {
    orvane::test::X11Screen screen;
    if (!screen.open())
        GTEST_SKIP() << "no X display";
    BrowserProcess browser({"--status", "无边框"});
    const Window window = screen.waitForWindow(browser.pid(), "Orvane · V4.9.10 调色工作台");
    ASSERT_NE(window, 0u);
    // Motif hints {flags, functions, decorations, ...}: the decorations are given, and none.
    const std::vector<unsigned long> hints = screen.property32(window, "_MOTIF_WM_HINTS");
    ASSERT_GE(hints.size(), 3u) << "the window manager is told nothing about a frame";
    EXPECT_NE(hints[0] & 2u, 0u);
    EXPECT_EQ(hints[2], 0u);
}

// On a 1366 x 768 screen the panel (1040 x 900 where there is room) opens no larger than the
// screen and wholly on it; its page scrolls inside.
TEST(PanelView, TheWindowOpensWhollyOnASmallScreen) {
    orvane::test::OwnScreen small(1366, 768);
    if (!small.open())
        GTEST_SKIP() << "no Xvfb to make a screen of that size";
    orvane::test::X11Screen screen;
    ASSERT_TRUE(screen.open());
    BrowserProcess browser({"--status", "小屏幕"}, {"DISPLAY=" + small.name()});
    const Window window = screen.waitForWindow(browser.pid(), "Orvane · V4.9.10 调色工作台");
    ASSERT_NE(window, 0u);
    Display* display = XOpenDisplay(small.name().c_str());
    ASSERT_NE(display, nullptr);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    EXPECT_EQ(screenWidth, 1366);
    EXPECT_EQ(screenHeight, 768);
    const auto [x, y] = screen.position(window);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + attributes.width, screenWidth);
    EXPECT_LE(y + attributes.height, screenHeight) << "the window is " << attributes.height << " tall";
    EXPECT_EQ(attributes.width, 1040) << "as wide as usual where the screen has room";
    EXPECT_EQ(attributes.height, 768) << "as tall as the screen allows";
}

TEST(PanelView, BadArgumentsAreRefused) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--page-folder"}, {"--unknown", "x"}, {"--channel-fd", "1"}}) {
        std::vector<std::string> argv{ORVANE_PANEL_VIEW};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform_process::ChildProcess process = platform_process::ChildProcess::spawn(argv, {}, 0);
        ASSERT_TRUE(process.waitEnd(10s));
        EXPECT_EQ(process.poll().code, 2);
    }
}

} // namespace
