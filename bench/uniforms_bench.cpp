// Per-frame cost of making uniforms (run every frame while a streamer profile cross-fades, under
// the session mutex), of the curve tables (a hit per update, a rebuild per curve edit) and of the
// Grade techniques' tables (a bake per update that changes a band, the extra grade or a curve). The
// "allocs" counter is heap allocations per iteration, counted by the replaced operator new.

#include "core/filter/features.h"
#include "core/render/effect/uniforms.h"
#include "core/render/uploads/grade_table.h"
#include "studio/settings/luts.h"

#include <benchmark/benchmark.h>

#include "allocation_counter.h"

#include <string>

namespace {

using namespace orvane;

// A busy grade: every family active, so no branch is skipped.
Values busySettings() {
    Values v = defaults();
    for (const char* key : {"red_hue", "azure_saturation", "rose_lightness", "custom1_lightness", "custom2_hue"})
        v.at(key) = 20;
    for (const char* slider : {"custom1", "custom2", "degray", "deyellow", "uniform", "shine", "undereye", "teeth",
                               "clarity", "body_slim", "waist", "hip", "arm_slim", "face_smooth"}) {
        v.at(std::string(slider) + "_enabled") = 1;
        if (v.count(std::string(slider) + "_strength"))
            v.at(std::string(slider) + "_strength") = 35;
    }
    v.at("look_mode") = 1;
    v.at("warm_strength") = 50;
    v.at("face_shape_bigeye_l") = 30;
    v.at("face_shape_bust") = 20;
    v.at("makeup_lip") = 60;
    return v;
}

StudioExtra curvedExtra(size_t points) {
    StudioExtra e;
    e.gamma = 0.2;
    for (Curve& curve : e.curves) {
        curve.clear();
        for (size_t i = 0; i < points; ++i) {
            const double x = static_cast<double>(i) / static_cast<double>(points - 1);
            curve.push_back({x, x * x});
        }
    }
    return e;
}

void reportAllocations(benchmark::State& state, size_t before) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(orvane::bench::allocationCount() - before),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_MakeUniforms(benchmark::State& state) {
    const Values settings = busySettings();
    const StudioExtra extra = curvedExtra(8);
    makeUniforms(settings, extra); // first use builds the key tables
    const size_t before = orvane::bench::allocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(makeUniforms(settings, extra));
    reportAllocations(state, before);
}
BENCHMARK(BM_MakeUniforms);

// A cross-fade: the render road blends two settings maps and makes a record every frame.
void BM_MakeUniformsCrossFade(benchmark::State& state) {
    Values settings = busySettings();
    const StudioExtra extra = curvedExtra(8);
    double& fading = settings.at("global_intensity");
    makeUniforms(settings, extra);
    const size_t before = orvane::bench::allocationCount();
    int frame = 0;
    for (auto _ : state) {
        fading = static_cast<double>(frame++ % 101);
        benchmark::DoNotOptimize(makeUniforms(settings, extra));
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_MakeUniformsCrossFade);

void BM_LutCacheHit(benchmark::State& state) {
    StudioLutCache cache;
    StudioExtra extra = curvedExtra(static_cast<size_t>(state.range(0)));
    cache.get(extra);
    const size_t before = orvane::bench::allocationCount();
    for (auto _ : state) {
        extra.gamma = extra.gamma > 0 ? 0.0 : 0.1; // not a curve: no rebuild
        benchmark::DoNotOptimize(cache.get(extra));
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_LutCacheHit)->Arg(2)->Arg(64);

void BM_LutRebuild(benchmark::State& state) {
    StudioLutCache cache;
    StudioExtra extra = curvedExtra(static_cast<size_t>(state.range(0)));
    cache.get(extra);
    const size_t before = orvane::bench::allocationCount();
    CurvePoint& moving = extra.curves[4][1];
    const double base = moving.y;
    int step = 0;
    for (auto _ : state) {
        moving.y = base - 1e-9 * (step++ % 2); // a curve edit: all five tables rebuilt
        benchmark::DoNotOptimize(cache.get(extra));
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_LutRebuild)->Arg(2)->Arg(64);

void BM_BakeGradeTable(benchmark::State& state) {
    Uniforms u = makeUniforms(busySettings(), curvedExtra(8));
    StudioLutCache luts;
    u.luts = luts.get(curvedExtra(8));
    const GradeTableInputs inputs = gradeTableInputs(u);
    const size_t before = orvane::bench::allocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(bakeGradeTable(inputs));
    reportAllocations(state, before);
}
BENCHMARK(BM_BakeGradeTable)->Unit(benchmark::kMicrosecond);

void BM_FeatureEnabled(benchmark::State& state) {
    ov::base::featureEnabled("line_d_bust");
    const size_t before = orvane::bench::allocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(ov::base::featureEnabled("line_d_bust_guard"));
    reportAllocations(state, before);
}
BENCHMARK(BM_FeatureEnabled);

} // namespace

BENCHMARK_MAIN();
