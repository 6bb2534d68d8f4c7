// The requests the page sends, each as the page builds it when a user does what sends it, put
// through the native side's checks: the bridge that receives page messages (a fresh one over a
// scripted filter for each request, so that only the request's own keys and texts decide) and, for
// a request that stores face data, the panel's consent check. A key or fixed text the page and the
// native side disagree on is refused there, and the row names the request. Left out are those that
// need a still frame, a picked colour or an update notice on the page first (frame.pick,
// frame.rotate, face.bind, pick.delete, notice.open, notice.dismiss).
#include "browser_process.h"
#include "fake_filter.h"
#include "native_stand_in.h"
#include "probed_page.h"

#include "panel/embedded_bridge.h"
#include "panel/page_files.h"
#include "panel/profile_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;
using orvane::test::BrowserProcess;
using orvane::test::NativeStandIn;
using orvane::test::ProbedPage;

namespace {

// What the native side makes of one page request: "" when accepted, else its refusal.
std::string nativeVerdict(json request) {
    orvane::test::FakeFilter filter;
    const std::unique_ptr<orvane::EmbeddedBridge> bridge = filter.bridge();
    const json ready = {{"protocol", 1}, {"id", 1}, {"type", "ready"}, {"revision", 0}};
    const json connected = bridge->dispatch(orvane::kPanelPageUrl, ready.dump()).reply;
    request["id"] = 2;
    request["revision"] = connected.value("revision", 0);
    const json reply = bridge->dispatch(orvane::kPanelPageUrl, request.dump()).reply;
    if (reply.value("status", "") != "ok")
        return reply.value("status", "") + ": " + reply.value("message", "");
    if (request.contains("consent")) {
        try {
            orvane::requireConsent(request);
        } catch (const std::exception& e) {
            return std::string("consent: ") + e.what();
        }
    }
    return "";
}

// The native side's "ok" to a request, with the state a fresh filter's bridge reports and one saved
// scheme.
json snapshot(const json& request) {
    orvane::test::FakeFilter filter;
    const std::unique_ptr<orvane::EmbeddedBridge> bridge = filter.bridge();
    const json ready = {{"protocol", 1}, {"id", 1}, {"type", "ready"}, {"revision", 0}};
    json reply = bridge->dispatch(orvane::kPanelPageUrl, ready.dump()).reply;
    reply["id"] = request.value("id", uint64_t{0});
    reply["revision"] = 1;
    reply["canUndo"] = true;
    reply["canReset"] = true;
    reply["identity"] = {{"source", "摄像头"}};
    reply["schemes"] = json::array({{{"id", "s1"}, {"name", "夜景"}}});
    return reply;
}

// One thing a user does: a click, text typed (an input event), a field changed (its change
// event) or a pointer pressed or let go.
struct Step {
    enum Kind { Click, Type, Change, Pointer } kind;
    std::string selector;
    std::string value;
};

Step click(std::string selector) {
    return {Step::Click, std::move(selector), {}};
}
Step type(std::string selector, std::string value) {
    return {Step::Type, std::move(selector), std::move(value)};
}

Step change(std::string selector, std::string value) {
    return {Step::Change, std::move(selector), std::move(value)};
}
Step pointer(std::string selector, std::string event) {
    return {Step::Pointer, std::move(selector), std::move(event)};
}

struct Row {
    std::string type;
    std::vector<Step> steps;
};

void perform(NativeStandIn& user, const Step& step) {
    if (step.kind == Step::Click)
        user.click(step.selector);
    else if (step.kind == Step::Pointer)
        user.probe({{"probe", "pointer"}, {"selector", step.selector}, {"type", step.value}});
    else
        user.probe({{"probe", "input"},
                    {"selector", step.selector},
                    {"value", step.value},
                    {"event", step.kind == Step::Change ? "change" : "input"}});
}

// The profile card as a connected panel shows it: one streamer with faces, in use, and another.
json anchorState() {
    return {{"protocol", 1},
            {"type", "anchor.state"},
            {"value",
             {{"available", true},
              {"running", true},
              {"current", 4},
              {"options", {{"autoSwitch", false}, {"unknown", "default"}, {"blendMs", 300}}},
              {"profiles", {{{"id", 4}, {"name", "小雨"}, {"faces", 3}}, {{"id", 5}, {"name", "阿珍"}}}}}}};
}

json shotsPush(json value) {
    return {{"protocol", 1}, {"type", "anchor.shots"}, {"value", std::move(value)}};
}

const std::string kRow = "#ap-list .ap-row:nth-of-type(1)";
const std::string kMore = kRow + " button:nth-of-type(3)";
// The n-th entry of a profile's "⋯" menu.
std::string menuItem(int n) {
    return "#ap-m-more > button:nth-of-type(" + std::to_string(n) + ")";
}

TEST(PageRequests, WhatThePageBuildsPassesTheNativeChecks) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn user(browser);
    const json ready = user.request();
    ASSERT_EQ(ready.value("type", ""), "ready");
    EXPECT_EQ(nativeVerdict(ready), "");
    user.reply(snapshot(ready));
    user.click("nav.tabs [data-page=face]");
    const json list = user.request();
    ASSERT_EQ(list.value("type", ""), "profile.list");
    EXPECT_EQ(nativeVerdict(list), "");
    user.reply(snapshot(list));
    user.reply(anchorState());

