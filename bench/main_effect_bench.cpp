// Time per 1920 x 1080 frame of the main effect on the headless OBS renderer: grade only, and with
// the grade, looks, skin corrections and face-only beauty all on. Software rendering gives relative
// figures only, so each result also reports its ratio to a pass-through draw of the same picture
// in the same run ("vs_passthrough"). Each draw is timed until the renderer has finished it (one
// texel of the target is read back).
// Run under xvfb-run.
#include "effect_reference/frame_grids.h"
#include "effect_runner.h"
#include "effect_scenes.h"
#include "effect_values_upload.h"
#include "obs_host.h"

#include <benchmark/benchmark.h>
#include <obs.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using orvane::effect::MainEffectValues;
using orvane::test::EffectRunner;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

const orvane::test::FaceScene& scene() {
    static const orvane::test::FaceScene s = orvane::test::faceScene(kWidth, kHeight);
    return s;
}

std::unique_ptr<EffectRunner> mainRunner;

EffectRunner& mainEffect() {
    if (!mainRunner)
        mainRunner = std::make_unique<EffectRunner>(std::string(ORVANE_BENCH_DATA_DIR) + "/orvane.effect");
    return *mainRunner;
}

double passThroughMs = 0.0;

// Runs the prepared draw for every iteration; returns the mean milliseconds per frame.
double timeDraws(benchmark::State& state, EffectRunner& runner, const char* technique) {
    runner.drawPrepared(technique, false); // the first draw builds the shader variant
    double totalMs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        runner.drawPrepared(technique, false);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double meanMs = totalMs / static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = meanMs;
    if (passThroughMs > 0.0)
        state.counters["vs_passthrough"] = meanMs / passThroughMs;
    return meanMs;
}

void BM_PassThrough(benchmark::State& state) {
    orvane::test::ObsHost::instance();
    obs_enter_graphics();
    gs_effect_t* base = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    obs_leave_graphics();
    EffectRunner runner(base);
    runner.prepare(orvane::test::toFloatImage(scene().picture), {});
    passThroughMs = timeDraws(state, runner, "Draw");
}

void runMain(benchmark::State& state, const MainEffectValues& values) {
    EffectRunner& runner = mainEffect();
    runner.prepare(orvane::test::toFloatImage(scene().picture), orvane::test::toEffectValues(values));
    timeDraws(state, runner, "Draw");
}

MainEffectValues gradeOnly() {
    MainEffectValues v = orvane::test::neutralValues(kWidth, kHeight);
    for (size_t i = 0; i < 16; ++i)
        v.band_values[i] = {0.01f, 0.1f, 0.05f, 1.0f};
    for (size_t n = 0; n < 4; ++n) {
        v.custom_target[n] = {0.25f * static_cast<float>(n), 0.5f, 0.5f, 0.0f};
        v.custom_mask[n] = {0.08f, 0.5f, 0.6f, 0.6f};
        v.custom_values[n] = {0.02f, 0.2f, 0.05f, 1.0f};
    }
    v.corrections = {0.5f, 0.0f, 0.0f, 0.0f};
    v.studio_basic = {0.1f, 0.2f, 0.05f, 0.1f};
    v.studio_balance = {0.2f, -0.1f, 0.02f, 0.8f};
    v.studio_multiply = {1.0f, 0.95f, 0.95f, 1.0f};
    v.studio_add = {0.01f, 0.0f, 0.0f, 0.0f};
    v.studio_lut = orvane::test::curveTables();
    v.studio_curves = {1.0f, 1.0f, 1.0f, 0.0f};
    v.global_intensity = 0.9f;
    return v;
}

void BM_MainEffectGradeOnly(benchmark::State& state) { runMain(state, gradeOnly()); }

void BM_MainEffectEveryStage(benchmark::State& state) {
    MainEffectValues v = gradeOnly();
    const MainEffectValues& face = scene().values;
    v.face_mask = face.face_mask;
    v.face_reference = face.face_reference;
    v.face_regions = face.face_regions;
    v.face_tone_map = face.face_tone_map;
    v.face_motion = orvane::effect::Texture::filled(32, 32, {0.5f / kWidth, 0.0f, 0.0f, 0.0f});
    v.face_valid = face.face_valid;
    v.face_rect = face.face_rect;
    v.face_tone_a = face.face_tone_a;
    v.face_tone_b = face.face_tone_b;
    v.corrections = {0.5f, 0.8f, 0.8f, 0.2f};
    v.style_controls = {1.0f, 0.8f, 0.2f, 0.0f};
    v.beauty_extras = {0.6f, 0.6f, 0.6f, 0.6f};
    runMain(state, v);
}

} // namespace

BENCHMARK(BM_PassThrough)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MainEffectGradeOnly)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MainEffectEveryStage)->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvane::test::ObsHost::instance().setEcho(false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    mainRunner.reset();
    std::fflush(stdout);
    orvane::test::ObsHost::instance().shutdown();
    return 0;
}
