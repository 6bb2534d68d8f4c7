// What a streamer pays when switching something on: the filter's render callback per 1920 x 1080
// frame right after each of a series of settings changes, each of which makes the road draw through
// another technique of the main effect (skin smoothing over a face, sharpening, the extra grade,
// makeup, body shaping, back to the plain grade). For each change it prints the
// calling thread's CPU time of the worst of the first frames and the median of the frames after
// them; the first use of a technique whose shaders are not built yet shows as a worst frame far
// above the median. It also prints the CPU time of creating the filter, where the filter builds the
// techniques it can use. Skin smoothing runs with a scripted face engine that finds one face in
// every input; body shaping with a stand-in body engine. A small timing program, run under
// xvfb-run:
//   xvfb-run -a build/bench/bench_technique_switch
#include "body_test_support.h"
#include "obs_host.h"
#include "scripted_face.h"

#include "core/filter/filter.h"
#include "core/filter/filter_settings.h"
#include "core/filter/filter_source.h"
#include "core/module/module.h"
#include "core/module/module_files.h"
#include "core/render/render_road.h"
#include "gates/host_check.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <obs.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

using orvane::test::ObsHost;
using orvane::test::Picture;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kFirstFrames = 12; // long enough for the scripted face to be found and drawn
constexpr int kSteadyFrames = 8;

double threadCpuMsNow() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

Picture benchPicture() {
    Picture p = Picture::filled(kWidth, kHeight, 0, 0, 0);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* px = p.at(x, y);
            px[0] = static_cast<uint8_t>(x * 255 / kWidth);
            px[1] = static_cast<uint8_t>(y * 255 / kHeight);
            px[2] = static_cast<uint8_t>((x + y) % 256);
        }
    return p;
}

std::string sharpenedExtra() {
    orvane::StudioExtra extra = orvane::studioDefaults();
    extra.contrast = 0.2;
    extra.saturation = 0.15;
    extra.sharpness = 0.5;
    return orvane::serializeStudioExtra(extra);
}

// One standing body in the middle of every frame.
std::unique_ptr<body_shape::Worker> standingBody() {
    body_shape::Worker::Seams seams;
    seams.engines = [] {
        auto analysis = std::make_unique<body_shape::Analysis>();
        analysis->run = [](const body_shape::Input& input) {
            body_test::Pose pose;
            pose.neck = {kWidth / 2.0f, kHeight * 0.3f};
            pose.scale = kHeight * 0.25f;
            body_shape::Observation o = body_test::observe(pose, 0.0);
            o.frame = input.frame;
            o.captureNs = input.captureNs;
            return o;
        };
        analysis->resetTracking = [] {};
        return analysis;
    };
    return std::make_unique<body_shape::Worker>(std::move(seams));
}

struct Change {
    const char* name;
    std::vector<std::pair<const char*, double>> values; // written over the settings so far
    bool sharpen = false;                              // the extra grade block with sharpening
};

class Bench {
public:
    Bench() : source_(ObsHost::instance().createPictureSource(benchPicture())) {
        obs_enter_graphics();
        target_ = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
        corner_ = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
        probe_ = gs_stagesurface_create(1, 1, GS_RGBA);
        obs_leave_graphics();
    }
    ~Bench() {
        if (filter_) {
            filter_->faceWorker.reset();
            filter_->bodyWorker.reset();
        }
        if (filterSource_) {
            obs_source_filter_remove(source_, filterSource_);
            obs_source_release(filterSource_);
        }
        obs_data_release(settings_);
        obs_enter_graphics();
        gs_stagesurface_destroy(probe_);
        gs_texrender_destroy(corner_);
        gs_texrender_destroy(target_);
        obs_leave_graphics();
        obs_source_release(source_);
    }

    void create() {
        orvane::writeSetting(settings_, orvane::spec("red_hue"), 30);
        const double cpu = threadCpuMsNow();
        filterSource_ = ObsHost::instance().attachFilter(source_, orvane::kFilterId, settings_);
        const double createMs = threadCpuMsNow() - cpu;
        filter_ = static_cast<orvane::Filter*>(obs_obj_get_data(filterSource_));
        filter_->faceWorker = face_.worker();
        filter_->bodyWorker = standingBody();
        std::printf("filter_create_cpu_ms=%.1f\n", createMs);
    }

