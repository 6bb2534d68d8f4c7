// The render road with a face worker inside the headless OBS: inputs are paced, one frame late
// and one at a time; the worker's newest result is drawn on the face and nowhere else; resets drop
// inputs staged before them; a worker that fails or stalls never takes the picture with it; a lost
// face fades out; and the face status follows what the worker answers.
#include "face_picture.h"
#include "render_fixture.h"
#include "scripted_face.h"

#include "core/render/draw/render_outcome.h"
#include "core/session/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;
using orvane::RenderState;

namespace {

// Largest channel difference inside and outside a box (with a margin of a few pixels).
struct Change {
    int inside = 0;
    int outside = 0;
};

Change changeAround(const Picture& a, const Picture& b, const orvane::Box4& box) {
    Change c;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(a.width);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(a.height);
            const float margin = 4.0f / static_cast<float>(a.width);
            const bool in = u > box[0] + margin && u < box[0] + box[2] - margin && v > box[1] + margin &&
                            v < box[1] + box[3] - margin;
            const bool out = u < box[0] - margin || u > box[0] + box[2] + margin || v < box[1] - margin ||
                             v > box[1] + box[3] + margin;
            int d = 0;
            for (size_t k = 0; k < 3; ++k)
                d = std::max(d, std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k])));
            if (in)
                c.inside = std::max(c.inside, d);
            if (out)
                c.outside = std::max(c.outside, d);
        }
    return c;
}

class FaceRoad : public ::testing::Test {
protected:
    void SetUp() override {
        loadPluginWithProjectData();
        ObsHost::instance().clearLog();
    }

    // Puts the script's worker in place of the one create made; the worker is stopped when the
    // returned guard goes, before the script (OBS may free the filter itself later, on its own
    // thread).
    struct WorkerGuard {
        orvane::Filter& filter;
        ScriptedFace& script;
        ~WorkerGuard() {
            script.stall(false);
            filter.faceWorker.reset();
        }
    };
    [[nodiscard]] WorkerGuard attach(FilteredPicture& f) {
        f.object().faceWorker = script.worker();
        return WorkerGuard{f.object(), script};
    }

    // Renders frames a little apart until done() holds; false when it never did.
    static bool renderUntil(FilteredPicture& f, const std::function<bool()>& done, int frames = 400) {
        for (int i = 0; i < frames; ++i) {
            f.render();
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    ScriptedFace script;
};

} // namespace

TEST_F(FaceRoad, InputsArePacedOneFrameLateAndOneAtATime) {
    FilteredPicture f(facePicture(160, 120, script), kSmoothing);
    const WorkerGuard guard = attach(f);
    orvane::Session& session = *f.object().session;
    ASSERT_TRUE(renderUntil(f, [&] { return script.inferred() >= 5; }));
    f.object().faceWorker.reset(); // joins: everything submitted has been analysed
    const auto seen = script.seen();
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(session.face.captures.load(), seen.size()) << "no input was submitted while another was in flight";
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].width, 160u);
        EXPECT_EQ(seen[i].height, 120u);
        EXPECT_FALSE(seen[i].countOnly) << "staged with face beauty on";
        EXPECT_GE(seen[i].frameNumber, 1u);
        if (i > 0) {
            EXPECT_GT(seen[i].frameNumber, seen[i - 1].frameNumber);
            EXPECT_GE(seen[i].captureTime - seen[i - 1].captureTime, 50ms) << "at most 20 inputs a second";
        }
    }
    EXPECT_LT(seen.back().frameNumber, f.object().road.frameCounter) << "read back one frame after staging";
}

TEST_F(FaceRoad, TheNewestResultIsDrawnOnTheFaceAndNowhereElse) {
    const Picture picture = facePicture(160, 120, script);
    FilteredPicture f(picture, kSmoothing);
    const WorkerGuard guard = attach(f);
    orvane::Session& session = *f.object().session;
    EXPECT_EQ(f.render().rgba, picture.rgba) << "no face result yet: the picture is unchanged";
    // Every frame leaves the background alone; once the worker keeps up, frames smooth the face.
    bool smoothed = false;
    int outside = 0;
    ASSERT_TRUE(renderUntil(f, [&] {
        const Picture drawn = f.render();
        const Change change = changeAround(picture, drawn, script.box);
        outside = std::max(outside, change.outside);
        smoothed = change.inside > 2 && session.face.statusCode.load() == 2 && session.face.count.load() == 1 &&
                   session.render.state.load() == static_cast<int32_t>(RenderState::GradedSubmitted);
        return smoothed;
    }));
    EXPECT_EQ(session.face.error.load(), 0);
    EXPECT_TRUE(session.render.faceRectInitialized.load());
    EXPECT_GT(session.face.appliedFrames.load(), 0u);
    EXPECT_EQ(outside, 0) << "the background is left alone";
}

