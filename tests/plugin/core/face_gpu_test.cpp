// Capture at a capped long side, one-frame-late read-back and float textures, on the real
// renderer: a small test filter runs the helpers the way the render road does.
#include "obs_host.h"

#include "core/render/draw/technique_warmup.h"
#include "core/render/feeds/face_gpu.h"

#include <gtest/gtest.h>
#include <obs-module.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#ifndef ORVANE_TEST_DATA_DIR
#error "ORVANE_TEST_DATA_DIR must be set by the build"
#endif

using namespace orvane::test;
namespace face_gpu = orvane::face_gpu;

// The expected sizes show the rounding rules as well as the cap. 3840x2160 at 1280 scales by a
// third to 1280x720, and 100x50 is already under the cap, so it stays. 4000x1 at 320 would scale
// its short side to a fraction of a pixel, so that side is held at 1. A zero side makes both sides
// zero, which means there is nothing to capture.
TEST(FaceGpuScaledSize, CapsTheLongSideAndNeverScalesUp) {
    struct Case {
        uint32_t width, height, longSide;
        face_gpu::ScaledSize expected;
    };
    const Case cases[] = {
        {3840, 2160, 1280, {1280, 720}}, {100, 50, 1280, {100, 50}}, {4000, 1, 320, {320, 1}},
        {1080, 1920, 640, {360, 640}},   {1, 4000, 320, {1, 320}},   {0, 50, 1280, {0, 0}},
        {1920, 1080, 1600, {1600, 900}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(face_gpu::scaledSize(c.width, c.height, c.longSide), c.expected)
            << c.width << "x" << c.height << " at " << c.longSide;
}

namespace {

constexpr const char* kCaptureFilterId = "orvane_test_capture";

// What the test filter did in its last frame.
struct CaptureFilter {
    obs_source_t* source = nullptr;
    gs_effect_t* captureEffect = nullptr;
    orvane::gs::TexRender texrender;
    face_gpu::AsyncReadback readback;
    uint32_t longSide = 1280;
    // Counted up before the read and the stage, so the first rendered frame is 1 and 0 means that
    // none has been drawn.
    uint64_t frame = 0;
    bool skipRead = false;
    // Outcome of the last frame.
    bool readOk = false;
    bool staged = false;
    uint32_t scaledWidth = 0;
    uint32_t scaledHeight = 0;
    // Number of the frame whose pixels were delivered last; like the pixels, it keeps its old
    // value when a read delivers nothing.
    uint64_t readFrame = 0;
    std::vector<uint8_t> pixels;
};

void* captureCreate(obs_data_t*, obs_source_t* source) {
    auto* self = new CaptureFilter;
    self->source = source;
    obs_enter_graphics();
    const std::string path = std::string(ORVANE_TEST_DATA_DIR) + "/capture.effect";
    self->captureEffect = gs_effect_create_from_file(path.c_str(), nullptr);
    self->texrender.reset(gs_texrender_create(GS_RGBA, GS_ZS_NONE));
    obs_leave_graphics();
    return self;
}

// The GPU objects are freed inside the graphics context. The wrappers are emptied here because
// delete runs their destructors only after the context has been left.
void captureDestroy(void* data) {
    auto* self = static_cast<CaptureFilter*>(data);
    obs_enter_graphics();
    self->readback.release();
    self->texrender.reset();
    gs_effect_destroy(self->captureEffect);
    obs_leave_graphics();
    delete self;
}

void captureRender(void* data, gs_effect_t*) {
    auto* self = static_cast<CaptureFilter*>(data);
    // When OBS declines the filter pass, the frame is not counted and the outcome fields still
    // describe the frame before.
    if (!obs_source_process_filter_begin(self->source, GS_RGBA, OBS_NO_DIRECT_RENDERING))
        return;
    ++self->frame;
    obs_source_t* target = obs_filter_get_target(self->source);
    const uint32_t width = obs_source_get_base_width(target);
    const uint32_t height = obs_source_get_base_height(target);
    // Read before staging, as the road does: the surface read was filled a frame ago.
    self->readOk = !self->skipRead && self->readback.read([&](const uint8_t* bytes, uint32_t pitch) {
        const uint32_t w = self->readback.width();
        const uint32_t h = self->readback.height();
        self->pixels.resize(size_t(w) * h * 4);
        // Copied row by row because the mapped surface's pitch may be larger than width * 4; the
        // result is tightly packed.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(self->pixels.data() + size_t(y) * w * 4, bytes + size_t(y) * pitch, size_t(w) * 4);
        // The stamps are replaced only after the stage call below, so here they still carry the
        // number of the frame that was staged earlier.
        self->readFrame = self->readback.stamps[1];
    });
    gs_texture_t* texture = face_gpu::renderInput(self->source, self->captureEffect, self->texrender.get(), width,
                                                  height, self->longSide, self->scaledWidth, self->scaledHeight);
    self->staged = self->readback.stage(texture, self->scaledWidth, self->scaledHeight);
    // Stamped only on success, so the number always belongs to a copy that was really staged.
    if (self->staged)
        self->readback.stamps = {0, self->frame, 0};
    // Completes the pass opened by the begin call and draws the source unchanged with the default
    // effect, so the capture does not alter the picture.
    obs_source_process_filter_end(self->source, obs_get_base_effect(OBS_EFFECT_DEFAULT), 0, 0);
}

// The static initialiser runs once per process, so every test can call this without registering
// the same id twice.
void registerCaptureFilter() {
    static const bool registered = [] {
        obs_source_info info{};
        info.id = kCaptureFilterId;
        info.type = OBS_SOURCE_TYPE_FILTER;
        info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB;
        info.get_name = [](void*) { return "Orvane test capture"; };
        info.create = captureCreate;
        info.destroy = captureDestroy;
        info.video_render = captureRender;
        obs_register_source(&info);
        return true;
    }();
    (void)registered;
}

// Owns a picture source with the capture filter attached. Each call of frame() renders the source,
// which runs captureRender and refreshes what state() shows.
struct CaptureOnPicture {
    obs_source_t* source = nullptr;
    obs_source_t* filter = nullptr;
    Picture picture;
    explicit CaptureOnPicture(const Picture& p) : picture(p) {
        ObsHost& host = ObsHost::instance();
        registerCaptureFilter();
        source = host.createPictureSource(picture);
        filter = host.attachFilter(source, kCaptureFilterId);
    }
    // The filter is detached while both references are still held, and only then are they
    // released.
    ~CaptureOnPicture() {
        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
        obs_source_release(source);
    }
    // The data pointer is the object captureCreate returned, so the reference is valid only as
    // long as the filter lives.
    CaptureFilter& state() const { return *static_cast<CaptureFilter*>(obs_obj_get_data(filter)); }
    Picture frame() const { return ObsHost::instance().render(source, picture.width, picture.height); }
};

} // namespace

TEST(FaceGpuCapture, ReadsBackOneFrameLateAtTheCappedSize) {
    CaptureOnPicture c(Picture::filled(64, 32, 200, 100, 40));
    CaptureFilter& s = c.state();
    // 64x32 capped at 16 scales by a quarter, giving the 16x8 expected below.
    s.longSide = 16;

    c.frame();
    EXPECT_FALSE(s.readOk) << "nothing was staged before the first frame";
    EXPECT_TRUE(s.staged);
    EXPECT_EQ(s.scaledWidth, 16u);
    EXPECT_EQ(s.scaledHeight, 8u);

    c.frame();
    ASSERT_TRUE(s.readOk);
    EXPECT_EQ(s.readFrame, 1u) << "the pixels are those staged in the frame before";
    ASSERT_EQ(s.pixels.size(), size_t(16) * 8 * 4);
    // The colour channels get a tolerance of 2 for the scaling and colour conversion on the way;
    // alpha must stay fully opaque.
    for (size_t i = 0; i < s.pixels.size(); i += 4) {
        EXPECT_NEAR(s.pixels[i + 0], 200, 2);
        EXPECT_NEAR(s.pixels[i + 1], 100, 2);
        EXPECT_NEAR(s.pixels[i + 2], 40, 2);
        EXPECT_EQ(s.pixels[i + 3], 255);
    }

    c.frame();
    EXPECT_TRUE(s.readOk);
    EXPECT_EQ(s.readFrame, 2u);
}

TEST(FaceGpuCapture, ASizeChangeDropsTheCopyOfTheOldSize) {
    CaptureOnPicture c(Picture::filled(40, 20, 10, 20, 30));
    CaptureFilter& s = c.state();
    s.longSide = 20;
    c.frame(); // frame 1 staged at 20 x 10
    // Skipping the read leaves frame 1's copy pending while the next frame stages at another size.
    s.skipRead = true;
    s.longSide = 10;
    c.frame(); // frame 2 staged at 10 x 5 before anyone read frame 1
    s.skipRead = false;
    // The third frame reads before it stages its own copy, so the newest one it can get is frame
    // 2's, 10 x 5.
    c.frame();
    ASSERT_TRUE(s.readOk);
    EXPECT_EQ(s.readFrame, 2u) << "the copy of the old size is never delivered";
    EXPECT_EQ(s.pixels.size(), size_t(10) * 5 * 4);
    EXPECT_EQ(s.readback.width(), 10u);
}

TEST(FaceGpuReadback, NullTextureNeitherStagesNorLeavesAnythingPending) {
    ObsHost::instance();
    face_gpu::AsyncReadback readback;
    orvane::gs::GraphicsContext graphics;
    EXPECT_FALSE(readback.stage(nullptr, 4, 4));
    bool called = false;
    EXPECT_FALSE(readback.read([&](const uint8_t*, uint32_t) { called = true; }));
    EXPECT_FALSE(called);
}

TEST(FaceGpuFloatTexture, ReusesTheTextureOfTheSameSizeAndRemakesOnANewSize) {
    ObsHost::instance();
    // Declared before the slot, so the slot is destroyed first, while the graphics context is
    // still held.
    orvane::gs::GraphicsContext graphics;
    orvane::gs::Texture slot;
    std::vector<float> grid(32 * 32 * 4, 0.25f);
    gs_texture_t* first = face_gpu::floatTexture(slot, 32, 32, grid.data());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gs_texture_get_color_format(first), GS_RGBA32F);
    grid.assign(grid.size(), 0.5f);
    EXPECT_EQ(face_gpu::floatTexture(slot, 32, 32, grid.data()), first);

    // 64 x 16 holds as many texels as 32 x 32, so a check of the data size alone would wrongly
    // keep the old texture.
    std::vector<float> wide(64 * 16 * 4, 1.0f);
    gs_texture_t* second = face_gpu::floatTexture(slot, 64, 16, wide.data());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(gs_texture_get_width(second), 64u);
    EXPECT_EQ(gs_texture_get_height(second), 16u);
    slot.reset();
}

TEST(TechniqueWarmup, EachTechniqueIsBuiltOnceWithinTheBudget) {
    orvane::test::ObsHost& host = orvane::test::ObsHost::instance();
    obs_enter_graphics();
    gs_effect_t* effect =
        gs_effect_create_from_file((std::string(ORVANE_TEST_DATA_DIR) + "/orvane.effect").c_str(), nullptr);
    ASSERT_NE(effect, nullptr);
    const std::vector<std::string_view> list = {"Copy", "GradeK", "Grade", "NoSuchTechnique"};
    // A budget of zero must leave the whole list for later, including the name the effect does not
    // have.
    const orvane::WarmupOutcome none = orvane::warmTechniques(effect, list, std::chrono::milliseconds(0));
    EXPECT_EQ(none.built, 0u) << "no time: nothing is built";
    EXPECT_EQ(none.remaining, 4u);
    // An hour is as good as no limit. The unknown name counts as built too, so the list can reach
    // zero remaining.
    const orvane::WarmupOutcome all = orvane::warmTechniques(effect, list, std::chrono::hours(1));
    EXPECT_EQ(all.built, 4u) << "a technique the effect lacks is passed over";
    EXPECT_EQ(all.remaining, 0u);
    // The values no frame has set yet are given for the draws: the renderer logs an error for every
    // unset value of every draw otherwise.
    EXPECT_FALSE(host.logContains("set to invalid size"));
    // Passing the same effect and list again shows that finished techniques are remembered between
    // calls, so repeated calls cost no further draws.
    const orvane::WarmupOutcome again = orvane::warmTechniques(effect, list, std::chrono::hours(1));
    EXPECT_EQ(again.built, 0u) << "built once for the effect";
    EXPECT_EQ(again.remaining, 0u);
    gs_effect_destroy(effect);
    obs_leave_graphics();
}
