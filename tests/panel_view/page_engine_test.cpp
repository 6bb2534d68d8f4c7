// The panel page itself in the panel's own browser engine, under its exact security policy: a
// scripted native side answers its requests over the real channel and a probe script (put in
// front of the page's script in a copy of the page folder) drives the page, reads its elements,
// advances its timers and reports any security-policy violation, which fails the test.
#include "browser_process.h"
#include "native_stand_in.h"
#include "probed_page.h"
#include "synthetic_face.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <utility>

using namespace std::chrono_literals;
using nlohmann::json;
using orvane::test::BrowserProcess;
using orvane::test::NativeStandIn;
using orvane::test::ProbedPage;

namespace {

// The page state that snapshot() puts into its replies: no samples, no slider values, global
// strength 100. It is built anew on each call, so a test can overwrite single fields of its own
// reply, such as values, global or selected, without touching the next one.
json neutralState() {
    json curves;
    // Two end points, (0, 0) and (1, 1), give each of the five channels a straight line, so output
    // equals input.
    for (const char* channel : {"RGB", "L", "R", "G", "B"})
        curves[channel] = json::array({json::array({0, 0}), json::array({1, 1})});
    // Each entry is a pair that starts with a string, which is what makes nlohmann::json build an
    // object here. The four nulls become an array, and json::object() keeps "values" an empty
    // object.
    return {{"samples", {nullptr, nullptr, nullptr, nullptr}},
            {"selected", "band0"},
            {"values", json::object()},
            {"enabled", true},
            {"global", 100},
            {"curves", curves},
            {"style", "cool"},
            {"whiteEnabled", true},
            {"multiply", "#FFFFFF"},
            {"add", "#000000"}};
}

// A reply is matched to its request by id, so tests copy the id of the request they just read; 0
// is used for a snapshot nobody asked for. The page quotes the revision back in its next request.
// Schemes, message and renderNotice are not set here: tests add them to the result at the top
// level, beside "state".
json snapshot(int id, int revision, const std::string& status, json identity) {
    return {{"protocol", 1}, {"type", "snapshot"},      {"id", id},          {"revision", revision},
            {"status", status}, {"state", neutralState()}, {"canUndo", false}, {"canRedo", false},
            {"canReset", false}, {"identity", std::move(identity)}};
}

// One page goes through connected, blocked, reconnected, timed out and reconnected again. The
// steps build on each other: request ids run on from 1 and the revisions rise from 3 to 6, so a
// step put in between shifts the numbers expected later.
TEST(PageEngine, ConnectsShowsOutsideTextAsTextAndTurnsReadOnlyWhenBlocked) {
    // The order of these three matters: the browser is started on the folder that page owns and
    // native holds on to the browser. C++ destroys them in reverse, so the folder outlives the
    // browser that reads from it.
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);

    // Requests are taken in the order the page sent them. This one has to be read first, otherwise
    // the later request() calls would each return the message before the one they mean.
    const json ready = native.request();
    ASSERT_TRUE(ready.is_object()) << "no request from the page";
    // The whole object is compared, so an additional field fails as well as a wrong one. Revision
    // 0 stands for no snapshot received yet.
    EXPECT_EQ(ready, (json{{"protocol", 1}, {"id", 1}, {"type", "ready"}, {"revision", 0}}));
    EXPECT_EQ(native.query("#bridge-status")["text"], "· 等待原生确认");
    EXPECT_TRUE(native.query("#enabled")["disabled"].get<bool>()) << "read-only until the first reply";

    // A source name that looks like markup stays text.
    const std::string hostile = "<img src=x onerror=\"alert(1)\">摄像头";
    // Revision 3 does not follow on from the page's 0, so the 3 that the close request quotes
    // below can have come from this reply and not from a counter in the page.
    native.reply(snapshot(1, 3, "ok", {{"source", hostile}, {"filter", "<b>调色</b>"}}));
    const json source = native.query("#source-name");
    EXPECT_EQ(source["text"], hostile);
    // Both checks are needed to tell text from markup: parsed as HTML, the name would leave an img
    // element here and lose the tag from its text.
    EXPECT_EQ(source["images"], 0);
    EXPECT_EQ(native.query("#filter-name")["text"], "<b>调色</b>");
    EXPECT_EQ(native.query("#bridge-status")["text"], "· 原生参数已同步");
    EXPECT_FALSE(native.query("#enabled")["disabled"].get<bool>());

    // Navigation: the tabs show their sections; the colour panes only on the colour page.
    native.click("nav.tabs [data-page=curves]");
    EXPECT_TRUE(native.query("#page-curves")["shown"].get<bool>());
    // A section that is not shown stays in the document, so the query still finds it and reports
    // shown as false.
    EXPECT_FALSE(native.query("#palette-pane")["shown"].get<bool>());
    EXPECT_EQ(native.query("#viewer-title")["text"], "参考画面");
    native.click(".studio-sidebar [data-studio-page=settings]");
    EXPECT_TRUE(native.query("#studio-settings")["shown"].get<bool>());
    EXPECT_FALSE(native.query(".workflow")["shown"].get<bool>());
    // The appearance card (the second card of the page) names what each of its controls sets.
    const char* const appearance[] = {"文字大小 ", "玻璃透明度 ", "窗口置顶 "};
    // nth-of-type counts from 1, hence row + 1. The label's text may run on into that of its
    // control, so the beginning is compared; the blank at the end of each name makes sure the name
    // ends there.
    for (int row = 0; row < 3; ++row) {
        const std::string label =
            native.query("#studio-settings > div:nth-of-type(2) > label:nth-of-type(" + std::to_string(row + 1) + ")")
                ["text"];
        EXPECT_TRUE(label.starts_with(appearance[row])) << label;
    }

    // The header is the window's caption: it moves the window, its buttons stay buttons.
    EXPECT_EQ(native.query("header.top")["appRegion"], "drag");
    for (const char* button : {"#wf494-min", "#wf494-max", "#wf494-close"})
        EXPECT_EQ(native.query(button)["appRegion"], "no-drag") << button;

    // A window button goes out as its request.
    native.click("#wf494-close");
    const json close = native.request();
    // The defaults given to value() differ from what is expected ("", 0 and -1), so a missing
    // field fails the check and cannot pass by accident.
    EXPECT_EQ(close.value("type", ""), "window.close");
    EXPECT_EQ(close.value("id", 0), 2);
    EXPECT_EQ(close.value("revision", -1), 3);
    // The close request is answered with "blocked" under its own id, which ends the wait for it
    // and at the same time puts the connected page into the read-only state.
    native.reply(snapshot(2, 4, "blocked", {{"source", "摄像头"}}));

