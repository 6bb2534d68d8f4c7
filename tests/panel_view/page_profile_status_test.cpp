// The profile card's status lines from the panel's own state to the page: the plug-in's profile
// state built over a real store and recognition runtime, pushed to the page in the panel's own
// browser process and read back as the user reads it. The page's requests are answered by the
// plug-in's own panel code, so the header's line of a started enrolment or grab meets the push
// that ends it.
#include "browser_process.h"
#include "native_stand_in.h"
#include "probed_page.h"
#include "profile_rig.h"

#include "panel/panel_channel.h"
#include "panel/panel_host_fields.h"
#include "profiles/shots/shot_analysis.h"
#include "profiles/shots/shot_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>
#include <functional>

using nlohmann::json;
using orvane::test::BrowserProcess;
using orvane::test::NativeStandIn;
using orvane::test::ProbedPage;
using orvane::test::ProfileRig;
namespace anchor = orvane::anchor;

namespace {

// The page and the rig's panel joined: each page request goes through the bridge and the panel's
// actions, each message the panel posts reaches the page.
class Joined {
public:
    // The rig's status pushes have no face state to give: replies go without them, as a panel's
    // before its first status poll.
    Joined(ProfileRig& rig, NativeStandIn& user) : rig_(rig), user_(user) { rig_.panel->pushes.reset(); }

    void deliver(const json& message) {
        Posting posting(*rig_.panel);
        const std::u16string source = orvane::wide(orvane::kPanelPageUrl);
        const std::u16string text = orvane::wide(message.dump());
        EXPECT_TRUE(orvane::messageText(*rig_.panel->bridge, posting, source.c_str(), text.c_str()));
        orvane::PanelActionHost host = rig_.host();
        for (orvane::EmbeddedReply& action : posting.actions)
            orvane::runPanelAction(rig_.panel, host, std::move(action));
        forward();
    }
    // The panel's timer: collects a finished enrolment or grab and pushes the state.
    void poll() {
        orvane::pollAnchor(*rig_.panel, true);
        forward();
    }
    std::string text(const std::string& selector) { return user_.query(selector)["text"].get<std::string>(); }
    // Messages the panel posted that a test took from the rig itself.
    void send(const std::vector<json>& messages) {
        for (const json& message : messages)
            user_.reply(message);
    }

private:
    struct Posting : orvane::PanelChannel {
        explicit Posting(orvane::Panel& target) : panel(target) {}
        void postReply(json snapshot) override { panel.post(orvane::enrichSnapshot(panel, std::move(snapshot))); }
        void queueAction(orvane::EmbeddedReply reply) override { actions.push_back(std::move(reply)); }
        orvane::Panel& panel;
        std::vector<orvane::EmbeddedReply> actions;
    };
    void forward() {
        for (const json& message : rig_.posted())
            user_.reply(message);
    }
    ProfileRig& rig_;
    NativeStandIn& user_;
};

// The page in its browser process joined to the rig's panel, on the profile card.
struct JoinedCard {
    explicit JoinedCard(ProfileRig& rig) : joined(rig, user) {
        joined.deliver(user.request()); // "ready"
        user.click("nav.tabs [data-page=face]");
        joined.deliver(user.request()); // "profile.list"
    }
    ProbedPage page;
    BrowserProcess browser{std::vector<std::string>{"--page-folder", page.folder(), "--hidden"}};
    NativeStandIn user{browser};
    Joined joined;
};

void switchAutomatically(ProfileRig& rig) {
    anchor::Options options = rig.store().options();
    options.autoSwitch = true;
    rig.store().setOptions(options);
    rig.library.refreshAll();
    anchorReload(*rig.panel);
}

// A recognised frame of one face, seen now.
anchor::LiveFrame seen(int32_t person) {
    return anchor::LiveFrame{anchor::kPresenceSingle, orvane::anchorSeconds(), 1, 1, {1}, true, person, 1e18};
}

json snapshot(int id) {
    json curves;
    for (const char* channel : {"RGB", "L", "R", "G", "B"})
        curves[channel] = json::array({json::array({0, 0}), json::array({1, 1})});
    const json state{{"samples", {nullptr, nullptr, nullptr, nullptr}},
                     {"selected", "band0"},
                     {"values", json::object()},
                     {"enabled", true},
                     {"global", 100},
                     {"curves", curves},
                     {"style", "cool"},
                     {"whiteEnabled", true},
                     {"multiply", "#FFFFFF"},
                     {"add", "#000000"}};
    return {{"protocol", 1},   {"type", "snapshot"}, {"id", id},          {"revision", 1},
            {"status", "ok"},  {"state", state},     {"canUndo", false},  {"canRedo", false},
            {"canReset", false}, {"identity", {{"source", "摄像头"}}}};
}

} // namespace

