/*
 * Runs the filter inside a test host and follows it from registration through creation, binding
 * and use to removal. Creating a filter loads the effect from the current data directory and makes
 * a session, which has to be bound to its parent source before most queries about it mean
 * anything. Frontend events then act on the whole process: they retire sessions, start a deferred
 * prebuild and track the outputs. The data directory, the host's log and the environment are
 * shared by the tests, so each test sets up what it depends on before it creates a filter.
 */
#include "core_fixture.h"

#include "core/filter/filter_properties.h"
#include "core/filter/filter_source.h"
#include "core/filter/panel_state.h"
#include "core/module/collection.h"
#include "core/module/host_entry_points.h"
#include "core/module/module.h"
#include "core/module/module_files.h"
#include "core/module/output_activity.h"
#include "core/render/draw/technique_warmup.h"
#include "core/session/session.h"

#include <gtest/gtest.h>
#include <obs-frontend-api.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <stdexcept>
#include <unistd.h>

using namespace orvane::test;

namespace {

class FilterLifetime : public ::testing::Test {
protected:
    // The data directory is set again for each test because some tests point it elsewhere, and the
    // log is emptied so that a search finds only what the current test caused.
    void SetUp() override {
        loadPluginInProcess();
        orvane::setDataDirectory(effectFolder().string());
        ObsHost::instance().clearLog();
    }
};

} // namespace

TEST(FilterSourceInfo, RegistersExactlyTheNineCallbacks) {
    const obs_source_info info = orvane::filterSourceInfo();
    EXPECT_STREQ(info.id, "orvane_prismo_native_filter");
    EXPECT_EQ(info.type, OBS_SOURCE_TYPE_FILTER);
    EXPECT_EQ(info.output_flags, 0x8001u);
    EXPECT_TRUE(info.get_name && info.create && info.destroy && info.get_defaults && info.get_properties &&
                info.update && info.get_width && info.get_height && info.video_render);
    // Blanks the fields checked above and compares the rest with an empty structure byte by byte.
    // A further callback or any other field that gets a value leaves bytes that are not zero, so
    // this list must grow together with the registration.
    obs_source_info others = info;
    others.id = nullptr;
    others.type = OBS_SOURCE_TYPE_INPUT;
    others.output_flags = 0;
    others.get_name = nullptr;
    others.create = nullptr;
    others.destroy = nullptr;
    others.get_defaults = nullptr;
    others.get_properties = nullptr;
    others.update = nullptr;
    others.get_width = nullptr;
    others.get_height = nullptr;
    others.video_render = nullptr;
    const obs_source_info empty{};
    EXPECT_EQ(std::memcmp(&others, &empty, sizeof empty), 0) << "a callback beyond the nine is registered";
}

TEST_F(FilterLifetime, CreateBindsALiveSessionAndDestroyEndsIt) {
    FilterOnPicture f;
    ASSERT_NE(f.filter, nullptr);
    // A shared pointer of the test's own keeps the session object readable after the filter is
    // gone, which the checks after the removal rely on.
    std::shared_ptr<orvane::Session> session = f.object()->session;
    EXPECT_EQ(f.object()->panelState->effectFailure.load(), 0);
    EXPECT_TRUE(session->bindParent());
    EXPECT_TRUE(session->alive());
    EXPECT_EQ(orvane::displayIdentity(session).sourceName, "picture");
    EXPECT_EQ(orvane::filterWidth(f.object()), 8u);
    EXPECT_EQ(orvane::filterHeight(f.object()), 4u);
    EXPECT_NE(orvane::panelStateOf(session.get()), nullptr);

    f.remove();
    EXPECT_FALSE(session->valid.load());
    EXPECT_FALSE(session->alive());
    EXPECT_EQ(orvane::panelStateOf(session.get()), nullptr);
    // The whole message is compared, so changing the wording shown to the user means changing it
    // here too.
    EXPECT_EQ(errorOf([&] { orvane::displayIdentity(session); }), "当前来源已失效，无法读取显示身份");
    EXPECT_EQ(errorOf([&] { session->setLiveMode(true); }), "当前滤镜已移除或已切换场景集合，直播模式没有改动");
}

