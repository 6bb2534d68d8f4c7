/*
 * Presses the filter's property buttons in the headless OBS and checks the message boxes, session
 * state and files that result. The fixture puts a filter on a picture and binds its session; click
 * then finds a button by name and presses it as the properties window would. A replay request is
 * left as a number in the session, taken up later by serveReplayRequest, and answered through a UI
 * task, so tests must run the UI tasks before looking at the boxes. Exports go through replaceable
 * functions for choosing the path and revealing the file, which lets a test supply any target.
 */
#include "core_fixture.h"

#include "core/filter/diagnostics_export.h"
#include "core/filter/filter_properties.h"
#include "core/module/module_files.h"
#include "core/session/session.h"
#include "platform/system_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace orvane::test;
using orvane::ReplayStart;

namespace {

class PropertyButtons : public ::testing::Test {
protected:
    void SetUp() override {
        loadPluginInProcess();
        orvane_dialog::start();
        orvane::setDataDirectory(effectFolder().string());
        picture = std::make_unique<FilterOnPicture>();
        session = picture->object()->session;
        ASSERT_TRUE(session->bindParent());
        // The process id and the test name keep runs at the same time out of each other's folder.
        // Ids are reused, so a leftover folder is removed first.
        folder =
            std::filesystem::temp_directory_path() / ("orvane-export-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // Queued messages run while the presenter and the filter still exist, and don't spill into
        // the next test.
        ObsHost::instance().runUiTasks();
        std::filesystem::remove_all(folder);
    }

    // Returns whether the button asked for the properties to be refreshed. A missing button gives
    // false too, so a false result alone doesn't prove that anything was pressed; callers also
    // check a box or the session.
    bool click(const char* button) {
        obs_properties_t* props = obs_source_properties(picture->filter);
        obs_property_t* property = obs_properties_get(props, button);
        const bool refresh = property && obs_property_button_clicked(property, picture->filter);
        obs_properties_destroy(props);
        return refresh;
    }

    // Answers the path question with target and notes which path is revealed. revealed is captured
    // as a pointer, so the vector has to outlive the click.
    void exportTo(const std::filesystem::path& target, std::vector<std::string>* revealed = nullptr) {
        orvane::setExportSeams({[target](const std::string& name) {
                                    EXPECT_EQ(name.rfind("Orvane_运行诊断_", 0), 0u) << name;
                                    return std::optional<std::string>(target.string());
                                },
                                [revealed](const std::string& path) {
                                    if (revealed)
                                        revealed->push_back(path);
                                    return true;
                                }});
        click("export_runtime_diagnostics");
    }

    // Declared before the picture, so it is destroyed after it and can still take a box raised
    // while the filter goes away.
    RecordingPresenter presenter;
    std::unique_ptr<FilterOnPicture> picture;
    std::shared_ptr<orvane::Session> session;
    std::filesystem::path folder;
};

// A file that can't be opened reads as an empty string, which fails the comparisons with known
// text.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(PropertyButtons, ReplayRequestAnswersFollowTheSessionState) {
    struct Case {
        const char* name;
        int32_t replayState;
        int64_t seenAgoMs; // < 0: never seen; 0..: ms ago; INT64_MIN: in the future
        bool beauty;
        bool shown; // OBS shows the source (in the current scene, a preview, a projector)
        ReplayStart expected;
    };
    const Case cases[] = {
        {"busy", 1, 10, true, false, ReplayStart::Busy},
        {"never drawn", 0, -1, true, false, ReplayStart::NotShowing},
        {"drawn too long ago", 0, 2001, true, false, ReplayStart::NotShowing},
        {"drawn in the future", 0, INT64_MIN, true, false, ReplayStart::NotShowing},
        {"beauty off", 0, 10, false, false, ReplayStart::BeautyOff},
        {"ready", 0, 10, true, false, ReplayStart::Requested},
        // The software renderer can spend seconds over one frame: OBS's word that it shows the
        // source stands for a frame drawn lately.
        {"shown, its last frame 2.5 s ago", 0, 2500, true, true, ReplayStart::Requested},
        {"shown, not drawn yet", 0, -1, true, true, ReplayStart::Requested},
    };
    obs_source_set_enabled(picture->filter, false);
    // The source counts as shown here, so the refusal can only come from the filter being switched
    // off.
    obs_source_inc_showing(picture->source);
    session->replayRequest = 0;
    session->replayState = 0;
    session->render.renderSeenAtMs = 0;
    session->render.beautyEnabled = true;
    EXPECT_EQ(orvane::requestReplay(session.get()), ReplayStart::NotShowing) << "a filter switched off draws nothing";
    obs_source_dec_showing(picture->source);
    obs_source_set_enabled(picture->filter, true);
    for (const Case& c : cases) {
        session->replayRequest = 0;
        session->replayState = c.replayState;
        const uint64_t now = orvane::steadyMs();
        // -1 becomes 0, which stands for never drawn; INT64_MIN becomes 100 s ahead of now; 2001
        // becomes now - 2001, already too old. The clock is read anew for each row so that earlier
        // rows don't add to the age.
        session->render.renderSeenAtMs =
            c.seenAgoMs < 0 ? (c.seenAgoMs == INT64_MIN ? now + 100000 : 0) : now - static_cast<uint64_t>(c.seenAgoMs);
        session->render.beautyEnabled = c.beauty;
        // Each increase is paired with a decrease below, or the source would count as shown in the
        // rows that follow.
        if (c.shown)
            obs_source_inc_showing(picture->source);
        EXPECT_EQ(orvane::requestReplay(session.get()), c.expected) << c.name;
        if (c.shown)
            obs_source_dec_showing(picture->source);
        // An accepted request stores 30, the length of the run in seconds. Every refusal must
        // leave the 0 set at the top of the loop.
        EXPECT_EQ(session->replayRequest.load(), c.expected == ReplayStart::Requested ? 30 : 0) << c.name;
    }
    // The last row left its request of 30 in place with replayState 0, so an untaken request is
    // enough for Busy. The source is no longer shown and was never drawn, so Busy is also decided
    // before NotShowing.
    EXPECT_EQ(orvane::requestReplay(session.get()), ReplayStart::Busy) << "a second press within the run";
    EXPECT_EQ(orvane::requestReplay(nullptr), ReplayStart::Gone);
}

TEST_F(PropertyButtons, TheSelfTestIsReportedStartedOnlyWhenTheRecorderStarted) {
    // A fresh drawing time and beauty switched on meet the conditions for a request, so the button
    // gets past its refusals.
    session->render.renderSeenAtMs = orvane::steadyMs();
    session->render.beautyEnabled = true;
    EXPECT_FALSE(click("replay_self_test"));
    EXPECT_TRUE(presenter.shown().empty()) << "nothing is said before the draw path took the request";
    EXPECT_EQ(session->replayRequest.load(), 30);

    // The recorder declines. The request must be cleared all the same, or it would be tried again
    // on the next frame and keep later presses Busy.
    EXPECT_FALSE(orvane::serveReplayRequest(*session, [](int32_t) { return false; }));
    EXPECT_EQ(session->replayRequest.load(), 0);
    ObsHost::instance().runUiTasks();
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].box.text.find("回放自测没有启动"), 0u);

    session->replayRequest = 30;
    EXPECT_TRUE(orvane::serveReplayRequest(*session, [](int32_t) { return true; }));
    ObsHost::instance().runUiTasks();
    ASSERT_EQ(presenter.shown().size(), 2u);
    EXPECT_EQ(presenter.shown()[1].box.text.find("回放自测已开始，大约 30 秒。"), 0u);
    EXPECT_NE(presenter.shown()[1].box.text.find("没有桌面文件夹时在主目录"), std::string::npos)
        << "an account without a desktop folder is told where the result goes";
    // The successful call above used up the request, so a willing recorder isn't started twice.
    EXPECT_FALSE(orvane::serveReplayRequest(*session, [](int32_t) { return true; })) << "no request, no run";
}