TEST(PageProfileStatus, SeveralPeopleShowWhoIsBoundAndWhoseSettingsTheyGetNeverAnEmptyFrame) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雨", 12);
    anchor::Options options = rig.store().options();
    options.autoSwitch = true;
    rig.store().setOptions(options);
    rig.library.refreshAll();
    anchorReload(*rig.panel);

    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    native.reply(snapshot(native.request().value("id", 0)));
    native.click("nav.tabs [data-page=face]");
    native.reply(snapshot(native.request().value("id", 0)));
    const auto shown = [&] {
        native.reply({{"protocol", 1}, {"type", "anchor.state"}, {"value", orvane::anchorState(*rig.panel)}});
        return native.query("#ap-status-text")["text"].get<std::string>();
    };

    // The single-person recogniser sees nobody in group mode: without the plan that is all it says.
    rig.runtime->setPair(true);
    EXPECT_TRUE(shown().starts_with("画面里没有脸")) << shown();

    // The person layer bound her to her profile and applies it; a stranger beside her gets the default.
    const double t = orvane::anchorSeconds();
    rig.runtime->publishLooks(t, true, false, {{a, 1, a}});
    EXPECT_EQ(shown(), "认出 小雨 · 已用 TA 的参数");
    rig.runtime->publishLooks(t, true, false, {{-1, 2, 10000}, {a, 1, a}});
    EXPECT_EQ(shown(), "左边 没认出是谁 · 用默认档案（通用）；右边 认出 小雨 · 已用 TA 的参数");
    rig.runtime->publishLooks(t, true, true, {{a, 2, 10000}});
    EXPECT_EQ(shown(), "画面里人太多 · 暂停按人换参数");
}

TEST(PageProfileStatus, AProfileWhoseFileIsDamagedIsListedWithItsReasonAndItsFileIsLeftAsItIs) {
    ProfileRig rig;
    rig.stored("小雨");
    const int32_t cut = rig.stored("阿青");
    // Cut off while OBS was stopped: half of the file is left.
    const std::filesystem::path file = rig.store().dir(cut) / "档案.json";
    std::string text(size_t(std::filesystem::file_size(file)), '\0');
    std::ifstream(file, std::ios::binary).read(text.data(), std::streamsize(text.size()));
    const std::string half = text.substr(0, text.size() / 2);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << half;
    rig.panel->profiles.dirty = true;

    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn native(browser);
    native.reply(snapshot(native.request().value("id", 0)));
    native.click("nav.tabs [data-page=face]");
    native.reply(snapshot(native.request().value("id", 0)));
    native.reply({{"protocol", 1}, {"type", "anchor.state"}, {"value", orvane::anchorState(*rig.panel)}});

    EXPECT_EQ(native.query("#ap-count")["text"], "· 1 位 · 1 份损坏");
    const json row = native.query("[data-damaged='" + std::to_string(cut) + "']");
    ASSERT_TRUE(row.is_object());
    EXPECT_TRUE(row["shown"].get<bool>());
    EXPECT_EQ(row["text"],
              "!档案 " + std::to_string(cut) + " 已损坏读不了：档案不是有效 JSON · 文件原样留着，没有改动");
    EXPECT_TRUE(row["title"].get<std::string>().starts_with(file.string() + "\n")) << row["title"];
    // Listing it wrote nothing: the half file is as it was.
    std::string again(size_t(std::filesystem::file_size(file)), '\0');
    std::ifstream(file, std::ios::binary).read(again.data(), std::streamsize(again.size()));
    EXPECT_EQ(again, half);
}