    const std::string passphrase = "长口令好长口令";
    const Row rows[] = {
        {"profile.create",
         {click("#ap-new"), type("#ap-m-save input[type=text]", "小美"), click("#ap-m-save .consent"),
          click("#ap-m-save .primary")}},
        {"profile.create",
         {click("#ap-new"), type("#ap-m-save input[type=text]", "小丽"),
          click("#ap-m-save .sheet-buttons button:nth-child(2)")}},
        {"profile.enroll", {click(kMore), click(menuItem(4)), click("#ap-m-save .consent"), click("#ap-m-save .primary")}},
        {"profile.rename", {click(kMore), click(menuItem(1)), type("#ap-m-save input[type=text]", "小雨二"),
                            click("#ap-m-save .primary")}},
        {"profile.overwrite", {click(kMore), click(menuItem(2))}},
        {"profile.duplicate", {click(kMore), click(menuItem(3))}},
        {"profile.default", {click(kMore), click(menuItem(6))}},
        {"profile.delete", {click(kMore), click(menuItem(7)), click("#ap-m-del .primary")}},
        {"profile.shots", {click(kRow + " button"), click("#ap-m-shots .consent"), click("#ap-m-shots .primary")}},
        {"profile.grab",
         {click(kRow + " button"), click("#ap-m-shots .consent"), click("#ap-m-shots .grab-buttons [data-angle=left]")}},
        {"profile.apply", {click("#ap-list .ap-row:nth-of-type(2) button:nth-of-type(2)")}},
        {"profile.options", {click("#ap-way button:nth-child(1)")}},
        {"profile.options", {click(".ap-rules [data-option=leaveToDefault]")}},
        {"profile.lock", {click("#ap-lock")}},
        {"profile.overwrite", {click("#ap-over")}},
        {"profile.export", {click("#ap-export"), click("#ap-m-export .primary")}},
        {"profile.export",
         {click("#ap-export"), click("#ap-m-export input[type=checkbox]"),
          type("#ap-m-export input[placeholder='设置口令（至少 8 位）']", passphrase),
          type("#ap-m-export input[placeholder='再输一次口令']", passphrase), click("#ap-m-export .primary")}},
        {"profile.import", {click("#ap-restore"), click("#ap-m-import .primary")}},
        {"profile.import",
         {click("#ap-restore"), type("#ap-m-import input[type=password]", passphrase), click("#ap-m-import .primary")}},
        {"profile.douyin.import", {click("#ap-dy-import")}},
        {"profile.douyin.open", {click("#ap-dy-open")}},
        {"profile.wipe", {click("#ap-wipe"), click("#ap-m-wipe .primary")}},
        {"live.mode", {click("#live-bar [data-live=solo]")}},
        {"window.pin", {click("#pin")}},
        {"window.close", {click("#wf494-close")}},
        {"diagnostics.export", {click(".studio-sidebar [data-studio-page=settings]"), click("#settings-diagnostics")}},
        {"maintenance.uninstall", {click(".studio-sidebar [data-studio-page=settings]"), click("#uninstall-plugin")}},
        {"window.minimize", {click("#wf494-min")}},
        {"window.maximize", {click("#wf494-max")}},
        {"scheme.save", {click(".studio-sidebar [data-studio-page=customers]"), type("#scheme-name", "夜景 · 暖"),
                         click("#customer-save")}},
        {"scheme.export", {click(".studio-sidebar [data-studio-page=customers]"), type("#scheme-name", "夜景 · 暖"),
                           click("#export-design")}},
        {"scheme.import", {click(".studio-sidebar [data-studio-page=customers]"), click("#import-design")}},
        {"scheme.load", {click(".studio-sidebar [data-studio-page=customers]"), click("#scheme-list .scheme-apply")}},
        {"undo", {click("nav.tabs [data-page=colors]"), click("#undo")}},
        {"reset.all", {click("nav.tabs [data-page=colors]"), click("#redo")}},
        {"desktop.pick", {click("nav.tabs [data-page=colors]"), click("#desktop-pick")}},
        {"select", {click("nav.tabs [data-page=colors]"), click("#palette .band:nth-of-type(2)")}},
        {"frame.request", {click("nav.tabs [data-page=colors]"), click("#refresh-frame")}},
        {"face.grab", {click("nav.tabs [data-page=face]"), click("#rf-open")}},
        {"edit", {click("nav.tabs [data-page=colors]"), change("[data-key='@_hue'] .row-number", "25")}},
        {"window.glass", {change("#glass-percent", "70")}},
        {"preview.hold", {pointer("#hold-original", "pointerdown")}},
        {"preview.hold", {pointer("#hold-original", "pointerup")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type + " (row " + std::to_string(&row - rows + 1) + ")");
        for (const Step& step : row.steps)
            perform(user, step);
        // What the page sends on the way (the lists of a page it opens) is checked and answered too.
        json request = user.request();
        while (request.is_object() && request.value("type", "") != row.type) {
            EXPECT_EQ(nativeVerdict(request), "") << request.dump();
            user.reply(snapshot(request));
            request = user.request();
        }
        ASSERT_TRUE(request.is_object()) << "nothing was sent; the page says " << user.query("#toast").dump()
                                         << user.query(".sheet-error").dump();
        EXPECT_EQ(nativeVerdict(request), "") << request.dump();
        user.reply(snapshot(request));
        for (const json& more : user.takePending()) {
            EXPECT_EQ(nativeVerdict(more), "") << more.dump();
            user.reply(snapshot(more));
        }
        // Back on the face page with every sheet closed.
        user.probe({{"probe", "key"}, {"selector", "body"}, {"key", "Escape"}});
        user.click("nav.tabs [data-page=face]");
        for (const json& more : user.takePending())
            user.reply(snapshot(more));
        user.reply(anchorState());
    }

    // A reviewed batch of screenshots is saved as the page builds the save.
    user.click(kRow + " button");
    user.click("#ap-m-shots .consent");
    user.click("#ap-m-shots .primary");
    const json shots = user.request();
    ASSERT_EQ(shots.value("type", ""), "profile.shots");
    user.reply(snapshot(shots));
    user.reply(shotsPush({{"phase", "start"}, {"profile", 4}, {"total", 2}}));
    for (const char* angle : {"front", "left"})
        user.reply(shotsPush({{"phase", "item"}, {"profile", 4}, {"ok", true}, {"verdict", "ok"}, {"angle", angle},
                              {"file", "a.png"}}));
    user.reply(shotsPush({{"phase", "review"}, {"profile", 4}, {"canSave", true}, {"seen", 2}, {"usable", 2},
                          {"suspects", json::array()}}));
    user.click("#ap-m-shots .primary");
    const json save = user.request();
    ASSERT_EQ(save.value("type", ""), "profile.shots.save");
    EXPECT_EQ(nativeVerdict(save), "") << save.dump();
    json refused = snapshot(save);
    refused["status"] = "rejected";
    refused["message"] = "选中的截图里没有能存的脸";
    user.reply(refused);

    // The reviewed batch is given up; a grab that runs is stopped.
    user.click("#ap-m-shots .sheet-buttons button:nth-child(2)");
    const json cancel = user.request();
    ASSERT_EQ(cancel.value("type", ""), "profile.shots.cancel");
    EXPECT_EQ(nativeVerdict(cancel), "") << cancel.dump();
    user.reply(snapshot(cancel));
    user.reply(shotsPush({{"phase", "discarded"}, {"profile", 4}}));
    json grabbing = anchorState();
    grabbing["value"]["enrolling"] = true;
    grabbing["value"]["grabId"] = 4;
    grabbing["value"]["grabAngle"] = "left";
    user.reply(grabbing);
    user.click("#ap-m-shots .sheet-buttons button:nth-child(2)");
    const json stop = user.request();
    ASSERT_EQ(stop.value("type", ""), "profile.enroll.cancel");
    EXPECT_EQ(nativeVerdict(stop), "") << stop.dump();
}

} // namespace
