// Single-person body shaping per frame: the render-side step (tracker update, parameters with the
// bust, packing), the pose engine's own pre- and post-processing at the analysed size of a
// 1280 x 720 frame, the whole engine on tiny models (inference nearly free), and the real pose
// models on laos.jpg framed in 1280 x 720 when they are present.
#include "body/body_shape_math.h"
#include "body/body_tracker.h"
#include "body/pose_engine.h"
#include "body/pose_steps.h"
#include "body_test_support.h"
#include "face_test_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

namespace {

using namespace body_shape;

void renderStep(benchmark::State& state) {
    Tracker tr;
    tr.setLineESlim(true);
    tr.guardOn = true;
    tr.genderFree = true;
    tr.frameW = 1280;
    tr.frameH = 720;
    Amounts a;
    a.slim = 0.4f;
    a.waist = 0.3f;
    a.head = 0.2f;
    a.hip = 0.5f;
    a.arm = 0.3f;
    a.bust = 0.6f;
    a.lineC = true;
    double t = 1;
    int frame = 0;
    for (auto _ : state) {
        body_test::Pose pose;
        pose.neck.x += 3 * std::sin(static_cast<float>(frame) * 0.1f); // a body swaying a little
        Observation o = body_test::observe(pose, t, 1);
        tr.update(o);
        const Params p = tr.params(body_test::at(t), true);
        const Packed v = pack(p, a, 1280, 720);
        benchmark::DoNotOptimize(v);
        t += 1.0 / 30;
        ++frame;
    }
}
BENCHMARK(renderStep);

// A 640 x 360 analysed picture of a 1280 x 720 frame with a bright figure.
Input figure() {
    Input in = body_test::blackPicture(640, 360);
    in.frameWidth = 1280;
    in.frameHeight = 720;
    body_test::paintRect(in, 270, 100, 370, 330);
    body_test::paintRect(in, 260, 30, 380, 100);
    return in;
}

void detectorTensor(benchmark::State& state) {
    const Input in = figure();
    const Letterbox box = letterbox(in.width, in.height);
    std::vector<float> tensor;
    for (auto _ : state) {
        fillDetectorTensor(in, box, tensor);
        benchmark::DoNotOptimize(tensor.data());
    }
}
BENCHMARK(detectorTensor);

void landmarkCrop(benchmark::State& state) {
    const Input in = figure();
    std::vector<float> tensor;
    for (auto _ : state)
        benchmark::DoNotOptimize(fillLandmarkCrop(in, Region{{320, 180}, 286, 0.05f}, tensor));
}
BENCHMARK(landmarkCrop);

void wallsAndWidths(benchmark::State& state) {
    const Input in = figure();
    const Frame f = bodyFrame(body_test::skeleton(body_test::Pose{{320, 126}, 76}), [] {
        Visibilities v;
        v.fill(0.95f);
        return v;
    }());
    std::vector<float> luma(static_cast<std::size_t>(in.width) * in.height);
    for (auto _ : state) {
        for (std::size_t i = 0; i < luma.size(); ++i)
            luma[i] = 0.299f * in.rgba[i * 4] + 0.587f * in.rgba[i * 4 + 1] + 0.114f * in.rgba[i * 4 + 2];
        benchmark::DoNotOptimize(findWalls(luma, 640, 360, f));
        benchmark::DoNotOptimize(measureWidths(f, [&](float x, float y) -> int {
            if (!(x >= 0 && y >= 0 && x < 640 && y < 360))
                return -1;
            return in.rgba[(static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 4] > 128 ? 1 : 0;
        }));
    }
}
BENCHMARK(wallsAndWidths);

void heatmapRefine(benchmark::State& state) {
    std::vector<float> heat(kHeatmapSide * kHeatmapSide * kLandmarkCount, -1.0f);
    for (std::size_t i = 0; i < heat.size(); i += 97)
        heat[i] = 3;
    for (auto _ : state)
        for (int i = 0; i < kLandmarkCount; ++i)
            benchmark::DoNotOptimize(refineWithHeatmap({128.0f + static_cast<float>(i), 100}, heat, i));
}
BENCHMARK(heatmapRefine);

// The whole engine on the tiny models: the project's own processing with nearly free inference.
void engineTiny(benchmark::State& state) {
    Engine engine(std::filesystem::path(ORVANE_BENCH_TINY_BODY_MODELS) / "good", ORVANE_BENCH_ORT_PATH, false);
    Input in = figure();
    in.wantGender = true;
    for (auto _ : state) {
        in.captureNs += 33'333'333;
        benchmark::DoNotOptimize(engine.run(in));
    }
}
BENCHMARK(engineTiny)->Unit(benchmark::kMillisecond);

// The real pose models on laos.jpg framed in 1280 x 720 and analysed at 640 x 360.
void engineReal(benchmark::State& state) {
    const std::filesystem::path models = ORVANE_BENCH_REAL_BODY_MODELS;
    const auto shared = orvane::test::sharedDir();
    if (!shared || !std::filesystem::exists(models / kGenderModel)) {
        state.SkipWithError("real body models absent");
        return;
    }
    const orvane::FaceInput framed =
        orvane::test::letterbox(orvane::test::loadPhoto(*shared / "photos" / "laos.jpg"), 1280, 720);
    const orvane::FaceInput small = orvane::test::fitWithin(framed, 640);
    Input in;
    in.width = small.width;
    in.height = small.height;
    in.frameWidth = 1280;
    in.frameHeight = 720;
    in.rgba = small.pixels;
    in.wantGender = state.range(0) != 0;
    Engine engine(models, ORVANE_BENCH_ORT_PATH, false);
    for (auto _ : state) {
        in.captureNs += 33'333'333;
        benchmark::DoNotOptimize(engine.run(in));
    }
}
BENCHMARK(engineReal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