TEST(PageProfileStatus, TheHeaderOfAnEnrolmentAndOfAGrabEndsWithTheirWork) {
    ProfileRig rig;
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn user(browser);
    Joined joined(rig, user);
    joined.deliver(user.request()); // "ready"
    user.click("nav.tabs [data-page=face]");
    joined.deliver(user.request()); // "profile.list"

    // A new streamer saved with his face to enrol: the header says the enrolment runs...
    user.click("#ap-new");
    user.probe({{"probe", "input"}, {"selector", "#ap-m-save input[type=text]"}, {"value", "奥巴马"}});
    user.click("#ap-m-save .consent");
    user.click("#ap-m-save .primary");
    const json create = user.request();
    ASSERT_EQ(create.value("type", ""), "profile.create");
    joined.deliver(create);
    EXPECT_EQ(joined.text("#bridge-status"), "· 参数已存好，正在登记脸：请主播正对镜头，轻轻左右转一下头");
    EXPECT_TRUE(joined.text("#ap-status-text").starts_with("正在登记脸：已收 0 / 24 张")) << joined.text("#ap-status-text");
    const int32_t id = rig.store().list().at(0).id;

    // ...until the faces are in: then both lines say so.
    const double t = orvane::anchorSeconds();
    for (int i = 0; i < 24; ++i)
        rig.runtime->addEnrollSample(orvane::test::sampleFace(100 + i), t + 0.1 * i);
    joined.poll();
    EXPECT_EQ(joined.text("#bridge-status"), "· 脸已登记好（24 张），可以换下一个主播了");
    EXPECT_EQ(joined.text("#ap-status-text").find("正在登记"), std::string::npos) << joined.text("#ap-status-text");

    // A grab of the angle the samples show: the header names it while it runs and its result after.
    const std::vector<anchor::FaceSample> grabbed = orvane::test::sampleFaces(24, 300);
    const auto counts = anchor::shotAngleCounts(grabbed);
    const int32_t angle = int32_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
    const std::string key(anchor::shots::angleKey(angle));
    user.click("#ap-list .ap-row button");
    user.click("#ap-m-shots .consent");
    user.click("#ap-m-shots .grab-buttons [data-angle=" + key + "]");
    const json grab = user.request();
    ASSERT_EQ(grab.value("type", ""), "profile.grab");
    joined.deliver(grab);
    EXPECT_TRUE(joined.text("#bridge-status").starts_with("· 正在抓拍 奥巴马 的" + orvane::angleLabel(angle)))
        << joined.text("#bridge-status");
    const double grabStart = orvane::anchorSeconds();
    for (size_t i = 0; i < grabbed.size(); ++i)
        rig.runtime->addEnrollSample(grabbed[i], grabStart + 0.1 * double(i));
    joined.poll();
    EXPECT_TRUE(joined.text("#bridge-status").starts_with("· 已抓拍 奥巴马 的" + orvane::angleLabel(angle)))
        << joined.text("#bridge-status");
    EXPECT_EQ(joined.text("#ap-status-text").find("正在抓拍"), std::string::npos) << joined.text("#ap-status-text");
    EXPECT_GT(rig.store().readFaces(id).size(), 24u);
}

