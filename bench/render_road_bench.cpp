// CPU time of the filter's render callback per 1920 x 1080 frame on the headless OBS renderer, with
// no analysis workers: neutral settings (the filter is skipped), the colour grade only, and
// everything the road draws without workers (hue bands, picked colours, the extra grade block with
// curves, master strength, hold-to-compare split); and, for comparison, the picture source drawn
// without the filter, which every pass-through pays as well. Only the callback is timed: the target it draws
// into is set up, and the renderer is made to finish the frame, outside the timing. The
// "allocs_per_frame" counter counts the process's C++ heap allocations while the callback runs once
// warm (after kWarmFrames frames; other threads' included), "render_allocs_per_frame" those of the calling thread alone. Body shaping
// runs with a stand-in body engine that answers every input with one standing body, and makeup's
// cream look with its colour cubes (no face needed). Skin smoothing runs with a scripted face
// engine that answers every input with one face at once, so nearly every frame binds a new face
// result; its "thread_cpu_ms_median" is the calling thread's own CPU time per frame (the software
// renderer's threads excluded), the figure the OBS soak reports for the real models.
// Run under xvfb-run.
#include "allocation_counter.h"
#include "obs_host.h"
#include "multi_person/scripted_people.h"
#include "road_bench_support.h"
#include "scripted_face.h"

#include "core/filter/filter.h"
#include "core/filter/filter_settings.h"
#include "core/filter/filter_source.h"
#include "body/multi_person/multi_worker.h"
#include "core/render/render_road.h"
#include "core/session/session.h"
#include "face/luma_motion.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <benchmark/benchmark.h>
#include <obs.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace {

using orvane::test::ObsHost;
using orvane::test::Picture;

using orvane::bench::kRoadHeight;
using orvane::bench::kRoadWidth;
using orvane::bench::standingBody;
using orvane::bench::threadCpuMsNow;

std::string extraText() {
    orvane::StudioExtra extra = orvane::studioDefaults();
    extra.contrast = 0.2;
    extra.saturation = 0.15;
    extra.temperature = 0.2;
    extra.curves[0] = {{0, 0.03}, {0.5, 0.55}, {1, 1}};
    extra.curves[3] = {{0, 0}, {0.5, 0.45}, {1, 1}};
    return orvane::serializeStudioExtra(extra);
}

// Frames drawn before the timing: more than the motion history holds, so that its buffers are all
// made before the allocations are counted.
constexpr int kWarmFrames = static_cast<int>(orvane::face_motion::History::kCapacity) + 8;

