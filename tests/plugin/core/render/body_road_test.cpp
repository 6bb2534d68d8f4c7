// Body shaping on the render road inside the headless OBS: the body worker gets one-frame-late,
// capped inputs of the current generation only; its observations reshape the body and nothing far
// from it; a failing worker leaves the picture as it was; and the multi-person decision enters and
// leaves group mode as the faces and the live mode say.
#include "render_fixture.h"
#include "scripted_body.h"
#include "scripted_face.h"

#include "core/session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 450;

const SettingValues kSlimming = {{"body_slim_enabled", 1}, {"body_slim_strength", 100}};

// Fine vertical stripes everywhere, so any displacement shows, and a lighter figure where the
// scripted body stands.
Picture stripedPicture(const body_test::Pose& pose) {
    Picture p = Picture::filled(kWidth, kHeight, 0, 0, 0);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool figure = std::abs(float(x) - pose.neck.x) < pose.scale * 0.7f && float(y) > pose.neck.y - 40 &&
                                float(y) < pose.neck.y + pose.scale * 2.2f;
            const uint8_t stripe = (x / 3) % 2 ? 200 : 60;
            uint8_t* px = p.at(x, y);
            px[0] = stripe;
            px[1] = figure ? 220 : 90;
            px[2] = static_cast<uint8_t>(y * 255 / kHeight);
        }
    return p;
}

// Largest channel difference inside a box of pixels (x0, y0, x1, y1 exclusive).
int largestChange(const Picture& a, const Picture& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int d = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (size_t k = 0; k < 3; ++k)
                d = std::max(d, std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k])));
    return d;
}

class BodyRoad : public ::testing::Test {
protected:
    void SetUp() override {
        loadPluginWithProjectData();
        ObsHost::instance().clearLog();
        body.pose.neck = {400, 130};
        body.pose.scale = 110;
    }

    // The scripted workers replace whatever create made; they are stopped before the scripts go.
    struct WorkerGuard {
        orvane::Filter& filter;
        ~WorkerGuard() {
            filter.bodyWorker.reset();
            filter.faceWorker.reset();
        }
    };
    [[nodiscard]] WorkerGuard attach(FilteredPicture& f) {
        f.object().bodyWorker = body.worker();
        return WorkerGuard{f.object()};
    }

    static bool renderUntil(FilteredPicture& f, const std::function<bool(const Picture&)>& done, int frames = 120) {
        for (int i = 0; i < frames; ++i) {
            if (done(f.render()))
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    ScriptedBody body;
};

} // namespace

TEST_F(BodyRoad, InputsAreCappedOneFrameLateAndOfTheCurrentGeneration) {
    FilteredPicture f(stripedPicture(body.pose), kSlimming);
    const WorkerGuard guard = attach(f);
    orvane::Filter& filter = f.object();
    ASSERT_TRUE(renderUntil(f, [&](const Picture&) { return body.seen().size() >= 3; }));

    // A reset between staging and hand-over: the staged picture belongs to the old generation.
    const uint64_t staged = filter.road.frameCounter;
    ++filter.road.bodyGeneration;
    f.render();
    ASSERT_TRUE(renderUntil(f, [&](const Picture&) { return body.seen().back().frame > staged + 1; }));
    filter.bodyWorker.reset(); // joins: nothing more arrives

    const auto seen = body.seen();
    for (size_t i = 0; i < seen.size(); ++i) {
        const ScriptedBody::Seen& s = seen[i];
        EXPECT_EQ(s.width, 640u);
        EXPECT_EQ(s.height, 360u);
        EXPECT_EQ(s.bytes, size_t(640) * 360 * 4);
        EXPECT_EQ(s.frameWidth, kWidth);
        EXPECT_EQ(s.frameHeight, kHeight);
        EXPECT_GT(s.captureNs, 0);
        EXPECT_LT(s.frame, filter.road.frameCounter) << "handed over a frame after it was staged";
        EXPECT_NE(s.frame, staged) << "staged before the reset";
        if (i > 0) {
            EXPECT_GT(s.frame, seen[i - 1].frame);
        }
    }
}

TEST_F(BodyRoad, SlimmingReshapesTheBodyAndLeavesTheFarBackgroundAlone) {
    const Picture original = stripedPicture(body.pose);
    FilteredPicture f(original, kSlimming);
    const WorkerGuard guard = attach(f);
    Picture shaped;
    ASSERT_TRUE(renderUntil(f, [&](const Picture& p) {
        shaped = p;
        return largestChange(p, original, 250, 130, 550, 400) > 60;
    })) << "the body was never reshaped";
    EXPECT_LE(largestChange(shaped, original, 0, 0, 80, 80), 2) << "top-left corner";
    EXPECT_LE(largestChange(shaped, original, 720, 0, kWidth, 80), 2) << "top-right corner";
}

TEST_F(BodyRoad, WithoutBodyShapingOrWithAFailingWorkerThePictureKeepsItsShape) {
    const Picture original = stripedPicture(body.pose);
    struct Case {
        const char* what;
        SettingValues settings;
        bool failing;
    };
    const std::vector<Case> cases = {
        {"body shaping off", {{"uniform_enabled", 0}}, false},
        {"body shaping at 0", {{"body_slim_enabled", 1}, {"body_slim_strength", 0}}, false},
        {"every analysis fails", kSlimming, true},
    };
    for (const Case& c : cases) {
        body.failInferences(c.failing);
        FilteredPicture f(original, c.settings);
        const WorkerGuard guard = attach(f);
        for (int i = 0; i < 12; ++i) {
            const Picture out = f.render();
            ASSERT_LE(largestChange(out, original, 0, 0, kWidth, kHeight), 2) << c.what << ", frame " << i;
            std::this_thread::sleep_for(5ms);
        }
    }
}

TEST_F(BodyRoad, TwoFarApartFacesEnterGroupModeOnceAndSoloLeavesIt) {
    FilteredPicture f(stripedPicture(body.pose), kSlimming);
    const WorkerGuard guard = attach(f);
    ScriptedFace faces;
    faces.box = {0.44f, 0.05f, 0.12f, 0.2f};
    faces.addOthers({{0.05f, 0.1f, 0.1f, 0.18f}});
    orvane::Filter& filter = f.object();
    filter.faceWorker = faces.worker();
    if (filter.modelDir.empty())
        filter.modelDir = "scripted";
    const auto logged = [](const char* text) {
        const auto lines = ObsHost::instance().logLines();
        return std::count_if(lines.begin(), lines.end(), [&](const LogLine& l) {
            return l.text.find(std::string("[orvane body_multi] ") + text) != std::string::npos;
        });
    };
    ASSERT_TRUE(renderUntil(
        f, [&](const Picture&) { return logged("enter multi") > 0; }, 200));
    for (int i = 0; i < 5; ++i)
        f.render();
    EXPECT_EQ(logged("enter multi"), 1);
    EXPECT_EQ(logged("back to single"), 0);

    filter.session->liveSolo.store(true);
    const auto soloAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(renderUntil(
        f, [&](const Picture&) { return logged("back to single") > 0; }, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - soloAt, 250ms) << "the group weight falls over 0.3 s first";
    EXPECT_EQ(logged("enter multi"), 1);
    filter.session->liveSolo.store(false);
}
