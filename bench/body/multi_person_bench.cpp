// Multi-person analysis: the model resamplers and the float plane resamplers at the 640 x 360
// analysis size (pixels per second), a full tracking step for 1, 2 and 3 scripted people, and the
// real models' step on the shared two-person photo when present.

#include "body/multi_person/image_resample.h"
#include "body/multi_person/landmark_math.h"
#include "body/multi_person/model_decode.h"
#include "body/multi_person/model_engine.h"
#include "body/multi_person/multi_pose.h"
#include "body/multi_person/multi_worker.h"
#include "face_test_support.h"
#include "scripted_people.h"
#include "shared/float_planes/resize_area.h"
#include "shared/float_planes/resize_linear.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <numeric>

using namespace body_multi;

namespace {

// Times the resamplers one call per iteration, with sources, and the RGB destinations, built
// before the loop so that their setup is not measured. The tracking benchmarks carry state
// instead: every iteration advances the same tracker by 1/30 s, so they first run untimed frames
// and then time later frames on the same clock. Pixel rates and people counts are published as
// counters after the loop.
constexpr int kW = 640;
constexpr int kH = 360;

std::vector<std::uint8_t> noiseRgb() {
    std::vector<std::uint8_t> rgb(kW * kH * 3);
    std::uint32_t s = 12345;
    for (auto& v : rgb) {
        // A fixed seed gives every run the same picture. The top byte is taken because the low
        // bits of a generator modulo 2^32 repeat with short periods.
        s = s * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(s >> 24);
    }
    return rgb;
}

void setRate(benchmark::State& state) {
    state.counters["Mpix/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6, benchmark::Counter::kIsRate);
}

void BM_ResizeAreaRgbToDetector(benchmark::State& state) {
    const auto src = noiseRgb();
    std::vector<std::uint8_t> dst(224 * 126 * 3);
    for (auto _ : state) {
        mr::resizeAreaRgb(src, kW, kH, 224, 126, dst);
        benchmark::DoNotOptimize(dst.data());
    }
    setRate(state);
}
BENCHMARK(BM_ResizeAreaRgbToDetector);

void BM_ResizeLinearRgbToPersonBoxes(benchmark::State& state) {
    const auto src = noiseRgb();
    std::vector<std::uint8_t> dst(640 * 360 * 3);
    for (auto _ : state) {
        // 416 x 234 is the frame scaled by 0.65 on both axes, so the aspect ratio is kept.
        mr::resizeLinearRgb(src, kW, kH, 416, 234, dst);
        benchmark::DoNotOptimize(dst.data());
    }
    setRate(state);
}
BENCHMARK(BM_ResizeLinearRgbToPersonBoxes);

void BM_WarpRgbLandmarkCrop(benchmark::State& state) {
    const auto src = noiseRgb();
    std::vector<std::uint8_t> dst(256 * 256 * 3);
    // The matrix is computed once outside the loop, leaving only the warp in the measured time.
    const auto m = mr::cropToFrame(Roi{320, 200, 300, 0.2});
    for (auto _ : state) {
        mr::warpRgb(src, kW, kH, m.data(), true, 256, 256, dst);
        benchmark::DoNotOptimize(dst.data());
    }
    // The rate counts the 256 x 256 = 65,536 output pixels, not the frame's, so it does not
    // compare directly with the figures from setRate.
    state.counters["Mpix/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 256 * 256 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WarpRgbLandmarkCrop);

void BM_FloatAreaToCells(benchmark::State& state) {
    std::vector<float> plane(kW * kH);
    std::iota(plane.begin(), plane.end(), 0.0f);
    const int dw = static_cast<int>(state.range(0));
    const int dh = static_cast<int>(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(resizeArea(plane, kW, kH, dw, dh).data.data());
    setRate(state);
}
// 160 x 90 shrinks by exactly 4 on both axes; 252 x 140 gives the fractional ratios 2.54 and 2.57,
// where source pixels straddle cells.
BENCHMARK(BM_FloatAreaToCells)->Args({160, 90})->Args({252, 140});

void BM_FloatLinearToFrame(benchmark::State& state) {
    Grid cells{160, 90, std::vector<float>(160 * 90, 0.5f)};
    for (auto _ : state)
        benchmark::DoNotOptimize(resizeLinear(cells, kW, kH).data());
    setRate(state);
}
BENCHMARK(BM_FloatLinearToFrame);

// One multi-mode step per iteration over `people` scripted people, their faces given every frame.
void BM_TrackingStepScripted(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    test::ScriptedModels models(kW, kH);
    std::vector<FaceF> faces;
    for (int i = 0; i < n; ++i) {
        models.people.push_back(test::standing(i + 1, 110 + 200 * i, 60, 90));
        faces.push_back(models.people.back().faceF());
    }
    // Height comes before width here, the reverse of the ScriptedModels constructor above.
    MultiPose tracker(models, kH, kW, true, true);
    double t = 0;
    // Five untimed steps take the tracker past its first frames. The first timestamp is 1/30, not
    // 0, since t is advanced before it is passed. With one person a null pointer is passed instead
    // of the face list.
    for (int i = 0; i < 5; ++i)
        tracker.step(t += 1.0 / 30, n > 1 ? &faces : nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(tracker.step(t += 1.0 / 30, n > 1 ? &faces : nullptr).people.size());
    // This takes one more step after the timing, so the count can be compared with the benchmark's
    // argument without adding to the measured time.
    state.counters["people"] = static_cast<double>(tracker.step(t += 1.0 / 30, n > 1 ? &faces : nullptr).people.size());
}
BENCHMARK(BM_TrackingStepScripted)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The real models on the shared two-person photo: one whole frame (tracker step, masks, planes).
void BM_RealFrameLaos(benchmark::State& state) {
    const auto shared = orvane::test::sharedDir();
    const std::filesystem::path real = ORVANE_BENCH_REAL_MULTI_MODELS;
    // The empty optional is tested first, so the later dereference of shared is reached only when
    // the directory was found.
    if (!shared || !std::filesystem::exists(real / mr::kYoloxFile) ||
        !std::filesystem::exists(*shared / "photos" / "laos.jpg")) {
        state.SkipWithError("real models or photo absent");
        return;
    }
    const auto small = orvane::test::fitWithin(orvane::test::loadPhoto(*shared / "photos" / "laos.jpg"), 640);
    mr::Rgb frame{static_cast<int>(small.width), static_cast<int>(small.height), {}};
    // Pixels have four bytes; copying the first three of each group drops the fourth and leaves
    // packed RGB.
    for (std::size_t i = 0; i < small.pixels.size(); i += 4)
        frame.rgb.insert(frame.rgb.end(), small.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                         small.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    mr::EngineOptions options;
    options.runtimePath = ORVANE_BENCH_ORT_PATH;
    mr::Engine engine(real, false, options);
    MultiPose tracker(engine, frame.height, frame.width, true, true);
    double t = 0;
    std::size_t people = 0;
    // 25 untimed frames, then the timed loop goes on from t = 25/30 without a jump in time.
    for (int i = 0; i < 25; ++i)
        people = mr::runFrame(engine, tracker, frame, t += 1.0 / 30, std::nullopt)->frame.persons.size();
    for (auto _ : state)
        people = mr::runFrame(engine, tracker, frame, t += 1.0 / 30, std::nullopt)->frame.persons.size();
    state.counters["people"] = static_cast<double>(people);
    // The engine was made before the untimed frames and is not reset here, so these averages are
    // per model call over the whole run. A model that was never called reports 0 instead of
    // dividing by zero.
    const ModelCounters c = engine.counters();
    state.counters["landmark_ms"] = c.landmarkCalls ? c.landmarkMs / c.landmarkCalls : 0.0;
    state.counters["yolox_ms"] = c.yoloxCalls ? c.yoloxMs / c.yoloxCalls : 0.0;
}
// The fixed count makes each run time the same 30 timestamps, rather than letting the library
// choose how far the tracker advances.
BENCHMARK(BM_RealFrameLaos)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

BENCHMARK_MAIN();
