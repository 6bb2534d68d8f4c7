// The page's buttons pressed as a user presses them, answered by the plug-in's own panel code (the
// bridge, the native actions, the desktop pick and the file dialogs over a scripted filter) through
// a real browser process on the virtual screen: from the click on the page to what the user sees
// there and what lands on the screen or the disk.
#include "browser_process.h"
#include "fake_filter.h"
#include "native_stand_in.h"
#include "probed_page.h"
#include "scoped_env.h"

#include "panel/desktop_pick.h"
#include "panel/panel_actions.h"
#include "panel/panel_channel.h"
#include "panel/panel_host_fields.h"
#include "panel/view_file_dialogs.h"

// Xlib's macros (Status, None, ...) come after the plug-in's headers, which use such names.
#include "x11_screen.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;
using orvane::test::BrowserProcess;
using orvane::test::NativeStandIn;
using orvane::test::ProbedPage;
using orvane::test::readText;
using orvane::test::X11Screen;
namespace fs = std::filesystem;

namespace {

const std::string kPanelTitle = "Orvane · V4.9.10 调色工作台";
const std::string kPickerTitle = "Orvane · 桌面取色";
const std::string kDiagnosticsTitle = "保存诊断（不包含账号、密钥或个人路径）";

// Qt takes core pointer events when its XInput 2 mouse handling is off; the test's synthetic
// clicks are core events.
const std::string kCoreEvents = "QT_XCB_NO_XI2_MOUSE=1";

// The panel as the plug-in's panel thread holds it, over a scripted filter, sending on the browser
// process's channel: page messages go through the bridge, the actions it accepts run after them,
// and the browser's answers to pickers and dialogs go where the panel host sends them.
class NativePanel {
public:
    explicit NativePanel(BrowserProcess& browser) {
        orvane::PanelSubject& s = panel->subject;
        s.owner = std::make_shared<int>(0);
        s.alive = [] { return true; };
        s.read = filter.reader();
        s.apply = filter.writer();
        s.identity = [] { return std::pair<std::string, std::string>{"摄像头", "Prismo"}; };
        s.runtimeReport = [](const json& window) { return json{{"native_window", window}}.dump(); };
        s.box = [this](const std::string& text, const std::string& caption, uint32_t,
                       std::function<void(int)> answered) {
            boxes.push_back(caption + "|" + text);
            if (answered)
                answered(7); // "no"
        };
        panel->bridge = filter.bridge();
        panel->corners.initialize();
        browser.lendChannel(panel->channel);
    }

    // One page message, as the page-message handler and then the panel thread take it.
    void deliver(const json& message) {
        Posting posting(*panel);
        const std::u16string source = orvane::wide(orvane::kPanelPageUrl);
        const std::u16string text = orvane::wide(message.dump());
        EXPECT_TRUE(orvane::messageText(*panel->bridge, posting, source.c_str(), text.c_str()));
        orvane::PanelActionHost host;
        host.chooseFiles = orvane::showFileChoice;
        for (orvane::EmbeddedReply& action : posting.actions)
            orvane::runPanelAction(panel, host, std::move(action));
        panel->channel.flush();
    }

    orvane::test::FakeFilter filter;
    std::shared_ptr<orvane::Panel> panel = std::make_shared<orvane::Panel>();
    std::vector<std::string> boxes;

private:
    struct Posting : orvane::PanelChannel {
        explicit Posting(orvane::Panel& target) : panel(target) {}
        void postReply(json snapshot) override { panel.post(orvane::enrichSnapshot(panel, std::move(snapshot))); }
        void queueAction(orvane::EmbeddedReply reply) override { actions.push_back(std::move(reply)); }
        orvane::Panel& panel;
        std::vector<orvane::EmbeddedReply> actions;
    };
};

// A home folder of the test's own with a desktop, for this process and the browser process.
class TestHome {
public:
    TestHome() { fs::create_directories(desktop()); }
    ~TestHome() {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    fs::path desktop() const { return home_ / "Desktop"; }
    std::string variable() const { return "HOME=" + home_.string(); }

private:
    fs::path home_ = fs::temp_directory_path() / ("orvane-page-home-" + std::to_string(::getpid()));
    orvane::test::ScopedEnv homeVariable_{"HOME", home_.c_str()};
    orvane::test::ScopedEnv desktopVariable_{"XDG_DESKTOP_DIR", nullptr};
};

TEST(PageActions, DesktopColourPickFromTheButtonToTheSlot) {
    X11Screen screen;
    if (!screen.open())
        GTEST_SKIP() << "no X display";
    screen.drawPatch(400, 300, 200, 150, 0x3366CC);
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder()}, {kCoreEvents});
    NativeStandIn user(browser);
    NativePanel native(browser);
    native.deliver(user.request()); // "ready"
    ASSERT_NE(screen.waitForWindow(browser.pid(), kPanelTitle), 0u);
    EXPECT_EQ(user.query(".sample[data-slot='0'] small")["text"], "待添加");

    user.click("#desktop-pick");
    const json request = user.request();
    ASSERT_EQ(request.value("type", ""), "desktop.pick");
    EXPECT_EQ(request.value("slot", -1), 0);
    native.deliver(request);
    EXPECT_EQ(user.query("#desktop-pick-status")["text"], "点击桌面素材取色 · Esc 或右键取消");

