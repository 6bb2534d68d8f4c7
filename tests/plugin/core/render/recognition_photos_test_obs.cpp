// Streamer recognition reaches the picture, with the real models and photos beside the project,
// through the filter in the headless OBS: profiles enrolled from screenshots through the
// screenshot batch the panel runs, a photo of one of them shown with automatic
// switching on in solo live mode; the geometry worker recognises the face, the render road logs the
// decision and queues it, the UI thread applies the profile and the picture shows its values. A
// face nobody enrolled gets the default profile as a stranger; with automatic switching off
// nothing is switched. The streamer whose profile is current gets his look back when switching
// turns on after the filter's own values were changed. Uses the project's recognition ruler when the data folder has
// one, else a ruler standardised on the photos' faces. Skipped without ../shared.
#include "face_test_support.h"
#include "recognition_world.h"
#include "render_fixture.h"
#include "shared_photos.h"

#include "core/filter/filter_settings.h"
#include "core/render/lines/line_writer.h"
#include "core/session/session.h"
#include "core/ui/anchor_apply.h"
#include "profiles/anchor_library.h"
#include "profiles/anchor_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace anchor = orvane::anchor;

namespace {

constexpr uint32_t kLongSide = 640;

// The user's own look: skin smoothing.
const SettingValues kOwn = {{"uniform_enabled", 1}, {"uniform_strength", 60}};

// The whole process's set-up and the two enrolled streamers.
struct World : RecognitionWorld {
    int32_t obama = 0;
    int32_t biden = 0;
};

World* world = nullptr;

class RecognitionEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        world = new World;
        World& w = *world;
        prepareRecognitionWorld(w);
        if (!w.skipped.empty())
            return;
        w.obama = enrolFromPhoto(w, "奥巴马", {"obama.jpg"}, {{"makeup_filter", 100}});
        w.biden = enrolFromPhoto(w, "拜登", {"biden_portrait.jpg"}, {{"makeup_cream", 100}});
        std::printf("ruler: %s; profiles %d and %d enrolled\n", w.projectRuler ? "the project's" : "generated", w.obama,
                    w.biden);
    }
    void TearDown() override {
        delete world;
        world = nullptr;
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new RecognitionEnvironment);

void setOptions(bool autoSwitch) {
    anchor::Library& library = anchor::Library::instance();
    anchor::Options options = library.store().options();
    options.autoSwitch = autoSwitch;
    library.store().setOptions(options);
    library.changed();
    library.refreshAll();
}

bool logged(const std::string& text) {
    orvane::render_lines::flushLines();
    return ObsHost::instance().logContains(text);
}

// Largest channel change and how many pixels changed by more than 8.
std::pair<int, size_t> change(const Picture& a, const Picture& b) {
    int largest = 0;
    size_t many = 0;
    for (size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
        int d = 0;
        for (size_t k = 0; k < 3; ++k)
            d = std::max(d, std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])));
        largest = std::max(largest, d);
        many += d > 8 ? 1u : 0u;
    }
    return {largest, many};
}

orvane::FaceInput asFrame(const Picture& p) {
    orvane::FaceInput frame;
    frame.width = p.width;
    frame.height = p.height;
    frame.pixels = p.rgba;
    return frame;
}

class RecognitionPhotos : public ::testing::Test {
protected:
    void SetUp() override {
        if (!world || !world->skipped.empty())
            GTEST_SKIP() << (world ? world->skipped : "no set-up");
        ObsHost::instance().runUiTasks();
        ObsHost::instance().clearLog();
    }