    // Blocked: read-only, window buttons still usable, the status offers a retry.
    const json status = native.query("#bridge-status");
    EXPECT_EQ(status["text"], "· 点击重连 · 原生连接尚未恢复 · 只读");
    EXPECT_EQ(status["role"], "button");
    EXPECT_TRUE(native.query("#enabled")["disabled"].get<bool>());
    EXPECT_TRUE(native.query("#undo")["disabled"].get<bool>());
    EXPECT_FALSE(native.query("#wf494-min")["disabled"].get<bool>());
    EXPECT_EQ(native.query("#scheme-state")["text"], "不可操作");

    // The status line is no real button, it only has the role of one, so the keyboard has to work
    // on it too. The mouse click is tried further down.
    native.probe({{"probe", "key"}, {"selector", "#bridge-status"}, {"key", "Enter"}});
    const json retry = native.request();
    EXPECT_EQ(retry.value("type", ""), "ready");
    // Reconnecting does not restart the numbering: the retry is the third request of the same
    // page.
    EXPECT_EQ(retry.value("id", 0), 3);
    native.reply(snapshot(3, 5, "ok", {{"source", "摄像头"}}));
    EXPECT_EQ(native.query("#bridge-status")["text"], "· 原生参数已同步");

    // No reply within the time-out: disconnected, read-only, the confirmed state stays.
    native.click("#pin");
    // The request is read before the clock is moved, so its reply timer is known to be running. It
    // is left without an answer on purpose.
    const json pin = native.request();
    EXPECT_EQ(pin.value("type", ""), "window.pin");
    EXPECT_EQ(pin.value("pinned", false), true);
    // The probe moves the page's own timers, so nothing here waits for real. 11999 ms leaves the
    // request waiting and 1 ms more makes 12000, which pins the time-out to the exact millisecond.
    native.probe({{"probe", "tick"}, {"ms", 11999}});
    EXPECT_EQ(native.query("#bridge-status")["text"], "· 等待原生确认");
    native.probe({{"probe", "tick"}, {"ms", 1}});
    EXPECT_EQ(native.query("#bridge-status")["text"], "· 点击重连 · 原生响应超时 · 只读");
    // A time-out takes away the right to edit, not the last state the native side confirmed, so
    // the source name is still there.
    EXPECT_EQ(native.query("#source-name")["text"], "摄像头");

    // Native messages are text too.
    native.click("#bridge-status");
    const json again = native.request();
    // The status here is "ok" in spite of the variable's name: what is under test is the message
    // field, which is shown in the edit status for an accepted reply too.
    json rejected = snapshot(again.value("id", 0), 6, "ok", {{"source", "摄像头"}});
    rejected["message"] = "<script>bad()</script>原生提示";
    native.reply(rejected);
    const json told = native.query("#edit-status");
    EXPECT_EQ(told["text"], "<script>bad()</script>原生提示");
    EXPECT_EQ(told["images"], 0);
}

TEST(PageEngine, AnUnansweredPageStaysNeutralReadOnlyAndTimesOut) {
    // "ready" is never answered: the neutral state shows, read-only, until the reply timer ends the wait.
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    // The request is read to prove that it was sent, then left open for the rest of the test.
    ASSERT_TRUE(native.request().is_object());
    EXPECT_TRUE(native.query("#enabled")["disabled"].get<bool>());
    // No snapshot has come, so this 100% is the page's own starting value and not one from
    // neutralState().
    EXPECT_EQ(native.query("#global-number")["text"], "100%");
    // The glass slider belongs to the panel's looks and not to the filter, so its number follows
    // the input even while the page is read-only.
    native.probe({{"probe", "input"}, {"selector", "#glass-percent"}, {"value", "70"}});
    EXPECT_EQ(native.query("#glass-number")["text"], "70%");
    // No other request was sent before this tick, so the full 12000 ms can go by in one step.
    native.probe({{"probe", "tick"}, {"ms", 12000}});
    EXPECT_EQ(native.query("#bridge-status")["text"], "· 点击重连 · 原生响应超时 · 只读");
    // The wording differs from the blocked case, where the page had been connected before and
    // shows "不可操作".
    EXPECT_EQ(native.query("#scheme-state")["text"], "原生桥不可操作");
}

// Seven requests are expected after "ready": one for the press, one for each of the five seconds
// held and one for the release.
TEST(PageEngine, HoldingTheCompareButtonRenewsEverySecondAndEndsWithOff) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    ASSERT_TRUE(native.request().is_object());
    native.reply(snapshot(1, 1, "ok", {{"source", "摄像头"}}));
    // Press and release are sent as separate pointer events, because a click would leave no time
    // between them in which to renew the hold.
    native.probe({{"probe", "pointer"}, {"selector", "#hold-original"}, {"type", "pointerdown"}});
    std::vector<std::string> modes;
    // Notes the mode and answers at once under the request's own id. The revision stays 1, since
    // looking at the original changes no parameter. If the page sent nothing, value() throws on
    // the missing object and the test fails here.
    const auto answer = [&](const json& request) {
        modes.push_back(request.value("mode", "?"));
        native.reply(snapshot(request.value("id", 0), 1, "ok", {{"source", "摄像头"}}));
    };
    answer(native.request());
    // Each pass moves the clock by exactly one second and then takes one request, so a renewal
    // that does not come is noticed in the very second it was due.
    for (int second = 0; second < 5; ++second) {
        native.probe({{"probe", "tick"}, {"ms", 1000}});
        answer(native.request());
    }
    native.probe({{"probe", "pointer"}, {"selector", "#hold-original"}, {"type", "pointerup"}});
    answer(native.request());
    EXPECT_EQ(modes, (std::vector<std::string>{"original", "original", "original", "original", "original", "original",
                                               "off"}));
    // The log keeps requests that were already read, so this goes over everything the page sent,
    // "ready" with id 1 included, and finds any request of another type.
    for (const json& request : native.requests)
        EXPECT_EQ(request.value("type", ""), request.value("id", 0) == 1 ? "ready" : "preview.hold");
}

TEST(PageEngine, DraggingASliderSendsBeginOneUpdateAtATimeAndEnd) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    ASSERT_TRUE(native.request().is_object());
    native.reply(snapshot(1, 1, "ok", {{"source", "摄像头"}}));
    native.click("nav.tabs [data-page=basic]");
    // The gamma row also has other controls, so the range input is picked by its class inside the
    // row.
    const std::string range = "[data-key=gamma] .row-range";
    native.probe({{"probe", "pointer"}, {"selector", range}, {"type", "pointerdown"}});
    // The press alone sends "begin", before any value has changed. It stays unanswered for now, so
    // that the moves below meet a request still on its way.
    const json begin = native.request();
    EXPECT_EQ(begin.value("phase", ""), "begin");
    // While "begin" waits for its reply, three moves leave one queued update carrying the last value.
    for (const char* value : {"0.1", "0.2", "0.3"})
        native.probe({{"probe", "input"}, {"selector", range}, {"value", value}});
    // The "change" event stands for letting go of the slider. It arrives while "begin" is still
    // waiting, so the end of the drag has to be held back as well.
    native.probe({{"probe", "input"}, {"selector", range}, {"value", "0.3"}, {"event", "change"}});
    // This reply releases what was held back. It goes out as "end" straight away and carries the
    // last value, so the queued update is not sent on its own.
    native.reply(snapshot(begin.value("id", 0), 2, "ok", {{"source", "摄像头"}}));
    const json end = native.request();
    EXPECT_EQ(end.value("phase", ""), "end");
    // 0.3 has no exact binary form, so the comparison allows for the rounding of a trip through
    // JSON.
    EXPECT_DOUBLE_EQ(end["state"]["values"].value("gamma", 0.0), 0.3);
    // Counts the whole log: had the moves been sent one by one, there would be up to three
    // requests more.
    EXPECT_EQ(native.requests.size(), 3u) << "ready, begin and end only";
}

