// Two enrolled streamers on one camera in group live mode, with the real models and photos beside
// the project, through the filter in the headless OBS: profile A (lip colour) enrolled from a frontal
// photo of the first man and the turned one the canvas shows, profile B (skin smoothing and waist
// shaping) from a photo of the second; both shown photos side by side on one canvas; the filter's
// own look neutral, automatic switching on, body shaping off in the filter. Within seconds each
// face shows its own profile's look and keeps it frame after frame, B's body shaping stays off A's
// body, alone in the picture the first man's look arrives and stays, and a third face of like size
// pauses the plans. Skipped without ../shared.
#include "face_test_support.h"
#include "group_canvas.h"
#include "recognition_world.h"
#include "render_fixture.h"
#include "shared_photos.h"

#include "core/render/lines/line_writer.h"
#include "core/session/session.h"
#include "person/hub.h"
#include "person/recognizer_adapter.h"
#include "profiles/anchor_library.h"
#include "profiles/anchor_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace anchor = orvane::anchor;

namespace {

constexpr uint32_t kHalfWidth = 400;
constexpr uint32_t kHeight = 450;

struct World : RecognitionWorld {
    int32_t a = 0; // the first man: lip colour
    int32_t b = 0; // the second man: skin smoothing and waist shaping
};

World* world = nullptr;

class GroupEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        world = new World;
        World& w = *world;
        prepareRecognitionWorld(w);
        if (!w.skipped.empty())
            return;
        // The first man's frontal screenshot, then the turned face he shows on the canvas, as the
        // import advises for other poses.
        w.a = enrolFromPhoto(w, "甲", {"obama.jpg", "obama2.jpg"}, {{"makeup_lip", 100}});
        w.b = enrolFromPhoto(
            w, "乙", {"biden_portrait.jpg"},
            {{"uniform_enabled", 1}, {"uniform_strength", 100}, {"waist_enabled", 1}, {"waist_strength", 100}});
        anchor::Library& library = anchor::Library::instance();
        anchor::Options options = library.store().options();
        options.autoSwitch = true;
        library.store().setOptions(options);
        library.changed();
        library.refreshAll();
        std::printf("ruler: %s; profiles %d and %d enrolled\n", w.projectRuler ? "the project's" : "generated", w.a,
                    w.b);
    }
    void TearDown() override {
        delete world;
        world = nullptr;
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new GroupEnvironment);

using Region = CanvasRegion;
using FaceRegions = CanvasFace;

// How a region changed: the mean channel change and the pixels changed by more than 2 outside
// `except`.
struct Change {
    double mean = 0.0;
    size_t changed = 0;
};

Change changeIn(const Picture& a, const Picture& b, Region r, Region except = {}) {
    Change c;
    long sum = 0;
    size_t n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            int d = 0;
            for (size_t k = 0; k < 3; ++k)
                d = std::max(d,
                             std::abs(int(a.at(uint32_t(x), uint32_t(y))[k]) - int(b.at(uint32_t(x), uint32_t(y))[k])));
            sum += d;
            ++n;
            const bool outside = x < except.x0 || x >= except.x1 || y < except.y0 || y >= except.y1;
            c.changed += outside && d > 2 ? 1u : 0u;
        }
    c.mean = n ? double(sum) / double(n) : 0.0;
    return c;
}

orvane::FaceInput asFrame(const Picture& p) {
    orvane::FaceInput frame;
    frame.width = p.width;
    frame.height = p.height;
    frame.pixels = p.rgba;
    return frame;
}

// The photos fitted into kHalfWidth x kHeight each and set side by side on a black canvas.
Picture canvasOf(const std::vector<const char*>& photos) {
    std::vector<fs::path> paths;
    for (const char* photo : photos)
        paths.push_back(world->shared / "photos" / photo);
    orvane::FaceInput made = sideBySide(paths, kHalfWidth, kHeight);
    Picture canvas;
    canvas.width = made.width;
    canvas.height = made.height;
    canvas.rgba = std::move(made.pixels);
    return canvas;
}

// The canvas's faces, left to right.
std::vector<FaceRegions> facesOf(const Picture& canvas) {
    return canvasFaces(asFrame(canvas), world->models.path(), ORVANE_TEST_ORT_PATH);
}

