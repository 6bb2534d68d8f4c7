// Pictures of every page of the panel page in the panel's own window at its default size, taken
// from the virtual screen and compared with golden pictures (half size) that catch layout
// regressions. Run with ORVANE_UPDATE_GOLDEN=1 through ctest (which draws with the project's fonts
// only) after a deliberate change, and look at the pictures before committing them.
#include "browser_process.h"
#include "own_screen.h"
#include "panel_view/panel_window.h"
#include "probed_page.h"
#include "project_fonts.h"
#include "x11_screen.h"

#include <QImage>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;
using orvane::test::BrowserProcess;
using orvane::test::ProbedPage;

namespace {

// The window's pixels as the screen shows them.
QImage windowPicture(Window window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    QImage picture;
    if (image != nullptr) {
        picture = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y) | 0xff000000ul));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return picture;
}

json neutralState() {
    json curves;
    for (const char* channel : {"RGB", "L", "R", "G", "B"})
        curves[channel] = json::array({json::array({0, 0}), json::array({1, 1})});
    return {{"samples", {"#D9A07B", nullptr, nullptr, nullptr}},
            {"selected", "band1"},
            {"values", {{"band1_hue", 12}, {"gamma", 0.2}, {"face_shape_thin_l", 40}, {"face_shape_thin_r", 40}}},
            {"enabled", true},
            {"global", 80},
            {"curves", curves},
            {"style", "pink"},
            {"whiteEnabled", true},
            {"multiply", "#FFFFFF"},
            {"add", "#000000"},
            {"faceRefine", ""}};
}

// Pixels that differ by more than a shade.
int differing(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            count += d > 8;
        }
    return count;
}