    // Renders at a live pace, running the UI thread's tasks, until done() or the time is up.
    static bool renderUntil(FilteredPicture& f, const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            f.render();
            ObsHost::instance().runUiTasks();
            if (done())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Renders until a profile is applied automatically or two minutes are up, printing what
    // recognition sees every five seconds (a slow picture shows there) and then the anchor lines.
    static bool renderUntilApplied(FilteredPicture& f) {
        const anchor::Runtime& runtime = *f.object().session->profileRuntime;
        const auto start = std::chrono::steady_clock::now();
        auto lastReport = start;
        const bool switched = renderUntil(
            f,
            [&] {
                if (std::chrono::steady_clock::now() - lastReport > 5s) {
                    lastReport = std::chrono::steady_clock::now();
                    const anchor::Status s = runtime.status();
                    std::printf("  %.0f s: person %d, steps %u, presence %d, lease until %.1f\n",
                                std::chrono::duration<double>(lastReport - start).count(), s.person, s.rateCount,
                                int(s.presence), s.leaseUntil > -1e17 ? s.leaseUntil - s.lastLive : -1.0);
                }
                return logged("applied (auto)");
            },
            120s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("switched: %s after %.1f s\n", switched ? "yes" : "no", seconds);
        for (const LogLine& line : ObsHost::instance().logLines())
            if (line.text.find("[Norlite anchor]") != std::string::npos)
                std::printf("  %s\n", line.text.c_str());
        return switched;
    }

    // A filter with the user's own look in solo live mode over the photo.
    static std::unique_ptr<FilteredPicture> show(const char* photo) {
        const Picture picture = toPicture(fitWithin(loadPhoto(world->shared / "photos" / photo), kLongSide));
        auto f = std::make_unique<FilteredPicture>(picture, kOwn);
        obs_data_t* solo = obs_data_create();
        obs_data_set_string(solo, "ov_live_mode", "solo");
        obs_source_update(f->filter, solo);
        obs_data_release(solo);
        // OBS hands the change to the filter's update on its next video tick.
        EXPECT_TRUE(ObsHost::instance().waitForVideoTick());
        EXPECT_TRUE(f->object().session->liveSolo.load());
        return f;
    }
};

} // namespace

TEST_F(RecognitionPhotos, AnEnrolledStreamerIsRecognisedAndTheirProfileIsDrawn) {
    setOptions(true);
    auto f = show("obama2.jpg");
    orvane::Session& session = *f->object().session;
    ASSERT_TRUE(session.profileRuntime->wantRecognition()) << "a usable ruler, enrolled faces, switching on";
    const Picture own = f->render();
    const std::string applied = "[Norlite anchor] profile " + std::to_string(world->obama) + " applied (auto)";
    const bool switched = renderUntilApplied(*f);
    ASSERT_TRUE(switched) << "no profile applied";
    EXPECT_TRUE(logged("[Norlite anchor] decide " + std::to_string(world->obama) + " why=named"));
    EXPECT_TRUE(logged(applied)) << "the other photo of the same man is his profile";
    EXPECT_FALSE(logged("[Norlite anchor] profile " + std::to_string(world->biden)));
    EXPECT_EQ(session.profileRuntime->status().applied, world->obama);
    // The UI thread wrote the profile's values into the filter's settings; OBS hands them to the
    // filter's update on its video thread's next tick, which this test's rendering can hold off for
    // seconds on a busy machine.
    ASSERT_TRUE(ObsHost::instance().waitForVideoTick());
    EXPECT_EQ(session.renderInput.newest()->values.at("makeup_filter"), 100) << "the profile's values are in force";

    // After the cross-fade the picture shows the profile's colour filter.
    for (int i = 0; i < 30; ++i) {
        f->render();
        std::this_thread::sleep_for(20ms);
    }
    const Picture theirs = f->render();
    if (const char* out = std::getenv("ORVANE_TEST_PICTURES")) {
        // The pictures to look at: the user's own look and the recognised streamer's profile.
        savePng(asFrame(own), fs::path(out) / "recognition-own.png");
        savePng(asFrame(theirs), fs::path(out) / "recognition-profile.png");
    }
    const auto [largest, many] = change(own, theirs);
    EXPECT_GT(largest, 20);
    EXPECT_GT(many, theirs.rgba.size() / 4 / 2) << "the filter colours the whole picture";
}

TEST_F(RecognitionPhotos, SwitchingOnGivesTheCurrentStreamerBackTheLookTheFilterNoLongerHolds) {
    setOptions(false);
    auto f = show("obama2.jpg");
    const std::shared_ptr<orvane::Session> session = f->object().session;
    anchor::Runtime& runtime = *session->profileRuntime;

    // His profile is current with its look on the filter, as after saving over the current profile.
    ASSERT_TRUE(session->bindParent());
    std::string error;
    ASSERT_TRUE(orvane::applyAnchorProfile(session, world->obama, "奥巴马", true, error)) << error;
    ASSERT_TRUE(ObsHost::instance().waitForVideoTick());
    ASSERT_EQ(session->renderInput.newest()->values.at("makeup_filter"), 100);
    EXPECT_TRUE(runtime.status().lookHeld);

    // The streamer sets the filter's own colour filter back to 0 to watch his profile's look come.
    obs_data_t* zero = obs_data_create();
    orvane::writeSetting(zero, orvane::spec("makeup_filter"), 0.0);
    obs_source_update(f->filter, zero);
    obs_data_release(zero);
    ASSERT_TRUE(ObsHost::instance().waitForVideoTick());
    ASSERT_EQ(session->renderInput.newest()->values.at("makeup_filter"), 0);
    EXPECT_FALSE(runtime.status().lookHeld) << "the filter no longer holds his look";
    for (int i = 0; i < 10; ++i)
        f->render();
    const Picture changed = f->render();

    // Switching on: he is recognised and his profile goes on as a switch to him would.
    ObsHost::instance().clearLog();
    setOptions(true);
    ASSERT_TRUE(runtime.wantRecognition());
    const bool switched = renderUntilApplied(*f);
    ASSERT_TRUE(switched) << "his look was not put back";
    EXPECT_TRUE(logged("[Norlite anchor] decide " + std::to_string(world->obama) + " why=named"));
    EXPECT_TRUE(logged("[Norlite anchor] profile " + std::to_string(world->obama) + " applied (auto)"));
    ASSERT_TRUE(ObsHost::instance().waitForVideoTick());
    EXPECT_EQ(session->renderInput.newest()->values.at("makeup_filter"), 100) << "his values are in force";
    const anchor::Status status = runtime.status();
    EXPECT_EQ(status.applied, world->obama);
    EXPECT_TRUE(status.lookHeld) << "the status and the filter agree";

    // The picture shows his colour filter again.
    for (int i = 0; i < 30; ++i) {
        f->render();
        std::this_thread::sleep_for(20ms);
    }
    const Picture his = f->render();
    if (const char* out = std::getenv("ORVANE_TEST_PICTURES")) {
        savePng(asFrame(changed), fs::path(out) / "recognition-look-changed.png");
        savePng(asFrame(his), fs::path(out) / "recognition-look-back.png");
    }
    const auto [largest, many] = change(changed, his);
    EXPECT_GT(largest, 20);
    EXPECT_GT(many, his.rgba.size() / 4 / 2) << "the filter colours the whole picture";
}

TEST_F(RecognitionPhotos, AFaceNobodyEnrolledGetsTheDefaultAsAStranger) {
    setOptions(true);
    auto f = show("woman_portrait.jpg");
    orvane::Session& session = *f->object().session;
    const bool switched = renderUntilApplied(*f);
    ASSERT_TRUE(switched);
    EXPECT_TRUE(logged("[Norlite anchor] decide 10000 why=stranger"));
    EXPECT_TRUE(logged("[Norlite anchor] profile 10000 applied (auto)")) << "the neutral default";
    ASSERT_TRUE(ObsHost::instance().waitForVideoTick());
    EXPECT_EQ(session.renderInput.newest()->values.at("uniform_strength"), 0)
        << "the neutral profile's values are in force";

    // With nothing left to draw, recognition alone keeps the solo live status current: the panel
    // says one person is in the picture, not that no result came yet.
    renderUntil(
        *f, [] { return false; }, 2s);
    EXPECT_EQ(session.face.liveState.load(), 3) << "solo: one person";
    EXPECT_LE(orvane::steadyMs() - session.face.liveStateAtMs.load(), 1000u) << "published by the latest frames";
}

TEST_F(RecognitionPhotos, WithAutomaticSwitchingOffTheUsersSettingsStay) {
    setOptions(false);
    auto f = show("obama2.jpg");
    orvane::Session& session = *f->object().session;
    EXPECT_FALSE(session.profileRuntime->wantRecognition());
    renderUntil(
        *f, [] { return false; }, 20s);
    EXPECT_FALSE(logged("[Norlite anchor]"));
    EXPECT_EQ(session.profileRuntime->status().applied, 0);
    EXPECT_EQ(session.renderInput.newest()->values.at("uniform_strength"), 60) << "the user's own settings";
    EXPECT_EQ(session.renderInput.newest()->values.at("makeup_filter"), 0);
    EXPECT_EQ(f->object().smoothFaceWorker, nullptr) << "no recognition: no geometry worker for it";
}