// The profile of the plan's slot whose box holds the face's centre; 0 when none.
int32_t profileAt(const ov::line_b::ApplyFrame* plan, const Region& face, const Picture& canvas) {
    if (!plan)
        return 0;
    const float cx = 0.5f * float(face.x0 + face.x1) / float(canvas.width);
    const float cy = 0.5f * float(face.y0 + face.y1) / float(canvas.height);
    for (const ov::line_b::SlotApply& slot : plan->slots)
        if (slot.source == ov::line_b::kProfile && slot.box.x <= cx && cx <= slot.box.x + slot.box.w &&
            slot.box.y - 0.05f * slot.box.h <= cy && cy <= slot.box.y + 0.5f * slot.box.h)
            return slot.profile;
    return 0;
}

// What the person layer was given, over a wait: the most bodies in one snapshot, the most faces
// recognised well enough to bind (vouched for, with a similarity the binder trusts) in one snapshot,
// and each face track's highest similarity (a face the recognizer has not named has none). A
// failure names them, so it says whether the bodies, the names or the looks fell short.
struct Given {
    size_t bodies = 0;
    size_t namedFaces = 0;
    std::map<std::uint32_t, double> bestSimilarity;

    // The lowest similarity whose confidence, (similarity - 0.45) / 0.14, reaches the binder's 0.6.
    static constexpr double kBindable = 0.45 + 0.6 * 0.14;

    void take() {
        const auto snapshot = ov::base::impl::Hub::instance().newest();
        if (!snapshot)
            return;
        bodies = std::max(bodies, snapshot->body.people.size());
        size_t named = 0;
        for (const ov::base::impl::FaceIn& face : snapshot->anchor.faces) {
            named += face.person > 0 && face.vouched && std::isfinite(face.similarity) &&
                             (face.similarity - 0.45) / 0.14 >= 0.6
                         ? 1u
                         : 0u;
            double& best = bestSimilarity.try_emplace(face.track, std::nan("")).first->second;
            if (std::isfinite(face.similarity) && !(best >= face.similarity))
                best = face.similarity;
        }
        namedFaces = std::max(namedFaces, named);
    }
    std::string text() const {
        std::string out = std::to_string(bodies) + " bodies tracked, " + std::to_string(namedFaces) + " faces named";
        char bar[16];
        std::snprintf(bar, sizeof bar, "%.3f", kBindable);
        out += " (highest similarity per face track, binding from " + std::string(bar) + ":";
        for (const auto& [track, best] : bestSimilarity) {
            char entry[48];
            if (std::isfinite(best))
                std::snprintf(entry, sizeof entry, " %u=%.3f", track, best);
            else
                std::snprintf(entry, sizeof entry, " %u=none", track);
            out += entry;
        }
        return out + ")";
    }
};

// What a frame's plan held and how old the person layer's newest answers were when it was made:
// a failure says whether a slot, its person or its profile went missing, and whether an answer had
// aged past what the person layer takes.
std::string planText(const ov::line_b::ApplyFrame* plan) {
    std::string out;
    if (!plan)
        return "no plan";
    out = std::to_string(plan->slots.size()) + " slots" + (plan->paused ? " (paused)" : "");
    for (const ov::line_b::SlotApply& slot : plan->slots) {
        char entry[96];
        std::snprintf(entry, sizeof entry, "; track %d person %d source %d profile %d x %.2f-%.2f", slot.track,
                      slot.person, slot.source, slot.profile, double(slot.box.x), double(slot.box.x + slot.box.w));
        out += entry;
    }
    const auto snapshot = ov::base::impl::Hub::instance().newest();
    if (snapshot) {
        const double now = ov::base::impl::steadySeconds();
        char ages[160];
        std::snprintf(ages, sizeof ages, "; newest bodies %zu, %.2f s old; faces %zu, %.2f s old",
                      snapshot->body.people.size(), snapshot->body.time < 0 ? -1.0 : now - snapshot->body.time,
                      snapshot->anchor.faces.size(), snapshot->anchor.time < 0 ? -1.0 : now - snapshot->anchor.time);
        out += ages;
    }
    return out;
}

class GroupRecognition : public ::testing::Test {
protected:
    void SetUp() override {
        if (!world || !world->skipped.empty())
            GTEST_SKIP() << (world ? world->skipped : "no set-up");
        ObsHost::instance().runUiTasks();
        ObsHost::instance().clearLog();
    }