// A page connected at revision 1 with the given values and scheme entries.
json connectedWith(NativeStandIn& native, const json& values, const json& schemes = json::array()) {
    const json ready = native.request();
    // GoogleTest's ASSERT macros return without a value and so cannot be used in a function that
    // returns json. An exception stops the test just as well.
    if (!ready.is_object())
        throw std::runtime_error("the page sent no \"ready\" request");
    json reply = snapshot(ready.value("id", 0), 1, "ok", {{"source", "摄像头"}});
    // Replaces the empty values as a whole. Keys that are not given are missing from the reply;
    // they are not sent as zero.
    reply["state"]["values"] = values;
    reply["schemes"] = schemes;
    native.reply(reply);
    return reply;
}

// Opens a page with the page's own navigation; the requests that sends are answered as connected.
void openPage(NativeStandIn& native, const std::string& name) {
    // The scheme and settings pages are reached through the sidebar, all the others through the
    // tabs. The data attribute differs too, so the name alone does not make a selector.
    native.click(name == "customers" || name == "settings" ? ".studio-sidebar [data-studio-page=" + name + "]"
                                                           : "nav.tabs [data-page=" + name + "]");
    // Some pages ask for a list when they open, others send nothing, so whatever is pending is
    // answered, be it none or several. Left open, such a request would come up in the caller's
    // next request() and could run into the reply time-out.
    for (const json& request : native.takePending())
        native.reply(snapshot(request.value("id", 0), 1, "ok", {{"source", "摄像头"}}));
}

// Every page in turn; the elements that carry the hidden attribute and show all the same.
std::vector<std::string> hiddenButShownOnAnyPage(NativeStandIn& native) {
    std::vector<std::string> found;
    // "settings" comes last and the page stays there, so a caller that wants to go on with another
    // page has to open it again.
    for (const char* page : {"colors", "white", "body", "face", "makeup", "basic", "curves", "customers", "settings"}) {
        openPage(native, page);
        // The page name goes in front of each finding, so a failed IsEmpty() check prints where
        // the element showed.
        for (const json& element : native.probe({{"probe", "hiddenShown"}}))
            found.push_back(std::string(page) + ": " + element.get<std::string>());
    }
    return found;
}

TEST(PageEngine, HiddenElementsStayHiddenAndTheSchemePageWarnsOnlyWhileOBSIsNotConnected) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    connectedWith(native, json::object());
    EXPECT_THAT(hiddenButShownOnAnyPage(native), ::testing::IsEmpty()) << "connected";

    // The scheme page, connected: no offline banner.
    openPage(native, "customers");
    EXPECT_FALSE(native.query("#v20-scheme-off")["shown"].get<bool>()) << "connected";

    // OBS refuses: the banner shows.
    native.click("#pin");
    // The pin button serves to get a request out of the page, since the "blocked" status needs an
    // id to answer to.
    const json pin = native.request();
    native.reply(snapshot(pin.value("id", 0), 2, "blocked", {{"source", "摄像头"}}));
    const json blocked = native.query("#v20-scheme-off");
    EXPECT_TRUE(blocked["shown"].get<bool>()) << "blocked";
    // The banner's text holds more than this sentence, its retry button among it, so it is
    // searched and not compared as a whole.
    EXPECT_NE(blocked["text"].get<std::string>().find("OBS 没连上，方案只能看、不能用"), std::string::npos);

    // Its retry connects again and the banner goes.
    native.click("#v20-scheme-retry");
    const json ready = native.request();
    // The retry sends the same "ready" as a fresh page, and the "ok" that answers it lifts the
    // block.
    EXPECT_EQ(ready.value("type", ""), "ready");
    native.reply(snapshot(ready.value("id", 0), 3, "ok", {{"source", "摄像头"}}));
    EXPECT_FALSE(native.query("#v20-scheme-off")["shown"].get<bool>()) << "connected again";

    // No answer in time: disconnected, the banner shows again, and nothing hidden shows anywhere.
    native.click("#pin");
    ASSERT_TRUE(native.request().is_object());
    native.probe({{"probe", "tick"}, {"ms", 12000}});
    EXPECT_TRUE(native.query("#v20-scheme-off")["shown"].get<bool>()) << "disconnected";
    // The sweep is repeated because elements that were hidden while connected may be laid out
    // differently in this state, and the banner itself is now among those that should show.
    EXPECT_THAT(hiddenButShownOnAnyPage(native), ::testing::IsEmpty()) << "disconnected";
}

// The render notice as the plug-in sends it, both workers in `state` with `fallback`.
json renderNotice(const std::string& state, const std::string& fallback) {
    // The same worker object is used for face and body, so the page cannot show one reason for one
    // and another for the other.
    const json worker{{"state", state}, {"fallback", fallback}};
    return {{"known", true},
            {"effect", "ok"},
            {"layers_on_source", 1},
            {"render_calls_per_second", 30},
            {"outputs", {{"streaming", "inactive"}, {"recording", "inactive"}, {"virtual_camera", "inactive"}, {"live", false}}},
            {"recognition", {{"face", worker}, {"body", worker}}}};
}

// Where the CPU is the only recognition provider there is (no fallback reason), the line says so
// without the slow mark; a GPU provider that failed keeps its warning.
TEST(PageEngine, TheRecognitionLineWarnsOnlyWhenAProviderFailed) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    const json ready = native.request();
    json reply = snapshot(ready.value("id", 0), 1, "ok", {{"source", "摄像头"}});
    // Both halves of the test use the state "cpu" and differ in the fallback alone, so a change in
    // the line comes from the reason and not from the provider. "none" is the word for no reason,
    // not an empty field.
    reply["renderNotice"] = renderNotice("cpu", "none");
    native.reply(reply);
    json line = native.query("#recognition-state");
    EXPECT_EQ(line["text"], "识别：CPU");
    EXPECT_EQ(line["className"].get<std::string>().find("slow"), std::string::npos);

    native.click("#pin");
    // The pin request has nothing to do with recognition. It is a way to have the page take a
    // second reply.
    const json pin = native.request();
    reply = snapshot(pin.value("id", 0), 2, "ok", {{"source", "摄像头"}});
    reply["renderNotice"] = renderNotice("cpu", "directml_api_missing");
    native.reply(reply);
    line = native.query("#recognition-state");
    // The reason code is turned into words for the user, and the slow mark appears both in the
    // text and as a class of the element.
    EXPECT_EQ(line["text"], "识别：CPU（较慢） · 识别组件不支持显卡");
    EXPECT_NE(line["className"].get<std::string>().find("slow"), std::string::npos);
}

