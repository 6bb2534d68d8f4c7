// The render road's streamer-profile steps inside the headless OBS, with scripted workers: a
// decision of the profile runtime is logged and applied on the UI thread; a profile switch
// cross-fades in the picture; a geometry result gone stale pauses recognition once; the
// per-second parameter line counts the faces' shapes and makeup; and automatic switching leaves
// the user's own beauty on a face no person of the plan holds.
#include "geometry_test_support.h"
#include "face_picture.h"
#include "render_fixture.h"
#include "scripted_face.h"

#include "core/render/feeds/input_pacer.h"
#include "core/render/render_road.h"
#include "core/render/lines/line_writer.h"
#include "core/session/session.h"
#include "core/ui/anchor_apply.h"
#include "person/person_types.h"
#include "profiles/anchor_library.h"
#include "profiles/anchor_runtime.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

using orvane::anchor::LiveFrame;

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Pixels whose largest channel differs by more than 2.
size_t changedPixels(const Picture& a, const Picture& b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.rgba.size(); i += 4)
        for (size_t k = 0; k < 3; ++k)
            if (std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])) > 2) {
                ++n;
                break;
            }
    return n;
}

int largestChange(const Picture& a, const Picture& b) {
    int d = 0;
    for (size_t i = 0; i + 3 < a.rgba.size(); i += 4)
        for (size_t k = 0; k < 3; ++k)
            d = std::max(d, std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])));
    return d;
}

// The summed channel change over the picture.
long totalChange(const Picture& a, const Picture& b) {
    long sum = 0;
    for (size_t i = 0; i + 3 < a.rgba.size(); i += 4)
        for (size_t k = 0; k < 3; ++k)
            sum += std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k]));
    return sum;
}

// Frames of the presence feed that make the runtime decide for the default (a stranger on the
// single main face for two seconds), with generation `generation`.
void feedStranger(orvane::anchor::Runtime& runtime, uint32_t generation, double from) {
    for (int step = 0; step < 30; ++step)
        runtime.live(LiveFrame{orvane::anchor::kPresenceSingle, from + step * 0.1, 1, generation, {1}, true,
                               orvane::anchor::kStranger, 1e18});
}

const orvane::Values kStreamersLook{{"makeup_cream", 100.0}, {"makeup_filter", 100.0}};

orvane::anchor::Options autoSwitching(int32_t blendMs = 300) {
    orvane::anchor::Options options;
    options.autoSwitch = true;
    options.blendMs = blendMs;
    return options;
}

class ProfileRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("OV_ANCHOR_ROOT", store.path().c_str(), 1);
        loadPluginWithProjectData();
        ObsHost::instance().runUiTasks();
        ObsHost::instance().clearLog();
    }
    void TearDown() override {
        body_multi::lineBDejitter().store(false);
        ObsHost::instance().runUiTasks();
        ::unsetenv("OV_ANCHOR_ROOT");
    }

    static bool renderUntil(FilteredPicture& f, const std::function<bool()>& done, int frames = 600) {
        for (int i = 0; i < frames; ++i) {
            f.render();
            ObsHost::instance().runUiTasks();
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    static bool logged(const std::string& text) {
        orvane::render_lines::flushLines();
        return ObsHost::instance().logContains(text);
    }

    // The streamer's profile (lip cream and filter at 100) made by hand while switching is off, the
    // filter then holding `filterHolds`, and switching turned on. Returns the profile's id.
    static int32_t madeByHandThenSwitchingOn(orvane::anchor::Runtime& runtime, const orvane::Values& filterHolds) {
        orvane::anchor::Profile profile;
        profile.name = "奥巴马";
        profile.settings = kStreamersLook;
        const int32_t id = orvane::anchor::Library::instance().store().create(profile);
        orvane::anchor::Options off = autoSwitching(0);
        off.autoSwitch = false;
        runtime.configure(off, 0, true, true);
        runtime.created(id, nowSeconds());
        runtime.holdLook(id, kStreamersLook, "", true);
        runtime.filterSettings(filterHolds, "");
        runtime.configure(autoSwitching(0), 0, true, true);
        return id;
    }

    // The worker's frames as they come, one per drawn frame, each naming nobody: after the rule's
    // time the default's look (the neutral profile) is in the picture, with its decision's line.
    static void expectTheDefaultsLookForAnUnnamedFace(FilteredPicture& f, const Picture& picture,
                                                      orvane::anchor::Runtime& runtime) {
        orvane::Session& session = *f.object().session;
        const auto makeup = [&] { return session.renderInput.newest()->values.at("makeup_filter"); };
        const double since = nowSeconds();
        bool gone = false;
        while (!gone && nowSeconds() - since < 8.0) {
            runtime.live(LiveFrame{orvane::anchor::kPresenceSingle, nowSeconds(), 1, 5, {1}, true,
                                   orvane::anchor::kStranger, 1e18});
            f.render();
            ObsHost::instance().runUiTasks();
            gone = makeup() == 0;
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(gone) << "the default's look after the rule's time";
        EXPECT_TRUE(logged("[Norlite anchor] decide 10000 why=stranger")) << "the decision and its line";
        EXPECT_LE(largestChange(picture, f.render()), 2) << "the neutral profile leaves the picture as it is";
        const orvane::anchor::Status status = runtime.status();
        EXPECT_EQ(status.applied, orvane::anchor::kNeutralProfileId);
        EXPECT_EQ(status.appliedReason, "认不出，换成默认档案");
        EXPECT_EQ(status.person, orvane::anchor::kStranger);
    }

    TempFolder store;
};

} // namespace

TEST_F(ProfileRoad, ARuntimeDecisionIsLoggedAndAppliedOnTheUiThread) {
    FilteredPicture f(sweepPicture(64, 48), kSmoothing);
    f.object().modelDir.clear(); // no geometry worker: the runtime is fed by the test
    orvane::Session& session = *f.object().session;
    session.liveSolo.store(true);
    for (int i = 0; i < 3; ++i)
        f.render();
    orvane::anchor::Runtime& runtime = *session.profileRuntime;
    runtime.configure(autoSwitching(), 0, true, true);
    feedStranger(runtime, 5, nowSeconds());
    ObsHost::instance().clearLog();

    f.render();
    EXPECT_TRUE(logged("[Norlite anchor] decide 10000 why=stranger")) << "the decision and its line";
    EXPECT_EQ(session.renderInput.newest()->values.at("uniform_strength"), 90) << "nothing applied on render";
    EXPECT_EQ(runtime.status().applied, 0);

    EXPECT_EQ(ObsHost::instance().runUiTasks(), 1u) << "the profile waits for the UI thread";
    EXPECT_TRUE(logged("[Norlite anchor] profile 10000 applied (auto)"));
    EXPECT_EQ(runtime.status().applied, 10000);
    // OBS hands the written settings to the filter's update on its next video tick.
    EXPECT_TRUE(renderUntil(f, [&] { return session.renderInput.newest()->values.at("uniform_strength") == 0; }))
        << "the neutral profile's values are published";

    ObsHost::instance().clearLog();
    f.render();
    ObsHost::instance().runUiTasks();
    EXPECT_FALSE(logged("[Norlite anchor] decide")) << "a decision is handed over once";
}

// A streamer's profile made by hand, his look put on again when switching is turned on, then a
// face recognition does not name: after the rule's time the default's look is in the picture.
TEST_F(ProfileRoad, AnUnnamedFaceAfterTheStreamersLookCameBackGetsTheDefaultsLook) {
    const Picture picture = sweepPicture(64, 48);
    FilteredPicture f(picture, {});
    f.object().modelDir.clear(); // no geometry worker: the test gives the runtime the worker's frames
    orvane::Session& session = *f.object().session;
    // 单播, as the filter's own setting: the profiles written later keep it.
    obs_data_t* solo = obs_data_create();
    obs_data_set_string(solo, "ov_live_mode", "solo");
    obs_source_update(f.filter, solo);
    obs_data_release(solo);
    ASSERT_TRUE(renderUntil(f, [&] { return session.liveSolo.load(); }));
    ASSERT_TRUE(session.bindParent()) << "as the panel binds it when it opens";
    orvane::anchor::Runtime& runtime = *session.profileRuntime;
    const int32_t id = madeByHandThenSwitchingOn(runtime, {{"makeup_cream", 0.0}, {"makeup_filter", 0.0}});

    const auto makeup = [&] { return session.renderInput.newest()->values.at("makeup_filter"); };
    runtime.live(LiveFrame{orvane::anchor::kPresenceSingle, nowSeconds(), 1, 5, {1}, true, id, 1e18});
    EXPECT_TRUE(renderUntil(f, [&] { return makeup() == 100; })) << "his look comes back";
    EXPECT_GT(largestChange(picture, f.render()), 10);
    EXPECT_EQ(runtime.status().appliedReason, "自动切换");

    ObsHost::instance().clearLog();
    expectTheDefaultsLookForAnUnnamedFace(f, picture, runtime);
}

// The streamer's profile made through the panel from the look on screen, then switching turned
// on: recognising him puts nothing on (the filter holds his look), yet his hand choice gives way,
// so a face recognition does not name gets the default's look after the rule's time.
TEST_F(ProfileRoad, AnUnnamedFaceAfterAProfileMadeFromTheLookOnScreenGetsTheDefaultsLook) {
    const Picture picture = sweepPicture(64, 48);
    FilteredPicture f(picture, {});
    f.object().modelDir.clear(); // no geometry worker: the test gives the runtime the worker's frames
    orvane::Session& session = *f.object().session;
    obs_data_t* own = obs_data_create();
    obs_data_set_string(own, "ov_live_mode", "solo");
    obs_data_set_double(own, "makeup_cream", 100.0);
    obs_data_set_double(own, "makeup_filter", 100.0);
    obs_source_update(f.filter, own);
    obs_data_release(own);
    const auto makeup = [&] { return session.renderInput.newest()->values.at("makeup_filter"); };
    ASSERT_TRUE(renderUntil(f, [&] { return session.liveSolo.load() && makeup() == 100; }));
    ASSERT_TRUE(session.bindParent()) << "as the panel binds it when it opens";
    orvane::anchor::Runtime& runtime = *session.profileRuntime;
    const int32_t id = madeByHandThenSwitchingOn(runtime, kStreamersLook);

    ObsHost::instance().clearLog();
    runtime.live(LiveFrame{orvane::anchor::kPresenceSingle, nowSeconds(), 1, 5, {1}, true, id, 1e18});
    for (int i = 0; i < 3; ++i) {
        f.render();
        ObsHost::instance().runUiTasks();
    }
    EXPECT_FALSE(logged("[Norlite anchor] decide")) << "his look is on already";
    EXPECT_TRUE(logged("made before switching gives way to the rules"));
    EXPECT_FALSE(runtime.status().manualHold);
    EXPECT_GT(largestChange(picture, f.render()), 10);
    expectTheDefaultsLookForAnUnnamedFace(f, picture, runtime);
}

TEST_F(ProfileRoad, WithAutomaticSwitchingOffNothingIsSwitched) {
    FilteredPicture f(sweepPicture(64, 48), kSmoothing);
    f.object().modelDir.clear();
    orvane::Session& session = *f.object().session;
    session.liveSolo.store(true);
    f.render();
    orvane::anchor::Runtime& runtime = *session.profileRuntime;
    orvane::anchor::Options off = autoSwitching();
    off.autoSwitch = false;
    runtime.configure(off, 0, true, true);
    feedStranger(runtime, 5, nowSeconds());
    for (int i = 0; i < 5; ++i) {
        f.render();
        ObsHost::instance().runUiTasks();
    }
    EXPECT_FALSE(logged("[Norlite anchor]"));
    EXPECT_EQ(runtime.status().applied, 0);
    EXPECT_EQ(session.renderInput.newest()->values.at("uniform_strength"), 90) << "the user's own settings stay";
}

TEST_F(ProfileRoad, AProfileSwitchCrossFadesInThePicture) {
    // The makeup cream and filter items colour the whole picture, face or not; the neutral profile
    // has neither.
    const Picture picture = sweepPicture(64, 48);
    FilteredPicture f(picture, {{"makeup_cream", 100}, {"makeup_filter", 100}});
    f.object().modelDir.clear();
    orvane::Session& session = *f.object().session;
    session.liveSolo.store(true);
    f.render();
    const Picture coloured = f.render();
    const long full = totalChange(picture, coloured);
    ASSERT_GT(largestChange(picture, coloured), 10) << "the makeup items show on a plain picture";

    constexpr int kBlendMs = 2400;
    session.profileRuntime->configure(autoSwitching(kBlendMs), 0, true, true);
    ASSERT_TRUE(session.bindParent()) << "as the panel binds it when it opens";
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(orvane::applyAnchorProfile(f.object().session, 10000, "测试", true, error)) << error;

    // During the blend the picture walks from the old values to the profile's.
    std::vector<std::pair<double, long>> distances; // (ms since the switch, change from the plain picture)
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kBlendMs + 600)) {
        const Picture drawn = f.render();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        distances.emplace_back(ms, totalChange(picture, drawn));
        std::this_thread::sleep_for(40ms);
    }
    ASSERT_GE(distances.size(), 10u);
    size_t between = 0;
    for (const auto& [ms, d] : distances)
        if (ms > 0.2 * kBlendMs && ms < 0.8 * kBlendMs && d > full / 10 && d < full * 9 / 10)
            ++between;
    EXPECT_GE(between, 3u) << "part of the way in the middle of the blend (full change " << full << ")";
    for (size_t i = 1; i < distances.size(); ++i)
        EXPECT_LE(distances[i].second, distances[i - 1].second + full / 50)
            << "the colour only fades, at " << distances[i].first << " ms";
    EXPECT_LE(distances.back().second, full / 100) << "after the blend the profile's values are drawn";
    EXPECT_GT(distances.front().second, full / 2) << "the first frame after the switch is still mostly the old values";
    EXPECT_EQ(session.renderInput.newest()->values.at("makeup_filter"), 0) << "the settings hold the profile";
}

