// The face result's companions on the real renderer: the mask and region map laid out by who reads
// them, the rest of them uploaded once per result,
// the frame grids packed side by side, and the motion tracker following a moving face from the
// frame its masks were computed on to the frame being drawn.
#include "obs_host.h"

#include "core/render/feeds/motion_tracker.h"
#include "core/render/feeds/staged_pictures.h"
#include "core/render/uploads/face_extras.h"
#include "core/render/uploads/face_maps_layout.h"
#include "core/render/uploads/frame_grids_texture.h"

#include <gtest/gtest.h>
#include <obs-module.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace orvane;
using namespace orvane::test;

namespace {

// Runs body inside OBS's graphics context.
template <class Body>
void inGraphics(Body&& body) {
    // The context must be held by the calling thread for the graphics calls in body. A failed
    // ASSERT inside body returns from body alone, so the leave below still runs.
    obs_enter_graphics();
    body();
    obs_leave_graphics();
}

// A result with square maps of four values per texel, 7 throughout the mask and 9 throughout the
// regions, so neither can pass for a zero map. Without tone the tone map stays empty, which the
// extras treat as missing.
std::shared_ptr<FaceResult> resultWithMaps(uint32_t maskSize, bool tone) {
    auto r = std::make_shared<FaceResult>();
    r->maskSize = maskSize;
    r->mask.assign(size_t{maskSize} * maskSize * 4, 7);
    r->regions.assign(size_t{maskSize} * maskSize * 4, 9);
    if (tone)
        r->toneMap.assign(face_gpu::kToneMapFloats, 0.5f);
    return r;
}

} // namespace

TEST(FaceExtras, EachResultIsUploadedOnceAndMissingMapsReadAsZero) {
    ObsHost::instance();
    inGraphics([] {
        face_gpu::FaceExtras extras;
        // Even before the first upload the caller gets a texture to bind, one texel wide. The
        // pointer is kept to show further down that the same texture comes back when the face is
        // not live.
        gs_texture_t* zero = extras.regionsFor(true);
        ASSERT_NE(zero, nullptr);
        EXPECT_EQ(gs_texture_get_width(zero), 1u) << "no result yet";
        EXPECT_TRUE(extras.toneFor(true).empty());

        const auto first = resultWithMaps(64, true);
        extras.upload(first);
        // Kept so that the later checks can tell a refilled texture, with the same pointer, from a
        // new one.
        gs_texture_t* regions = extras.regionsFor(true);
        EXPECT_EQ(gs_texture_get_width(regions), 64u);
        EXPECT_EQ(extras.toneFor(true).size(), face_gpu::kToneMapFloats);
        EXPECT_EQ(extras.regionsFor(false), zero) << "not live: the zero map";
        EXPECT_TRUE(extras.toneFor(false).empty());
        extras.upload(first);
        EXPECT_EQ(extras.regionsFor(true), regions) << "the same result again changes nothing";

        const auto toneless = resultWithMaps(64, false);
        extras.upload(toneless);
        EXPECT_EQ(extras.regionsFor(true), regions) << "same size: the texture is refilled, not remade";
        EXPECT_TRUE(extras.toneFor(true).empty()) << "a result without a tone map reads as zero";

        const auto bigger = resultWithMaps(128, true);
        extras.upload(bigger);
        EXPECT_EQ(gs_texture_get_width(extras.regionsFor(true)), 128u) << "another mask size: a new texture";

        auto noMap = resultWithMaps(64, true);
        // 10 values instead of 64 * 64 * 4 = 16384. Only the regions are at fault, so the texture
        // keeps the mask's width of 64.
        noMap->regions.resize(10);
        extras.upload(noMap);
        EXPECT_EQ(gs_texture_get_width(extras.regionsFor(true)), 64u)
            << "a region map of the wrong size reads as zero beside the mask's body channel";

        auto broken = resultWithMaps(64, true);
        // The mask decides whether there is anything to draw: with its size wrong, the correct
        // regions do not help and the one-texel texture comes back.
        broken->mask.resize(10);
        extras.upload(broken);
        EXPECT_EQ(gs_texture_get_width(extras.regionsFor(true)), 1u) << "a mask of the wrong size is not drawn";
        // Textures have to be freed with the graphics context held, so the release comes before
        // the lambda ends.
        extras.release();
    });
}