TEST(PageProfileStatus, TheStatusAndThePillAgreeWithWhatTheFilterHolds) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雨", 12);
    switchAutomatically(rig);
    JoinedCard card(rig);
    NativeStandIn& user = card.user;
    Joined& joined = card.joined;

    // Her profile is current and the filter holds the values it was saved from.
    const orvane::Values saved{{"makeup_lip", 100.0}, {"makeup_filter", 80.0}};
    rig.runtime->created(a, orvane::anchorSeconds());
    rig.runtime->holdLook(a, saved, "", true);
    rig.runtime->filterSettings(saved, "");
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* status;
        const char* pill;
    };
    const Step steps[] = {
        {"recognised, her look held", [&] { rig.runtime->live(seen(a)); }, "认出 小雨 · 已用她的参数", "现在用：小雨"},
        {"recognised, the filter's lip colour set to 0",
         [&] { rig.runtime->filterSettings({{"makeup_lip", 0.0}, {"makeup_filter", 80.0}}, ""); },
         "认出 小雨 · 参数已改过，不是档案里存的（点“用回档案”换回）", "现在用：小雨（参数已改过）"},
        // Her profile was chosen by hand (saved as new): a stranger does not take it away, and the
        // pill names nobody while who is on screen is unknown.
        {"not recognised", [&] { rig.runtime->live(seen(anchor::kStranger)); },
         "没认出是谁 · 先用手动选的 小雨 参数，认出别人或画面没脸 2 秒后照规则换", ""},
    };
    for (const Step& step : steps) {
        step.change();
        joined.poll();
        EXPECT_EQ(joined.text("#ap-status-text"), step.status) << step.what;
        EXPECT_EQ(joined.text("#ap-current"), step.pill) << step.what;
    }

    // Recognised again with her look changed: her row offers her saved look back, and using it
    // makes the status true again.
    rig.runtime->live(seen(a));
    joined.poll();
    EXPECT_EQ(joined.text("#ap-list .ap-row.cur button:nth-of-type(2)"), "用回档案");
    user.click("#ap-list .ap-row.cur button:nth-of-type(2)");
    const json apply = user.request();
    ASSERT_EQ(apply.value("type", ""), "profile.apply");
    joined.deliver(apply);
    EXPECT_EQ(rig.applied, std::vector<int32_t>{a});
    rig.runtime->filterSettings(saved, "");
    joined.poll();
    EXPECT_TRUE(joined.text("#ap-status-text").starts_with("认出 小雨 · 已用她的参数")) << joined.text("#ap-status-text");
    EXPECT_EQ(joined.text("#ap-current"), "现在用：小雨");
    EXPECT_EQ(joined.text("#ap-list .ap-row.cur button:nth-of-type(2)"), "使用中");

    // Several people: a person still being recognised gets the default, and the pill names that.
    rig.runtime->setPair(true);
    rig.runtime->publishLooks(orvane::anchorSeconds(), true, false, {{-2, 2, anchor::kNeutralProfileId}});
    joined.poll();
    EXPECT_EQ(joined.text("#ap-status-text"), "还在认人 · 用默认档案（通用）");
    EXPECT_EQ(joined.text("#ap-current"), "现在用：通用") << "not the filter's current profile";
}

TEST(PageProfileStatus, TheHeaderDropsASwitchOnceWhoIsOnScreenChanged) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雨", 12);
    switchAutomatically(rig);
    JoinedCard card(rig);
    Joined& joined = card.joined;

    rig.runtime->live(seen(a));
    rig.runtime->applied(a, "自动切换", {}, {}, "", 0);
    joined.poll();
    EXPECT_EQ(joined.text("#bridge-status"), "· 已换成 小雨 的参数（自动切换）");
    joined.poll();
    EXPECT_EQ(joined.text("#bridge-status"), "· 已换成 小雨 的参数（自动切换）") << "true while she is on screen";

    // Then a face nobody names: the header no longer claims her look was switched to.
    rig.runtime->live(seen(anchor::kStranger));
    joined.poll();
    EXPECT_TRUE(joined.text("#ap-status-text").starts_with("没认出是谁")) << joined.text("#ap-status-text");
    EXPECT_EQ(joined.text("#bridge-status"), "· 原生参数已同步");

    // The default announced with the stranger in view stays while he is.
    rig.runtime->applied(anchor::kNeutralProfileId, "认不出，换成默认档案", {}, {}, "", 0);
    joined.poll();
    joined.poll();
    EXPECT_EQ(joined.text("#bridge-status"), "· 已换成 通用 的参数（认不出，换成默认档案）");
}

