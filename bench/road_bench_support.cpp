/*
 * Shared parts for benchmarks that time drawing on the headless OBS renderer: one-time plugin
 * loading, a test picture, a body worker with a fixed answer, a thread CPU clock and an offscreen
 * frame target. A caller loads the plugin first, then for each frame calls begin(), draws, and
 * calls finish(), which blocks until the renderer has done the work.
 */
#include "road_bench_support.h"

#include "body_test_support.h"

#include "core/module/module.h"
#include "core/module/module_files.h"
#include "gates/host_check.h"

#include <ctime>

namespace orvane::bench {

bool loadPluginOnce() {
    // The static local runs the setup on the first call; later calls return that same result, even
    // a failed one.
    static const bool loaded = [] {
        test::ObsHost::instance().setEcho(false);
        test::ObsHost::instance().runUiTasks();
        setDataDirectory(ORVANE_BENCH_DATA_DIR);
        orvane_host::setProgramImageForTestHost("/usr/bin/obs"); // this program stands in for OBS
        return moduleLoad();
    }();
    return loaded;
}

test::Picture rampPicture() {
    test::Picture p = test::Picture::filled(kRoadWidth, kRoadHeight, 0, 0, 0);
    for (uint32_t y = 0; y < kRoadHeight; ++y)
        for (uint32_t x = 0; x < kRoadWidth; ++x) {
            uint8_t* px = p.at(x, y);
            // Integer division keeps the ramp in a byte: at x = 1919 of 1920 it gives 254.
            px[0] = static_cast<uint8_t>(x * 255 / kRoadWidth);
            px[1] = static_cast<uint8_t>(y * 255 / kRoadHeight);
            px[2] = static_cast<uint8_t>((x + y) % 256);
        }
    return p;
}

std::unique_ptr<body_shape::Worker> standingBody() {
    body_shape::Worker::Seams seams;
    seams.engines = [] {
        auto analysis = std::make_unique<body_shape::Analysis>();
        analysis->run = [](const body_shape::Input& input) {
            body_test::Pose pose;
            pose.neck = {kRoadWidth / 2.0f, kRoadHeight * 0.3f};
            pose.scale = kRoadHeight * 0.25f;
            body_shape::Observation o = body_test::observe(pose, 0.0);
            // The pose is the same each time, but the frame and capture time come from the input
            // being answered.
            o.frame = input.frame;
            o.captureNs = input.captureNs;
            return o;
        };
        analysis->resetTracking = [] {};
        return analysis;
    };
    return std::make_unique<body_shape::Worker>(std::move(seams));
}

double threadCpuMsNow() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

FrameTarget::FrameTarget()
    : target_(gs_texrender_create(GS_RGBA, GS_ZS_NONE)), corner_(gs_texrender_create(GS_RGBA, GS_ZS_NONE)),
      probe_(gs_stagesurface_create(1, 1, GS_RGBA)) {}

FrameTarget::~FrameTarget() {
    gs_stagesurface_destroy(probe_);
    gs_texrender_destroy(corner_);
    gs_texrender_destroy(target_);
}

// On false no blend state was pushed, so finish() must be skipped.
bool FrameTarget::begin() {
    if (!test::beginFlatTarget(target_, kRoadWidth, kRoadHeight))
        return false;
    gs_blend_state_push();
    // One/zero blending overwrites the target instead of mixing with its old pixels.
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    return true;
}

void FrameTarget::finish() {
    gs_blend_state_pop();
    gs_texrender_end(target_);
    // A texrender refuses a second begin until it is reset.
    gs_texrender_reset(corner_);
    if (gs_texrender_begin(corner_, 1, 1)) {
        // The projection spans the whole frame, squeezing it into the single texel.
        gs_ortho(0.0f, float(kRoadWidth), 0.0f, float(kRoadHeight), -100.0f, 100.0f);
        gs_texture_t* texture = gs_texrender_get_texture(target_);
        gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
        while (gs_effect_loop(effect, "Draw"))
            gs_draw_sprite(texture, 0, kRoadWidth, kRoadHeight);
        gs_texrender_end(corner_);
    }
    gs_stage_texture(probe_, gs_texrender_get_texture(corner_));
    uint8_t* data = nullptr;
    uint32_t pitch = 0;
    // Mapping waits for the staged copy, which depends on the frame; the bytes themselves are not
    // read.
    if (gs_stagesurface_map(probe_, &data, &pitch))
        gs_stagesurface_unmap(probe_);
}

} // namespace orvane::bench