    // A filter with a neutral look of its own in group live mode over the canvas.
    static std::unique_ptr<FilteredPicture> show(const Picture& canvas) {
        auto f = std::make_unique<FilteredPicture>(canvas, SettingValues{});
        obs_data_t* group = obs_data_create();
        obs_data_set_string(group, "ov_live_mode", "group");
        obs_source_update(f->filter, group);
        obs_data_release(group);
        return f;
    }

    // Renders at a live pace, running the UI thread's tasks, until done(picture) or the time is up.
    static bool renderUntil(FilteredPicture& f, const std::function<bool(const Picture&)>& done,
                            std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const Picture drawn = f.render();
            ObsHost::instance().runUiTasks();
            if (done(drawn))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    static void printLines(const char* tag) {
        orvane::render_lines::flushLines();
        for (const LogLine& line : ObsHost::instance().logLines())
            if (line.text.find(tag) != std::string::npos)
                std::printf("  %s\n", line.text.c_str());
    }
};

} // namespace

TEST_F(GroupRecognition, EachOfTwoStreamersKeepsTheirOwnLookFrameAfterFrame) {
    const Picture canvas = canvasOf({"obama2.jpg", "biden_portrait.jpg"});
    if (const char* out = std::getenv("ORVANE_TEST_PICTURES"))
        savePng(asFrame(canvas), fs::path(out) / "group-canvas.png");
    const std::vector<FaceRegions> faces = facesOf(canvas);
    ASSERT_EQ(faces.size(), 2u) << "both men's faces are found on the canvas";
    const FaceRegions& a = faces[0];
    const FaceRegions& b = faces[1];
    auto f = show(canvas);
    orvane::Filter& filter = f->object();

    // Each look, judged from the picture: A's lips coloured and his face otherwise as it was, B's
    // skin smoothed and his lips as they were, A's body untouched.
    struct Looks {
        bool aLips = false, aPlain = false, bSmooth = false, bLips = false, aBody = false;
        bool all() const { return aLips && aPlain && bSmooth && bLips && aBody; }
    };
    const auto judge = [&](const Picture& drawn) {
        Looks l;
        l.aLips = changeIn(canvas, drawn, a.lips).mean > 6.0;
        l.aPlain = changeIn(canvas, drawn, a.face, a.lips).changed < 200;
        l.bSmooth = changeIn(canvas, drawn, b.face, b.lips).changed > 800;
        l.bLips = changeIn(canvas, drawn, b.lips).mean < 4.0;
        l.aBody = changeIn(canvas, drawn, a.body).changed < 50;
        return l;
    };
    const auto planOf = [&] { return filter.road.person.pairPlan; };
    const auto start = std::chrono::steady_clock::now();
    Given given;
    const bool arrived = renderUntil(
        *f,
        [&](const Picture& drawn) {
            given.take();
            const auto plan = planOf();
            return profileAt(plan.get(), a.face, canvas) == world->a &&
                   profileAt(plan.get(), b.face, canvas) == world->b && judge(drawn).all();
        },
        90s);
    std::printf("both looks after %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!arrived)
        printLines("[orvane pair_b");
    ASSERT_TRUE(arrived) << "each man gets his own profile's look; " << given.text();

    // Every frame for twenty seconds keeps both looks, on the plan and in the picture.
    Picture last;
    int frames = 0, bodyShaped = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    double longestGap = 0.0;
    auto previous = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        last = f->render();
        const auto drawnAt = std::chrono::steady_clock::now();
        const double gap = std::chrono::duration<double>(drawnAt - previous).count();
        longestGap = std::max(longestGap, gap);
        previous = drawnAt;
        ObsHost::instance().runUiTasks();
        const auto plan = planOf();
        ASSERT_EQ(profileAt(plan.get(), a.face, canvas), world->a)
            << "frame " << frames << " (" << gap << " s after the last): " << planText(plan.get());
        ASSERT_EQ(profileAt(plan.get(), b.face, canvas), world->b)
            << "frame " << frames << " (" << gap << " s after the last): " << planText(plan.get());
        const Looks l = judge(last);
        ASSERT_TRUE(l.all()) << "frame " << frames << ": A's lips " << l.aLips << ", A's face plain " << l.aPlain
                             << ", B smoothed " << l.bSmooth << ", B's lips plain " << l.bLips
                             << ", A's body untouched " << l.aBody;
        bodyShaped += changeIn(canvas, last, b.body).changed > 50 ? 1 : 0;
        ++frames;
        std::this_thread::sleep_for(20ms);
    }
    std::printf("%d frames kept both looks, at most %.2f s apart; B's body shaped in %d of them\n", frames, longestGap,
                bodyShaped);
    if (const char* out = std::getenv("ORVANE_TEST_PICTURES"))
        savePng(asFrame(last), fs::path(out) / "group-looks.png");
    EXPECT_EQ(filter.session->profileRuntime->status().applied, 0) << "group mode never switches the settings";
}