// Every evenness tap's three channels (mask face and feature, region face) travel in one texture
// with the width; the rest (mask body, under-eye, teeth, clarity) in the other; a missing region map
// reads as zero, and sizes that do not match give nothing.
TEST(FaceMapsLayout, TheTapsChannelsTravelTogetherAndTheRestBesideThem) {
    // Two texels per map, with no value used twice: the last digit is the channel, 1 to 4, and the
    // tens tell the map and the texel, so every number in the results below shows where it came
    // from.
    const std::vector<uint8_t> mask{1, 2, 3, 4, 11, 12, 13, 14};
    const std::vector<uint8_t> regions{21, 22, 23, 24, 31, 32, 33, 34};
    // A tap texel is mask 0, mask 1, region 0, mask 3, so the first is {1, 2, 21, 4}. The rest
    // texel is mask 2 and regions 1 to 3, {3, 22, 23, 24}. Between them each of the eight channels
    // appears exactly once.
    EXPECT_EQ(face_gpu::faceTapTexels<uint8_t>(mask, regions), (std::vector<uint8_t>{1, 2, 21, 4, 11, 12, 31, 14}));
    EXPECT_EQ(face_gpu::faceRestTexels<uint8_t>(mask, regions), (std::vector<uint8_t>{3, 22, 23, 24, 13, 32, 33, 34}));
    EXPECT_EQ(face_gpu::faceTapTexels<uint8_t>(mask, {}), (std::vector<uint8_t>{1, 2, 0, 4, 11, 12, 0, 14}));
    EXPECT_EQ(face_gpu::faceRestTexels<uint8_t>(mask, {}), (std::vector<uint8_t>{3, 0, 0, 0, 13, 0, 0, 0}));

    // These regions cover one texel where the mask has two, and the mask below stops halfway
    // through its second texel. Only an entirely empty region map counts as missing; a partial one
    // is refused.
    const std::vector<uint8_t> shortRegions(regions.begin(), regions.begin() + 4);
    const std::vector<uint8_t> partTexel(mask.begin(), mask.begin() + 6);
    EXPECT_TRUE(face_gpu::faceTapTexels<uint8_t>(mask, shortRegions).empty());
    EXPECT_TRUE(face_gpu::faceRestTexels<uint8_t>(mask, shortRegions).empty());
    EXPECT_TRUE(face_gpu::faceTapTexels<uint8_t>(partTexel, {}).empty());
    EXPECT_TRUE(face_gpu::faceRestTexels<uint8_t>(partTexel, {}).empty());

    // The same channel order must hold for float maps, whose values are passed on without scaling.
    const std::vector<float> maskF{0.1f, 0.2f, 0.3f, 0.4f};
    const std::vector<float> regionsF{0.5f, 0.6f, 0.7f, 0.8f};
    EXPECT_EQ(face_gpu::faceTapTexels<float>(maskF, regionsF), (std::vector<float>{0.1f, 0.2f, 0.5f, 0.4f}));
    EXPECT_EQ(face_gpu::faceRestTexels<float>(maskF, regionsF), (std::vector<float>{0.3f, 0.6f, 0.7f, 0.8f}));
}