// Creating a filter builds the techniques one grade switch from its settings and none of the others:
// the software renderer keeps what it built for as long as OBS runs.
TEST_F(FilterLifetime, CreationBuildsTheNearTechniquesAndLeavesTheRestForTheirFirstDraw) {
    FilterOnPicture f;
    ASSERT_NE(f.filter, nullptr);
    // The input published by creation supplies the same parameters that creation chose its
    // techniques from.
    const std::shared_ptr<const orvane::RenderInput> input = f.object()->session->renderInput.newest();
    ASSERT_NE(input, nullptr);
    const std::vector<std::string_view> near = orvane::techniquesOneSwitchAway(input->uniforms->params);
    std::vector<std::string_view> rest;
    for (std::string_view name : orvane::roadTechniques())
        if (std::find(near.begin(), near.end(), name) == near.end())
            rest.push_back(name);
    ASSERT_FALSE(rest.empty());
    // The warm-up works on the effect's techniques, so it runs between entering and leaving the
    // graphics context.
    obs_enter_graphics();
    // With no time to spend nothing is built, and "remaining" counts what was never built.
    const orvane::WarmupOutcome later = orvane::warmTechniques(f.object()->effect, rest, std::chrono::milliseconds(0));
    // With a budget of zero this call builds nothing itself, so a remainder smaller than the list
    // can only come from techniques that creation had already built. One built technique is enough
    // to pass; the exact number is left open because creation may stop before the end of its list.
    const orvane::WarmupOutcome first = orvane::warmTechniques(f.object()->effect, near, std::chrono::milliseconds(0));
    obs_leave_graphics();
    EXPECT_EQ(later.remaining, rest.size()) << "creation built none of the later techniques";
    EXPECT_LT(first.remaining, near.size()) << "creation built the techniques its settings draw first";
}

TEST_F(FilterLifetime, EffectStateFollowsTheEffectFile) {
    struct Case {
        std::string folder;
        // 0 is a usable effect, 1 an effect that could not be loaded, and 2 one that loaded but
        // lacks uniforms.
        int32_t failure;
        const char* logged;
    };
    const Case cases[] = {
        {effectFolder().string(), 0, nullptr},
        {effectFolder("compare_split").string(), 2, "orvane.effect is missing uniforms for this plugin version"},
        {effectFolder("GradeKS").string(), 2, "orvane.effect is missing uniforms for this plugin version"},
        {"/nonexistent-orvane-data", 1, "Cannot load orvane.effect"},
    };
    for (const Case& c : cases) {
        // The folder has to be in place before the filter is created, since creation is what loads
        // the effect.
        orvane::setDataDirectory(c.folder);
        // Two cases expect the same message; without clearing, the second could pass on the line
        // logged by the first.
        ObsHost::instance().clearLog();
        FilterOnPicture f;
        ASSERT_NE(f.filter, nullptr) << c.folder;
        EXPECT_EQ(f.object()->panelState->effectFailure.load(), c.failure) << c.folder;
        // A failed effect must leave at least one handle null, and a good one must leave none, so
        // the failure code and the handles cannot disagree.
        const bool resolved = std::all_of(f.object()->params.begin(), f.object()->params.end(),
                                          [](gs_eparam_t* handle) { return handle != nullptr; });
        EXPECT_EQ(resolved, c.failure == 0) << c.folder;
        if (c.logged) {
            EXPECT_TRUE(ObsHost::instance().logContains(c.logged)) << c.folder;
        }
        // Every state passes the picture through until the draw road exists.
        EXPECT_EQ(ObsHost::instance().render(f.source, 8, 4).rgba, Picture::filled(8, 4, 50, 60, 70).rgba);
    }
}