// The native side tells the page, unasked, of a change made outside the panel: the page shows the
// filter's value and says so, and the next click quotes the revision of that snapshot.
TEST(PageEngine, AnUnaskedSnapshotOfAnOutsideChangeIsShownAndTheNextClickQuotesIt) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    connectedWith(native, json::object());
    EXPECT_EQ(native.query("#global-number")["text"], "100%");

    // Id 0 matches no request, as the page counts its own from 1. The revision jumps from 1 to 4,
    // as it would after several changes made elsewhere.
    json outside = snapshot(0, 4, "ok", {{"source", "摄像头"}});
    outside["state"]["global"] = 30;
    outside["message"] = "滤镜已在工作台外更改，已同步当前值";
    native.reply(outside);
    EXPECT_EQ(native.query("#global-number")["text"], "30%");
    EXPECT_EQ(native.query("#bridge-status")["text"], "· 滤镜已在工作台外更改，已同步当前值");
    // An unasked snapshot must leave the page live: the slider can still be moved, which the edit
    // below relies on.
    EXPECT_FALSE(native.query(".global-range")["disabled"].get<bool>());

    native.probe({{"probe", "input"}, {"selector", ".global-range"}, {"value", "45"}});
    const json edit = native.request();
    EXPECT_EQ(edit.value("type", ""), "edit");
    // Quoting 1, the revision of the connection, would tell the native side that the edit was made
    // on an outdated state.
    EXPECT_EQ(edit.value("revision", 0), 4);
    // value() with a number as default throws if the page sends a string, so this also checks that
    // the text of the input was turned into a number.
    EXPECT_EQ(edit["state"].value("global", 0.0), 45.0);
}

// The live-mode row hides with the settings page alone: a reply that comes while the settings page
// is shown (to the close button before a reopen, say) leaves it on the next page at once.
TEST(PageEngine, TheLiveModeRowIsBackAsSoonAsTheSettingsPageIsLeft) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    connectedWith(native, json::object());
    EXPECT_TRUE(native.query("#live-bar")["shown"].get<bool>());
    openPage(native, "settings");
    EXPECT_FALSE(native.query("#live-bar")["shown"].get<bool>());
    native.click("#wf494-close");
    // The window does not really close here, so the same page can be used on after the reply, as
    // with a panel that is opened again.
    const json close = native.request();
    ASSERT_EQ(close.value("type", ""), "window.close");
    // The reply is sent while the settings page is shown. Handling it must not store the row's
    // hidden state for the page that is opened next.
    native.reply(snapshot(close.value("id", 0), 2, "ok", {{"source", "摄像头"}}));
    openPage(native, "colors");
    EXPECT_TRUE(native.query("#live-bar")["shown"].get<bool>());
    EXPECT_NE(native.query("#live-bar")["text"].get<std::string>().find("直播模式"), std::string::npos);
}

TEST(PageEngine, SchemeNamesAreTextAndASaveThatTimesOutFails) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    json schemes = json::array();
    // Seven entries here, and the eighth is added to the answer to scheme.list below. The count of
    // 8 therefore shows that the page took over the newer list.
    for (int i = 0; i < 7; ++i)
        schemes.push_back({{"id", std::string("s").append(std::to_string(i))},
                           {"name", std::string("<img src=x onerror=alert(").append(std::to_string(i)).append(")>")}});
    connectedWith(native, json::object(), schemes);
    native.click(".studio-sidebar [data-studio-page=customers]");
    // Opening the scheme page asks for the list again, although the first snapshot already brought
    // one.
    const json list = native.request();
    EXPECT_EQ(list.value("type", ""), "scheme.list");
    schemes.push_back({{"id", "s7"}, {"name", "暖色"}});
    json reply = snapshot(list.value("id", 0), 1, "ok", {{"source", "摄像头"}});
    reply["schemes"] = schemes;
    native.reply(reply);
    const json shown = native.query("#scheme-list");
    EXPECT_EQ(shown["images"], 0);
    // One name out of the middle stands for all of them, while the image count of 0 covers the
    // whole list.
    EXPECT_NE(shown["text"].get<std::string>().find("<img src=x onerror=alert(3)>"), std::string::npos);
    EXPECT_EQ(native.query("#scheme-count")["text"], "8 个");
    EXPECT_TRUE(native.query("#v20-search")["shown"].get<bool>()) << "eight entries bring the search";

    // A control character in the name is refused on the page.
    native.probe({{"probe", "input"}, {"selector", "#scheme-name"}, {"value", "第一\t行"}});
    native.click("#customer-save");
    EXPECT_TRUE(native.query("#v20-name-msg")["shown"].get<bool>());
    EXPECT_EQ(native.query("#v20-name-msg")["text"], "名字请写 1–80 个字，不能有换行这类控制字符。");

    // A valid name goes out; with no reply the save fails, never succeeds.
    native.probe({{"probe", "input"}, {"selector", "#scheme-name"}, {"value", "  夜景  "}});
    native.click("#customer-save");
    // The refused click sent nothing: requests come in order, so its save would be read here
    // first, with the tab in its name. The blanks around the valid name are cut off, "  夜景  "
    // becoming "夜景".
    const json save = native.request();
    EXPECT_EQ(save.value("type", ""), "scheme.save");
    EXPECT_EQ(save.value("name", ""), "夜景");
    native.probe({{"probe", "tick"}, {"ms", 12000}});
    // Without a reply the page cannot know whether the scheme was stored, so it reports that the
    // save was not completed.
    EXPECT_EQ(native.query("#toast")["text"], "没有完成，请再试一次");
}