TEST(StagedPictures, ThePicturesInUseAreNeverDrawnOverAndOnlyAnExactStampFindsOne) {
    ObsHost::instance();
    inGraphics([] {
        face_gpu::StagedPictures pictures;
        // A default stamp stands for no picture, so the first calls below protect nothing from
        // being replaced.
        const face_gpu::PictureStamp none;
        // Draws a picture of w x h into the next renderer and stamps it.
        const auto stage = [&](const face_gpu::PictureStamp& stamp, const face_gpu::PictureStamp& drawn,
                               const face_gpu::PictureStamp& newest) {
            // The stamp carries no renderer, so it applies to the one handed out last. The order
            // must stay next, draw, stamp, with no other next in between.
            gs_texrender_t* renderer = pictures.next(drawn, newest);
            EXPECT_NE(renderer, nullptr);
            // On a failed begin the function returns before the stamp, so a picture that was never
            // drawn cannot be found.
            if (!renderer || !beginFlatTarget(renderer, stamp.width, stamp.height))
                return static_cast<gs_texrender_t*>(nullptr);
            gs_texrender_end(renderer);
            pictures.stamp(stamp);
            return renderer;
        };
        // The four stamps differ in their first number alone. Three pictures can be held at once,
        // so staging d has to push one of the others out.
        const face_gpu::PictureStamp a{1, 1, 32, 18}, b{2, 1, 32, 18}, c{3, 1, 32, 18}, d{4, 1, 32, 18};
        gs_texrender_t* ra = stage(a, none, none);
        stage(b, none, none);
        stage(c, none, none);
        ASSERT_NE(pictures.find(a), nullptr);
        // The lookup gives the texture of the very renderer the picture was drawn into, which is
        // why that renderer must not be reused while the picture is in use.
        EXPECT_EQ(pictures.find(a), gs_texrender_get_texture(ra));
        EXPECT_EQ(pictures.find({1, 2, 32, 18}), nullptr) << "another generation";
        EXPECT_EQ(pictures.find({1, 1, 16, 9}), nullptr) << "another size";
        EXPECT_EQ(pictures.find({9, 1, 32, 18}), nullptr) << "never staged";

        // The oldest picture would go next, but it is the one drawn: the next oldest goes instead.
        stage(d, a, c);
        // a was named as drawn and c as newest, which left b as the only one to replace.
        EXPECT_NE(pictures.find(a), nullptr);
        EXPECT_EQ(pictures.find(b), nullptr);
        EXPECT_NE(pictures.find(c), nullptr);
        EXPECT_NE(pictures.find(d), nullptr);

        // A renderer handed out but never stamped holds no picture.
        pictures.next(a, d);
        // With a drawn and d newest, c's renderer was the one handed out. Its old stamp goes at
        // once, since otherwise the lookup could return a picture that is about to be overwritten.
        EXPECT_EQ(pictures.find(c), nullptr);

        // Forgetting makes the lookups fail without any new drawing; giving up the renderers is
        // the separate step after it.
        pictures.forget();
        EXPECT_EQ(pictures.find(a), nullptr);
        EXPECT_EQ(pictures.find(d), nullptr);
        pictures.release();
    });
}

TEST(FrameGrids, FiveGridsSideBySideAndRefilledOnlyOnChange) {
    std::vector<float> tone(face_gpu::kFrameGridFloats), motion(face_gpu::kFrameGridFloats);
    // Each float equals its own index, negated in the motion grid, so a value shows both its grid
    // and its place in it.
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<float>(i);
        motion[i] = -static_cast<float>(i);
    }
    // Filled with 7 beforehand, so a zero found later was written by the packing and not simply
    // left over.
    std::vector<float> packed(face_gpu::kFrameGridsWidth * face_gpu::kFrameGridSide * 4, 7.0f);
    face_gpu::packFrameGrids({tone, motion, {}, {}, std::span<const float>(tone).first(10)}, packed);
    // One packed row holds the same row of all five grids end to end, 32 texels of four floats
    // each. Float f of row y in grid g therefore lies at row * y + g * 128 + f. For the motion
    // field, y = 3 and f = 5 is float 389 of the source grid, so -389 is expected in block 1.
    const size_t row = face_gpu::kFrameGridsWidth * 4;
    EXPECT_EQ(packed[0], 0.0f);
    EXPECT_EQ(packed[row * 3 + 5], tone[32 * 4 * 3 + 5]) << "tone map in block 0";
    EXPECT_EQ(packed[row * 3 + 32 * 4 + 5], motion[32 * 4 * 3 + 5]) << "motion field in block 1";
    // Row 31 is the last one, so this looks at the bottom of the block.
    EXPECT_EQ(packed[row * 31 + 2 * 32 * 4], 0.0f) << "an absent grid is zero";
    EXPECT_EQ(packed[row * 31 + 4 * 32 * 4 + 1], 0.0f) << "a grid of the wrong size is zero";

    ObsHost::instance();
    inGraphics([&] {
        face_gpu::FrameGridsTexture grids;
        gs_texture_t* texture = grids.update({tone, motion, {}, {}, {}});
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(gs_texture_get_width(texture), face_gpu::kFrameGridsWidth);
        EXPECT_EQ(gs_texture_get_height(texture), face_gpu::kFrameGridSide);
        EXPECT_EQ(grids.update({tone, motion, {}, {}, {}}), texture);
        // The motion grid goes from present to absent here. The content changes while the size
        // does not, so the pointer must stay the same.
        EXPECT_EQ(grids.update({tone, {}, {}, {}, {}}), texture) << "refilled in place";
        grids.release();
    });
}

