// Luma motion: one face's shift between two drawn frames, and its zoom from the analysed frame to
// the drawn one, at the luma size render keeps.
#include "face/luma_motion.h"
#include "face/luma_scale.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace orvane::face_motion;

LumaFrame textured(std::uint64_t number, double shift, std::uint32_t w, std::uint32_t h) {
    LumaFrame f;
    f.frameNumber = number;
    f.width = w;
    f.height = h;
    f.luma.resize(static_cast<std::size_t>(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            f.luma[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(
                128 + 60 * std::sin((x - shift) * 0.21) * std::cos(y * 0.17) + 40 * std::sin((x - shift + y) * 0.11));
    return f;
}

void BM_LumaShiftPerFace(benchmark::State& state) {
    const std::uint32_t w = static_cast<std::uint32_t>(state.range(0)), h = w * 9 / 16;
    const LumaFrame a = textured(1, 0, w, h), b = textured(2, 4, w, h);
    const orvane::Box4 face{0.4f, 0.3f, 0.2f, 0.35f};
    for (auto _ : state)
        benchmark::DoNotOptimize(estimateShift(a, b, face, 12));
}
BENCHMARK(BM_LumaShiftPerFace)->Arg(320)->Arg(640)->Unit(benchmark::kMicrosecond);

void BM_LumaShiftChainPerFace(benchmark::State& state) {
    const LumaFrame a = textured(1, 0, 320, 180), b = textured(2, 3, 320, 180), c = textured(3, 6, 320, 180);
    const orvane::Box4 face{0.4f, 0.3f, 0.2f, 0.35f};
    for (auto _ : state)
        benchmark::DoNotOptimize(estimateShiftChain({&a, &b, &c}, face, 2));
}
BENCHMARK(BM_LumaShiftChainPerFace)->Unit(benchmark::kMicrosecond);

// Paid once per face and drawn frame for each placed result (the face masks, the geometry result).
void BM_LumaZoomPerFace(benchmark::State& state) {
    const LumaFrame a = textured(1, 0, 320, 180), b = textured(2, 3, 320, 180);
    const orvane::Box4 face{0.4f, 0.3f, 0.2f, 0.35f};
    for (auto _ : state)
        benchmark::DoNotOptimize(measureScale(a, b, face, {3.0f / 320, 0}));
}
BENCHMARK(BM_LumaZoomPerFace)->Unit(benchmark::kMicrosecond);

} // namespace