TEST(PageEngine, ASchemeIsInUseWhileTheFilterHoldsItAndARefusedImportLeavesThePageLive) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    const json schemes = json::array({{{"id", "a"}, {"name", "暖色直播"}}, {{"id", "b"}, {"name", "夜景"}}});
    connectedWith(native, json::object(), schemes);
    native.click(".studio-sidebar [data-studio-page=customers]");
    const json list = native.request();
    json listed = snapshot(list.value("id", 0), 1, "ok", {{"source", "摄像头"}});
    listed["schemes"] = schemes;
    native.reply(listed);
    // Asks the page anew on each call, so the result is the state at that moment. Null means that
    // no card is marked at all, which differs from a tag that is there but not shown.
    const auto inUse = [&native] { return native.query(".scheme-card.cur .tag"); };
    EXPECT_TRUE(inUse().is_null()) << "no scheme applied yet";

    // Applying a scheme: its card says so.
    native.click(".scheme-card[data-id=a] .scheme-apply");
    const json load = native.request();
    EXPECT_EQ(load.value("type", ""), "scheme.load");
    // This snapshot is kept and copied for the undo further down, so the state to return to is the
    // one set here: two values, global 80 and the scheme's name.
    json loaded = snapshot(load.value("id", 0), 2, "ok", {{"source", "摄像头"}});
    loaded["state"]["values"] = {{"gamma", 0.3}, {"band1_hue", 12}};
    loaded["state"]["global"] = 80;
    loaded["schemes"] = schemes;
    loaded["canReset"] = true;
    // The flag tells the page that the name belongs to what was just loaded. The name field is
    // filled from it and keeps it after the reset.
    loaded["schemeNameApplied"] = true;
    loaded["currentSchemeName"] = "暖色直播";
    native.reply(loaded);
    ASSERT_FALSE(inUse().is_null());
    EXPECT_TRUE(inUse()["shown"].get<bool>());
    EXPECT_EQ(inUse()["text"], "正在使用");

    // 全部还原: the filter no longer holds it.
    native.click("#redo");
    // The button's id says redo, but what it sends is "reset.all".
    const json reset = native.request();
    EXPECT_EQ(reset.value("type", ""), "reset.all");
    // A plain snapshot has neither the scheme's name nor its values, which is how the page learns
    // that the filter no longer holds the scheme.
    json neutral = snapshot(reset.value("id", 0), 3, "ok", {{"source", "摄像头"}});
    neutral["schemes"] = schemes;
    neutral["canUndo"] = true;
    native.reply(neutral);
    EXPECT_TRUE(inUse().is_null()) << "after 全部还原";
    EXPECT_EQ(native.query("#scheme-name")["value"], "暖色直播") << "the name stays for the next save";

    // Undone: it holds the scheme again (the values in another order, another band selected).
    native.click("#undo");
    const json undo = native.request();
    // Same state as after loading, under the new id and a higher revision.
    json back = loaded;
    back["id"] = undo.value("id", 0);
    back["revision"] = 4;
    back["state"]["values"] = {{"band1_hue", 12}, {"gamma", 0.3}};
    // The selected band is where the user is working and not part of a scheme, so another
    // selection must not take the mark off the card.
    back["state"]["selected"] = "band3";
    // Without the flag this reply does not announce a freshly applied scheme, yet the card has to
    // be marked again.
    back.erase("schemeNameApplied");
    native.reply(back);
    ASSERT_FALSE(inUse().is_null()) << "after undo";

    // A tampered file refused after a long look in the file dialog: the page stays live.
    native.click("#import-design");
    const json import = native.request();
    EXPECT_EQ(import.value("type", ""), "scheme.import");
    // 45 seconds are far beyond the 12 after which other requests time out. The import waits for a
    // person in a file dialog, so it has to be given longer.
    native.probe({{"probe", "tick"}, {"ms", 45000}});
    // The state is the confirmed one and the status alone says no. A rejection is an answer, so
    // the connection counts as alive and the controls stay usable.
    json refused = back;
    refused["id"] = import.value("id", 0);
    refused["status"] = "rejected";
    refused["message"] = "保护方案认证失败";
    native.reply(refused);
    EXPECT_FALSE(native.query("#v20-scheme-off")["shown"].get<bool>()) << "no read-only banner";
    EXPECT_FALSE(native.query("#customer-save")["disabled"].get<bool>());
    EXPECT_EQ(native.query("#toast")["text"], "保护方案认证失败");

    // An export that went through says where the file went.
    native.click("#export-design");
    const json exportRequest = native.request();
    EXPECT_EQ(exportRequest.value("type", ""), "scheme.export");
    // Copied from back and not from refused, so the status is "ok" again.
    json exported = back;
    exported["id"] = exportRequest.value("id", 0);
    exported["message"] = "保护方案已导出并从磁盘读回验证：/home/zhu/桌面/夜景 · 暖.norlite";
    native.reply(exported);
    // The full path is shown unshortened, with its non-ASCII characters and the blanks in the file
    // name.
    EXPECT_EQ(native.query("#toast")["text"], "保护方案已导出并从磁盘读回验证：/home/zhu/桌面/夜景 · 暖.norlite");
}

