// User-action paths of the colour schemes (write, read, seal, open) and the still frame turn
// that the panel asks for on every picked frame.

#include "studio/frame/still_frame.h"
#include "studio/schemes/protected_scheme.h"
#include "studio/schemes/scheme.h"
#include "studio/settings/model.h"

#include <benchmark/benchmark.h>

namespace {

// Input for the decode and the seal-and-open benchmarks: one slider set and one picked colour,
// with a fixed time stamp so that the text does not change between runs.
std::string sampleText() {
    orvane::Model model;
    model.set("red_hue", 12.5);
    model.addPicked(0xFF00FF00u);
    return orvane::serialize(model, "方案", {}, "2026-05-01T08:00:00Z");
}

// Serializes a model nothing was set on, built before the loop, so only the writing is timed.
void SerializeScheme(benchmark::State& state) {
    const orvane::Model model;
    for (auto _ : state)
        benchmark::DoNotOptimize(orvane::serialize(model, "方案", {}, "2026-05-01T08:00:00Z"));
}
BENCHMARK(SerializeScheme);

void DecodeScheme(benchmark::State& state) {
    const std::string text = sampleText();
    for (auto _ : state)
        benchmark::DoNotOptimize(orvane::decode(text));
}
BENCHMARK(DecodeScheme);

// Each iteration seals the text and opens the result again, so the time is for the pair. The byte
// rate counts the plain text once per pair. The strings live outside the loop and can keep their
// capacity between iterations.
void SealAndOpenScheme(benchmark::State& state) {
    const std::string text = sampleText();
    const orvane::SchemeKey key{1, 2, 3};
    std::string sealed, opened, error;
    for (auto _ : state) {
        orvane::protectScheme(key, text, sealed, error);
        orvane::openProtectedScheme(key, sealed, opened, error);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(SealAndOpenScheme);

// The square frame takes side x side x 4 bytes, and the byte rate counts those source bytes once
// per turn.
void RotateLargestStillFrame(benchmark::State& state) {
    orvane::Frame frame;
    frame.width = frame.height = orvane::kStillFrameMaxSide;
    frame.pixels.assign(size_t(frame.width) * frame.height * 4, 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvane::rotatePreview(frame, 1));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.pixels.size()));
}
BENCHMARK(RotateLargestStillFrame)->Unit(benchmark::kMillisecond);

} // namespace
