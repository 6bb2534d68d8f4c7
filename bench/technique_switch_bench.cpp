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
#include "obs_host.h"
#include "road_bench_support.h"
#include "scripted_face.h"

#include "core/filter/filter.h"
#include "core/filter/filter_settings.h"
#include "core/filter/filter_source.h"
#include "core/render/render_road.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <obs.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using orvane::test::ObsHost;
using orvane::test::Picture;

constexpr int kFirstFrames = 12; // long enough for the scripted face to be found and drawn
constexpr int kSteadyFrames = 8;

using orvane::bench::threadCpuMsNow;

std::string sharpenedExtra() {
    orvane::StudioExtra extra = orvane::studioDefaults();
    extra.contrast = 0.2;
    extra.saturation = 0.15;
    extra.sharpness = 0.5;
    return orvane::serializeStudioExtra(extra);
}

struct Change {
    const char* name;
    std::vector<std::pair<const char*, double>> values; // written over the settings so far
    bool sharpen = false;                              // the extra grade block with sharpening
};

class Bench {
public:
    Bench() : source_(ObsHost::instance().createPictureSource(orvane::bench::rampPicture())) {
        obs_enter_graphics();
        target_ = std::make_unique<orvane::bench::FrameTarget>();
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
        target_.reset();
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
        filter_->bodyWorker = orvane::bench::standingBody();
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
        if (target_->begin()) {
            const double cpu = threadCpuMsNow();
            orvane::renderFrame(filter_);
            ms = threadCpuMsNow() - cpu;
            target_->finish();
        }
        obs_leave_graphics();
        return ms;
    }

    obs_source_t* source_ = nullptr;
    obs_source_t* filterSource_ = nullptr;
    orvane::Filter* filter_ = nullptr;
    obs_data_t* settings_ = obs_data_create();
    orvane::test::ScriptedFace face_;
    std::unique_ptr<orvane::bench::FrameTarget> target_;
};

} // namespace

int main() {
    if (!orvane::bench::loadPluginOnce()) {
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
