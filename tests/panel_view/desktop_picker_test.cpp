// The desktop colour picker of the panel's browser process on the virtual screen: a patch of a
// known colour drawn on the screen is picked exactly; a right click cancels; the panel window is
// hidden during the pick, left out of the frozen desktop also over a program that draws late, and
// shown again afterwards where the user had moved it.
#include "browser_process.h"
#include "x11_screen.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using orvane::test::BrowserProcess;
using orvane::test::X11Screen;

namespace {

const std::string kPanelTitle = "Orvane · V4.9.10 调色工作台";
const std::string kPickerTitle = "Orvane · 桌面取色";

// Qt takes core pointer events when its XInput 2 mouse handling is off; the test's synthetic
// clicks are core events.
const std::vector<std::string> kCoreEvents{"QT_XCB_NO_XI2_MOUSE=1"};

} // namespace

TEST(DesktopPicker, PicksTheColourOnTheScreenExactly) {
    X11Screen screen;
    if (!screen.open())
        GTEST_SKIP() << "no X display";
    screen.drawPatch(400, 300, 200, 150, 0x3366CC);
    BrowserProcess browser({"--status", "取色测试"}, kCoreEvents);
    ASSERT_NE(screen.waitForWindow(browser.pid(), kPanelTitle), 0u);

    browser.send({{"op", "pick"}});
    const Window picker = screen.waitForWindow(browser.pid(), kPickerTitle);
    ASSERT_NE(picker, 0u) << "the picker window covers the screen";
    EXPECT_EQ(screen.findWindow(browser.pid(), kPanelTitle), 0u) << "the panel is hidden during the pick";
    screen.movePointer(500, 370);
    std::this_thread::sleep_for(200ms);
    screen.click(picker, 500, 370, 1);
    const nlohmann::json result = browser.next("pick", 10s);
    ASSERT_FALSE(result.is_null());
    EXPECT_EQ(result.value("picked", false), true);
    EXPECT_EQ(result.value("color", int64_t(0)), int64_t(0xFFCC6633)) << "red in the low byte";
    EXPECT_NE(screen.waitForWindow(browser.pid(), kPanelTitle), 0u) << "the panel is shown again";
}

TEST(DesktopPicker, ARightClickOrEscCancels) {
    X11Screen screen;
    if (!screen.open())
        GTEST_SKIP() << "no X display";
    BrowserProcess browser({"--status", "取色测试"}, kCoreEvents);
    ASSERT_NE(screen.waitForWindow(browser.pid(), kPanelTitle), 0u);
    for (const bool escape : {false, true}) {
        browser.send({{"op", "pick"}});
        const Window picker = screen.waitForWindow(browser.pid(), kPickerTitle);
        ASSERT_NE(picker, 0u);
        if (escape)
            screen.pressKey(picker, XK_Escape);
        else
            screen.click(picker, 20, 20, 3);
        const nlohmann::json result = browser.next("pick", 10s);
        ASSERT_FALSE(result.is_null()) << escape;
        EXPECT_EQ(result.value("picked", true), false);
        EXPECT_EQ(result.value("message", "x"), "") << "cancelled, not failed";
    }
}

// The user moved the panel over a program that draws what the panel uncovers only after a while
// (no compositor keeps its picture). The frozen desktop shows that program there, not the panel,
// and the panel comes back where the user left it, after a pick and after Esc.
TEST(DesktopPicker, FreezesWhatThePanelCoveredAndPutsThePanelBackWhereItWasMoved) {
    X11Screen screen;
    if (!screen.open())
        GTEST_SKIP() << "no X display";
    orvane::test::LateDrawingWindow under(100, 100, 600, 500, 0x22AA44, 300ms);
    ASSERT_TRUE(under.open());
    BrowserProcess browser({"--status", "取色测试"}, kCoreEvents);
    const Window panel = screen.waitForWindow(browser.pid(), kPanelTitle);
    ASSERT_NE(panel, 0u);
    std::this_thread::sleep_for(300ms);
    screen.moveWindow(panel, 160, 140);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(screen.position(panel), std::make_pair(160, 140));

    for (const bool escape : {false, true}) {
        browser.send({{"op", "pick"}});
        const Window picker = screen.waitForWindow(browser.pid(), kPickerTitle);
        ASSERT_NE(picker, 0u);
        if (escape) {
            screen.pressKey(picker, XK_Escape);
        } else {
            screen.movePointer(300, 260);
            std::this_thread::sleep_for(200ms);
            screen.click(picker, 300, 260, 1);
        }
        const nlohmann::json result = browser.next("pick", 10s);
        ASSERT_FALSE(result.is_null()) << escape;
        if (!escape) {
            EXPECT_EQ(result.value("picked", false), true);
            EXPECT_EQ(result.value("color", int64_t(0)), int64_t(0xFF44AA22))
                << "the program under the panel, not the panel itself";
        }
        const Window back = screen.waitForWindow(browser.pid(), kPanelTitle);
        ASSERT_NE(back, 0u) << "the panel is shown again";
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(screen.position(back), std::make_pair(160, 140)) << (escape ? "after Esc" : "after a pick");
    }
}