// A scheme file that fails its check is refused where the streamer just clicked, in red under the
// scheme buttons, and the workflow bar's "查看提示" gives the reason and leads there; also when an
// outside change reached the page while the file dialog was open (it takes the client's wait off
// the request, which the native side still answers once the dialog closes).
TEST(PageEngine, ARefusedSchemeFileIsShownWhereTheStreamerLooksAndTheHintGivesItsReason) {
    // Both cases run on one page, one after the other, so the second also shows that the first
    // refusal left nothing behind that blocks a new attempt.
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    const json schemes = json::array({{{"id", "a"}, {"name", "暖色直播"}}});
    connectedWith(native, json::object(), schemes);
    native.click(".studio-sidebar [data-studio-page=customers]");
    const json list = native.request();
    json listed = snapshot(list.value("id", 0), 1, "ok", {{"source", "摄像头"}});
    listed["schemes"] = schemes;
    native.reply(listed);
    // The note's normal wording is kept for comparison, since the refusal replaces it in the same
    // element and a new attempt must bring it back.
    const std::string noteText = native.query("#scheme-note")["text"];
    EXPECT_EQ(noteText, "保存在这台电脑 · 套用不改 OBS 场景");
    const std::string refusal = "加密方案认证失败，文件可能已损坏或被修改";

    struct Case {
        const char* name;
        bool outsideChangeWhileTheDialogIsOpen;
    };
    // Counts on through both cases, so that no snapshot carries a revision lower than the one
    // before it.
    int revision = 2;
    for (const Case& c : {Case{"answered while the page waits", false}, Case{"after an outside change", true}}) {
        SCOPED_TRACE(c.name);
        native.click("#import-design");
        const json import = native.request();
        // The toast is printed on failure because a page that refuses to send explains itself
        // there.
        ASSERT_TRUE(import.is_object()) << "nothing was sent; the page says " << native.query("#toast").dump();
        ASSERT_EQ(import.value("type", ""), "scheme.import");
        // In the second case the note still held the first refusal up to the click, so that is
        // where this check bites.
        EXPECT_EQ(native.query("#scheme-note")["text"], noteText) << "a new attempt clears the last refusal";
        native.probe({{"probe", "tick"}, {"ms", 8000}});
        if (c.outsideChangeWhileTheDialogIsOpen) {
            // An unasked snapshot that comes between the request and its answer. Its message
            // differs from the refusal, so the checks below cannot be met by this text.
            json outside = snapshot(0, revision++, "ok", {{"source", "摄像头"}});
            outside["schemes"] = schemes;
            outside["message"] = "未获取到静帧，请确认来源正在输出后重试";
            native.reply(outside);
            EXPECT_TRUE(native.query("#import-design")["disabled"].get<bool>()) << "the import still waits";
        }
        // Answers the import under its original id even if another snapshot has come since, and
        // the page must still recognise it.
        json refused = snapshot(import.value("id", 0), revision++, "rejected", {{"source", "摄像头"}});
        refused["schemes"] = schemes;
        refused["message"] = refusal;
        native.reply(refused);

        EXPECT_EQ(native.query("#toast")["text"], refusal);
        const json note = native.query("#scheme-note");
        EXPECT_EQ(note["text"], "导入没有完成：" + refusal);
        // The role "alert" has a screen reader speak the text when it appears.
        EXPECT_EQ(note["role"], "alert");
        EXPECT_TRUE(note["shown"].get<bool>());
        EXPECT_FALSE(native.query("#import-design")["disabled"].get<bool>()) << "the import can be tried again";

        // Later, on another page, the hint gives the reason and leads back to it.
        native.probe({{"probe", "tick"}, {"ms", 5000}});
        // The toast's text may stay in the element after it fades, so the class decides whether it
        // is visible.
        EXPECT_THAT(native.query("#toast")["className"].get<std::string>(), ::testing::Not(::testing::HasSubstr("show")));
        native.click(".studio-sidebar [data-studio-page=settings]");
        EXPECT_FALSE(native.query("#scheme-note")["shown"].get<bool>());
        const json hint = native.query("#scheme-state");
        EXPECT_EQ(hint["text"], "操作未完成 · 查看提示");
        EXPECT_EQ(hint["role"], "button");
        EXPECT_EQ(hint["title"], refusal);
        // Leaves for a page without the scheme note, so that the note can be visible again below
        // only because the hint led there.
        native.click(".studio-sidebar [data-studio-page=colors]");
        native.click("#scheme-state");
        EXPECT_EQ(native.query("#toast")["text"], refusal);
        EXPECT_THAT(native.query("#toast")["className"].get<std::string>(), ::testing::HasSubstr("show"));
        EXPECT_TRUE(native.query("#scheme-note")["shown"].get<bool>()) << "the hint leads to the scheme page";
        // Going back to the scheme page may send requests of its own. They are answered here so
        // that the next round's first request() returns its import and not a leftover.
        for (const json& more : native.takePending())
            native.reply(snapshot(more.value("id", 0), revision++, "ok", {{"source", "摄像头"}}));
    }

    // A request that finishes ends the hint; a new scheme operation gives the note line back.
    native.click("#customer-save");
    const json save = native.request();
    ASSERT_TRUE(save.is_object()) << "nothing was sent";
    EXPECT_EQ(save.value("type", ""), "scheme.save");
    native.reply(snapshot(save.value("id", 0), revision++, "ok", {{"source", "摄像头"}}));
    // A missing attribute is reported as null, so the hint is plain text again and can no longer
    // be clicked.
    EXPECT_EQ(native.query("#scheme-state")["role"], nullptr);
    EXPECT_EQ(native.query("#scheme-note")["text"], noteText);
    EXPECT_EQ(native.query("#scheme-note")["role"], nullptr);
}

TEST(PageEngine, SplittingAFaceItemAtEqualSidesSendsNothing) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    // Left and right have the same value, which lets the page show one joined row for both.
    connectedWith(native, {{"face_shape_thin_l", 40}, {"face_shape_thin_r", 40}});
    native.click("nav.tabs [data-page=face]");
    // Opening the face page asks for the profile list. It is answered first so that it does not
    // mix with what the split might send.
    const json profiles = native.request();
    EXPECT_EQ(profiles.value("type", ""), "profile.list");
    native.reply(snapshot(profiles.value("id", 0), 1, "ok", {{"source", "摄像头"}}));
    EXPECT_FALSE(native.query("[data-key=face_shape_thin_r]")["shown"].get<bool>()) << "equal sides show joined";
    native.click("#fs-split");
    EXPECT_TRUE(native.query("[data-key=face_shape_thin_r]")["shown"].get<bool>());
    EXPECT_EQ(native.query("#fs-name")["text"], "瘦脸");
    const size_t before = native.requests.size();
    native.query("body");
    EXPECT_EQ(native.requests.size(), before) << "splitting equal sides needs no edit";
}

// A still frame as the native side sends it: a striped BMP as a data URL and the faces' meshes
// normalised to the picture.
json stillFrame(int epoch, int width, int height, const std::vector<std::pair<int, std::vector<double>>>& faces) {
    // BMP rows are padded to a multiple of four bytes. A width of 160 needs 480 bytes and stays at
    // 480, while a width of 5 needs 15 and is rounded up to 16.
    const int stride = (width * 3 + 3) / 4 * 4;
    // 54 is the 14-byte file header and the 40-byte info header together. A picture of 160 by 120
    // comes to 54 + 57600 = 57654 bytes.
    const uint32_t size = 54 + static_cast<uint32_t>(stride * height);
    std::string bmp(size, '\0');
    // Writes the low byte first, as BMP wants it: 54 in four bytes becomes 54, 0, 0, 0.
    const auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // File size, start of the pixels, size of the info header, width, height, one plane and 24
    // bits per pixel. The remaining header fields stay zero from the string's construction, which
    // for the compression field means uncompressed.
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    // The value depends on the column and the colour channel but not on y, which gives upright
    // stripes. Column 50, channel 2 is 250 + 80 = 330, less 256 makes 74. Padding bytes stay zero.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bmp[54 + static_cast<size_t>(y * stride + x * 3 + c)] = static_cast<char>((x * 5 + c * 40) % 256);
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    // Three bytes become four characters of six bits each. The first three bytes of a 160 by 120
    // picture are 0x42, 0x4D and 0x36, which gives "Qk02".
    for (size_t i = 0; i < bmp.size(); i += 3) {
        // Goes through uint8_t because char may be signed, and a byte above 127 would otherwise
        // fill the upper bits of n. Reading past the end gives 0.
        const auto byte = [&](size_t at) { return at < bmp.size() ? uint32_t{static_cast<uint8_t>(bmp[at])} : 0u; };
        const uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        base64 += kDigits[(n >> 18) & 63];
        base64 += kDigits[(n >> 12) & 63];
        // With one or two bytes left at the end, "=" takes the place of the characters that hold
        // no data. 57654 divides by three, so the frame used below needs none.
        base64 += i + 1 < bmp.size() ? kDigits[(n >> 6) & 63] : '=';
        base64 += i + 2 < bmp.size() ? kDigits[n & 63] : '=';
    }
    json list = json::array();
    for (const auto& [id, lm] : faces) {
        json points = json::array();
        // Each mesh is a flat list x, y, x, y and so on in pixels, so it must hold at least 956
        // numbers. Dividing by the picture's size gives 0 to 1 across it: x = 40 at width 160
        // becomes 0.25.
        for (size_t i = 0; i < 478; ++i)
            points.push_back({lm[2 * i] / width, lm[2 * i + 1] / height});
        list.push_back({{"id", id}, {"lm", points}, {"yaw", 0}});
    }
    return {{"protocol", 1}, {"type", "frame"}, {"epoch", epoch}, {"width", width}, {"height", height}, {"turns", 0},
            {"url", "data:image/bmp;base64," + base64}, {"faces", list}};
}