TEST_F(FilterLifetime, SceneCollectionChangeRetiresEverySessionButNotLaterOnes) {
    FilterOnPicture old;
    auto oldSession = old.object()->session;
    // The old session is bound first, so that its later refusal to bind comes from the event and
    // not from a missing parent.
    ASSERT_TRUE(oldSession->bindParent());
    orvane::frontendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING, nullptr);
    EXPECT_FALSE(oldSession->alive());
    EXPECT_EQ(errorOf([&] { oldSession->requestFrame(); }), "当前滤镜已失效");

    FilterOnPicture fresh;
    auto freshSession = fresh.object()->session;
    EXPECT_TRUE(freshSession->bindParent());
    // Retirement is final for a session: the old filter object still exists here, yet its session
    // does not come back even after a newer one has bound.
    EXPECT_FALSE(oldSession->bindParent());
}

TEST_F(FilterLifetime, FinishedLoadingWithoutAFilterLogsThePrewarmSkip) {
    orvane::frontendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING, nullptr);
    orvane::frontendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED, nullptr);
    EXPECT_TRUE(ObsHost::instance().logContains("[Norlite window] prewarm skipped: no bound orvane filter"));
}

TEST_F(FilterLifetime, StillFrameRequestsSupersedeEachOther) {
    FilterOnPicture f;
    auto session = f.object()->session;
    ASSERT_TRUE(session->bindParent());
    const uint64_t first = session->requestFrame();
    const uint64_t second = session->requestFrame();
    // Each request takes the next number and replaces the pending one, so only the latest still
    // frame is waited for. The generation no longer equals the first number, which lets a late
    // answer to that request be recognised as stale.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(session->pendingFrame.load(), second);
    EXPECT_NE(session->frameGeneration.load(), first);
    session->cancelFrame();
    // A pending number of 0 means that nothing is waited for. Cancelling also moves the generation
    // away from the second request, so its answer is out of date as well.
    EXPECT_EQ(session->pendingFrame.load(), 0u);
    EXPECT_NE(session->frameGeneration.load(), second);
}

TEST_F(FilterLifetime, LiveModeIsSoloOnlyForTheExactWord) {
    // Only the first entry names its type; the braces after it take the same pair of text and
    // bool.
    for (const auto& [mode, solo] : {std::pair{"solo", true}, {"Solo", false}, {"group", false}, {"", false}}) {
        obs_data_t* settings = obs_data_create();
        obs_data_set_string(settings, "ov_live_mode", mode);
        FilterOnPicture f(settings);
        // The test gives up its own reference once the filter has been created from the settings.
        obs_data_release(settings);
        EXPECT_EQ(f.object()->session->liveSolo.load(), solo) << mode;
    }
}

TEST_F(FilterLifetime, TwoEnabledLayersOnOneSourceAreCountedAndNoted) {
    FilterOnPicture f;
    obs_source_t* second = ObsHost::instance().attachFilter(f.source, orvane::kFilterId);
    auto* secondFilter = static_cast<orvane::Filter*>(obs_obj_get_data(second));
    ASSERT_TRUE(f.object()->session->bindParent());
    // Each layer has a session of its own, and both are bound so that both are known to sit on the
    // same source.
    ASSERT_TRUE(secondFilter->session->bindParent());
    EXPECT_EQ(orvane::layersOnSameSource(f.object()->session.get()), 2u);

    // The property list describes the state at the time of the call, so it is fetched again after
    // the second layer is disabled, and each list is destroyed by the test.
    obs_properties_t* props = obs_source_properties(f.filter);
    obs_property_t* note = obs_properties_get(props, "layer_state");
    ASSERT_NE(note, nullptr);
    EXPECT_STREQ(obs_property_description(note), "这个源上挂了 2 层Orvane，效果会叠加（美颜、调色、美体都会做 2 "
                                                 "次）。同一个源留一层就够；多出来的那层在滤镜列表里删掉或关掉。");
    obs_properties_destroy(props);

    // A disabled filter stays attached but no longer counts. With one layer left the note is
    // absent altogether, not merely empty.
    obs_source_set_enabled(second, false);
    EXPECT_EQ(orvane::layersOnSameSource(f.object()->session.get()), 1u);
    props = obs_source_properties(f.filter);
    EXPECT_EQ(obs_properties_get(props, "layer_state"), nullptr);
    obs_properties_destroy(props);

    // Removing detaches the filter from the source; the release gives back the reference that
    // attachFilter returned.
    obs_source_filter_remove(f.source, second);
    obs_source_release(second);
    // This address belongs to no session, so the lookup may only compare it and must answer 0
    // without reading through it.
    EXPECT_EQ(orvane::layersOnSameSource(reinterpret_cast<const void*>(0x10)), 0u);
}

