// The project's own stages of the face analysis, one at a time, on the real faces of the 1280 x 720
// scenes (real models and photos of ../shared; skipped when absent): the crops and tensors fed to
// the models, the mask merge, the segmentation cut, the protection, the neck and forehead zones,
// the body channel and the skin tone. The inputs of each stage are made once by the real models.
// The second argument runs the mask merge, the segmentation cut, the protection, the neck growth
// and the body channel on the engine's helpers as the pass does (1: in bands of rows, or alone while
// banded runs lose) or on the calling thread alone (0); the other stages run on one thread either way. The atlas tensor
// and maps, the body sampling and the skin tone run beside the critical path in the pass.
#include "face/detect_stage.h"
#include "face/face_masks.h"
#include "face/face_runtime.h"
#include "face/face_runtime_impl.h"
#include "face/face_zones.h"
#include "face/mesh_stage.h"
#include "face/segmentation_maps.h"
#include "face/skin_tone.h"

#include "real_scenes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using bench::Scene;

// One analysed frame, stopped at each stage's input.
struct Captured {
    FaceInput input;
    std::vector<face_detail::Detection> candidates;
    face_detail::MeshOutcome meshed;
    std::vector<FaceTrack> tracks;
    face_detail::AtlasLayout layout;
    face_detail::SkinMaps maps;
    std::vector<float> frameMap;
    std::vector<std::uint8_t> sampledBody;
};

std::unique_ptr<FaceRuntime>& engine() {
    static std::unique_ptr<FaceRuntime> runtime;
    if (!runtime && test::sharedDir())
        runtime = std::make_unique<FaceRuntime>(*test::sharedDir() / "models", ORVANE_BENCH_ORT_PATH);
    return runtime;
}

// The engine's helpers for the per-texel stages, as the pass uses them, or none (the second
// argument of a stage benchmark: 1 bands of rows on the helpers, 0 the calling thread alone).
bool withBands = true;
face_detail::RowBands* bands() {
    return withBands && engine() ? &engine()->impl().bands : nullptr;
}

const Captured* captured(Scene which) {
    static std::map<Scene, Captured> cache;
    if (!engine())
        return nullptr;
    if (auto it = cache.find(which); it != cache.end())
        return &it->second;
    auto& impl = engine()->impl();
    Captured c;
    c.input = bench::scene(which);
    c.input.generation = 1;
    c.input.captureTime = SteadyTime{} + 10s;
    FaceResult scratch;
    impl.tracker.clear();
    impl.tracker.prepare(c.input);
    c.candidates = impl.detect(c.input, scratch);
    c.meshed = impl.mesh(c.input, c.candidates, scratch);
    c.tracks = impl.tracker.update(c.meshed.measurements, c.input.captureTime);
    std::vector<Box4> centres;
    for (const auto& d : c.candidates)
        centres.push_back({d.cx, d.cy, d.w, d.h});
    c.layout = face_detail::atlasLayout(centres, c.input.width, c.input.height);
    if (!c.candidates.empty())
        c.maps = impl.startFaceAtlas(c.input, c.layout, nullptr).get();
    const float W = static_cast<float>(c.input.width), H = static_cast<float>(c.input.height);
    c.frameMap = impl.segmentWith(impl.frameSegmenter, c.input, {Box4{0, 0, W, H}}, {Box4{0, 0, 256, 256}}).anySkin;
    c.sampledBody = face_detail::sampleBodyChannel(c.frameMap, 640);
    return &cache.emplace(which, std::move(c)).first->second;
}

// The scene's faces merged and protected, as the mask stages after them find it.
struct Merged {
    FaceResult result;
    face_detail::FaceMaskPass pass;
    std::vector<std::size_t> kept;
    std::vector<face_detail::ZoneFace> zones;
    std::vector<const Mesh*> keptMeshes;
};

Merged merge(const Captured& c, face_detail::FaceImagePool& pool, bool protect = true) {
    Merged m;
    m.result.maskSize = 640;
    m.pass = face_detail::mergeFaces(m.result, c.tracks, c.meshed.measurements, {}, 1, c.input.width, c.input.height,
                                     pool, bands());
    if (!protect)
        return m;
    face_detail::intersectFaces(m.pass, c.maps.skin, c.layout, c.meshed.candidates, c.input.width, c.input.height,
                                m.result, bands());
    m.kept = face_detail::protectFaces(m.pass, c.tracks, m.result, bands());
    for (const std::size_t i : m.kept) {
        m.result.tracks.push_back(c.tracks[i]);
        const std::size_t k = c.meshed.candidates[i];
        m.zones.push_back(
            {&c.meshed.measurements[i].mesh, m.pass.levels[i], c.layout.sourceBoxes[k], c.layout.tileBoxes[k]});
        m.keptMeshes.push_back(&c.meshed.measurements[i].mesh);
    }
    return m;
}

const Captured* begin(benchmark::State& state) {
    const Captured* c = captured(static_cast<Scene>(state.range(0)));
    withBands = state.range(1) != 0;
    if (!c)
        state.SkipWithError("real models and photos not present");
    else
        state.SetLabel(std::string(bench::sceneName(static_cast<Scene>(state.range(0)))) +
                       (withBands ? " bands" : " one_thread"));
    return c;
}

void BM_RealDetectorTensor(benchmark::State& state) {
    const Captured* c = begin(state);
    if (!c)
        return;
    face_detail::DetectorTensor tensor;
    for (auto _ : state) {
        face_detail::fillDetectorInput(c->input, 1280, tensor);
        benchmark::DoNotOptimize(tensor.data.data());
    }
}