TEST_F(PropertyButtons, TheSelfTestButtonExplainsWhyItDidNotStart) {
    // Nothing has drawn this filter yet, so the request is refused as NotShowing and the box
    // appears at once, without running UI tasks.
    click("replay_self_test");
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].box.caption, "Orvane · 回放自测");
    EXPECT_EQ(presenter.shown()[0].box.text,
              "这个来源现在没有在画面里显示。\n请先把它放进当前场景、在预览里能看到它在播放，再点自测。");
}

TEST_F(PropertyButtons, OpenOnAGoneFilterWarnsInsteadOfOpening) {
    // The filter itself still exists and its button can be pressed; only the session is marked as
    // gone.
    session->invalidate();
    EXPECT_FALSE(click("open_panel"));
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].box.text, "当前滤镜已移除或来源已失效，请重新打开当前来源的滤镜。");
    EXPECT_EQ(presenter.shown()[0].box.flags, orvane_dialog::kIconWarning);
}

TEST_F(PropertyButtons, DiagnosticsExportWritesANewFileAndVerifiesIt) {
    // The answer is set before the click because the box asks its question during the export. Yes
    // is what leads to the file being revealed.
    presenter.answer(orvane_dialog::kIdYes);
    std::vector<std::string> revealed;
    const auto target = folder / "report.json";
    exportTo(target, &revealed);
    // Stops here if there is no file, because parsing empty text would throw and hide the real
    // failure.
    ASSERT_TRUE(std::filesystem::exists(target));
    const nlohmann::json report = nlohmann::json::parse(readAll(target));
    EXPECT_EQ(report["kind"], "obs_runtime");
    EXPECT_EQ(report["session_available"], true);
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].box.caption, "诊断已保存");
    EXPECT_EQ(revealed, std::vector<std::string>{target.string()});
}