TEST_F(GroupRecognition, AloneInGroupModeTheRecognisedLookArrivesAndStays) {
    const Picture canvas = canvasOf({"obama2.jpg"});
    const std::vector<FaceRegions> faces = facesOf(canvas);
    ASSERT_EQ(faces.size(), 1u);
    auto f = show(canvas);
    orvane::Filter& filter = f->object();
    const auto lips = [&](const Picture& drawn) { return changeIn(canvas, drawn, faces[0].lips).mean > 6.0; };
    Given given;
    const bool arrived = renderUntil(
        *f,
        [&](const Picture& drawn) {
            given.take();
            return profileAt(filter.road.person.pairPlan.get(), faces[0].face, canvas) == world->a && lips(drawn);
        },
        90s);
    ASSERT_TRUE(arrived) << "his profile's lip colour arrives; " << given.text();
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (int frame = 0; std::chrono::steady_clock::now() < until; ++frame) {
        const Picture drawn = f->render();
        ObsHost::instance().runUiTasks();
        ASSERT_TRUE(lips(drawn)) << "frame " << frame << ": " << planText(filter.road.person.pairPlan.get())
                                 << "; profile " << profileAt(filter.road.person.pairPlan.get(), faces[0].face, canvas)
                                 << "; face weight " << filter.session->face.drawnWeight.load() << ", status "
                                 << filter.session->face.statusCode.load() << ", faded "
                                 << filter.session->face.fadedFrames.load() << ", stale "
                                 << filter.session->face.staleFrames.load();
        std::this_thread::sleep_for(20ms);
    }
}

TEST_F(GroupRecognition, AThirdFaceOfLikeSizePausesThePlans) {
    const Picture canvas = canvasOf({"obama2.jpg", "biden_portrait.jpg", "woman_portrait.jpg"});
    if (const char* out = std::getenv("ORVANE_TEST_PICTURES"))
        savePng(asFrame(canvas), fs::path(out) / "group-canvas-three.png");
    const std::vector<FaceRegions> faces = facesOf(canvas);
    ASSERT_EQ(faces.size(), 3u);
    auto f = show(canvas);
    orvane::Filter& filter = f->object();
    // Paused: every person takes the default (the neutral profile), so nobody's look shows.
    ASSERT_TRUE(renderUntil(
        *f,
        [&](const Picture&) {
            const auto plan = filter.road.person.pairPlan;
            return plan && plan->paused && !plan->slots.empty();
        },
        60s))
        << "the plans pause while more faces than they serve are in view";
    // From then on no slot takes a profile and A's lips stay plain. (On a heavily loaded machine the
    // crowd can drop out of the newest multi-person field for a frame, so the pause itself is not
    // required of every frame.)
    const auto until = std::chrono::steady_clock::now() + 5s;
    for (int frame = 0; std::chrono::steady_clock::now() < until; ++frame) {
        const Picture drawn = f->render();
        ObsHost::instance().runUiTasks();
        const auto plan = filter.road.person.pairPlan;
        ASSERT_TRUE(plan) << "frame " << frame;
        for (const ov::line_b::SlotApply& slot : plan->slots)
            EXPECT_NE(slot.source, ov::line_b::kProfile) << "frame " << frame;
        EXPECT_LT(changeIn(canvas, drawn, faces[0].lips).mean, 4.0) << "frame " << frame << ": A's lips plain";
        std::this_thread::sleep_for(20ms);
    }
}
