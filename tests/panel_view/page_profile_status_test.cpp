// The profile card's status line from the panel's own state to the page: the plug-in's profile
// state built over a real store and recognition runtime, pushed to the page in the panel's own
// browser process and read back as the user reads it.
#include "browser_process.h"
#include "native_stand_in.h"
#include "probed_page.h"
#include "profile_rig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using nlohmann::json;
using orvane::test::BrowserProcess;
using orvane::test::NativeStandIn;
using orvane::test::ProbedPage;
using orvane::test::ProfileRig;
namespace anchor = orvane::anchor;

namespace {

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
