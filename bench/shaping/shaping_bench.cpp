// Face shaping per face at real sizes: computeFace with all 49 items at +1 or -1 and the full
// refinement list (126 brushes) on faces 300 and 600 pixels wide, rasterMasks with every colour
// item on (and a many-large-shapes worst case that takes the second thread), and the geometry
// worker's shaping stage as it runs live with 1 and 6 faces (counter shape_ms per frame).
#include "geometry/smooth_face_worker.h"
#include "shaping/face_shaping.h"

#include "geometry_test_support.h"
#include "synthetic_face.h"

#include <benchmark/benchmark.h>

namespace {

face_shape::Values allItems(double amount) {
    face_shape::Values v;
    v.left.fill(amount);
    v.right.fill(amount);
    return v;
}

// Every refine point dragged within its limit, alternating directions.
std::vector<face_shape::RefineEntry> fullRefine() {
    std::vector<face_shape::RefineEntry> list;
    int k = 0;
    for (const std::int32_t p : face_shape::refinePts()) {
        const double a = 0.7 * k++;
        list.push_back({p, 0.01 * std::cos(a), 0.01 * std::sin(a), 0.12, 0.5, false});
    }
    return list;
}

void BM_ComputeFace(benchmark::State& state) {
    const double width = static_cast<double>(state.range(0));
    const double amount = state.range(1) ? 1.0 : -1.0;
    const bool refine = state.range(2) != 0;
    const auto lm = orvane::test::syntheticFace(960, 540, width, 0.2);
    const auto values = allItems(amount);
    const auto entries = fullRefine();
    for (auto _ : state) {
        auto r = face_shape::computeFace(lm, values, 1.0, 5.0, 1920, 1080, 64, refine ? &entries : nullptr);
        benchmark::DoNotOptimize(r.dx.data());
    }
}
BENCHMARK(BM_ComputeFace)
    ->ArgNames({"fw", "plus", "refine"})
    ->Args({300, 1, 0})
    ->Args({300, 0, 0})
    ->Args({300, 1, 1})
    ->Args({600, 1, 1})
    ->Args({600, 0, 1})
    ->Unit(benchmark::kMillisecond);

void BM_RasterMasks(benchmark::State& state) {
    const double width = static_cast<double>(state.range(0));
    const auto lm = orvane::test::syntheticFace(960, 540, width, 0.2);
    face_shape::Result r = face_shape::computeFace(lm, allItems(1.0), 1.0, 0.0, 1920, 1080, 64, nullptr);
    if (state.range(1)) { // worst case: many large blurred shapes over the whole rectangle
        for (int k = 0; k < 12; ++k) {
            face_shape::ColorShape s;
            s.channel = "EITHSF"[k % 6];
            s.kind = face_shape::Ellipse;
            s.pts = {{960.0 + (k - 6) * 0.03 * width, 540.0}};
            s.rx = 0.4 * width;
            s.ry = 0.5 * width;
            s.angle = 0.1 * k;
            s.blur = 0.05 * width;
            s.amount = 0.7;
            r.color.push_back(s);
        }
    }
    state.counters["shapes"] = static_cast<double>(r.color.size());
    for (auto _ : state) {
        auto m = face_shape::rasterMasks(r, 1920, 1080);
        benchmark::DoNotOptimize(m.featureMask.data());
    }
}
BENCHMARK(BM_RasterMasks)
    ->ArgNames({"fw", "worst"})
    ->Args({300, 0})
    ->Args({600, 0})
    ->Args({600, 1})
    ->Unit(benchmark::kMillisecond);

void BM_ShapingStage(benchmark::State& state) {
    using namespace orvane;
    const int faces = static_cast<int>(state.range(0));
    test::ScriptedEngine engine;
    std::vector<test::SceneFace> scene;
    for (int i = 0; i < faces; ++i) // 240 output pixels wide, in a row across a 960 x 540 frame
        scene.push_back(test::SceneFace{faces == 1 ? 480.0 : 105.0 + 150.0 * i, 270.0, 120.0});
    engine.setScene(scene);
    SmoothFaceWorker::Seams seams;
    seams.engines = engine.factory();
    SmoothFaceWorker worker(std::move(seams));
    std::array<float, 100> shape{};
    for (std::size_t i = 0; i < 98; ++i)
        shape[i] = i % 4 < 2 ? 1.0f : -1.0f;
    worker.setShape(shape, true);
    const auto frame = test::frame(960, 540, 0, 0.0);
    double shapeMs = 0.0;
    std::int64_t frames = 0;
    std::uint64_t n = 0;
    for (auto _ : state) {
        auto in = std::make_shared<FaceInput>(*frame);
        in->frameNumber = ++n;
        in->captureTime = SteadyTime{} + std::chrono::milliseconds(5000 + 33 * static_cast<std::int64_t>(n));
        worker.submit(in, 1920, 1080);
        test::waitIdle(worker, std::chrono::seconds(30));
        if (n > 30) { // past the weight fade-in
            const auto r = worker.pick(n);
            shapeMs += r ? r->shapeMs : 0.0;
            ++frames;
        }
    }
    state.counters["shape_ms"] = shapeMs / static_cast<double>(std::max<std::int64_t>(frames, 1));
    state.counters["shape_ms_per_face"] = state.counters["shape_ms"] / faces;
}
BENCHMARK(BM_ShapingStage)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(150);

} // namespace

BENCHMARK_MAIN();