// Times draw() once per frame; withFilter attaches the filter with these settings and draws
// through its callback, otherwise the picture source itself is drawn (the cost any pass-through
// pays).
void renderCallback(benchmark::State& state, const std::map<std::string, double>& values, const std::string& extra,
                    int32_t previewMode, bool withFilter = true,
                    const std::function<void(orvane::Filter&)>& prepare = {}, int warmFrames = kWarmFrames) {
    orvane::bench::loadPluginOnce();
    ObsHost& host = ObsHost::instance();
    obs_source_t* source = host.createPictureSource(orvane::bench::rampPicture());
    obs_source_t* filterSource = nullptr;
    orvane::Filter* filter = nullptr;
    if (withFilter) {
        obs_data_t* settings = obs_data_create();
        for (const auto& [key, value] : values)
            orvane::writeSetting(settings, orvane::spec(key), value);
        if (!extra.empty())
            obs_data_set_string(settings, orvane::kExtraKey, extra.c_str());
        filterSource = host.attachFilter(source, orvane::kFilterId, settings);
        obs_data_release(settings);
        filter = static_cast<orvane::Filter*>(obs_obj_get_data(filterSource));
        filter->session->previewMode.store(previewMode);
        filter->session->previewUntil.store(previewMode ? orvane::steadyMs() + 3600000 : 0);
        if (prepare)
            prepare(*filter);
    }

    obs_enter_graphics();
    orvane::bench::FrameTarget target;
    size_t renderAllocations = 0;
    std::vector<double> threadCpuMs;
    const auto frame = [&](bool timed, size_t& allocations) {
        if (!target.begin())
            return;
        if (timed)
            state.ResumeTiming();
        const size_t before = orvane::bench::allocationCount();
        const size_t threadBefore = orvane::bench::threadAllocationCount();
        const double cpuBefore = threadCpuMsNow();
        orvane::bench::traceThreadAllocations(timed);
        if (filter)
            orvane::renderFrame(filter);
        else
            obs_source_video_render(source);
        orvane::bench::traceThreadAllocations(false);
        allocations += orvane::bench::allocationCount() - before;
        // Counted before the CPU time is kept: the list's own growth is not the callback's.
        if (timed)
            renderAllocations += orvane::bench::threadAllocationCount() - threadBefore;
        if (timed)
            threadCpuMs.push_back(threadCpuMsNow() - cpuBefore);
        if (timed)
            state.PauseTiming();
        target.finish();
    };
    size_t warmAllocations = 0;
    for (int i = 0; i < warmFrames; ++i)
        frame(false, warmAllocations);
    size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame(true, allocations);
        state.ResumeTiming();
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["render_allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(renderAllocations), benchmark::Counter::kAvgIterations);
    if (!threadCpuMs.empty()) {
        std::sort(threadCpuMs.begin(), threadCpuMs.end());
        state.counters["thread_cpu_ms_median"] = threadCpuMs[threadCpuMs.size() / 2];
    }
    if (filter) {
        state.counters["render_state"] = static_cast<double>(filter->session->render.state.load());
        state.counters["multi_field_weight"] = static_cast<double>(filter->road.multi.weight);
    }
    obs_leave_graphics();

    if (filter) {
        filter->bodyWorker.reset();
        filter->faceWorker.reset();
        filter->road.multi.worker.reset();
    }
    if (filterSource) {
        obs_source_filter_remove(source, filterSource);
        obs_source_release(filterSource);
    }
    obs_source_release(source);
}

void BM_PictureSourceWithoutFilter(benchmark::State& state) {
    renderCallback(state, {}, {}, 0, false);
}

void BM_RenderCallbackNeutral(benchmark::State& state) {
    renderCallback(state, {}, {}, 0);
}

void BM_RenderCallbackGradeOnly(benchmark::State& state) {
    renderCallback(state, {{"red_hue", 30}, {"blue_saturation", 40}, {"green_lightness", -20}}, {}, 0);
}

void BM_RenderCallbackEverything(benchmark::State& state) {
    renderCallback(state,
                   {{"global_intensity", 80},
                    {"red_hue", 30},
                    {"blue_saturation", 40},
                    {"green_lightness", -20},
                    {"custom1_enabled", 1},
                    {"custom1_color", 4280295679.0},
                    {"custom1_hue", 40},
                    {"custom2_enabled", 1},
                    {"custom2_color", 4278255360.0},
                    {"custom2_saturation", -30}},
                   extraText(), 2);
}

void BM_RenderCallbackBodyShaping(benchmark::State& state) {
    renderCallback(state,
                   {{"body_slim_enabled", 1}, {"body_slim_strength", 80}, {"waist_enabled", 1}, {"waist_strength", 60}},
                   {}, 0, true, [](orvane::Filter& filter) { filter.bodyWorker = standingBody(); });
}

void BM_RenderCallbackMakeupCream(benchmark::State& state) {
    renderCallback(state, {{"makeup_cream", 60}, {"makeup_filter", 40}}, {}, 0);
}

// Skin smoothing over a face the scripted engine finds in every input.
void BM_RenderCallbackFaceBeauty(benchmark::State& state) {
    orvane::test::ScriptedFace face;
    renderCallback(state, {{"uniform_enabled", 1}, {"uniform_strength", 80}}, {}, 0, true,
                   [&face](orvane::Filter& filter) { filter.faceWorker = face.worker(); });
}

// Two people far apart: group mode with the multi-person field drawn over both (a stand-in
// multi-person engine finds two standing people in every analysis copy; the field thread runs the
// real roster and composition). Warmed up until the field is drawn.
void BM_RenderCallbackGroupBodyShaping(benchmark::State& state) {
    orvane::test::ScriptedFace face;
    face.box = {0.22f, 0.1f, 0.06f, 0.1f};
    face.addOthers({{0.72f, 0.1f, 0.06f, 0.1f}});
    renderCallback(
        state, {{"body_slim_enabled", 1}, {"body_slim_strength", 80}}, {}, 0, true,
        [&face](orvane::Filter& filter) {
            filter.bodyWorker = standingBody();
            filter.faceWorker = face.worker();
            if (filter.modelDir.empty())
                filter.modelDir = "scripted";
            body_multi::WorkerSeams seams;
            seams.load = []() -> std::unique_ptr<body_multi::FrameModels> {
                auto models = std::make_unique<body_multi::test::ScriptedModels>(640, 360);
                models->people = {body_multi::test::standing(1, 160, 50, 60), body_multi::test::standing(2, 480, 50, 60)};
                return models;
            };
            filter.road.multi.worker = std::make_unique<body_multi::MultiWorker>(std::move(seams));
        },
        kWarmFrames);
}

// The software renderer needs most of a second to finish each graded 1080p frame (outside the
// timing), so the graded cases run a fixed number of frames.
BENCHMARK(BM_PictureSourceWithoutFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderCallbackNeutral)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderCallbackGradeOnly)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_RenderCallbackEverything)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_RenderCallbackBodyShaping)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_RenderCallbackMakeupCream)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_RenderCallbackGroupBodyShaping)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_RenderCallbackFaceBeauty)->Unit(benchmark::kMicrosecond)->Iterations(60);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ObsHost::instance().shutdown();
    return 0;
}