namespace {

constexpr const char* kMotionFilterId = "orvane_test_motion";
constexpr const char* kMovingSourceId = "orvane_test_moving";

// State of one filter, made and deleted by the callbacks below and read by the tests through
// obs_obj_get_data. frame counts captures from 1, so offsets starts with a filler for frame 0 and
// offsets[n] belongs to frame n.
struct MotionFilter {
    obs_source_t* source = nullptr;
    gs_effect_t* captureEffect = nullptr;
    face_gpu::MotionTracker motion;
    uint64_t frame = 0;
    std::vector<int> offsets{0}; // by frame number: how far the moving source had moved
};

// drawn counts finished draws and also places the next one, so the first draw shows offset 0, the
// second 2 and the third 4.
struct MovingSource {
    gs_texture_t* texture = nullptr;
    int drawn = 0;
};

void registerMotionFilter() {
    // A static local is initialised once per process, so each test can call this without
    // registering the id twice.
    static const bool registered = [] {
        obs_source_info info{};
        info.id = kMotionFilterId;
        info.type = OBS_SOURCE_TYPE_FILTER;
        info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB;
        info.get_name = [](void*) { return "Orvane test motion"; };
        // libobs takes plain function pointers, so these lambdas capture nothing; the object
        // returned here comes back to the other callbacks as data.
        info.create = [](obs_data_t*, obs_source_t* source) -> void* {
            auto* self = new MotionFilter;
            self->source = source;
            // Compiling an effect needs the graphics context, which is held just for that.
            obs_enter_graphics();
            const std::string path = std::string(ORVANE_TEST_DATA_DIR) + "/capture.effect";
            self->captureEffect = gs_effect_create_from_file(path.c_str(), nullptr);
            obs_leave_graphics();
            return self;
        };
        info.destroy = [](void* data) {
            auto* self = static_cast<MotionFilter*>(data);
            obs_enter_graphics();
            // The tracker's graphics objects have to go while the context is held; by the time of
            // the delete it has been left.
            self->motion.release();
            gs_effect_destroy(self->captureEffect);
            obs_leave_graphics();
            delete self;
        };
        info.video_render = [](void* data, gs_effect_t*) {
            auto* self = static_cast<MotionFilter*>(data);
            // This draws the target into the filter's texture, at most once per video tick, so a
            // moving source has already counted its draw when the counter is read below. On
            // failure nothing is numbered or recorded, which keeps frame and offsets in step.
            if (!obs_source_process_filter_begin(self->source, GS_RGBA, OBS_NO_DIRECT_RENDERING))
                return;
            obs_source_t* target = obs_filter_get_target(self->source);
            // The id check makes the cast valid, because the luma test puts this filter on a
            // picture source with other data. The draw being captured is already counted, hence
            // the minus 1: after the second draw drawn is 2 and the offset is 2.
            if (std::string_view(obs_source_get_id(target)) == kMovingSourceId)
                self->offsets.push_back(2 * (static_cast<MovingSource*>(obs_obj_get_data(target))->drawn - 1));
            // The increment comes before the use, so the first capture is frame 1, the index its
            // offset was stored under.
            self->motion.capture(self->source, self->captureEffect, obs_source_get_base_width(target),
                                 obs_source_get_base_height(target), ++self->frame, std::chrono::steady_clock::now());
            obs_source_process_filter_end(self->source, obs_get_base_effect(OBS_EFFECT_DEFAULT), 0, 0);
        };
        obs_register_source(&info);
        return true;
    }();
    (void)registered;
}

// A source whose smooth texture moves 2 pixels right every time it is drawn.
constexpr uint32_t kW = 160, kH = 120, kMargin = 40;

void registerMovingSource() {
    static const bool registered = [] {
        obs_source_info info{};
        info.id = kMovingSourceId;
        info.type = OBS_SOURCE_TYPE_INPUT;
        info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB | OBS_SOURCE_CUSTOM_DRAW;
        info.get_name = [](void*) { return "Orvane test moving"; };
        info.create = [](obs_data_t*, obs_source_t*) -> void* {
            auto* self = new MovingSource;
            // The texture is 40 pixels wider than the picture and starts 40 to the left. At 2
            // pixels a draw its left edge reaches x = 0 on the 21st draw; from the 22nd on, a bare
            // strip would open at the left. The test renders six times.
            const uint32_t w = kW + kMargin;
            std::vector<uint8_t> texels(size_t{w} * kH * 4, 255);
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    // u is 0 at the picture's left edge on the first draw. The waves vary along
                    // both axes, so a shift can be measured in each, and their sum stays within
                    // 128 +/- 100, so the cast to a byte cannot wrap.
                    const double u = static_cast<double>(x) - kMargin, v = y;
                    const auto value = static_cast<uint8_t>(std::lround(
                        128 + 60 * std::sin(u * 0.21) * std::cos(v * 0.17) + 40 * std::sin((u + v) * 0.11)));
                    uint8_t* px = &texels[(size_t{y} * w + x) * 4];
                    px[0] = px[1] = px[2] = value;
                }
            const uint8_t* planes[1] = {texels.data()};
            obs_enter_graphics();
            self->texture = gs_texture_create(w, kH, GS_RGBA, 1, planes, 0);
            obs_leave_graphics();
            return self;
        };
        info.destroy = [](void* data) {
            auto* self = static_cast<MovingSource*>(data);
            obs_enter_graphics();
            gs_texture_destroy(self->texture);
            obs_leave_graphics();
            delete self;
        };
        info.get_width = [](void*) { return kW; };
        info.get_height = [](void*) { return kH; };
        info.video_render = [](void* data, gs_effect_t*) {
            auto* self = static_cast<MovingSource*>(data);
            gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
            gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), self->texture);
            gs_matrix_push();
            // Starts at -40 and goes to -38 on the second draw, which carries the content 2 pixels
            // to the right.
            gs_matrix_translate3f(static_cast<float>(2 * self->drawn) - static_cast<float>(kMargin), 0.0f, 0.0f);
            while (gs_effect_loop(effect, "Draw"))
                gs_draw_sprite(self->texture, 0, kW + kMargin, kH);
            gs_matrix_pop();
            ++self->drawn;
        };
        obs_register_source(&info);
        return true;
    }();
    (void)registered;
}

} // namespace

