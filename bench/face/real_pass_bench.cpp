// The whole analysis of 1280 x 720 frames on the real models and photos kept beside the project
// (../shared, or ORVANE_SHARED_DIR): one large face (woman_portrait.jpg), two faces (laos.jpg),
// four faces of different sizes, and a picture without a face. Skipped when the models are not
// there. Two rhythms: a 30 fps stream (the detection schedule rests the detector between its
// runs) and frames 300 ms apart (every frame runs the detector).
//
// Counters are ms per frame: every stage of the analysis, "model_ms" (detector and mesh runs and
// the wait for the face-atlas segmentation), "own_ms" (the rest of the analysis: the project's own
// work), "inference_ms" (the whole analysis) and "own_share" (own_ms / inference_ms);
// "process_cpu_ms" is the CPU time of the whole process (every thread: the sessions' pools, the
// side tasks, the row bands) per frame, the figure that a share of the cores is measured by;
// "alone_share" is the share of the banded stages' runs that worked on the calling thread alone
// (their recent banded runs were slower).
#include "face/face_runtime.h"
#include "face/face_runtime_impl.h"

#include "face_test_support.h"
#include "real_scenes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>

namespace {

using namespace orvane;
using namespace std::chrono_literals;

using bench::expectedFaces;
using bench::kFourFaces;
using bench::kNoFace;
using bench::kOneFace;
using bench::kTwoFaces;
using bench::Scene;
using bench::scene;
using bench::sceneName;

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_RealPass(benchmark::State& state) {
    const std::optional<std::filesystem::path> shared = test::sharedDir();
    if (!shared) {
        state.SkipWithError("real models and photos not present");
        return;
    }
    const auto which = static_cast<Scene>(state.range(0));
    const auto step = std::chrono::milliseconds(state.range(1));
    state.SetLabel(std::string(sceneName(which)) + (state.range(1) < 100 ? " stream" : " detector_every_frame"));
    FaceRuntime runtime(*shared / "models", ORVANE_BENCH_ORT_PATH);
    FaceInput in = scene(which);
    in.generation = 1;
    in.captureTime = SteadyTime{} + 10s;
    // Warm-up: the sessions' first runs, the whole-frame segmentation and the orientation settle.
    for (int k = 0; k < 12; ++k) {
        in.captureTime += step;
        ++in.frameNumber;
        runtime.infer(in);
    }
    std::array<double, face_timing::kStageCount> total{};
    double inference = 0.0;
    std::uint32_t faces = 0, frames = 0, wrongCount = 0, meshRuns = 0, detectorRuns = 0;
    const face_detail::BandChoice::Tally before = runtime.impl().bands.tally();
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        in.captureTime += step;
        ++in.frameNumber;
        const FaceResult r = runtime.infer(in);
        for (std::size_t k = 0; k < total.size(); ++k)
            total[k] += r.stageMs[k];
        inference += r.inferenceMs;
        faces = static_cast<std::uint32_t>(r.tracks.size());
        meshRuns += r.meshAttempts;
        detectorRuns += r.detectorPasses;
        wrongCount += faces != expectedFaces(which) ? 1u : 0u;
        ++frames;
    }
    const double cpu = processCpuMs() - cpuBefore;
    if (wrongCount != 0)
        state.SkipWithError("the analysis did not find the scene's faces on every frame");
    const double n = static_cast<double>(frames);
    double model = 0.0;
    for (std::size_t k = 0; k < total.size(); ++k) {
        const bool modelStage =
            k == face_timing::DetectRun || k == face_timing::MeshRun || k == face_timing::SemanticWait;
        if (modelStage)
            model += total[k];
        state.counters[face_timing::stageNames[k]] = benchmark::Counter(total[k] / n);
    }
    state.counters["model_ms"] = benchmark::Counter(model / n);
    state.counters["own_ms"] = benchmark::Counter((inference - model) / n);
    state.counters["inference_ms"] = benchmark::Counter(inference / n);
    state.counters["own_share"] = benchmark::Counter(inference > 0.0 ? (inference - model) / inference : 0.0);
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu / n);
    state.counters["faces"] = benchmark::Counter(static_cast<double>(faces));
    state.counters["mesh_runs"] = benchmark::Counter(meshRuns / n);
    state.counters["detector_runs"] = benchmark::Counter(detectorRuns / n);
    const face_detail::BandChoice::Tally after = runtime.impl().bands.tally();
    const auto banded = static_cast<double>(after.banded - before.banded);
    const auto alone = static_cast<double>(after.alone - before.alone);
    state.counters["alone_share"] = benchmark::Counter(banded + alone > 0.0 ? alone / (banded + alone) : 0.0);
}
BENCHMARK(BM_RealPass)
    ->ArgsProduct({{kOneFace, kTwoFaces, kFourFaces, kNoFace}, {33, 300}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