TEST_F(PropertyButtons, DiagnosticsExportNeverOverwritesNorFollowsALink) {
    const auto existing = folder / "taken.json";
    { std::ofstream(existing) << "keep"; }
    const auto elsewhere = folder / "elsewhere.txt";
    { std::ofstream(elsewhere) << "untouched"; }
    const auto link = folder / "link.json";
    std::filesystem::create_symlink(elsewhere, link);
    const auto dangling = folder / "dangling.json";
    // exists() follows links and reports this one as absent, so a check of that kind before
    // writing would let the export create nowhere.json through the link. The name itself has to
    // count as taken.
    std::filesystem::create_symlink(folder / "nowhere.json", dangling);

    for (const auto& target : {existing, link, dangling})
        exportTo(target);
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 3u);
    for (const ShownBox& box : shown) {
        EXPECT_EQ(box.box.caption, "诊断未保存");
        // The number 17 is written out while the text is looked up from EEXIST, so the test relies
        // on Linux error numbers, as does the 2 for ENOENT below.
        EXPECT_EQ(box.box.text, "同名文件已存在，未覆盖。请重新导出并换一个文件名。\n错误码 17（" +
                                    platform_errors::systemText(EEXIST) + "）");
    }
    EXPECT_EQ(readAll(existing), "keep");
    EXPECT_EQ(readAll(elsewhere), "untouched");
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.json"));
}

TEST_F(PropertyButtons, DiagnosticsExportReportsAMissingFolderAsNotSaved) {
    // The parent folder is missing, so the file can't be created. The box must give that error
    // rather than the one for a name already taken.
    exportTo(folder / "no-such-folder" / "report.json");
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].box.text, "诊断文件未完整保存。请重新导出并换一个文件名。\n错误码 2（" +
                                                 platform_errors::systemText(ENOENT) + "）");
}

TEST_F(PropertyButtons, ACancelledExportSaysNothing) {
    // An empty optional means that the user closed the dialog. The reveal function is left empty
    // because a cancelled export has no file to show.
    orvane::setExportSeams({[](const std::string&) { return std::optional<std::string>(); }, {}});
    click("export_runtime_diagnostics");
    EXPECT_TRUE(presenter.shown().empty());
}
