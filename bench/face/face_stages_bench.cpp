// Detection and mesh stages on a 1280 x 720 frame with one and with ten faces. The tiny models do
// almost nothing, so the figures are the project's own tensor filling, decoding, suppression,
// crops and landmark mapping (plus the runtime's per-call overhead). Per-stage times are reported
// as counters in milliseconds per iteration.
#include "face/face_runtime.h"
#include "face/face_runtime_impl.h"

#include "face_frames.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace orvane;

using bench::frameWithFaces;

FaceRuntime& runtime() {
    static FaceRuntime engine(ORVANE_BENCH_TINY_MODELS, ORVANE_BENCH_ORT_PATH);
    return engine;
}

void report(benchmark::State& state, const FaceResult& total, std::initializer_list<face_timing::Stage> stages) {
    const double n = static_cast<double>(state.iterations());
    for (const face_timing::Stage s : stages)
        state.counters[face_timing::stageNames[s]] = benchmark::Counter(total.stageMs[s] / n);
}

void BM_DetectionStage(benchmark::State& state) {
    const FaceInput in = frameWithFaces(static_cast<int>(state.range(0)));
    auto& impl = runtime().impl();
    FaceResult total;
    std::size_t found = 0;
    for (auto _ : state) {
        found = impl.detect(in, total).size();
        benchmark::DoNotOptimize(found);
    }
    if (found != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("unexpected face count");
    report(state, total, {face_timing::DetectPrepare, face_timing::DetectRun, face_timing::DetectDecode});
}
BENCHMARK(BM_DetectionStage)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_MeshStage(benchmark::State& state) {
    const FaceInput in = frameWithFaces(static_cast<int>(state.range(0)));
    auto& impl = runtime().impl();
    FaceResult scratch;
    const auto detections = impl.detect(in, scratch);
    FaceResult total;
    std::size_t meshed = 0;
    for (auto _ : state) {
        meshed = impl.mesh(in, detections, total).measurements.size();
        benchmark::DoNotOptimize(meshed);
    }
    if (meshed != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("unexpected mesh count");
    report(state, total, {face_timing::MeshPrepare, face_timing::MeshRun});
}
BENCHMARK(BM_MeshStage)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