TEST_F(FilterLifetime, NoticeForAnUnknownAddressIsZeroedWithOutputsUnknown) {
    int unrelated = 0;
    const orvane_diagnostic::RenderNotice notice = orvane::noticeFor(&unrelated);
    EXPECT_FALSE(notice.known);
    // 2 is the code for an output whose state is unknown, as opposed to 0 for idle and 1 for
    // running.
    EXPECT_EQ(notice.streaming, 2u);
    EXPECT_EQ(notice.recording, 2u);
    EXPECT_EQ(notice.virtualCamera, 2u);

    FilterOnPicture f;
    ASSERT_TRUE(f.object()->session->bindParent());
    const orvane_diagnostic::RenderNotice live = orvane::noticeFor(f.object()->session.get());
    EXPECT_TRUE(live.known);
    EXPECT_EQ(live.layersOnSource, 1u);
}

TEST(OutputActivity, EventsSetAndClearTheirBits) {
    struct Case {
        uint32_t before;
        int event;
        uint32_t after;
    };
    // Streaming is bit 1, recording bit 2 and the virtual camera bit 4. A start event sets its bit
    // and a stopped event clears only its own: 7 without streaming is 6, and 5 without the virtual
    // camera is 1. Streaming counts as active from "starting" on, while a "stopping" event leaves
    // the mask alone until "stopped" arrives. Unrelated events change nothing.
    const Case cases[] = {
        {0, OBS_FRONTEND_EVENT_STREAMING_STARTING, 1}, {0, OBS_FRONTEND_EVENT_STREAMING_STARTED, 1},
        {7, OBS_FRONTEND_EVENT_STREAMING_STOPPED, 6},  {1, OBS_FRONTEND_EVENT_STREAMING_STOPPING, 1},
        {0, OBS_FRONTEND_EVENT_RECORDING_STARTED, 2},  {2, OBS_FRONTEND_EVENT_RECORDING_STOPPING, 2},
        {3, OBS_FRONTEND_EVENT_RECORDING_STOPPED, 1},  {0, OBS_FRONTEND_EVENT_VIRTUALCAM_STARTED, 4},
        {5, OBS_FRONTEND_EVENT_VIRTUALCAM_STOPPED, 1}, {5, OBS_FRONTEND_EVENT_SCENE_CHANGED, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvane::OutputActivity::nextMask(c.before, c.event), c.after) << c.event;
}

TEST(OutputActivity, UnknownUntilOBSFinishedLoadingThenFollowsTheEvents) {
    orvane::OutputActivity tracker;
    tracker.update(OBS_FRONTEND_EVENT_STREAMING_STARTED);
    // Before OBS reports that it finished loading, an event alone does not make the codes known,
    // so all three stay at 2.
    EXPECT_EQ(tracker.codes(), (std::array<uint32_t, 3>{2, 2, 2}));
    ObsHost::instance();
    tracker.update(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    EXPECT_EQ(tracker.codes(), (std::array<uint32_t, 3>{1, 0, 0}));
    tracker.update(OBS_FRONTEND_EVENT_STREAMING_STOPPED);
    EXPECT_EQ(tracker.codes(), (std::array<uint32_t, 3>{0, 0, 0}));
}

TEST(QuarterTurns, OnlyRotationsCloseToAQuarterTurnCount) {
    struct Case {
        double degrees;
        int turns;
    };
    // The angle is first brought into one full turn, so -90 counts as 270 and gives 3, and 450
    // counts as 90 and gives 1. A deviation of 0.005 degrees is still accepted, one of 0.02 is
    // not: 89.98 gives -1.
    const Case cases[] = {{0, 0},   {90, 1},     {270.005, 3}, {-90, 3},     {450, 1},
                          {45, -1}, {89.98, -1}, {720, 0},     {-359.995, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(orvane::quarterTurns(c.degrees), c.turns) << c.degrees;
    // Values that are not finite have no turn count and must give -1 like any other crooked angle.
    EXPECT_EQ(orvane::quarterTurns(std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_EQ(orvane::quarterTurns(std::numeric_limits<double>::infinity()), -1);
}

TEST_F(FilterLifetime, ADeferredPrebuildRunsOnceWhenOBSFinishedLoading) {
    // Sets the process-wide flag by hand; the first finished-loading event has to use it up, or
    // the second would build again.
    orvane::prebuildDeferred = true;
    orvane::frontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING, nullptr);
    EXPECT_TRUE(ObsHost::instance().logContains("effect prebuild (finished_loading): orvane.effect ready"));
    EXPECT_EQ(orvane::currentFacts().prebuildPhase, 2u);
    EXPECT_EQ(orvane::currentFacts().prebuildState, 1u);
    // Emptied between the two events, because the line from the first would otherwise hide whether
    // the second one logged anything.
    ObsHost::instance().clearLog();
    orvane::frontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING, nullptr);
    EXPECT_FALSE(ObsHost::instance().logContains("effect prebuild"));
}

TEST_F(FilterLifetime, SystemFactsCarryTheVideoSettings) {
    const orvane_diagnostic::SystemFacts facts = orvane::currentFacts();
    EXPECT_EQ(facts.videoKnown, 1);
    EXPECT_EQ(facts.canvasWidth, 640u);
    EXPECT_EQ(facts.canvasHeight, 360u);
    EXPECT_EQ(facts.fpsNumerator, 30u);
    EXPECT_EQ(facts.renderer, 1u) << "OpenGL";
}

TEST_F(FilterLifetime, FaceModelFolderIsTheOverrideOnlyWhenItIsNotEmpty) {
    // The process id in the name keeps test runs at the same time from sharing a folder that both
    // of them delete.
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("orvane-face-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data / "face");
    // The data directory is about to move to the temporary folder, and a filter created there
    // needs the effect files next to the models.
    for (const char* effect : {"orvane.effect", "capture.effect"})
        std::filesystem::copy_file(effectFolder() / effect, data / effect,
                                   std::filesystem::copy_options::overwrite_existing);
    orvane::setDataDirectory(data.string());
    ::setenv("OV_FACE_DIR", "", 1);
    // An empty variable counts as not set, so the face folder inside the data directory is used.
    EXPECT_EQ(orvane::faceModelFolder(), data / "face");
    {
        // The inner scope ends this filter before the folder it took its models from is changed
        // and deleted.
        FilterOnPicture f;
        EXPECT_EQ(f.object()->modelDir, data / "face");
        EXPECT_NE(f.object()->bodyWorker, nullptr);
    }
    ::setenv("OV_FACE_DIR", "/models/elsewhere", 1);
    // The test never creates this folder: an override that is not empty is returned as it was
    // given.
    EXPECT_EQ(orvane::faceModelFolder(), "/models/elsewhere");
    ::unsetenv("OV_FACE_DIR");
    std::filesystem::remove_all(data / "face");
    // With neither an override nor a face folder the answer is an empty path, and a filter created
    // in that state runs without a body worker.
    EXPECT_TRUE(orvane::faceModelFolder().empty());
    {
        FilterOnPicture f;
        EXPECT_TRUE(f.object()->modelDir.empty());
        EXPECT_EQ(f.object()->bodyWorker, nullptr);
    }
    std::filesystem::remove_all(data);
}