// The bytes of an RGBA texture, rows tightly packed. Inside the graphics context.
std::vector<uint8_t> textureBytes(gs_texture_t* texture) {
    const uint32_t width = gs_texture_get_width(texture), height = gs_texture_get_height(texture);
    std::vector<uint8_t> bytes;
    gs_stagesurf_t* surface = gs_stagesurface_create(width, height, GS_RGBA);
    gs_stage_texture(surface, texture);
    uint8_t* data = nullptr;
    uint32_t pitch = 0;
    if (gs_stagesurface_map(surface, &data, &pitch)) {
        for (uint32_t y = 0; y < height; ++y)
            bytes.insert(bytes.end(), data + size_t{pitch} * y, data + size_t{pitch} * y + size_t{width} * 4);
        gs_stagesurface_unmap(surface);
    }
    gs_stagesurface_destroy(surface);
    return bytes;
}

TEST_F(FaceRoad, TheFaceIsDrawnOverThePictureItsWorkerAnalysedWithoutUploadingIt) {
    FilteredPicture f(facePicture(160, 120, script), kSmoothing);
    const WorkerGuard guard = attach(f);
    orvane::Session& session = *f.object().session;
    ASSERT_TRUE(renderUntil(f, [&] { return session.face.appliedFrames.load() > 3; }));
    orvane::FaceTextures& textures = f.object().road.faceTextures;
    ASSERT_TRUE(textures.bound);
    EXPECT_TRUE(textures.referenceStaged);
    EXPECT_EQ(textures.referenceUploads, 0u) << "every result's picture was still on the GPU";
    obs_enter_graphics();
    gs_texture_t* reference = textures.reference();
    const std::vector<uint8_t> drawnFrom = reference ? textureBytes(reference) : std::vector<uint8_t>{};
    obs_leave_graphics();
    EXPECT_EQ(drawnFrom, textures.bound->reference) << "the staged picture is the one the worker analysed";
}

TEST_F(FaceRoad, ASourceOrSizeChangeDropsWhatWasStagedBefore) {
    FilteredPicture f(facePicture(160, 120, script), kSmoothing);
    const WorkerGuard guard = attach(f);
    ASSERT_TRUE(renderUntil(f, [&] { return script.inferred() >= 2; }));
    const uint64_t before = f.object().road.facePipeline.generation;

    // Move the filter to a source of another size while an input may be staged.
    const Picture wider = facePicture(200, 100, script);
    obs_source_t* other = ObsHost::instance().createPictureSource(wider);
    obs_source_filter_remove(f.source, f.filter);
    obs_source_filter_add(other, f.filter);
    std::swap(f.source, other);
    f.picture = wider;
    const size_t seenBefore = script.seen().size();
    ASSERT_TRUE(renderUntil(f, [&] { return script.inferred() >= static_cast<int>(seenBefore) + 2; }));
    const uint64_t after = f.object().road.facePipeline.generation;
    EXPECT_GT(after, before);
    f.object().faceWorker.reset();
    const auto seen = script.seen();
    for (size_t i = seenBefore; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].width, 200u) << "nothing staged at the old size reaches the worker";
        EXPECT_EQ(seen[i].generation, after);
    }
    obs_source_filter_remove(f.source, f.filter);
    obs_source_filter_add(other, f.filter);
    std::swap(f.source, other);
    obs_source_release(other);
}

