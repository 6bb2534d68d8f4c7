// The whole analysis of a 1280 x 720 frame (detection, meshes, tracks, masks, zones, body channel,
// skin tone and tone map) with 1, 2 and 10 faces on tiny generated models whose mesh draws a
// face-like outline. The models cost next to nothing, so the stage counters (ms per frame) show
// the project's own work apart from model time: "model_ms" sums the model runs and the wait for
// the face-atlas segmentation, "own_ms" everything else.
#include "face/face_runtime.h"

#include "face_frames.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace orvane;
using namespace std::chrono_literals;

using bench::frameWithFaces;

void BM_InferencePass(benchmark::State& state) {
    FaceRuntime runtime(ORVANE_BENCH_SHAPED_MODELS, ORVANE_BENCH_ORT_PATH);
    FaceInput in = frameWithFaces(static_cast<int>(state.range(0)));
    in.captureTime = SteadyTime{} + 10s;
    std::array<double, face_timing::kStageCount> total{};
    double inference = 0.0;
    std::size_t faces = 0;
    for (auto _ : state) {
        in.captureTime += 300ms; // past the detection cache: every frame runs the detector
        const FaceResult r = runtime.infer(in);
        for (std::size_t k = 0; k < total.size(); ++k)
            total[k] += r.stageMs[k];
        inference += r.inferenceMs;
        faces = r.tracks.size();
    }
    const double n = static_cast<double>(state.iterations());
    double model = 0.0, own = 0.0;
    for (std::size_t k = 0; k < total.size(); ++k) {
        const bool modelStage = k == face_timing::DetectRun || k == face_timing::MeshRun ||
                                k == face_timing::SemanticWait || k == face_timing::SemanticParallel ||
                                k == face_timing::BodySemanticBackground;
        if (k != face_timing::SemanticParallel && k != face_timing::BodySemanticBackground)
            (modelStage ? model : own) += total[k];
        state.counters[face_timing::stageNames[k]] = benchmark::Counter(total[k] / n);
    }
    state.counters["model_ms"] = benchmark::Counter(model / n);
    state.counters["own_ms"] = benchmark::Counter(own / n);
    state.counters["inference_ms"] = benchmark::Counter(inference / n);
    state.counters["faces"] = benchmark::Counter(static_cast<double>(faces));
}
BENCHMARK(BM_InferencePass)->Arg(1)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