TEST(MotionTracker, FollowsAMovingFaceFromItsMaskFrameToTheFrameDrawn) {
    ObsHost& host = ObsHost::instance();
    registerMotionFilter();
    registerMovingSource();
    obs_source_t* source = obs_source_create_private(kMovingSourceId, "moving", nullptr);
    obs_source_t* filter = host.attachFilter(source, kMotionFilterId);
    for (int n = 0; n < 6; ++n) {
        // OBS's video tick (30 per second here) lets the filter draw its input afresh.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        host.render(source, kW, kH);
    }
    auto& self = *static_cast<MotionFilter*>(obs_obj_get_data(filter));
    EXPECT_EQ(self.motion.historySize(), 6u) << "each capture is read in the frame it is made";

    // The box is given in fractions of the input: at 160 x 120 it spans x 48 to 112 and y 30 to
    // 90, around the middle of the picture. The mask belongs to frame 1, the first capture.
    auto face = std::make_shared<FaceResult>();
    face->width = kW;
    face->height = kH;
    face->maskFrame = 1;
    FaceTrack track;
    track.origin = {0.3f, 0.25f};
    track.size = {0.4f, 0.5f};
    face->tracks = {track};

    // The source moved 2 pixels each time OBS let the filter draw it afresh (its video tick).
    const auto moved = static_cast<float>(self.offsets[5] - self.offsets[1]);
    ASSERT_GT(moved, 0.0f);
    std::span<const float> field;
    // The span does not own its floats, so each field is examined before the next update.
    inGraphics([&] { field = self.motion.update(face, 5); });
    ASSERT_EQ(field.size(), size_t{32} * 32 * 4);
    ASSERT_EQ(self.motion.shifts().size(), 1u);
    // Shifts are fractions of the picture as well: 8 pixels of 160 is 0.05. The tolerance of 0.6
    // is far below the 2 pixels of a single draw, so measuring against a neighbouring frame would
    // fail.
    EXPECT_NEAR(self.motion.shifts()[0][0] * kW, moved, 0.6f);
    EXPECT_NEAR(self.motion.shifts()[0][1] * kH, 0.0f, 0.6f);
    EXPECT_NEAR(self.motion.maxShiftPx(), moved, 0.6f);
    const uint64_t updates = self.motion.updates();

    // The newest frame when none is named: measured, not guessed ahead.
    inGraphics([&] { field = self.motion.update(face, 6); });
    const face_motion::Shift newest = self.motion.shifts().at(0);
    // Frame number 0 asks for the newest capture, which is frame 6, so the shift must equal the
    // one just measured by name.
    inGraphics([&] { field = self.motion.update(face, 0); });
    EXPECT_EQ(self.motion.shifts().at(0), newest);
    EXPECT_GT(newest[0] * kW, moved);

    face->maskFrame = 5;
    inGraphics([&] { field = self.motion.update(face, 5); });
    EXPECT_TRUE(field.empty()) << "the mask frame is the frame drawn";
    EXPECT_TRUE(self.motion.shifts().empty());

    // A mask frame that has left the history cannot be placed: the face is dropped, not drawn unmoved.
    face->maskFrame = 0;
    inGraphics([&] { field = self.motion.update(face, 5); });
    ASSERT_EQ(field.size(), size_t{32} * 32 * 4);
    EXPECT_EQ(self.motion.droppedFaces(), 1u);
    // Row 16, column 16 of the 32 x 32 grid is the middle of the picture, inside the face's box. A
    // dropped face sets channel 2 to 1 there and leaves channel 0 at 0.
    EXPECT_EQ(field[(16 * 32 + 16) * 4 + 2], 1.0f) << "the face's cells are marked";
    EXPECT_EQ(field[(16 * 32 + 16) * 4], 0.0f);
    inGraphics([&] { field = self.motion.update(nullptr, 5); });
    EXPECT_TRUE(field.empty());
    // Five calls were made since the count was taken, and the two that returned an empty field
    // account for the difference.
    EXPECT_EQ(self.motion.updates(), updates + 3);

    // Removing the filter detaches it but does not give up the reference held here, so both
    // objects are still released.
    obs_source_filter_remove(source, filter);
    obs_source_release(filter);
    obs_source_release(source);
}