    const Window picker = screen.waitForWindow(browser.pid(), kPickerTitle);
    ASSERT_NE(picker, 0u) << "the picker covers the desktop";
    screen.movePointer(500, 370);
    std::this_thread::sleep_for(200ms);
    screen.click(picker, 500, 370, 1);
    const json picked = browser.next("pick", 10s);
    ASSERT_FALSE(picked.is_null());
    orvane::desktop_picker::pickAnswered(*native.panel, picked);
    native.panel->channel.flush();

    EXPECT_EQ(user.query("#desktop-pick-status")["text"], "已添加取色点 1");
    EXPECT_EQ(user.query(".sample[data-slot='0'] small")["text"], "#3366CC");
    EXPECT_EQ(user.query("#slot-count")["text"], "1 / 4");
    EXPECT_TRUE(native.filter.held.scheme.occupied[0]) << "the filter holds the picked colour";
    EXPECT_NE(screen.waitForWindow(browser.pid(), kPanelTitle), 0u) << "the panel is shown again";

    // Esc cancels the next pick and the page says so.
    user.click("#desktop-pick");
    native.deliver(user.request());
    const Window again = screen.waitForWindow(browser.pid(), kPickerTitle);
    ASSERT_NE(again, 0u);
    screen.pressKey(again, XK_Escape);
    const json cancelled = browser.next("pick", 10s);
    ASSERT_FALSE(cancelled.is_null());
    orvane::desktop_picker::pickAnswered(*native.panel, cancelled);
    native.panel->channel.flush();
    EXPECT_EQ(user.query("#desktop-pick-status")["text"], "已取消桌面取色");
    EXPECT_FALSE(native.filter.held.scheme.occupied[1]);
}

TEST(PageActions, DiagnosticsExportOpensOneDialogOnTheDesktopAndSavesWhatTheLogSays) {
    X11Screen screen;
    if (!screen.open())
        GTEST_SKIP() << "no X display";
    const TestHome home;
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder()}, {kCoreEvents, home.variable()});
    NativeStandIn user(browser);
    NativePanel native(browser);
    native.deliver(user.request());

    user.click("#settings-diagnostics");
    const json request = user.request();
    ASSERT_EQ(request.value("type", ""), "diagnostics.export");
    native.deliver(request);
    const Window dialog = screen.waitForWindow(browser.pid(), kDiagnosticsTitle);
    ASSERT_NE(dialog, 0u) << "the save dialog opens";

    // Messages that reach the browser process while the dialog's own loop runs are handled
    // there once each, and none of them opens the dialog again.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(user.query("#settings-diagnostics")["text"], "导出运行诊断");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(screen.findWindows(browser.pid(), kDiagnosticsTitle).size(), 1u);

    // Enter takes the offered name in the folder the dialog opened in.
    screen.pressKey(dialog, XK_Return);
    const json answer = browser.next("dialog", 10s);
    ASSERT_FALSE(answer.is_null());
    ASSERT_EQ(answer["paths"].size(), 1u);
    const fs::path saved = answer["paths"][0].get<std::string>();
    EXPECT_EQ(saved.parent_path(), home.desktop()) << "the dialog opens on the desktop";
    orvane::fileChoiceAnswered(*native.panel, answer);
    native.panel->channel.flush();

    EXPECT_EQ(user.query("#edit-status")["text"], "诊断已保存并核对完整");
    const json report = json::parse(readText(saved), nullptr, false);
    ASSERT_TRUE(report.is_object()) << readText(saved);
    EXPECT_EQ(report["native_window"], (json{{"corner_mode", native.panel->corners.modeName()},
                                             {"corner_result", native.panel->corners.result}}))
        << "the file says what the log says";
    EXPECT_EQ(report["native_window"].value("corner_result", 0u), 1u);
    EXPECT_EQ(screen.findWindows(browser.pid(), kDiagnosticsTitle).size(), 0u);
}

TEST(PageActions, QuitEndsTheBrowserProcessWhileADialogIsOpen) {
    X11Screen screen;
    if (!screen.open())
        GTEST_SKIP() << "no X display";
    BrowserProcess browser({"--status", "对话框测试"});
    ASSERT_NE(screen.waitForWindow(browser.pid(), kPanelTitle), 0u);
    browser.send({{"op", "dialog"},
                  {"token", 1},
                  {"kind", "save"},
                  {"title", kDiagnosticsTitle},
                  {"label", "诊断文件"},
                  {"patterns", "*.json"},
                  {"fileName", "诊断.json"},
                  {"folder", "/tmp"}});
    ASSERT_NE(screen.waitForWindow(browser.pid(), kDiagnosticsTitle), 0u);
    for (int i = 0; i < 8; ++i) {
        browser.send({{"op", "status"}, {"text", "第 " + std::to_string(i) + " 条"}});
        std::this_thread::sleep_for(30ms);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(screen.findWindows(browser.pid(), kDiagnosticsTitle).size(), 1u) << "one request, one dialog";
    browser.send({{"op", "quit"}});
    EXPECT_TRUE(browser.endsWithin(10s)) << "quit is obeyed with the dialog open";
}

} // namespace
