// Lines that come and go and sheets whose state changes: the controls around them stay where they
// were, so a click aimed at a control lands on it. The panel page in the panel's browser process, a
// stand-in native side that pushes each line in and out, and the places of the controls read from
// the laid-out page before, while and after.
#include "browser_process.h"
#include "native_stand_in.h"
#include "own_screen.h"
#include "probed_page.h"
#include "x11_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
using orvane::test::BrowserProcess;
using orvane::test::NativeStandIn;
using orvane::test::ProbedPage;

namespace {

json pageState(const std::string& selected) {
    json curves;
    for (const char* channel : {"RGB", "L", "R", "G", "B"})
        curves[channel] = json::array({json::array({0, 0}), json::array({1, 1})});
    return {{"samples", {"#D9A07B", nullptr, nullptr, nullptr}},
            {"selected", selected},
            {"values", json::object()},
            {"enabled", true},
            {"global", 100},
            {"curves", curves},
            {"style", "cool"},
            {"whiteEnabled", true},
            {"multiply", "#FFFFFF"},
            {"add", "#000000"}};
}

json snapshot(int id, int revision, const std::string& status, const std::string& selected = "band0") {
    return {{"protocol", 1},
            {"type", "snapshot"},
            {"id", id},
            {"revision", revision},
            {"status", status},
            {"state", pageState(selected)},
            {"canUndo", false},
            {"canRedo", false},
            {"canReset", false},
            {"identity", {{"source", "摄像头"}, {"filter", "调色"}}},
            {"schemes", {{{"id", "a"}, {"name", "暖色直播"}}, {{"id", "b"}, {"name", "夜景"}}}}};
}

// The render notice with both recognition workers in `state`.
json renderNotice(const std::string& state) {
    const json worker{{"state", state}, {"fallback", "none"}};
    return {{"known", true},
            {"effect", "ok"},
            {"layers_on_source", 1},
            {"outputs",
             {{"streaming", "inactive"}, {"recording", "inactive"}, {"virtual_camera", "inactive"}, {"live", false}}},
            {"recognition", {{"face", worker}, {"body", worker}}}};
}

json profilesState(bool enrolling = false, int got = 0) {
    json profiles = json::array();
    profiles.push_back({{"id", 4},
                        {"name", "小雨"},
                        {"faces", 63},
                        {"angles", {{"front", 3}, {"left", 2}, {"right", 0}, {"up", 0}, {"down", 1}}}});
    return {{"available", true},    {"running", true},        {"options", {{"autoSwitch", true}}},
            {"profiles", profiles}, {"enrolling", enrolling}, {"enrollGot", got}};
}

constexpr int kLaptopWidth = 1366, kLaptopHeight = 768;

// The page, connected to the stand-in native side, in the panel's browser process, its window
// shown on a screen of its own of the size a streamer's laptop has.
class LaidOutPage {
public:
    LaidOutPage() : browser_({"--page-folder", folder_.folder()}), native(browser_) {
        const json ready = native.request();
        if (!ready.is_object())
            throw std::runtime_error("the page sent no \"ready\" request");
        native.reply(snapshot(ready.value("id", 0), ++revision_, "ok"));
        // The window takes its size on the screen a little after the page has started.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (native.probe({{"probe", "viewport"}}).value("width", 0) >= 1000)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the panel window never took its size on the screen";
    }
    void push(const char* type, const json& value) {
        native.reply({{"protocol", 1}, {"type", type}, {"value", value}});
    }
    // Every request the page sent meanwhile answered as the connected native side would, and the
    // ones its replies bring, until the page is quiet.
    void answer(const std::string& status = "ok") {
        for (int round = 0; round < 10; ++round) {
            std::vector<json> pending = native.takePending();
            native.query("body"); // a request sent just after the last operation comes in too
            for (json& late : native.takePending())
                pending.push_back(std::move(late));
            if (pending.empty())
                return;
            for (const json& request : pending)
                native.reply(snapshot(request.value("id", 0), ++revision_, status));
        }
    }
    // The next request answered with `status` (and the native side's message, when one is given).
    json answerNext(const std::string& status = "ok", const std::string& message = "") {
        const json request = native.request();
        EXPECT_TRUE(request.is_object()) << "the page sent no request";
        json reply = snapshot(request.value("id", 0), ++revision_, status);
        if (!message.empty())
            reply["message"] = message;
        native.reply(reply);
        native.query("body");
        return request;
    }
    bool onItsOwnScreen() const { return screen_.open(); }
    // A snapshot the native side sends unasked (a change made outside the panel).
    void unasked(json message) {
        message["revision"] = ++revision_;
        native.reply(message);
        native.query("body");
    }
    void open(const std::string& page) {
        native.click(page == "customers" || page == "settings" ? ".studio-sidebar [data-studio-page=" + page + "]"
                                                               : "nav.tabs [data-page=" + page + "]");
        answer();
    }
    json places(const std::vector<std::string>& selectors) {
        return native.probe({{"probe", "boxes"}, {"selectors", selectors}});
    }
    pid_t browserPid() const { return browser_.pid(); }
    // The page's width once the window has taken `width` (at most 5 s).
    int widthOnceSized(int width) {
        int now = 0;
        for (int attempt = 0; attempt < 50; ++attempt) {
            now = native.probe({{"probe", "viewport"}}).value("width", 0);
            if (now == width)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return now;
    }

    // The places once they have settled: a refused button shakes for a moment, longer on a loaded
    // machine than any fixed wait. Two readings 200 ms apart must agree (for at most 5 s).
    json settledPlaces(const std::vector<std::string>& selectors) {
        json last = places(selectors);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            json now = places(selectors);
            if (now == last)
                break;
            last = std::move(now);
        }
        return last;
    }

private:
    orvane::test::OwnScreen screen_{kLaptopWidth, kLaptopHeight};
    ProbedPage folder_;
    BrowserProcess browser_;
    int revision_ = 0;

public:
    NativeStandIn native;
};

// The panel's window on the page's own screen; 0 when the screen cannot be reached or the window
// never showed.
Window panelWindow(orvane::test::X11Screen& screen, const LaidOutPage& page) {
    return screen.open() ? screen.waitForWindow(page.browserPid(), "Orvane · V4.9.10 调色工作台") : 0;
}

// The controls of `selectors` that stand elsewhere in `now` than in `then` (by more than half a
// pixel), or that are laid out in only one of them.
std::vector<std::string> moved(const std::vector<std::string>& selectors, const json& then, const json& now) {
    std::vector<std::string> found;
    for (size_t i = 0; i < selectors.size(); ++i) {
        const json& a = then.at(i);
        const json& b = now.at(i);
        if (a.is_null() || b.is_null()) {
            found.push_back(selectors[i] + (a.is_null() ? " was not laid out" : " is no longer laid out"));
            continue;
        }
        if (std::abs(a["left"].get<double>() - b["left"].get<double>()) > 0.5 ||
            std::abs(a["top"].get<double>() - b["top"].get<double>()) > 0.5)
            found.push_back(selectors[i] + " moved from (" + a["left"].dump() + ", " + a["top"].dump() + ") to (" +
                            b["left"].dump() + ", " + b["top"].dump() + ")");
    }
    return found;
}

// A line that comes and goes (or changes its text) above controls: how to bring it and take it
// away, and the controls below it.
struct ComingLine {
    const char* what;
    const char* page;
    const char* line;
    std::function<void(LaidOutPage&)> show;
    std::function<void(LaidOutPage&)> hide;
    std::vector<std::string> below;
};

// The colour page's controls under the page's top lines: the red band's number boxes and sliders,
// the bands, the tabs and the whole-strength slider.
const std::vector<std::string> kColourControls{"[data-key='@_hue'] .row-number",
                                               "[data-key='@_sat'] .row-number",
                                               "[data-key='@_hue'] .row-range",
                                               "[data-key='@_sat'] .row-range",
                                               "#palette .band",
                                               "nav.tabs [data-page=white]",
                                               ".workflow .global-range",
                                               "#desktop-pick",
                                               "#refresh-frame"};
const std::vector<std::string> kSchemeControls{"#scheme-name", "#customer-save", "#export-design",
                                               "#scheme-list button"};

std::vector<ComingLine> comingLines() {
    const std::string longMessage(40, 'x');
    return {
        {"the recognition line", "colors", "#recognition-state",
         [](LaidOutPage& p) { p.push("render.notice", renderNotice("cpu")); },
         [](LaidOutPage& p) { p.push("render.notice", renderNotice("not_running")); }, kColourControls},
        {"the live hint, short and long", "colors", "#live-hint",
         [](LaidOutPage& p) {
             p.push("live.status", {{"mode", "solo"}, {"state", "over"}});
         },
         [](LaidOutPage& p) {
             p.push("live.status", {{"mode", "solo"}, {"state", "single"}});
         },
         kColourControls},
        {"the update notice", "colors", "#notice-chip",
         [](LaidOutPage& p) {
             p.push("update.notice", {{"state", "available"},
                                      {"notice", {{"id", "n-7"}, {"version", "4.9.11"}, {"notes", "修好了几处显示"}}}});
         },
         [](LaidOutPage& p) {
             p.push("update.notice", {{"state", "none"}});
         },
         kColourControls},
        {"the skin hint",
         "colors",
         "#skin-hint",
         [](LaidOutPage& p) {
             p.push("face.beauty", {{"status", 2}, {"count", 1}, {"skinHue", 20}, {"error", 0}});
         },
         [](LaidOutPage& p) {
             p.push("face.beauty", {{"status", 0}, {"count", 0}, {"skinHue", -1}, {"error", 0}});
         },
         {"#desktop-pick", "#add-sample", "#samples .sample", "#palette .band"}},
        {"the status over the still frame",
         "colors",
         "#edit-status",
         [](LaidOutPage& p) {
             json told = snapshot(0, 0, "ok");
             told["message"] =
                 "滤镜已在工作台外更改，已同步当前值；另一个工作台窗口刚刚也改了同一个滤镜的参数，请以这里显示的为准";
             p.unasked(told);
         },
         [](LaidOutPage& p) {
             json told = snapshot(0, 0, "ok");
             told["message"] = "已同步";
             p.unasked(told);
         },
         {"#refresh-frame", "#rotate-frame", "#frame"}},
        {"the press-and-hold hint", "colors", ".hold-hint",
         [](LaidOutPage& p) {
             p.native.probe({{"probe", "pointer"}, {"selector", "#hold-original"}, {"type", "pointerdown"}});
             p.answer();
         },
         [](LaidOutPage& p) {
             p.native.probe({{"probe", "pointer"}, {"selector", "#hold-original"}, {"type", "pointerup"}});
             p.answer();
         },
         kColourControls},
        {"the delete button of a picked colour",
         "colors",
         "#delete-current",
         [](LaidOutPage& p) { p.unasked(snapshot(0, 0, "ok", "custom0")); },
         [](LaidOutPage& p) { p.unasked(snapshot(0, 0, "ok", "band0")); },
         {"[data-key='@_hue'] .row-number", "[data-key='@_sat'] .row-number", "[data-key='@_light'] .row-range",
          "#reset-color"}},
        {"the scheme name's message", "customers", "#v20-name-msg",
         [](LaidOutPage& p) {
             p.native.probe({{"probe", "input"}, {"selector", "#scheme-name"}, {"value", "第一\t行"}});
             p.native.click("#customer-save");
             std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the field's shake ends
         },
         [](LaidOutPage& p) {
             p.native.probe({{"probe", "input"}, {"selector", "#scheme-name"}, {"value", "晚霞"}});
         },
         kSchemeControls},
        {"the scheme page's offline warning", "customers", "#v20-scheme-off",
         [](LaidOutPage& p) {
             p.native.click("#customer-save");
             p.answerNext("blocked");
             std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the refused button's shake ends
         },
         [](LaidOutPage& p) {
             if (!p.native.query("#v20-scheme-off")["shown"].get<bool>())
                 return; // connected already
             p.native.click("#v20-scheme-retry");
             p.answerNext("ok");
         },
         kSchemeControls},
    };
}

TEST(PageLayout, ControlsBelowALineThatComesAndGoesStayWhereTheyWere) {
    LaidOutPage page;
    if (!page.onItsOwnScreen())
        GTEST_SKIP() << "no Xvfb to make a screen of a laptop's size";
    for (const ComingLine& line : comingLines()) {
        SCOPED_TRACE(line.what);
        page.open(line.page);
        line.hide(page);
        const json hidden = page.settledPlaces(line.below);
        line.show(page);
        const json shownLine = page.native.query(line.line);
        ASSERT_TRUE(shownLine.is_object());
        EXPECT_TRUE(shownLine["shown"].get<bool>());
        EXPECT_NE(shownLine["text"], "");
        EXPECT_THAT(moved(line.below, hidden, page.settledPlaces(line.below)), ::testing::IsEmpty()) << "shown";
        line.hide(page);
        EXPECT_THAT(moved(line.below, hidden, page.settledPlaces(line.below)), ::testing::IsEmpty()) << "gone again";
    }
}

// The recognition line takes its one line whatever it says: present before the first notice, and
// a long fallback text ends in an ellipsis with the whole text in its title.
TEST(PageLayout, TheRecognitionLineHoldsOneLine) {
    LaidOutPage page;
    if (!page.onItsOwnScreen())
        GTEST_SKIP() << "no Xvfb to make a screen of a laptop's size";
    const std::vector<std::string> line{"#recognition-state"};
    const json before = page.places(line);
    ASSERT_FALSE(before[0].is_null()) << "the line's room is there before any notice";
    json notice = renderNotice("cpu_after_gpu_error");
    notice["recognition"]["face"]["fallback"] = "gpu_session_failed";
    notice["recognition"]["body"] = {{"state", "gpu"}, {"fallback", "none"}};
    page.push("render.notice", notice);
    const json after = page.places(line);
    EXPECT_EQ(after[0]["height"], before[0]["height"]);
    EXPECT_EQ(page.native.query("#recognition-state")["title"],
              "美颜识别：CPU（较慢） · 显卡或驱动不支持（需要 DirectX 12） · 美体识别：显卡");
}

// A step taken in a sheet, and the sheet's controls that must stay where they were through all
// the steps.
struct SheetStep {
    const char* what;
    std::function<void(LaidOutPage&)> take;
};
struct SheetCase {
    const char* what;
    std::function<void(LaidOutPage&)> open;
    std::vector<std::string> controls;
    std::vector<SheetStep> steps;
};

void pushShots(LaidOutPage& p, json value) {
    value["profile"] = 4;
    p.push("anchor.shots", value);
}

std::vector<SheetCase> sheetCases() {
    return {
        {"the screenshot sheet",
         [](LaidOutPage& p) { p.native.click("#ap-list .ap-row button"); },
         {"#ap-m-shots .primary", "#ap-m-shots .sheet-buttons button:last-child", "#ap-m-shots .consent",
          "#ap-m-shots .grab-buttons button"},
         {{"the consent ticked", [](LaidOutPage& p) { p.native.click("#ap-m-shots .consent"); }},
          {"the pictures being picked", [](LaidOutPage& p) { p.native.click("#ap-m-shots .primary"); }},
          {"the pick refused", [](LaidOutPage& p) { p.answerNext("rejected"); }},
          {"results coming in",
           [](LaidOutPage& p) {
               pushShots(p, {{"phase", "start"}, {"total", 3}});
               for (const char* file : {"obama.jpg", "obama2.jpg"})
                   pushShots(p, {{"phase", "item"},
                                 {"ok", true},
                                 {"verdict", "ok"},
                                 {"angle", "front"},
                                 {"file", file},
                                 {"reason", "可以用：正脸"}});
           }},
          {"the batch to review",
           [](LaidOutPage& p) {
               pushShots(p, {{"phase", "item"}, {"ok", false}, {"verdict", "blur"}, {"file", "模糊的一张.png"}});
               pushShots(
                   p,
                   {{"phase", "review"}, {"canSave", true}, {"seen", 3}, {"usable", 2}, {"suspects", json::array()}});
           }}}},
        {"the backup sheet",
         [](LaidOutPage& p) { p.native.click("#ap-export"); },
         {"#ap-m-export .primary", "#ap-m-export .sheet-buttons button:last-child"},
         {{"faces ticked", [](LaidOutPage& p) { p.native.click("#ap-m-export input[type=checkbox]"); }},
          {"a short passphrase refused",
           [](LaidOutPage& p) {
               p.native.probe(
                   {{"probe", "input"}, {"selector", "#ap-m-export input[type=password]"}, {"value", "1234"}});
               p.native.click("#ap-m-export .primary");
           }},
          {"faces unticked", [](LaidOutPage& p) { p.native.click("#ap-m-export input[type=checkbox]"); }}}},
        {"the new streamer sheet",
         [](LaidOutPage& p) { p.native.click("#ap-new"); },
         {"#ap-m-save .primary", "#ap-save-cancel", "#ap-m-save .consent"},
         {{"the consent ticked and a name typed",
           [](LaidOutPage& p) {
               p.native.click("#ap-m-save .consent");
               p.native.probe({{"probe", "input"}, {"selector", "#ap-m-save input[type=text]"}, {"value", "奥巴马"}});
           }},
          {"enrolment started",
           [](LaidOutPage& p) {
               p.native.click("#ap-m-save .primary");
               p.native.request();
           }},
          {"faces coming in", [](LaidOutPage& p) { p.push("anchor.state", profilesState(true, 9)); }}}},
    };
}

TEST(PageLayout, ASheetsButtonsStayWhereTheClickWas) {
    for (const SheetCase& sheet : sheetCases()) {
        SCOPED_TRACE(sheet.what);
        LaidOutPage page;
        if (!page.onItsOwnScreen())
            GTEST_SKIP() << "no Xvfb to make a screen of a laptop's size";
        page.open("face");
        page.push("anchor.state", profilesState());
        sheet.open(page);
        const json opened = page.places(sheet.controls);
        for (const SheetStep& step : sheet.steps) {
            step.take(page);
            EXPECT_THAT(moved(sheet.controls, opened, page.places(sheet.controls)), ::testing::IsEmpty()) << step.what;
        }
    }
}

// The window at the widths a streamer gives it: 1040 (the size it opens at), 960 (a small screen's
// share) and 1366 (a laptop's whole screen). On every page, with the longest scheme state the bar
// shows (a refused edit's), nothing scrolls sideways, no control or line reaches past the window or is cut short,
// no button's label wraps and the bar above the tabs keeps its one line.
TEST(PageLayout, EveryPageFitsTheWindowFrom960To1366PixelsWide) {
    LaidOutPage page;
    if (!page.onItsOwnScreen())
        GTEST_SKIP() << "no Xvfb to make a screen of a laptop's size";
    orvane::test::X11Screen screen;
    const Window window = panelWindow(screen, page);
    ASSERT_NE(window, 0u);
    const std::vector<std::string> tabs{"nav.tabs [data-page=colors]"};
    const json tabsAtFirst = page.settledPlaces(tabs);
    const std::vector<std::string> pages{"colors", "white", "body", "face", "makeup", "basic", "curves", "customers",
                                         "settings"};
    for (const int width : {1040, 960, 1366}) {
        SCOPED_TRACE(std::to_string(width) + " px wide");
        if (width != 1040)
            screen.placeWindow(window, 0, 0, width, kLaptopHeight);
        ASSERT_EQ(page.widthOnceSized(width), width);
        EXPECT_EQ(page.settledPlaces(tabs)[0]["top"], tabsAtFirst[0]["top"]) << "the bar above the tabs keeps one line";
        for (const std::string& name : pages) {
            SCOPED_TRACE(name);
            page.open(name);
            page.push("anchor.state", profilesState());
            page.native.click("#enabled");
            page.answerNext("rejected");
            ASSERT_EQ(page.native.query("#scheme-state")["text"], "操作未完成 · 查看提示");
            EXPECT_THAT(page.native.probe({{"probe", "cut"}}), ::testing::IsEmpty());
        }
        page.open("colors");
    }
}

// An export's message names the file it wrote: a long path (here some 1,800 characters) is shown
// whole in the toast, wrapped inside the window, at the narrowest and the widest width, while the
// header's one line names the file alone.
TEST(PageLayout, ALongExportPathIsShownWholeInsideTheWindow) {
    LaidOutPage page;
    if (!page.onItsOwnScreen())
        GTEST_SKIP() << "no Xvfb to make a screen of a laptop's size";
    orvane::test::X11Screen screen;
    const Window window = panelWindow(screen, page);
    ASSERT_NE(window, 0u);
    std::string path = "/home/zhu";
    for (int i = 0; path.size() < 1800; ++i)
        path += "/直播素材第" + std::to_string(i) + "批·夜景与暖色方案_long_folder_name";
    const std::string message = "保护方案已导出并从磁盘读回验证：" + path + "/夜景 · 暖.norlite";
    for (const int width : {960, 1366}) {
        SCOPED_TRACE(std::to_string(width) + " px wide");
        screen.placeWindow(window, 0, 0, width, kLaptopHeight);
        ASSERT_EQ(page.widthOnceSized(width), width);
        page.open("customers");
        page.native.probe({{"probe", "input"}, {"selector", "#scheme-name"}, {"value", "夜景 · 暖"}});
        page.native.click("#export-design");
        EXPECT_EQ(page.answerNext("ok", message).value("type", ""), "scheme.export");
        EXPECT_EQ(page.native.query("#toast")["text"], message);
        // The header's one line names the file; its title holds the whole path.
        const json header = page.native.query("#bridge-status");
        EXPECT_EQ(header["text"], "· 保护方案已导出并从磁盘读回验证：夜景 · 暖.norlite");
        EXPECT_EQ(header["title"], message);
        const json box = page.settledPlaces({"#toast"})[0];
        const json viewport = page.native.probe({{"probe", "viewport"}});
        ASSERT_TRUE(box.is_object());
        EXPECT_GE(box["left"].get<double>(), 0.0);
        EXPECT_LE(box["left"].get<double>() + box["width"].get<double>(), viewport["width"].get<double>());
        EXPECT_GE(box["top"].get<double>(), 0.0);
        EXPECT_LE(box["top"].get<double>() + box["height"].get<double>(), viewport["height"].get<double>());
        EXPECT_THAT(page.native.probe({{"probe", "cut"}}), ::testing::IsEmpty());
    }
}

} // namespace