TEST_F(ProfileRoad, AStaleGeometryResultPausesRecognitionOnce) {
    FilteredPicture f(sweepPicture(96, 64), {{"red_hue", 30}});
    orvane::Filter& filter = f.object();
    orvane::Session& session = *filter.session;
    session.liveSolo.store(true);
    ScriptedEngine engine;
    engine.setScene({SceneFace{48, 32, 30}});
    filter.modelDir = store.path(); // a folder, so geometry may run; the worker is the script's
    filter.smoothFaceWorker =
        std::make_unique<orvane::SmoothFaceWorker>(orvane::SmoothFaceWorker::Seams{engine.factory(), {}, {}});
    filter.smoothFaceWorker->setSoloGate(filter.soloGate);
    orvane::anchor::Runtime& runtime = *session.profileRuntime;
    runtime.configure(autoSwitching(), 0, true, true);
    ASSERT_TRUE(renderUntil(f, [&] { return filter.smoothFaceWorker->pick(orvane::kNewestFrame) != nullptr; }));

    const auto single = [&] {
        runtime.live(LiveFrame{orvane::anchor::kPresenceSingle, nowSeconds(), 1, 2, {1}, false,
                               orvane::anchor::kNoResult, 1e18});
    };
    single();
    for (int i = 0; i < 10; ++i)
        f.render();
    EXPECT_EQ(runtime.status().presence, orvane::anchor::kPresenceSingle) << "fresh results: nothing paused";

    {
        // The worker stalls inside its engine: its newest result ages.
        std::unique_lock stall(engine.mutex);
        ASSERT_TRUE(renderUntil(f, [&] { return runtime.status().presence == orvane::anchor::kPresenceStale; }));
        const auto paused = std::chrono::steady_clock::now();
        single();
        for (int i = 0; i < 20; ++i) {
            f.render();
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_GT(std::chrono::steady_clock::now() - paused, 150ms);
        EXPECT_EQ(runtime.status().presence, orvane::anchor::kPresenceSingle) << "paused only on the first stale frame";
    }
    // Fresh again, then stale again: paused again.
    ASSERT_TRUE(renderUntil(f, [&] {
        const auto r = filter.smoothFaceWorker->pick(orvane::kNewestFrame);
        return r && std::chrono::steady_clock::now().time_since_epoch() - std::chrono::nanoseconds(r->captureNs) < 1s;
    }));
    for (int i = 0; i < 3; ++i)
        f.render();
    single();
    {
        std::unique_lock stall(engine.mutex);
        EXPECT_TRUE(renderUntil(f, [&] { return runtime.status().presence == orvane::anchor::kPresenceStale; }));
    }
    filter.smoothFaceWorker.reset();
}

// An analysis running far longer than the ones before it: the input waiting behind it is
// replaced by a newer one now and then (so the worker starts on a recent picture when freed), never
// every frame.
TEST_F(ProfileRoad, ABusyGeometryWorkerGetsANewInputOnlyNowAndThen) {
    FilteredPicture f(sweepPicture(96, 64), {{"red_hue", 30}, {"makeup_lip", 60}});
    orvane::Filter& filter = f.object();
    ScriptedEngine engine;
    engine.setScene({SceneFace{48, 32, 30}});
    filter.modelDir = store.path();
    filter.smoothFaceWorker =
        std::make_unique<orvane::SmoothFaceWorker>(orvane::SmoothFaceWorker::Seams{engine.factory(), {}, {}});
    ASSERT_TRUE(renderUntil(f, [&] { return filter.smoothFaceWorker->pick(orvane::kNewestFrame) != nullptr; }));
    const orvane::face_gpu::AsyncReadback& readback = filter.road.geometryReadback;
    {
        // The worker stalls inside its engine with the frame it took.
        std::unique_lock stall(engine.mutex);
        const int entered = engine.entered.load();
        ASSERT_TRUE(renderUntil(f, [&] { return engine.entered.load() > entered; }));
        const uint64_t stagesBefore = readback.stages();
        const uint64_t readsBefore = readback.reads();
        constexpr int kFrames = 15;
        for (int i = 0; i < kFrames; ++i)
            f.render();
        const uint64_t most = kFrames / orvane::face_gpu::InputPacer::kWaitingFrames + 1;
        EXPECT_LE(readback.stages() - stagesBefore, most) << "inputs were drawn and copied for a busy worker";
        EXPECT_LE(readback.reads() - readsBefore, most) << "inputs were read back for a busy worker";
    }
    const uint64_t stages = readback.stages();
    ASSERT_TRUE(renderUntil(f, [&] { return readback.stages() > stages; })) << "an idle worker is fed again";
    filter.smoothFaceWorker.reset();
}

TEST_F(ProfileRoad, WithoutRecognitionAStaleResultPausesNothing) {
    FilteredPicture f(sweepPicture(96, 64), {{"red_hue", 30}, {"makeup_lip", 60}});
    orvane::Filter& filter = f.object();
    orvane::Session& session = *filter.session;
    session.liveSolo.store(true);
    ScriptedEngine engine;
    engine.setScene({SceneFace{48, 32, 30}});
    filter.modelDir = store.path();
    filter.smoothFaceWorker =
        std::make_unique<orvane::SmoothFaceWorker>(orvane::SmoothFaceWorker::Seams{engine.factory(), {}, {}});
    orvane::anchor::Runtime& runtime = *session.profileRuntime;
    ASSERT_TRUE(renderUntil(f, [&] { return filter.smoothFaceWorker->pick(orvane::kNewestFrame) != nullptr; }));
    runtime.live(LiveFrame{orvane::anchor::kPresenceSingle, nowSeconds(), 1, 2, {1}, false, orvane::anchor::kNoResult,
                           1e18});
    {
        std::unique_lock stall(engine.mutex);
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < 1800ms) {
            f.render();
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_EQ(runtime.status().presence, orvane::anchor::kPresenceSingle) << "recognition is not wanted";
    filter.smoothFaceWorker.reset();
}

TEST_F(ProfileRoad, AFaceNoPersonHoldsTakesTheDefaultOrElseKeepsTheUsersBeauty) {
    struct Case {
        const char* name;
        bool neutralDefault;
        bool smoothed;
    };
    const Case cases[] = {
        {"without a default the user's own skin smoothing", false, true},
        {"the neutral default: no smoothing", true, false},
    };
    for (const Case& c : cases) {
        ScriptedFace script;
        const Picture picture = facePicture(160, 120, script);
        FilteredPicture f(picture, kSmoothing);
        orvane::Filter& filter = f.object();
        filter.faceWorker = script.worker();
        body_multi::lineBDejitter().store(true); // group mode with per-person plans, the defaults
        filter.session->liveSolo.store(false);
        // Automatic switching on and a profile with faces enrolled; nobody bound to the face.
        orvane::anchor::Options options = autoSwitching();
        options.neutral = c.neutralDefault;
        filter.session->profileRuntime->configure(options, 0, true, true);

        size_t best = 0;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < 3s) {
            const Picture drawn = f.render();
            ObsHost::instance().runUiTasks(); // the persons' profiles load here
            const auto plan = filter.road.person.pairPlan;
            if (filter.session->face.appliedFrames.load() > 0 && plan &&
                plan->restSource == (c.neutralDefault ? ov::line_b::kDefault : ov::line_b::kGlobal))
                best = std::max(best, changedPixels(picture, drawn));
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_NE(filter.road.person.pairPlan, nullptr) << c.name << ": the per-person plan is in force";
        if (c.smoothed)
            EXPECT_GT(best, 200u) << c.name;
        else
            EXPECT_LT(best, 20u) << c.name;
        EXPECT_TRUE(filter.road.person.mapsValid) << c.name << ": drawn through the per-person beauty grids";
        filter.faceWorker.reset();
    }
}

TEST_F(ProfileRoad, TheParameterLineCountsTheFacesShapesAndMakeup) {
    FilteredPicture f(sweepPicture(192, 128), {{"face_shape_bigeye_l", 60}, {"face_shape_bigeye_r", 60},
                                               {"makeup_lip", 80}});
    orvane::Filter& filter = f.object();
    ScriptedEngine engine;
    engine.setScene({SceneFace{96, 64, 60}});
    filter.modelDir = store.path();
    filter.smoothFaceWorker =
        std::make_unique<orvane::SmoothFaceWorker>(orvane::SmoothFaceWorker::Seams{engine.factory(), {}, {}});
    filter.smoothFaceWorker->setSoloGate(filter.soloGate);
    body_multi::lineBDejitter().store(true);
    filter.session->liveSolo.store(false);
    // Without a default profile the faces no person holds keep the filter's own shaping and makeup.
    orvane::anchor::Options options = autoSwitching();
    options.neutral = false;
    filter.session->profileRuntime->configure(options, 0, true, true);

    const std::regex line(R"(\[orvane pair_b_param\] .* rest=(\d+) brest=\d+ trest=\d+ mrest=(\d+) )");
    int faces = 0, makeup = 0;
    const auto start = std::chrono::steady_clock::now();
    // Frames at the worker's pace (a result more than ten frames behind is not drawn).
    while (std::chrono::steady_clock::now() - start < 20s && (faces == 0 || makeup == 0)) {
        f.render();
        // The second being counted (the line itself is written only when it says something new).
        if (const auto& applier = filter.road.person.pairApplier) {
            faces = std::max(faces, int(applier->second.rest));
            makeup = std::max(makeup, int(applier->second.mrest));
        }
        waitIdle(*filter.smoothFaceWorker);
        ObsHost::instance().runUiTasks();
        orvane::render_lines::flushLines();
        for (const LogLine& l : ObsHost::instance().logLines()) {
            std::smatch m;
            if (std::regex_search(l.text, m, line)) {
                faces = std::max(faces, std::stoi(m[1]));
                makeup = std::max(makeup, std::stoi(m[2]));
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(faces, 0) << "shaped faces no person holds are counted as rest";
    EXPECT_GT(makeup, 0) << "made-up faces no person holds are counted as makeup rest";
    filter.smoothFaceWorker.reset();
}
