// One frame of the face geometry worker, per stage: with 1, 2 and 6 synthetic faces on a scripted
// engine (the project's own geometry apart from the models: regions, smoothing, warp fields), and
// with the real models on laos.jpg when they are beside the project. Frames are 33 ms apart, so
// the detector runs every third or fourth frame as it does live. Counters are milliseconds per
// frame: total, detect (averaged over all frames), mesh and field stages.
#include "geometry/smooth_face_worker.h"

#include "face_test_support.h"
#include "geometry_test_support.h"

#include <benchmark/benchmark.h>

namespace orvane {
namespace {

struct StageTotals {
    double total = 0, detect = 0, mesh = 0, field = 0;
    std::int64_t frames = 0;
};

void report(benchmark::State& state, const StageTotals& t) {
    const double n = static_cast<double>(std::max<std::int64_t>(t.frames, 1));
    state.counters["total_ms"] = t.total / n;
    state.counters["detect_ms"] = t.detect / n;
    state.counters["mesh_ms"] = t.mesh / n;
    state.counters["field_ms"] = t.field / n;
}

// Feeds frames of `source` (copied per frame, as render stages them) and times the worker's stages.
void runFrames(benchmark::State& state, SmoothFaceWorker& worker, const FaceInput& source, std::uint32_t outW,
               std::uint32_t outH) {
    StageTotals totals;
    std::uint64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto in = std::make_shared<FaceInput>(source);
        in->frameNumber = ++n;
        in->captureTime = SteadyTime{} + std::chrono::milliseconds(10000 + 33 * static_cast<std::int64_t>(n));
        state.ResumeTiming();
        worker.submit(in, outW, outH);
        test::waitIdle(worker, std::chrono::seconds(30));
        const auto r = worker.pick(n);
        if (!r) {
            state.SkipWithError("no result");
            return;
        }
        totals.total += r->totalMs;
        totals.detect += r->detectMs;
        totals.mesh += r->meshMs;
        totals.field += r->fieldMs;
        ++totals.frames;
    }
    report(state, totals);
}

void BM_SyntheticFaces(benchmark::State& state) {
    const int faces = static_cast<int>(state.range(0));
    test::ScriptedEngine engine;
    std::vector<test::SceneFace> scene;
    // Faces of 150 analysis pixels (300 output pixels) in a row across a 960 x 540 frame.
    for (int i = 0; i < faces; ++i)
        scene.push_back(test::SceneFace{80.0 + 160.0 * i, 270.0, 110.0});
    engine.setScene(scene);
    SmoothFaceWorker::Seams seams;
    seams.engines = engine.factory();
    SmoothFaceWorker worker(std::move(seams));
    const auto frame = test::frame(960, 540, 0, 0.0);
    for (int warm = 0; warm < 30; ++warm) { // past the reference capture and weight fade-in
        auto in = std::make_shared<FaceInput>(*frame);
        in->frameNumber = 1000000 + static_cast<std::uint64_t>(warm);
        in->captureTime = SteadyTime{} + std::chrono::milliseconds(5000 + 33 * warm);
        worker.submit(in, 1920, 1080);
        test::waitIdle(worker);
    }
    runFrames(state, worker, *frame, 1920, 1080);
}
BENCHMARK(BM_SyntheticFaces)->Arg(1)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RealModelsLaos(benchmark::State& state) {
    const auto shared = test::sharedDir();
    if (!shared) {
        state.SkipWithError("real models and photos not present");
        return;
    }
    const FaceInput photo = test::loadPhoto(*shared / "photos" / "laos.jpg");
    SmoothFaceWorker worker(*shared / "models", ORVANE_BENCH_ORT_PATH);
    runFrames(state, worker, photo, photo.width * 2, photo.height * 2);
}
BENCHMARK(BM_RealModelsLaos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(150);

} // namespace
} // namespace orvane

BENCHMARK_MAIN();