// Compares with (or, when updating, writes) the golden picture of the given name, once the page's
// transitions have settled: on a loaded machine, or under the sanitizers, the browser may take
// several seconds to draw a page, so the window is looked at again until it matches or 20 s pass.
void matchGolden(Window window, const char* name) {
    std::this_thread::sleep_for(1200ms); // transitions settle
    const auto shown = [&] {
        return windowPicture(window).scaled(520, 450, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    QImage picture = shown();
    ASSERT_FALSE(picture.isNull());
    const QString file = QStringLiteral(ORVANE_PAGE_GOLDEN_DIR "/page-%1.png").arg(QString::fromLatin1(name));
    if (std::getenv("ORVANE_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(picture.save(file)) << file.toStdString();
        return;
    }
    const QImage golden = QImage(file).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(golden.isNull()) << "missing " << file.toStdString();
    ASSERT_EQ(golden.size(), picture.size()) << file.toStdString();
    const int allowed = picture.width() * picture.height() / 200;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (differing(golden, picture) >= allowed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(500ms);
        picture = shown();
    }
    EXPECT_LT(differing(golden, picture), allowed) << file.toStdString();
}

// The snapshot the pages are shown with.
json pageReply(int id) {
    return {{"protocol", 1},
            {"type", "snapshot"},
            {"id", id},
            {"revision", 1},
            {"status", "ok"},
            {"state", neutralState()},
            {"canUndo", true},
            {"canRedo", false},
            {"canReset", true},
            {"identity", {{"source", "摄像头"}, {"filter", "调色"}}},
            {"schemes", {{{"id", "a"}, {"name", "暖色直播"}}, {{"id", "b"}, {"name", "夜景"}}}},
            {"installation",
             {{"obs_path", "/usr"},
              {"obs_program", "/usr/bin/obs"},
              {"plugin_folder", "/home/主播/.config/obs-studio/plugins/orvane-prismo"},
              {"scheme_folder", "/home/主播/.config/Orvane/Prismo/客户方案"}}}};
}

// The panel's browser process showing the page, connected; its window on the current display.
class ShownPanel {
public:
    ShownPanel() : browser_({"--page-folder", folder_.folder()}) {
        const json ready = browser_.message();
        EXPECT_TRUE(ready.is_object());
        browser_.post(pageReply(ready.value("id", 0)));
        orvane::test::X11Screen screen;
        for (int attempt = 0; screen.open() && attempt < 100 && window_ == 0; ++attempt) {
            window_ = screen.findWindow(browser_.pid(), panel_view::kWindowTitle.toStdString());
            std::this_thread::sleep_for(100ms);
        }
    }
    Window window() const { return window_; }

    // A probe's result; the requests the page sends meanwhile are answered as the bridge would.
    json probe(const json& op) {
        browser_.post(op);
        for (int answered = 0; answered < 20; ++answered) {
            const json message = browser_.message(3000ms);
            if (!message.is_object())
                break;
            const std::string probe = message.value("probe", "");
            if (probe == "violation" || probe == "error")
                ADD_FAILURE() << "the page reported a " << probe << ": " << message.dump();
            if (probe == "done" && message.value("op", "") == op.value("probe", ""))
                return message.value("result", json());
            if (message.contains("probe"))
                continue;
            browser_.post(pageReply(message.value("id", nextId_++)));
        }
        ADD_FAILURE() << "no answer to " << op.dump();
        return nullptr;
    }

    // Shows every page in turn with the page's own navigation and calls `look` on each.
    template <class Look>
    void everyPage(Look look) {
        for (const char* page :
             {"colors", "white", "body", "face", "makeup", "basic", "curves", "customers", "settings"}) {
            const std::string name = page;
            probe({{"probe", "click"},
                   {"selector", name == "settings" || name == "customers"
                                    ? ".studio-sidebar [data-studio-page=" + name + "]"
                                    : "nav.tabs [data-page=" + name + "]"}});
            std::this_thread::sleep_for(1200ms); // transitions settle
            look(name);
        }
    }

private:
    ProbedPage folder_;
    BrowserProcess browser_;
    Window window_ = 0;
    int nextId_ = 100;
};

// Texts and controls that cover each other or run together on every page, with a slider's value
// bubble shown at the right end of its track.
std::vector<std::string> crowdedPlaces(ShownPanel& panel) {
    std::vector<std::string> found;
    panel.everyPage([&](const std::string& page) {
        const std::string range = "#page-" + page + " .slider-row .row-range";
        if (panel.probe({{"probe", "count"}, {"selector", range}}).get<int>() > 0)
            panel.probe({{"probe", "input"}, {"selector", range}, {"value", "100"}});
        std::this_thread::sleep_for(300ms);
        for (const json& place : panel.probe({{"probe", "overlaps"}}))
            found.push_back(page + ": " + place.get<std::string>());
    });
    return found;
}

TEST(PagePictures, EveryPageMatchesItsGoldenPicture) {
    ASSERT_TRUE(orvane::test::underProjectFonts());
    ShownPanel panel;
    ASSERT_NE(panel.window(), 0u) << "the panel window did not show";
    panel.everyPage([&](const std::string& page) { matchGolden(panel.window(), page.c_str()); });
}

// Nothing on any page covers anything else or runs into it: at the usual size, and at the
// smallest the panel allows (on a screen of just that size).
TEST(PagePictures, NothingOverlapsAtTheUsualOrTheSmallestSize) {
    ASSERT_TRUE(orvane::test::underProjectFonts());
    {
        ShownPanel panel;
        ASSERT_NE(panel.window(), 0u) << "the panel window did not show";
        EXPECT_THAT(crowdedPlaces(panel), ::testing::IsEmpty()) << "at the usual size";
    }
    orvane::test::OwnScreen smallest(740, 640);
    if (!smallest.open())
        GTEST_SKIP() << "no Xvfb to make a screen of the smallest size";
    ShownPanel panel;
    ASSERT_NE(panel.window(), 0u) << "the panel window did not show";
    EXPECT_THAT(crowdedPlaces(panel), ::testing::IsEmpty()) << "at the smallest size";
}

// Resizes the window as a user dragging its edge would.
void resizeWindow(Window window, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
    XCloseDisplay(display);
}

// The page's messages until it is quiet; requests are answered with `reply` (their own id).
void answerRequests(BrowserProcess& browser, json reply, int& nextId) {
    for (int answered = 0; answered < 5; ++answered) {
        const json message = browser.message(1500ms);
        if (!message.is_object())
            break;
        const std::string probe = message.value("probe", "");
        if (probe == "violation" || probe == "error")
            ADD_FAILURE() << "the page reported a " << probe << ": " << message.dump();
        if (message.contains("probe"))
            continue;
        reply["id"] = message.value("id", nextId++);
        browser.post(reply);
    }
}

// Resizes the window and waits until the page is laid out at about the new width (the
// window manager's resize reaches the page a little later; a scroll made before it lands elsewhere).
void resizeAndWait(BrowserProcess& browser, Window window, int width, int height) {
    resizeWindow(window, width, height);
    for (int attempt = 0; attempt < 50; ++attempt) {
        browser.post({{"probe", "viewport"}});
        for (json message = browser.message(1500ms); message.is_object(); message = browser.message(1500ms))
            if (message.value("probe", "") == "done" && message.value("op", "") == "viewport") {
                const int laidOut = message["result"].value("width", 0);
                if (laidOut <= width && laidOut >= width * 3 / 4)
                    return;
                break;
            }
        std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the page never took the window's new width " << width;
}

// The streamer profiles as a user reads them: the list with each face state on one line, in the
// default window and in a narrow one, the screenshot sheet's angles and the result rows of a reviewed
// batch, and a Douyin import report.
TEST(PagePictures, TheProfileListAndItsSheetsReadAsSentences) {
    ASSERT_TRUE(orvane::test::underProjectFonts());
    ProbedPage folder;
    BrowserProcess browser({"--page-folder", folder.folder()});
    const json ready = browser.message();
    ASSERT_TRUE(ready.is_object());
    const json reply{{"protocol", 1},
                     {"type", "snapshot"},
                     {"id", ready.value("id", 0)},
                     {"revision", 1},
                     {"status", "ok"},
                     {"state", neutralState()},
                     {"canUndo", false},
                     {"canRedo", false},
                     {"canReset", false},
                     {"identity", {{"source", "摄像头"}, {"filter", "调色"}}}};
    browser.post(reply);

    orvane::test::X11Screen screen;
    ASSERT_TRUE(screen.open());
    Window window = 0;
    for (int attempt = 0; attempt < 100 && window == 0; ++attempt) {
        window = screen.findWindow(browser.pid(), panel_view::kWindowTitle.toStdString());
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(window, 0u) << "the panel window did not show";

    int nextId = 100;
    browser.post({{"probe", "click"}, {"selector", "nav.tabs [data-page=face]"}});
    answerRequests(browser, reply, nextId);
    const json angles{{"front", 3}, {"left", 2}, {"right", 0}, {"up", 0}, {"down", 1}};
    json profiles = json::array();
    profiles.push_back({{"id", 1},
                        {"name", "小雨"},
                        {"faces", 6},
                        {"isDefault", true},
                        {"angles", angles},
                        {"summary", {{"beauty", 3}, {"makeup", 2}}}});
    profiles.push_back({{"id", 2}, {"name", "甜美"}, {"faces", 0}, {"summary", {{"beauty", 5}}}});
    profiles.push_back({{"id", 3}, {"name", "一个名字起得很长的主播"}, {"faces", 0}});
    browser.post({{"protocol", 1},
                  {"type", "anchor.state"},
                  {"value",
                   {{"available", true},
                    {"running", true},
                    {"douyinImport", true},
                    {"options", {{"autoSwitch", true}}},
                    {"profiles", profiles}}}});
    browser.post(
        {{"protocol", 1},
         {"type", "profile.douyin.report"},
         {"value",
          {{"summary", "导入完成：1 个文件，建好 1 位主播"},
           {"files",
            {{{"file", "甜美.zip"},
              {"ok", true},
              {"created", {"甜美"}},
              {"skipped",
               {"“当前生效（和所有预设都不一样）”是直播伴侣导出时正在用的设置，不是哪位主播的模板，所以没导入"}},
              {"notes", {"甜美：有 2 个参数不跟人走，没存"}}}}}}}});
    browser.post({{"probe", "tick"}, {"ms", 4000}}); // the report's toast goes
    browser.post({{"probe", "scroll"}, {"selector", "#ap-list"}});
    answerRequests(browser, reply, nextId);
    matchGolden(window, "profiles");

    resizeAndWait(browser, window, 640, 900);
    browser.post({{"probe", "scroll"}, {"selector", "#ap-list"}});
    answerRequests(browser, reply, nextId);
    matchGolden(window, "profiles-narrow");
    resizeAndWait(browser, window, 1040, 900);

    browser.post({{"probe", "click"}, {"selector", "#ap-list .ap-row button"}});
    answerRequests(browser, reply, nextId);
    matchGolden(window, "shots");

    // A reviewed batch: each result row keeps its verdict, file, reason and notes apart.
    const auto shots = [&browser](json value) {
        value["profile"] = 1;
        browser.post({{"protocol", 1}, {"type", "anchor.shots"}, {"value", std::move(value)}});
    };
    shots({{"phase", "start"}, {"total", 3}});
    shots({{"phase", "item"},
           {"ok", true},
           {"verdict", "ok"},
           {"angle", "front"},
           {"file", "obama.jpg"},
           {"reason", "可以用：正脸"}});
    shots({{"phase", "item"},
           {"ok", true},
           {"verdict", "ok"},
           {"angle", "left"},
           {"file", "obama2.jpg"},
           {"reason", "可以用：左侧"},
           {"notes", {"光线偏暗"}}});
    shots({{"phase", "item"}, {"ok", false}, {"verdict", "blur"}, {"file", "模糊的一张.png"}});
    shots({{"phase", "review"}, {"canSave", true}, {"seen", 3}, {"usable", 2}, {"suspects", json::array()}});
    answerRequests(browser, reply, nextId);
    matchGolden(window, "shots-review");
}

} // namespace

// The colour page in a 960 px window (a small screen's share): the bar above the tabs on one line
// and the three panes whole, the right one with its "+" buttons and the ends of its sliders.
TEST(PagePictures, TheColourPageAt960PixelsWideShowsItsWholeBarAndPanes) {
    ASSERT_TRUE(orvane::test::underProjectFonts());
    ShownPanel panel;
    ASSERT_NE(panel.window(), 0u) << "the panel window did not show";
    resizeWindow(panel.window(), 960, 900);
    int width = 0;
    for (int attempt = 0; attempt < 50 && width != 960; ++attempt) {
        width = panel.probe({{"probe", "viewport"}}).value("width", 0);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(width, 960);
    panel.probe({{"probe", "click"}, {"selector", "nav.tabs [data-page=colors]"}});
    std::this_thread::sleep_for(1200ms); // transitions settle
    matchGolden(panel.window(), "colors-960");
}