TEST(PageEngine, PointControlGrabsAFaceMovesToTheNextAndAppliesAnEmptyDraftAsCleared) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    // Connects by hand and not through connectedWith(), because the reply with its faceRefine
    // field is reused for each later answer with nothing but the id changed.
    const json ready = native.request();
    if (!ready.is_object())
        throw std::runtime_error("the page sent no \"ready\" request");
    json reply = snapshot(ready.value("id", 0), 1, "ok", {{"source", "摄像头"}});
    // An empty string means that no point control is stored, which the card shows as "未开".
    reply["state"]["faceRefine"] = "";
    native.reply(reply);
    native.click("nav.tabs [data-page=face]");
    const json profiles = native.request();
    reply["id"] = profiles.value("id", 0);
    native.reply(reply);
    EXPECT_EQ(native.query("#rf-card-pill")["text"], "未开");

    const std::vector<std::pair<int, std::vector<double>>> faces{
        {7, orvane::test::syntheticFace(60, 60, 50)}, {9, orvane::test::syntheticFace(130, 60, 30)}};
    // Answers a face grab with a still frame of both faces.
    const auto answerGrab = [&](int epoch) {
        // A grab gets two messages: the snapshot that settles the request by its id, then the
        // frame, which has no id and is told apart by its epoch. The epoch is 1 for the first grab
        // and 2 for the second.
        const json grab = native.request();
        EXPECT_EQ(grab.value("type", ""), "face.grab");
        reply["id"] = grab.value("id", 0);
        native.reply(reply);
        native.reply(stillFrame(epoch, 160, 120, faces));
    };
    native.click("#rf-open");
    answerGrab(1);
    json pillText;
    // Decoding the picture takes real time that the probe's clock does not control, so each pass
    // moves the page's timers by 100 ms and also sleeps for 50 ms. After 50 passes, about 2.5 s of
    // sleep, the check below fails with the last text seen.
    for (int attempt = 0; attempt < 50; ++attempt) {
        native.probe({{"probe", "tick"}, {"ms", 100}});
        pillText = native.query("#rf-facepill")["text"];
        if (pillText != "取帧中")
            break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(pillText, "第 1/2 张脸");

    native.click("#rf-grab");
    answerGrab(2);
    json bind;
    // Ready, the profile list and two grabs make four requests, so the fifth is the one waited
    // for. Taking it from the log's size lets the loop go on ticking until it is there.
    for (int attempt = 0; attempt < 50 && native.requests.size() < 5; ++attempt) {
        native.probe({{"probe", "tick"}, {"ms", 100}});
        std::this_thread::sleep_for(50ms);
    }
    bind = native.request();
    EXPECT_EQ(bind.value("type", ""), "face.bind");
    // The first grab picked face 7, so id 9 shows that grabbing again went on to the next face and
    // did not take the same one.
    EXPECT_EQ(bind.value("face", 0), 9) << "the regrab moves to the other face";
    reply["id"] = bind.value("id", 0);
    native.reply(reply);

    native.click("#rf-apply");
    // This last request is never answered: the toast and the closed layer are expected from the
    // page as soon as it has sent the empty draft.
    const json bindAgain = native.request();
    EXPECT_EQ(bindAgain.value("type", ""), "face.bind");
    EXPECT_EQ(native.query("#toast")["text"], "点控塑形已清空");
    EXPECT_TRUE(native.query("#rf-layer")["shown"].get<bool>() == false);
}

TEST(PageEngine, ProfileCardShowsNamesAsTextAndABackupPassphraseLeavesNoCopy) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    connectedWith(native, json::object());
    native.click("nav.tabs [data-page=face]");
    const json list = native.request();
    native.reply(snapshot(list.value("id", 0), 1, "ok", {{"source", "摄像头"}}));
    // A message of its own type, without id or revision: it fills the profile card and does not
    // touch the request numbering.
    native.reply({{"protocol", 1},
                  {"type", "anchor.state"},
                  {"value",
                   {{"available", true},
                    {"running", true},
                    {"options", {{"autoSwitch", true}}},
                    {"profiles", {{{"id", 2}, {"name", "<b onclick=x()>小雨</b>"}, {"faces", 12}}}}}}});
    const json card = native.query("#ap-list");
    EXPECT_EQ(card["images"], 0);
    EXPECT_NE(card["text"].get<std::string>().find("<b onclick=x()>小雨</b>"), std::string::npos);
    EXPECT_EQ(native.query("#ap-count")["text"], "· 1 位");

    native.click("#ap-export");
    native.click("#ap-m-export input[type=checkbox]");
    // Seven digits count as seven, one short of the limit of eight.
    native.probe({{"probe", "input"}, {"selector", "#ap-m-export input[type=password]"}, {"value", "1234567"}});
    native.click("#ap-m-export .primary");
    EXPECT_EQ(native.query("#ap-m-export .sheet-error")["text"],
              "口令太短：至少 8 位（字母、数字每个算 1 位，汉字每个算 3 位）");
    // Each Chinese character counts as three, so four of them make 12 and pass, although there are
    // fewer than eight characters. The two fields are told apart by their placeholders, as both
    // have to hold the same text.
    native.probe({{"probe", "input"}, {"selector", "#ap-m-export input[placeholder='设置口令（至少 8 位）']"}, {"value", "长口令好"}});
    native.probe({{"probe", "input"}, {"selector", "#ap-m-export input[placeholder='再输一次口令']"}, {"value", "长口令好"}});
    native.click("#ap-m-export .primary");
    // The next request is already the valid export, so the attempt with the short passphrase sent
    // nothing.
    const json exported = native.request();
    EXPECT_EQ(exported.value("type", ""), "profile.export");
    EXPECT_EQ(exported.value("passphrase", ""), "长口令好");
    // Looked at before the reply, because the passphrase has to be gone from the page while the
    // export is still running.
    const json field = native.query("#ap-m-export input[type=password]");
    EXPECT_EQ(field["value"], "") << "the fields are cleared right after sending";
    EXPECT_TRUE(field["disabled"].get<bool>()) << "the sheet is locked while the native side works";
    native.reply(snapshot(exported.value("id", 0), 1, "ok", {{"source", "摄像头"}}));
    EXPECT_FALSE(native.query("#ap-m-export")["shown"].get<bool>());

    // A Douyin report is built from text only.
    native.reply({{"protocol", 1},
                  {"type", "profile.douyin.report"},
                  {"value",
                   {{"summary", "导入 1 个文件"},
                    {"files", {{{"file", "<img src=x>.zip"}, {"ok", true}, {"created", {"甲"}}}}}}}});
    // The file name comes from outside and stands next to the page's own words, so it is checked
    // as text in the finished sentence, with the image count to rule out markup.
    const json report = native.query("#ap-dy-report");
    EXPECT_EQ(report["images"], 0);
    EXPECT_NE(report["text"].get<std::string>().find("<img src=x>.zip：建好了 1 位主播（甲）"), std::string::npos);
}

