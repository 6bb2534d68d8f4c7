// Body shaping on the render road inside the headless OBS: the body worker gets one-frame-late,
// capped inputs of the current generation only; its observations reshape the body and nothing far
// from it; a failing worker leaves the picture as it was; and the multi-person decision enters and
// leaves group mode as the faces and the live mode say.
#include "body_road_fixture.h"

#include "core/session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace orvane::test;
using namespace orvane::test::body_scene;
using namespace std::chrono_literals;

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

// An input that waits in a busy worker grows old: once the worker is free it must start on one of
// the last frames, not on one handed over when it became busy (after a jump of the picture that
// left a person unshaped, and their lips uncoloured, for as long as the analysis took).
TEST_F(BodyRoad, AWorkerFreedAfterALongAnalysisStartsOnARecentInput) {
    FilteredPicture f(stripedPicture(body.pose), kSlimming);
    const WorkerGuard guard = attach(f);
    orvane::Filter& filter = f.object();
    body.stall(true);
    ASSERT_TRUE(renderUntil(f, [&](const Picture&) { return body.entered() >= 1; }));
    for (int i = 0; i < 12; ++i)
        f.render();
    const uint64_t freed = filter.road.frameCounter;
    body.stall(false);
    ASSERT_TRUE(renderUntil(f, [&](const Picture&) { return body.seen().size() >= 2; }));
    const auto seen = body.seen();
    EXPECT_GE(seen[1].frame + 3, freed) << "the analysis after the long one began on a frame from frame "
                                        << seen[1].frame << " while the worker was freed at frame " << freed;
}

TEST_F(BodyRoad, ABusyWorkerGetsNoNewInputAndNothingIsReadBackForIt) {
    FilteredPicture f(stripedPicture(body.pose), kSlimming);
    const WorkerGuard guard = attach(f);
    orvane::Filter& filter = f.object();
    const orvane::face_gpu::AsyncReadback& readback = filter.road.bodyRoad.readback;
    body.stall(true);
    ASSERT_TRUE(renderUntil(f, [&](const Picture&) { return body.entered() >= 1; }));
    EXPECT_TRUE(nothingStagedOrReadOver(f, readback, 15));
    body.stall(false);

    // Idle again: inputs flow, and every one read back is one the worker takes.
    ASSERT_TRUE(renderUntil(f, [&](const Picture&) { return body.seen().size() >= 4; }));
    filter.bodyWorker.reset(); // joins: a pending input is dropped unanalysed
    const uint64_t analysed = body.seen().size();
    EXPECT_GE(analysed + 1, readback.reads()) << "inputs were read back only to be replaced unanalysed";
    EXPECT_GE(readback.reads() + 1, readback.stages());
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
    for (int i = 0; i < 4; ++i)
        f.render();
    // The weight falls by the time between frames, counted from the last frame drawn before the
    // switch: on a loaded machine that frame can lie well before the switch itself.
    const auto lastGroupFrame = std::chrono::steady_clock::now();
    f.render();
    EXPECT_EQ(logged("enter multi"), 1);
    EXPECT_EQ(logged("back to single"), 0);

    filter.session->liveSolo.store(true);
    ASSERT_TRUE(renderUntil(
        f, [&](const Picture&) { return logged("back to single") > 0; }, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - lastGroupFrame, 295ms) << "the group weight falls over 0.3 s first";
    EXPECT_EQ(logged("enter multi"), 1);
    filter.session->liveSolo.store(false);
}