TEST_F(FaceRoad, AFailingWorkerLeavesTheGradeWithoutBeauty) {
    const SettingValues graded = [] {
        SettingValues v = kSmoothing;
        v["azure_hue"] = 40;
        v["azure_saturation"] = -50;
        return v;
    }();
    const Picture picture = facePicture(120, 90, script);
    FilteredPicture plain(picture, graded); // no face worker at all: the grade alone
    const Picture gradeOnly = plain.render();
    ASSERT_NE(gradeOnly.rgba, picture.rgba);

    struct Case {
        const char* why;
        std::function<void()> script;
        int32_t status;
        int32_t error;
    };
    const Case cases[] = {
        {"the analysis throws", [&] { script.failInferences(true); }, 6, 2},
        {"the engine cannot be made", [&] { script.failCreations(true); }, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        c.script();
        FilteredPicture f(picture, graded);
        const WorkerGuard guard = attach(f);
        orvane::Session& session = *f.object().session;
        ASSERT_TRUE(renderUntil(f, [&] { return session.face.statusCode.load() == c.status; }));
        EXPECT_EQ(session.face.error.load(), c.error);
        EXPECT_EQ(f.render().rgba, gradeOnly.rgba);
        EXPECT_EQ(session.face.appliedFrames.load(), 0u);
        f.object().faceWorker.reset();
        script.failInferences(false);
        script.failCreations(false);
    }
}

TEST_F(FaceRoad, AStalledWorkerNeverHoldsThePicture) {
    const Picture picture = facePicture(120, 90, script);
    SettingValues graded = kSmoothing;
    graded["azure_hue"] = 40;
    FilteredPicture f(picture, graded);
    FilteredPicture plain(picture, graded);
    const Picture gradeOnly = plain.render();
    script.stall(true);
    const WorkerGuard guard = attach(f);
    orvane::Session& session = *f.object().session;
    for (int i = 0; i < 3; ++i)
        f.render();
    ASSERT_TRUE(script.awaitEntered(1));
    const uint64_t drawn = session.render.drawSubmissions.load();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(f.render().rgba, gradeOnly.rgba);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(session.render.drawSubmissions.load(), drawn + 20) << "every frame was drawn";
    EXPECT_EQ(session.face.captures.load(), 1u) << "nothing more is staged while the worker is busy";
    EXPECT_TRUE(session.render.workerBusy.load());
    script.stall(false);
    ASSERT_TRUE(renderUntil(f, [&] { return session.face.appliedFrames.load() > 0; }));
}

TEST_F(FaceRoad, ALostFaceFadesOutAndItsStatusFollows) {
    FilteredPicture f(facePicture(120, 90, script), kSmoothing);
    const WorkerGuard guard = attach(f);
    orvane::Session& session = *f.object().session;
    ASSERT_TRUE(renderUntil(f, [&] { return session.face.appliedFrames.load() > 3; }));
    script.answer("no_face");
    // The worker keeps the lost face for its fade-out time; the road fades it, then stops drawing it.
    ASSERT_TRUE(renderUntil(f, [&] { return session.face.statusCode.load() == 3; }));
    EXPECT_GT(session.face.fadedFrames.load(), 0u) << "the face faded before it was gone";
    const uint64_t applied = session.face.appliedFrames.load();
    for (int i = 0; i < 5; ++i)
        f.render();
    EXPECT_EQ(session.face.appliedFrames.load(), applied);
    EXPECT_EQ(session.face.count.load(), 0);
    EXPECT_EQ(f.render().rgba, f.picture.rgba) << "no face: nothing is smoothed";
}

TEST_F(FaceRoad, AtASlowRenderRateTheFaceIsDrawnAtFullStrengthInEveryFrame) {
    // OBS drawing 2.5 frames a second: a result is a few frames old whenever it is drawn.
    const Picture picture = facePicture(120, 90, script);
    FilteredPicture f(picture, kSmoothing);
    const WorkerGuard guard = attach(f);
    orvane::Session& session = *f.object().session;
    // Once the worker has measured its cadence (three intervals, an input every third frame) the
    // face stands from one frame to the next. Before that a result stands only its first 180 ms, so
    // a fresh one may be drawn once and then wait for the cadence: the face has appeared when two
    // frames in a row drew it.
    int frames = 0;
    for (int inRow = 0; frames < 30 && inRow < 2; ++frames) {
        const uint64_t before = session.face.appliedFrames.load();
        f.render();
        inRow = session.face.appliedFrames.load() > before ? inRow + 1 : 0;
        std::this_thread::sleep_for(400ms);
    }
    ASSERT_LT(frames, 30) << "the face appeared within a few seconds";
    const int smoothed = changeAround(picture, f.render(), script.box).inside;
    ASSERT_GT(smoothed, 2);
    const uint64_t faded = session.face.fadedFrames.load();
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(400ms);
        const uint64_t applied = session.face.appliedFrames.load();
        const Change change = changeAround(picture, f.render(), script.box);
        EXPECT_GE(change.inside, smoothed * 85 / 100) << "frame " << i;
        EXPECT_EQ(change.outside, 0) << "frame " << i;
        EXPECT_EQ(session.face.appliedFrames.load(), applied + 1) << "frame " << i << " drew the face";
    }
    EXPECT_EQ(session.face.fadedFrames.load(), faded) << "no frame drew the face faded";
}

TEST_F(FaceRoad, NothingReachesTheWorkerWhileTheFilterIsOff) {
    const Picture picture = facePicture(120, 90, script);
    SettingValues off = kSmoothing;
    off["enabled"] = 0;
    FilteredPicture f(picture, off);
    const WorkerGuard guard = attach(f);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(f.render().rgba, picture.rgba);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(script.inferred(), 0);
    EXPECT_EQ(f.object().session->face.statusCode.load(), 0);
    EXPECT_EQ(f.object().road.frameCounter, 0u) << "the filter was skipped";
}

TEST_F(FaceRoad, APanelLeaseCountsFacesOnceASecondWithoutDrawing) {
    const Picture picture = facePicture(120, 90, script);
    FilteredPicture f(picture, {});
    const WorkerGuard guard = attach(f);
    orvane::Session& session = *f.object().session;
    session.panelLease.store(orvane::steadyMs() + 60000);
    ASSERT_TRUE(renderUntil(f, [&] { return script.inferred() >= 1; }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(f.render().rgba, picture.rgba);
        std::this_thread::sleep_for(10ms);
    }
    const auto seen = script.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().countOnly);
    EXPECT_LE(seen.size(), 1u) << "at most one input a second for the lease alone";
    EXPECT_EQ(session.render.state.load(), static_cast<int32_t>(RenderState::Passthrough));
}