TEST(PageProfileStatus, TheScreenshotSheetAndTheHeaderShowTheNewestWorkOnly) {
    ProfileRig rig;
    const int32_t a = rig.stored("奥巴马");
    JoinedCard card(rig);
    NativeStandIn& user = card.user;
    Joined& joined = card.joined;

    // One screenshot looked at: the header says so while it runs and what came of it after.
    const std::filesystem::path shot = rig.temp.path() / "obama.png";
    std::ofstream(shot, std::ios::binary) << "not a picture";
    user.click("#ap-list .ap-row button");
    user.click("#ap-m-shots .consent");
    user.click("#ap-m-shots .primary");
    joined.deliver(user.request());
    joined.send(rig.answer({shot.string()}));
    EXPECT_EQ(joined.text("#bridge-status"), "· 正在看 1 张截图…");
    joined.send(rig.drainBatch());
    EXPECT_EQ(joined.text("#bridge-status"), "· 看了 1 张：能用 0 张，不能用 1 张。这批不够存");

    // A batch saved, then a grab: the grab's line alone is left, and the next opening of the sheet
    // shows neither, nor the saved batch's shots as this time's.
    const auto push = [&](const char* type, json value) {
        value["profile"] = a;
        user.reply({{"protocol", 1}, {"type", type}, {"value", value}});
    };
    push("anchor.shots", {{"phase", "start"}, {"total", 1}, {"name", "奥巴马"}});
    push("anchor.shots", {{"phase", "item"}, {"ok", true}, {"verdict", "ok"}, {"file", "obama.jpg"}, {"angle", "front"}});
    EXPECT_EQ(joined.text("#bridge-status"), "· 看完 1 张，正在核对这组…") << "the header follows the next batch";
    EXPECT_EQ(joined.text("#ap-m-shots .shot-progress"), "看完 1 张，正在核对这组…");
    push("anchor.shots", {{"phase", "review"}, {"canSave", true}, {"seen", 1}, {"usable", 1}});
    push("anchor.shots", {{"phase", "done"}, {"ok", true}, {"saved", 1}, {"faces", 4},
                          {"message", "已用截图给 奥巴马 补登记 4 张脸（现在一共 4 张）"}});
    EXPECT_EQ(joined.text("#ap-m-shots .shot-progress"), "已用截图给 奥巴马 补登记 4 张脸（现在一共 4 张）");
    push("anchor.grab", {{"angle", "left"}, {"ok", true}, {"message", "已抓拍 奥巴马 的左侧：加了 24 张（现在一共 28 张）"}});
    EXPECT_EQ(joined.text("#ap-m-shots .grab-message"), "已抓拍 奥巴马 的左侧：加了 24 张（现在一共 28 张）");
    EXPECT_EQ(joined.text("#ap-m-shots .shot-progress"), "") << "the older batch's line is gone";

    user.click("#ap-m-shots .sheet-buttons button:nth-of-type(2)");
    user.click("#ap-list .ap-row button");
    EXPECT_EQ(joined.text("#ap-m-shots .shot-progress"), "");
    EXPECT_EQ(joined.text("#ap-m-shots .grab-message"), "勾选上面的“已征得主播本人同意”后才能抓拍");
    EXPECT_EQ(joined.text("#ap-m-shots .shot-tiles").find("这次"), std::string::npos)
        << joined.text("#ap-m-shots .shot-tiles");
}