TEST(PageEngine, ScreenshotEnrolmentAsksForConsentAndSavesWhatIsTicked) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    connectedWith(native, json::object());
    native.click("nav.tabs [data-page=face]");
    const json list = native.request();
    native.reply(snapshot(list.value("id", 0), 1, "ok", {{"source", "摄像头"}}));
    // Sends what the native side reports on its own while it works. Such messages have no id and
    // carry their content in "value".
    const auto push = [&](const char* type, const json& value) {
        native.reply({{"protocol", 1}, {"type", type}, {"value", value}});
    };
    push("anchor.state", {{"available", true}, {"running", true}, {"profiles", {{{"id", 4}, {"name", "小雨"}, {"faces", 63}}}}});
    native.click("#ap-list .ap-row button");
    EXPECT_EQ(native.query("#ap-m-shots h3")["text"], "导入 小雨 的截图");
    EXPECT_TRUE(native.query("#ap-m-shots .primary")["disabled"].get<bool>()) << "consent first";
    // The consent box stands above the grab buttons, and the hint under them says so.
    EXPECT_EQ(native.query("#ap-m-shots .grab-message")["text"], "勾选上面的“已征得主播本人同意”后才能抓拍");
    native.click("#ap-m-shots .consent");
    native.click("#ap-m-shots .primary");
    // The primary button did nothing before the consent box was ticked, as its disabled state
    // showed, so this is the first request since the list.
    const json shots = native.request();
    EXPECT_EQ(shots.value("type", ""), "profile.shots");
    EXPECT_EQ(shots["consent"], (json{{"text", "consent-draft-1"}})) << "the version of the sentence the user ticked";
    EXPECT_EQ(native.query("#ap-m-shots .consent-box span")["text"],
              "已征得主播本人同意：采集并保存本人的脸部数据，用于直播时认出本人、自动换成本人的美颜参数。");
    // The snapshot merely settles the request. The progress follows in separate messages: a start,
    // one item per picture and a closing summary.
    native.reply(snapshot(shots.value("id", 0), 1, "ok", {{"source", "摄像头"}}));
    push("anchor.shots", {{"phase", "start"}, {"profile", 4}, {"total", 2}});
    // Two usable pictures with the same angle and a file name that looks like markup.
    for (const char* angle : {"front", "front"})
        push("anchor.shots", {{"phase", "item"}, {"profile", 4}, {"ok", true}, {"verdict", "ok"}, {"angle", angle},
                              {"file", "<i>a</i>.png"}});
    push("anchor.shots", {{"phase", "review"}, {"profile", 4}, {"canSave", true}, {"seen", 2}, {"usable", 2},
                          {"suspects", json::array()}});
    EXPECT_EQ(native.query("#ap-m-shots .shot-progress")["text"], "看了 2 张：能用 2 张。勾着 2 张，点“存进档案”才会存");
    // The user has to be told before saving that an older picture gives way, so the count stands
    // in the summary, and the save request quotes the same 1 in dropOld.
    EXPECT_NE(native.query("#ap-m-shots .shot-review")["text"].get<std::string>().find("换掉她原来登记的 1 张"),
              std::string::npos);
    EXPECT_EQ(native.query("#ap-m-shots .shot-results")["images"], 0);
    native.click("#ap-m-shots .primary");
    const json save = native.request();
    EXPECT_EQ(save.value("type", ""), "profile.shots.save");
    // The list names what was unticked. Nothing was, so it has to be there and empty.
    EXPECT_EQ(save["skip"], json::array());
    EXPECT_EQ(save.value("dropOld", -1), 1);
    // The default is true, so a missing field fails here: the page has to say outright that the
    // profile is added to and not replaced.
    EXPECT_EQ(save.value("replace", true), false);
}

TEST(PageEngine, EditingASwitchedOffBandSwitchesItOnAndARefusedNumberSendsNothing) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    const json ready = native.request();
    if (!ready.is_object())
        throw std::runtime_error("the page sent no \"ready\" request");
    json reply = snapshot(ready.value("id", 0), 1, "ok", {{"source", "摄像头"}});
    // The band is off but still has a saturation of 40 and a lightness of -10 stored.
    // neutralState() selects band0, so the rows with "@" in their key stand for this band.
    reply["state"]["values"] = {{"band0_enabled", 0}, {"band0_sat", 40}, {"band0_light", -10}};
    native.reply(reply);

    // The hue row shows the neutral value while the band is off; editing it revives nothing stale.
    EXPECT_EQ(native.query("[data-key='@_sat'] .row-number")["value"], "0");
    native.probe({{"probe", "input"}, {"selector", "[data-key='@_hue'] .row-number"}, {"value", "25"}, {"event", "change"}});
    const json edit = native.request();
    EXPECT_EQ(edit.value("type", ""), "edit");
    // A typed number is a finished edit in itself and goes out as "single", without the begin and
    // end of a slider drag.
    EXPECT_EQ(edit.value("phase", ""), "single");
    // Changing the hue to 25 also switches the band on. The stored 40 and -10 are sent as 0,
    // matching what the rows showed, since the picture would otherwise jump to values the user
    // never saw.
    EXPECT_EQ(edit["state"]["values"],
              (json{{"band0_enabled", 1}, {"band0_sat", 0}, {"band0_light", 0}, {"band0_hue", 25}}));

    // A rejection rolls the display back and says so.
    json rejected = snapshot(edit.value("id", 0), 2, "rejected", {{"source", "摄像头"}});
    // A rejection carries the state that still holds, so the old values are put back in and the
    // band is off again. The hue the user typed must not stay on display.
    rejected["state"]["values"] = reply["state"]["values"];
    native.reply(rejected);
    EXPECT_EQ(native.query("[data-key='@_hue'] .row-number")["value"], "0");
    EXPECT_EQ(native.query("#bridge-status")["text"], "· 原生拒绝修改，已恢复参数");

    // Out of range: refused on the page, nothing goes out.
    native.probe({{"probe", "input"}, {"selector", "[data-key='@_hue'] .row-number"}, {"value", "999"}, {"event", "change"}});
    const size_t before = native.requests.size();
    native.query("body");
    EXPECT_EQ(native.requests.size(), before);
}

} // namespace
