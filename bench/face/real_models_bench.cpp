// Each real model run alone on the input the analysis feeds it (the one-face 1280 x 720 scene:
// the detector's full-size tensor, the mesh crop of the face, the face-atlas tensor), in a session
// of its own with the given intra-operation threads, beside nothing else. Set against the same
// model's stage in BM_RealPass, the difference is what the pass adds around the model (thread pools
// competing, copies, allocations). "mesh_as_opened" is the mesh model as the analysis opens it
// (its activations rewritten, see slope_rewrite.h). Skipped when the real models are absent.
#include "face/detect_stage.h"
#include "face/face_runtime.h"
#include "face/face_runtime_impl.h"
#include "face/mesh_stage.h"
#include "face/ort/ort_handles.h"
#include "face/ort/ort_loader.h"
#include "face/ort/slope_rewrite.h"
#include "face/segmentation_maps.h"

#include "real_scenes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <optional>

namespace {

using namespace orvane;
using namespace std::chrono_literals;

enum Model : int { kDetector, kMesh, kSegmentation, kMeshAsOpened };

struct ModelInput {
    const char* file = nullptr;
    const char* inputName = nullptr;
    std::vector<const char*> outputs;
    std::vector<std::int64_t> shape;
    std::vector<float> data;
};

// The inputs the pass feeds the three models on the one-face scene, made once.
const std::array<ModelInput, 3>* inputs() {
    static const std::optional<std::array<ModelInput, 3>> made = []() -> std::optional<std::array<ModelInput, 3>> {
        const std::optional<std::filesystem::path> shared = test::sharedDir();
        if (!shared)
            return std::nullopt;
        FaceRuntime runtime(*shared / "models", ORVANE_BENCH_ORT_PATH);
        FaceInput in = bench::scene(bench::kOneFace);
        in.generation = 1;
        in.captureTime = SteadyTime{} + 10s;
        FaceResult scratch;
        auto& impl = runtime.impl();
        impl.tracker.prepare(in);
        const std::vector<face_detail::Detection> found = impl.detect(in, scratch);
        if (found.empty())
            return std::nullopt;
        std::array<ModelInput, 3> all;

        face_detail::DetectorTensor tensor;
        face_detail::fillDetectorInput(in, 1280, tensor);
        all[kDetector] = {face_detail::kDetectorModel, "input",
                          std::vector<const char*>(face_detail::kDetectorOutputs.begin(),
                                                   face_detail::kDetectorOutputs.end()),
                          {1, 3, tensor.tensorHeight, tensor.tensorWidth}, tensor.data};

        std::vector<float> crop(3u * face_detail::kMeshInputSide * face_detail::kMeshInputSide);
        const face_detail::Detection& d = found.front();
        face_detail::fillMeshInput(in, face_detail::cropFor(d, 1.5f * std::max(d.w, d.h)), crop);
        all[kMesh] = {face_detail::kMeshModel,
                      "input_12",
                      {"Identity", "Identity_1", "Identity_2"},
                      {1, 3, face_detail::kMeshInputSide, face_detail::kMeshInputSide},
                      crop};

        const face_detail::AtlasLayout layout = face_detail::atlasLayout(std::vector<Box4>{{d.cx, d.cy, d.w, d.h}},
                                                                         in.width, in.height);
        std::vector<float> atlas(face_detail::kSegmentPixels * 3, 0.0f);
        face_detail::fillSegmentInput(atlas, in, layout.sourceBoxes, layout.tileBoxes);
        all[kSegmentation] = {face_detail::kSegmentModel, "input_29", {"Identity"}, {1, 256, 256, 3}, atlas};
        return all;
    }();
    return made ? &*made : nullptr;
}

const char* modelName(int model) {
    switch (model) {
    case kDetector:
        return "detector";
    case kMesh:
        return "mesh";
    case kSegmentation:
        return "segmentation";
    default:
        return "mesh_as_opened";
    }
}

// Arguments: the model, its session's intra-operation threads.
void BM_RealModelAlone(benchmark::State& state) {
    const std::array<ModelInput, 3>* all = inputs();
    if (!all) {
        state.SkipWithError("real models and photos not present");
        return;
    }
    const bool asOpened = state.range(0) == kMeshAsOpened;
    ModelInput input = (*all)[asOpened ? std::size_t{kMesh} : static_cast<std::size_t>(state.range(0))];
    const auto threads = static_cast<std::uint32_t>(state.range(1));
    state.SetLabel(std::string(modelName(static_cast<int>(state.range(0)))) + " threads " + std::to_string(threads));
    const ort::Env env = ort::makeEnv("bench models");
    const ort::MemoryInfo memory = ort::cpuMemory();
    const std::filesystem::path file = *test::sharedDir() / "models" / input.file;
    const ort::SessionOptions options = ort::SessionOptions::make(threads);
    const ort::Session session =
        asOpened ? ort::openWithVectorisedSlopes(env, file, options) : ort::Session(env, file, options);
    for (int k = 0; k < 5; ++k)
        benchmark::DoNotOptimize(session.run(memory, input.inputName, input.data, input.shape, input.outputs));
    for (auto _ : state)
        benchmark::DoNotOptimize(session.run(memory, input.inputName, input.data, input.shape, input.outputs));
}
BENCHMARK(BM_RealModelAlone)
    ->ArgsProduct({{kDetector, kMesh, kSegmentation, kMeshAsOpened}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
