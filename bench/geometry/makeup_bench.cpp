// Makeup costs: the colour table for new amounts, blending the stage patches, one tile per face
// on the measured real face layout at face widths seen live (150 to 600 output pixels), and the
// geometry worker's makeup stage with 1 and 6 faces (synthetic faces on a scripted engine; the
// counter is the stage's own milliseconds per frame).
#include "geometry/makeup/makeup_colour.h"
#include "geometry/makeup/makeup_tile.h"
#include "geometry/smooth_face_worker.h"

#include "geometry_test_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane {
namespace {

makeup::Values everything() {
    return makeup::Values::fromArray({60, 40, 70, 50, 50, 40, 60, 55, 45});
}

void BM_BuildLut(benchmark::State& state) {
    std::vector<std::uint8_t> lut;
    makeup::Values v = everything();
    for (auto _ : state) {
        v.cream = v.cream > 90.0f ? 10.0f : v.cream + 1.0f; // new amounts each time
        makeup::buildLut(makeup::data(), v, lut);
        benchmark::DoNotOptimize(lut.data());
    }
}
BENCHMARK(BM_BuildLut)->Unit(benchmark::kMicrosecond);

void BM_Combine(benchmark::State& state) {
    std::vector<float> layers;
    for (auto _ : state) {
        makeup::combine(makeup::data(), everything(), layers);
        benchmark::DoNotOptimize(layers.data());
    }
}
BENCHMARK(BM_Combine)->Unit(benchmark::kMicrosecond);

// The measured face layout (a real face mesh), scaled so landmarks 234 and 454 lie `width` apart.
std::vector<float> realFace(double width) {
    std::ifstream in(ORVANE_BENCH_FACE_LAYOUT);
    std::vector<double> raw;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        double x = 0, y = 0;
        fields >> x >> y;
        raw.push_back(x);
        raw.push_back(y);
    }
    if (raw.size() != 956)
        return {};
    const double span = std::hypot(raw[2 * 454] - raw[2 * 234], raw[2 * 454 + 1] - raw[2 * 234 + 1]);
    std::vector<float> out;
    for (std::size_t i = 0; i < raw.size(); i += 2) {
        out.push_back(static_cast<float>(960.0 + (raw[i] - raw[2 * 1]) * width / span));
        out.push_back(static_cast<float>(540.0 + (raw[i + 1] - raw[2 * 1 + 1]) * width / span));
    }
    return out;
}

void BM_RasterTile(benchmark::State& state) {
    const std::vector<float> face = realFace(static_cast<double>(state.range(0)));
    if (face.empty()) {
        state.SkipWithError("face layout not readable");
        return;
    }
    std::vector<float> layers;
    makeup::combine(makeup::data(), everything(), layers);
    makeup::Tile tile;
    for (auto _ : state) {
        if (!makeup::rasterTile(makeup::data(), layers, face.data(), tile)) {
            state.SkipWithError("no tile");
            return;
        }
        benchmark::DoNotOptimize(tile.rgba.data());
    }
}
BENCHMARK(BM_RasterTile)->Arg(150)->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);

void BM_MakeupStage(benchmark::State& state) {
    const int faces = static_cast<int>(state.range(0));
    test::ScriptedEngine engine;
    std::vector<test::SceneFace> scene;
    for (int i = 0; i < faces; ++i) // 150 analysis pixels wide, 300 output pixels
        scene.push_back(test::SceneFace{80.0 + 160.0 * i, 270.0, 150.0});
    engine.setScene(scene);
    SmoothFaceWorker::Seams seams;
    seams.engines = engine.factory();
    SmoothFaceWorker worker(std::move(seams));
    worker.setMakeup(everything().toArray());
    const auto frame = test::frame(960, 540, 0, 0.0);
    double makeupMs = 0.0;
    std::int64_t frames = 0;
    std::uint64_t n = 0;
    for (auto _ : state) {
        auto in = std::make_shared<FaceInput>(*frame);
        in->frameNumber = ++n;
        in->captureTime = SteadyTime{} + std::chrono::milliseconds(5000 + 33 * static_cast<std::int64_t>(n));
        worker.submit(in, 1920, 1080);
        test::waitIdle(worker, std::chrono::seconds(30));
        const auto r = worker.pick(n);
        if (!r) {
            state.SkipWithError("no result");
            return;
        }
        if (n > 10) { // faces found and tracked
            makeupMs += r->makeupMs;
            ++frames;
        }
    }
    state.counters["makeup_ms"] = makeupMs / static_cast<double>(std::max<std::int64_t>(frames, 1));
}
BENCHMARK(BM_MakeupStage)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

} // namespace
} // namespace orvane

BENCHMARK_MAIN();