TEST(MotionTracker, TheHistoryHoldsTheIntegerLumaOfEachCapturedPixel) {
    ObsHost& host = ObsHost::instance();
    registerMotionFilter();
    // Below the capture's long side, so the capture is texel for texel; an odd width, so the luma
    // rows come from a surface wider than the picture.
    constexpr uint32_t w = 157, h = 61;
    Picture picture = Picture::filled(w, h, 0, 0, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Each channel has its own slope in x and y, so swapped channels, a shifted row or a
            // wrong row length would change the luma. The casts wrap at 256: at x = 37, y = 0 the
            // first channel is 259 and becomes 3.
            uint8_t* px = picture.at(x, y);
            px[0] = static_cast<uint8_t>(x * 7 + y * 3);
            px[1] = static_cast<uint8_t>(x * 5 + y * 11 + 40);
            px[2] = static_cast<uint8_t>(255 - x - y * 2);
        }
    obs_source_t* source = host.createPictureSource(picture);
    obs_source_t* filter = host.attachFilter(source, kMotionFilterId);
    // The picture stands still, so whichever capture is the newest must hold the same luma.
    for (int n = 0; n < 3; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        host.render(source, w, h);
    }
    auto& self = *static_cast<MotionFilter*>(obs_obj_get_data(filter));
    const face_motion::LumaFrame* luma = self.motion.newestLuma();
    ASSERT_NE(luma, nullptr);
    ASSERT_EQ(luma->width, w);
    ASSERT_EQ(luma->height, h);
    // The rows are packed without padding, 157 * 61 = 9577 values, even though the surface they
    // were read from is wider.
    ASSERT_EQ(luma->luma.size(), size_t{w} * h);
    size_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* px = picture.at(x, y);
            // The weights add up to 256, so the shift divides by their sum and drops the
            // remainder. At x = 0, y = 0 the channels are 0, 40 and 255: 7320 + 4845 = 12165,
            // which gives 47. The match must be exact, with no tolerance for rounding.
            const auto expected = static_cast<uint8_t>((54u * px[0] + 183u * px[1] + 19u * px[2]) >> 8);
            const uint8_t got = luma->luma[size_t{y} * w + x];
            // The counter is reached only on a mismatch, so every wrong pixel is counted but just
            // the first one is printed.
            if (got != expected && wrong++ == 0)
                ADD_FAILURE() << "first wrong luma at " << x << "," << y << ": " << int{got} << " instead of "
                              << int{expected};
        }
    EXPECT_EQ(wrong, 0u);

    obs_source_filter_remove(source, filter);
    obs_source_release(filter);
    obs_source_release(source);
}