    void apply(const Change& change) {
        for (const auto& [key, value] : change.values)
            orvane::writeSetting(settings_, orvane::spec(key), value);
        if (change.sharpen)
            obs_data_set_string(settings_, orvane::kExtraKey, sharpenedExtra().c_str());
        orvane::updateFilter(filter_, settings_);
        std::vector<double> first, steady;
        for (int i = 0; i < kFirstFrames + kSteadyFrames; ++i)
            (i < kFirstFrames ? first : steady).push_back(frame());
        std::sort(steady.begin(), steady.end());
        std::printf("change=%-16s first_frames_worst_cpu_ms=%8.1f later_frames_median_cpu_ms=%6.1f\n", change.name,
                    *std::max_element(first.begin(), first.end()), steady[steady.size() / 2]);
        std::fflush(stdout);
    }

private:
    // One callback into a fresh target, timed; the renderer is then made to finish the frame.
    double frame() {
        obs_enter_graphics();
        double ms = 0;
        if (orvane::test::beginFlatTarget(target_, kWidth, kHeight)) {
            gs_blend_state_push();
            gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
            const double cpu = threadCpuMsNow();
            orvane::renderFrame(filter_);
            ms = threadCpuMsNow() - cpu;
            gs_blend_state_pop();
            gs_texrender_end(target_);
            finish();
        }
        obs_leave_graphics();
        return ms;
    }

    void finish() {
        gs_texrender_reset(corner_);
        if (gs_texrender_begin(corner_, 1, 1)) {
            gs_ortho(0.0f, float(kWidth), 0.0f, float(kHeight), -100.0f, 100.0f);
            gs_texture_t* texture = gs_texrender_get_texture(target_);
            gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
            gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
            while (gs_effect_loop(effect, "Draw"))
                gs_draw_sprite(texture, 0, kWidth, kHeight);
            gs_texrender_end(corner_);
        }
        gs_stage_texture(probe_, gs_texrender_get_texture(corner_));
        uint8_t* data = nullptr;
        uint32_t pitch = 0;
        if (gs_stagesurface_map(probe_, &data, &pitch))
            gs_stagesurface_unmap(probe_);
    }

    obs_source_t* source_ = nullptr;
    obs_source_t* filterSource_ = nullptr;
    orvane::Filter* filter_ = nullptr;
    obs_data_t* settings_ = obs_data_create();
    orvane::test::ScriptedFace face_;
    gs_texrender_t* target_ = nullptr;
    gs_texrender_t* corner_ = nullptr;
    gs_stagesurf_t* probe_ = nullptr;
};

} // namespace

int main() {
    ObsHost::instance().setEcho(false);
    ObsHost::instance().runUiTasks();
    orvane::setDataDirectory(ORVANE_BENCH_DATA_DIR);
    orvane_host::setProgramImageForTestHost("/usr/bin/obs"); // this program stands in for OBS
    if (!orvane::moduleLoad()) {
        std::fprintf(stderr, "the module did not load\n");
        return 1;
    }
    const std::vector<Change> changes = {
        {"grade", {}},
        {"skin_smoothing", {{"uniform_enabled", 1}, {"uniform_strength", 80}}},
        {"sharpen", {}, true},
        {"hue_bands", {{"blue_saturation", 40}, {"green_lightness", -20}}},
        {"makeup", {{"makeup_cream", 60}, {"makeup_filter", 40}}},
        {"body_shaping", {{"body_slim_enabled", 1}, {"body_slim_strength", 80}}},
        {"all_off", {{"uniform_enabled", 0},
                     {"makeup_cream", 0},
                     {"makeup_filter", 0},
                     {"body_slim_enabled", 0}}},
    };
    {
        Bench bench;
        bench.create();
        for (const Change& change : changes)
            bench.apply(change);
    }
    ObsHost::instance().shutdown();
    return 0;
}