void BM_RealMeshCrops(benchmark::State& state) {
    const Captured* c = begin(state);
    if (!c)
        return;
    std::vector<float> buffer(3u * 256u * 256u);
    for (auto _ : state)
        for (const auto& d : c->candidates) {
            face_detail::fillMeshInput(c->input, face_detail::cropFor(d, 1.5f * std::max(d.w, d.h)), buffer);
            benchmark::DoNotOptimize(buffer.data());
        }
}

void BM_RealAtlasTensorAndMaps(benchmark::State& state) {
    const Captured* c = begin(state);
    if (!c)
        return;
    auto& impl = engine()->impl();
    // The model's answer once; the loop times the tensor fill and the decoding around it.
    std::vector<float> tensor(face_detail::kSegmentPixels * 3);
    face_detail::fillSegmentInput(tensor, c->input, c->layout.sourceBoxes, c->layout.tileBoxes);
    constexpr std::array<std::int64_t, 4> shape = {1, 256, 256, 3};
    constexpr std::array<const char*, 1> outputs = {"Identity"};
    const std::vector<ort::Tensor> out = impl.faceSegmenter.run(impl.memory, "input_29", tensor, shape, outputs);
    const std::vector<std::int64_t> outShape = out[0].shape();
    const std::vector<float> logits(out[0].floats().begin(), out[0].floats().end());
    for (auto _ : state) {
        face_detail::fillSegmentInput(tensor, c->input, c->layout.sourceBoxes, c->layout.tileBoxes);
        benchmark::DoNotOptimize(face_detail::decodeSkinMaps(outShape, logits));
    }
}

void BM_RealMaskMerge(benchmark::State& state) {
    const Captured* c = begin(state);
    if (!c)
        return;
    face_detail::FaceImagePool pool;
    for (auto _ : state) {
        Merged m = merge(*c, pool, false);
        face_detail::recycleFaces(m.pass, 640, pool);
    }
}

// Times one stage after the merge (the merge itself is paused out).
template <typename Stage>
void afterMerge(benchmark::State& state, Stage stage, bool protect) {
    const Captured* c = begin(state);
    if (!c)
        return;
    face_detail::FaceImagePool pool;
    for (auto _ : state) {
        state.PauseTiming();
        Merged m = merge(*c, pool, protect);
        state.ResumeTiming();
        stage(*c, m);
        state.PauseTiming();
        face_detail::recycleFaces(m.pass, 640, pool);
        state.ResumeTiming();
    }
}

void BM_RealSegmentationCut(benchmark::State& state) {
    afterMerge(
        state,
        [](const Captured& c, Merged& m) {
            face_detail::intersectFaces(m.pass, c.maps.skin, c.layout, c.meshed.candidates, c.input.width,
                                        c.input.height, m.result, bands());
        },
        false);
}

void BM_RealProtect(benchmark::State& state) {
    afterMerge(
        state, [](const Captured& c, Merged& m) { face_detail::protectFaces(m.pass, c.tracks, m.result, bands()); },
        false);
}

void BM_RealNeckAndEars(benchmark::State& state) {
    afterMerge(
        state,
        [](const Captured& c, Merged& m) {
            face_detail::growNeckAndEars(m.result, m.pass.planes, c.maps.anySkin, m.zones, c.input.width,
                                         c.input.height, bands());
        },
        true);
}

void BM_RealForehead(benchmark::State& state) {
    afterMerge(
        state,
        [](const Captured& c, Merged& m) {
            face_detail::addForeheadZones(m.result, m.pass.planes, c.maps.head, m.zones, c.input.width, c.input.height);
        },
        true);
}

void BM_RealBodyChannel(benchmark::State& state) {
    // As the pass does it: the map sampled beside the mesh stage (BM_RealBodySampling), then the faces.
    afterMerge(
        state,
        [](const Captured& c, Merged& m) {
            face_detail::addBodyChannel(m.result, m.pass, std::vector<std::uint8_t>(c.sampledBody), m.keptMeshes,
                                        bands());
        },
        true);
}

void BM_RealBodySampling(benchmark::State& state) {
    const Captured* c = begin(state);
    if (!c)
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(face_detail::sampleBodyChannel(c->frameMap, 640));
}

void BM_RealSkinTone(benchmark::State& state) {
    afterMerge(
        state,
        [](const Captured& c, Merged& m) {
            const std::vector<std::uint64_t> indices(m.kept.begin(), m.kept.end());
            face_detail::measureSkinTone(m.result, c.input, m.pass.faceMasks, indices, &m.pass.rects);
        },
        true);
}

#define REAL_STAGE(name)                                                                                               \
    BENCHMARK(name)->ArgsProduct({{bench::kOneFace, bench::kFourFaces}, {0, 1}})->Unit(benchmark::kMillisecond)
REAL_STAGE(BM_RealDetectorTensor);
REAL_STAGE(BM_RealMeshCrops);
REAL_STAGE(BM_RealAtlasTensorAndMaps);
REAL_STAGE(BM_RealMaskMerge);
REAL_STAGE(BM_RealSegmentationCut);
REAL_STAGE(BM_RealProtect);
REAL_STAGE(BM_RealNeckAndEars);
REAL_STAGE(BM_RealForehead);
REAL_STAGE(BM_RealBodySampling);
REAL_STAGE(BM_RealBodyChannel);
REAL_STAGE(BM_RealSkinTone);

} // namespace
