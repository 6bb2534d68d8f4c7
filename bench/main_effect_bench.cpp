// Time per 1920 x 1080 frame of the main effect on the headless OBS renderer, each case drawn with
// the technique the filter picks for its values: nothing on, the colour grade (every hue band,
// picked colours, degray, the extra grade block with sharpening, multiply and add, every curve),
// the grade without sharpening, the grade without hue bands and picked colours (so without the selection key they
// read: the rest of the grade's cost), the hue shifts with their key, the basic extra grade and the finish each
// alone, the sharpening pre-pass alone, the grade through the whole pixel road ("Draw",
// what every frame paid before the Grade techniques), and every stage with a face, by the whole road and by the face
// road (the grade over the frame, face beauty only over the face region), for the scene's close-up face and for a
// webcam-sized one, and skin smoothing alone on that face. Software rendering gives relative figures only, so every
// frame of a case is drawn side by side with a pass-through draw of the same picture (OBS's default effect), and
// "vs_passthrough" is the ratio of their medians. "cpu_vs_passthrough" is the same ratio of the process's CPU time
// (the software renderer's threads included), far less disturbed by other programs on a busy machine than wall time.
// Each draw is timed until the renderer has finished it (one texel of the target is read back); a technique that
// sharpens from the pre-pass is timed with the pre-pass. Face slimming on a webcam-sized face is drawn both in one pass
// and as the filter draws it (the warps only over their grid). The picture reaches the effect as OBS hands a filter
// its input, in 8-bit RGBA texels read back to linear colour, and so does the pass-through's; the face maps, the
// face's reference picture and the makeup atlas travel in 8-bit texels as the filter uploads them. Run under xvfb-run.
#include "core/render/draw/sharpen_prepass.h"
#include "effect_reference/frame_grids.h"
#include "effect_runner.h"
#include "effect_scenes.h"
#include "effect_values_upload.h"
#include "obs_host.h"
#include "stage_scenes.h"

#include <benchmark/benchmark.h>
#include <obs.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using orvane::effect::MainEffectValues;
using orvane::test::EffectRunner;
using orvane::test::TexelForm;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

const orvane::test::FaceScene& scene() {
    static const orvane::test::FaceScene s = orvane::test::faceScene(kWidth, kHeight);
    return s;
}

std::unique_ptr<EffectRunner> mainRunner;
std::unique_ptr<EffectRunner> passRunner;

// The filter's input is an 8-bit RGBA texture OBS binds decoded from sRGB. The software renderer decodes every texel
// it filters, so such a texture costs it more than a float one (the pass-through too): a float picture would
// understate every stage that reads the input many times a pixel.
void bindInputAsObs(EffectRunner& runner) {
    runner.setTexelForm("image", TexelForm::SrgbBytes);
}

// The textures the filter uploads in 8-bit RGBA texels (bytes from the face worker and the makeup atlas), read as
// they are; every other texture of the effect the filter uploads in floats, as the runner does.
void bindTexturesAsTheFilter(EffectRunner& runner) {
    bindInputAsObs(runner);
    for (const char* name : {"face_mask", "face_reference", "face_regions", "makeup_tex"})
        runner.setTexelForm(name, TexelForm::Bytes);
}

EffectRunner& mainEffect() {
    if (!mainRunner) {
        mainRunner = std::make_unique<EffectRunner>(std::string(ORVANE_BENCH_DATA_DIR) + "/orvane.effect");
        mainRunner->setPrepassFormat(orvane::kSharpenTargetFormat);
        mainRunner->addPrepassRule(orvane::test::bodyShiftPrepassRule());
        mainRunner->addPrepassRule(orvane::test::smoothBasePrepassRule());
        bindTexturesAsTheFilter(*mainRunner);
    }
    return *mainRunner;
}

EffectRunner& passThrough() {
    if (!passRunner) {
        orvane::test::ObsHost::instance();
        obs_enter_graphics();
        gs_effect_t* base = obs_get_base_effect(OBS_EFFECT_DEFAULT);
        obs_leave_graphics();
        passRunner = std::make_unique<EffectRunner>(base);
        bindInputAsObs(*passRunner);
        passRunner->prepare(orvane::test::toFloatImage(scene().picture), {});
    }
    return *passRunner;
}

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

struct DrawTime {
    double wallMs = 0.0;
    double cpuMs = 0.0;
};

// The draw of a technique that sharpens from the pre-pass includes the pre-pass (sharpenSource).
DrawTime drawMs(EffectRunner& runner, const std::string& technique, const std::string& sharpenSource = {}) {
    const double cpuStart = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    runner.drawPreparedAfter(sharpenSource, "studio_sharpen", technique, false);
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            processCpuMs() - cpuStart};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Draws the values with the technique, each frame beside a pass-through frame.
void runMain(benchmark::State& state, const orvane::test::EffectValues& values, const std::string& technique,
             const std::string& sharpenSource = {}) {
    EffectRunner& pass = passThrough();
    EffectRunner& runner = mainEffect();
    runner.prepare(orvane::test::toFloatImage(scene().picture), values);
    drawMs(pass, "Draw"); // the first draws build the shader variants
    drawMs(runner, technique, sharpenSource);
    std::vector<double> effect;
    std::vector<double> passed;
    std::vector<double> effectCpu;
    std::vector<double> passedCpu;
    for (auto _ : state) {
        const DrawTime plain = drawMs(pass, "Draw");
        const DrawTime drawn = drawMs(runner, technique, sharpenSource);
        passed.push_back(plain.wallMs);
        passedCpu.push_back(plain.cpuMs);
        effect.push_back(drawn.wallMs);
        effectCpu.push_back(drawn.cpuMs);
    }
    double total = 0.0;
    for (double ms : effect)
        total += ms;
    state.counters["ms_per_frame"] = total / static_cast<double>(effect.size());
    state.counters["median_ms"] = median(effect);
    state.counters["passthrough_ms"] = median(passed);
    state.counters["vs_passthrough"] = median(effect) / median(passed);
    state.counters["cpu_ms"] = median(effectCpu);
    state.counters["passthrough_cpu_ms"] = median(passedCpu);
    state.counters["cpu_vs_passthrough"] = median(effectCpu) / median(passedCpu);
    state.SetLabel(technique);
}

void runMain(benchmark::State& state, const MainEffectValues& values, const std::string& technique,
             const std::string& sharpenSource = {}) {
    runMain(state, orvane::test::toEffectValues(values), technique, sharpenSource);
}

// A frame drawn by the Grade technique of its values, after the sharpening pre-pass when it sharpens.
void runGrade(benchmark::State& state, const MainEffectValues& values) {
    runMain(state, values, orvane::test::gradeTechniqueOf(values), orvane::test::sharpenSourceOf(values));
}

// A face frame drawn as the filter draws it: by the face road while the face region is small enough.
void runFaceFrame(benchmark::State& state, const MainEffectValues& values) {
    const orvane::test::FaceFrame frame = orvane::test::faceFrameOf(values, kWidth, kHeight);
    runMain(state, frame.values, frame.technique, frame.sharpenSource);
}

MainEffectValues neutral() {
    return orvane::test::neutralValues(kWidth, kHeight);
}

MainEffectValues gradeOnly() {
    MainEffectValues v = neutral();
    orvane::test::turnOnEveryGradeStage(v);
    return v;
}

MainEffectValues gradeWithoutSharpening() {
    MainEffectValues v = gradeOnly();
    v.studio_balance.w = 0.0f;
    return v;
}

MainEffectValues everyStage() {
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
    return v;
}

// The scene's face moved into a rectangle of a webcam face at 1080p (a fifth of the width, two
// fifths of the height); the mask is stretched over it, which costs the same per pixel.
MainEffectValues smallFace(MainEffectValues v) {
    v.face_rect = {0.4f, 0.2f, 0.2f, 0.4f};
    return v;
}

// Skin smoothing on a face and nothing of the grade.
MainEffectValues skinSmoothingOnly() {
    MainEffectValues v = everyStage();
    const MainEffectValues plain = neutral();
    v.band_values = plain.band_values;
    v.custom_values = plain.custom_values;
    v.studio_basic = plain.studio_basic;
    v.studio_balance = plain.studio_balance;
    v.studio_multiply = plain.studio_multiply;
    v.studio_add = plain.studio_add;
    v.studio_curves = plain.studio_curves;
    v.corrections = {0.0f, 0.0f, 0.8f, 0.0f};
    v.style_controls = {};
    v.beauty_extras = {};
    return v;
}

void BM_NothingOn(benchmark::State& state) {
    runGrade(state, neutral());
}

void BM_Grade(benchmark::State& state) {
    runGrade(state, gradeOnly());
}

void BM_GradeWithoutSharpening(benchmark::State& state) {
    runGrade(state, gradeWithoutSharpening());
}

// The grade with every hue band and picked colour off: what the rest of the grade costs without the selection key
// and the shifts it drives.
MainEffectValues gradeWithoutHueShifts() {
    MainEffectValues v = gradeOnly();
    const MainEffectValues plain = neutral();
    v.band_values = plain.band_values;
    v.custom_values = plain.custom_values;
    return v;
}

void BM_GradeWithoutHueShifts(benchmark::State& state) {
    runGrade(state, gradeWithoutHueShifts());
}

// The grade's stages one at a time, each with the rest of the grade off, to show where the full
// grade's time goes: the hue bands and picked colours with the selection key they read ("GradeK"),
// the basic extra grade ("GradeB"), and the finish with every curve ("GradeL": multiply, add, the
// channel and master curves, the luminance curve).
MainEffectValues hueShiftsAlone() {
    MainEffectValues v = neutral();
    const MainEffectValues full = gradeOnly();
    v.band_values = full.band_values;
    v.custom_target = full.custom_target;
    v.custom_mask = full.custom_mask;
    v.custom_values = full.custom_values;
    return v;
}

MainEffectValues basicAlone() {
    MainEffectValues v = neutral();
    const MainEffectValues full = gradeOnly();
    v.studio_basic = full.studio_basic;
    v.studio_balance = full.studio_balance;
    v.studio_balance.w = 0.0f;
    return v;
}

MainEffectValues finishAlone() {
    MainEffectValues v = neutral();
    const MainEffectValues full = gradeOnly();
    v.studio_multiply = full.studio_multiply;
    v.studio_add = full.studio_add;
    v.studio_lut = full.studio_lut;
    v.studio_curves = full.studio_curves;
    return v;
}

void BM_HueShiftsAlone(benchmark::State& state) {
    runGrade(state, hueShiftsAlone());
}

void BM_BasicAlone(benchmark::State& state) {
    runGrade(state, basicAlone());
}

void BM_FinishAlone(benchmark::State& state) {
    runGrade(state, finishAlone());
}

// The sharpening pre-pass alone, as the grade with every stage draws it before the frame.
void BM_SharpenSourceAlone(benchmark::State& state) {
    runMain(state, gradeOnly(), orvane::test::sharpenSourceOf(gradeOnly()));
}

void BM_GradeThroughWholeRoad(benchmark::State& state) {
    runMain(state, gradeOnly(), "Draw");
}

void BM_EveryStageWithFace(benchmark::State& state) {
    runMain(state, everyStage(), "Draw");
}

void BM_EveryStageWithFaceRoad(benchmark::State& state) {
    runFaceFrame(state, everyStage());
}

void BM_EveryStageWithSmallFace(benchmark::State& state) {
    runMain(state, smallFace(everyStage()), "Draw");
}

void BM_EveryStageWithSmallFaceRoad(benchmark::State& state) {
    runFaceFrame(state, smallFace(everyStage()));
}

void BM_SkinSmoothingSmallFace(benchmark::State& state) {
    runMain(state, smallFace(skinSmoothingOnly()), "Draw");
}

void BM_SkinSmoothingSmallFaceRoad(benchmark::State& state) {
    runFaceFrame(state, smallFace(skinSmoothingOnly()));
}

// The webcam-sized face with its mask laid over the whole frame, as the face worker lays it.
MainEffectValues frameMask(MainEffectValues v) {
    orvane::test::maskOverWholeFrame(v, 640);
    return v;
}

void BM_SkinSmoothingSmallFaceFrameMaskRoad(benchmark::State& state) {
    runFaceFrame(state, frameMask(smallFace(skinSmoothingOnly())));
}

void BM_EveryStageWithSmallFaceFrameMaskRoad(benchmark::State& state) {
    runFaceFrame(state, frameMask(smallFace(everyStage())));
}

// Two faces apart, one near the top left corner and one near the bottom right, their masks laid
// over the whole frame: one rectangle holding both would take most of the frame.
MainEffectValues twoFacesApart(MainEffectValues v) {
    const std::array<orvane::effect::float4, 2> faces{orvane::effect::float4{0.02f, 0.02f, 0.3f, 0.45f},
                                                      orvane::effect::float4{0.68f, 0.53f, 0.3f, 0.45f}};
    orvane::test::masksOverWholeFrame(v, 640, faces);
    return v;
}

// The whole pixel road, which drew such a frame while one rectangle held both faces.
void BM_SkinSmoothingTwoFacesApart(benchmark::State& state) {
    runMain(state, twoFacesApart(skinSmoothingOnly()), "Draw");
}

void BM_EveryStageWithTwoFacesApart(benchmark::State& state) {
    runMain(state, twoFacesApart(everyStage()), "Draw");
}

void BM_SkinSmoothingTwoFacesApartRoad(benchmark::State& state) {
    runFaceFrame(state, twoFacesApart(skinSmoothingOnly()));
}

void BM_EveryStageWithTwoFacesApartRoad(benchmark::State& state) {
    runFaceFrame(state, twoFacesApart(everyStage()));
}

// The later stages, each alone through the whole pixel road, beside that road with nothing on: the
// body warp with every body stage, the multi-person field, face slimming with shaping, shape
// colour, makeup with every item; then every stage at once with the grade and a face. Each later
// case is also drawn with the Later technique the filter picks ("...Chosen").
MainEffectValues drawOnly(void (*set)(MainEffectValues&)) {
    MainEffectValues v = neutral();
    set(v);
    return v;
}

// A frame of later stages drawn as the filter draws it: by the Later technique of the stages on, its
// makeup tiles only over their bounds while no face is drawn.
void runLater(benchmark::State& state, const MainEffectValues& values, bool faceDrawn) {
    const orvane::test::FaceFrame frame = faceDrawn ? orvane::test::laterFaceFrameOf(values, kWidth, kHeight)
                                                    : orvane::test::tileFrameOf(values, kWidth, kHeight);
    runMain(state, frame.values, frame.technique);
}

void BM_DrawNothingOn(benchmark::State& state) {
    runMain(state, neutral(), "Draw");
}

void BM_BodyWarp(benchmark::State& state) {
    runMain(state, drawOnly([](MainEffectValues& v) { v.body = orvane::test::fullBody(kWidth, kHeight); }), "Draw");
}

void BM_MultiPersonField(benchmark::State& state) {
    runMain(state, drawOnly([](MainEffectValues& v) { orvane::test::setMultiPersonField(v, kWidth, kHeight); }),
            "Draw");
}

void BM_FaceSlimmingAndShaping(benchmark::State& state) {
    runMain(state, drawOnly([](MainEffectValues& v) {
                orvane::test::setFaceSlimming(v, kWidth, kHeight, 2.0f);
                orvane::test::setFaceShaping(v, kWidth, kHeight);
            }),
            "Draw");
}

void BM_ShapeColour(benchmark::State& state) {
    runMain(state, drawOnly([](MainEffectValues& v) { orvane::test::setShapeColour(v, kWidth, kHeight); }), "Draw");
}

void BM_Makeup(benchmark::State& state) {
    runMain(state, drawOnly([](MainEffectValues& v) { orvane::test::setMakeup(v, kWidth, kHeight); }), "Draw");
}

void BM_EveryStageWithFaceWithoutLaterStages(benchmark::State& state) {
    runMain(state, everyStage(), "DrawFace");
}

void BM_EveryStageWithFaceAndLaterStages(benchmark::State& state) {
    MainEffectValues v = everyStage();
    orvane::test::turnOnEveryLaterStage(v, kWidth, kHeight);
    runMain(state, v, "Draw");
}

void BM_BodyWarpChosen(benchmark::State& state) {
    runLater(state, drawOnly([](MainEffectValues& v) { v.body = orvane::test::fullBody(kWidth, kHeight); }), false);
}

void BM_MultiPersonFieldChosen(benchmark::State& state) {
    runLater(state, drawOnly([](MainEffectValues& v) { orvane::test::setMultiPersonField(v, kWidth, kHeight); }),
             false);
}

void BM_FaceSlimmingAndShapingChosen(benchmark::State& state) {
    runLater(state, drawOnly([](MainEffectValues& v) {
                 orvane::test::setFaceSlimming(v, kWidth, kHeight, 2.0f);
                 orvane::test::setFaceShaping(v, kWidth, kHeight);
             }),
             false);
}

void BM_ShapeColourChosen(benchmark::State& state) {
    runLater(state, drawOnly([](MainEffectValues& v) { orvane::test::setShapeColour(v, kWidth, kHeight); }), false);
}

void BM_MakeupChosen(benchmark::State& state) {
    runLater(state, drawOnly([](MainEffectValues& v) { orvane::test::setMakeup(v, kWidth, kHeight); }), false);
}

// Every later stage and every grade stage, no face: the whole road, then the technique chosen.
MainEffectValues gradeAndLaterStages() {
    MainEffectValues v = gradeOnly();
    orvane::test::turnOnEveryLaterStage(v, kWidth, kHeight);
    return v;
}

void BM_GradeAndLaterStages(benchmark::State& state) {
    runMain(state, gradeAndLaterStages(), "Draw");
}

void BM_GradeAndLaterStagesChosen(benchmark::State& state) {
    runLater(state, gradeAndLaterStages(), false);
}

// Every grade stage, a webcam-sized face with beauty and the body warp: the whole road, then the
// technique chosen.
MainEffectValues faceAndBodyWarp() {
    MainEffectValues v = smallFace(everyStage());
    v.body = orvane::test::fullBody(kWidth, kHeight);
    return v;
}

void BM_FaceAndBodyWarp(benchmark::State& state) {
    runMain(state, faceAndBodyWarp(), "Draw");
}

void BM_FaceAndBodyWarpChosen(benchmark::State& state) {
    runLater(state, faceAndBodyWarp(), true);
}

// Every grade stage, the webcam-sized face with beauty and makeup, one tile over that face: the
// whole road, then as the filter draws it (the whole road only near the face).
MainEffectValues faceAndMakeup() {
    MainEffectValues v = smallFace(everyStage());
    orvane::test::setMakeup(v, kWidth, kHeight);
    v.makeup_eps.z = 1.0f;
    v.makeup_r[0] = {0.4f * kWidth, 0.2f * kHeight, 0.2f * kWidth, v.makeup_r[0].w};
    return v;
}

void BM_FaceAndMakeup(benchmark::State& state) {
    runMain(state, faceAndMakeup(), "Draw");
}

void BM_FaceAndMakeupChosen(benchmark::State& state) {
    runLater(state, faceAndMakeup(), true);
}

void BM_FaceAndMakeupFrameMaskChosen(benchmark::State& state) {
    runLater(state, frameMask(faceAndMakeup()), true);
}

// Face slimming with one grid over the webcam-sized face.
MainEffectValues slimTheSmallFace(MainEffectValues v) {
    orvane::test::setFaceSlimming(v, kWidth, kHeight, 1.0f);
    v.face_slim_r[0] = {0.38f * kWidth, 0.18f * kHeight, 0.62f * kWidth, 0.62f * kHeight};
    return v;
}

// Every grade stage and that face with beauty and slimming, then slimming alone (no grade, no drawn
// face): each by the face warps' technique in one pass, then as the filter draws it (the warps, and
// beauty, only near the face).
void BM_FaceAndFaceSlimmingOnePass(benchmark::State& state) {
    const MainEffectValues v = slimTheSmallFace(smallFace(everyStage()));
    runMain(state, v, orvane::test::laterTechniqueOf(v, true));
}

void BM_FaceAndFaceSlimmingChosen(benchmark::State& state) {
    runLater(state, slimTheSmallFace(smallFace(everyStage())), true);
}

void BM_FaceSlimmingOnePass(benchmark::State& state) {
    const MainEffectValues v = slimTheSmallFace(neutral());
    runMain(state, v, orvane::test::laterTechniqueOf(v, false));
}

void BM_FaceSlimmingChosen(benchmark::State& state) {
    runLater(state, slimTheSmallFace(neutral()), false);
}

} // namespace

BENCHMARK(BM_NothingOn)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Grade)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_GradeWithoutSharpening)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_GradeWithoutHueShifts)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_HueShiftsAlone)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_BasicAlone)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FinishAlone)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_SharpenSourceAlone)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_GradeThroughWholeRoad)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_EveryStageWithFace)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EveryStageWithFaceRoad)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EveryStageWithSmallFace)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EveryStageWithSmallFaceRoad)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_SkinSmoothingSmallFace)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_SkinSmoothingSmallFaceRoad)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_SkinSmoothingSmallFaceFrameMaskRoad)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EveryStageWithSmallFaceFrameMaskRoad)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_SkinSmoothingTwoFacesApart)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EveryStageWithTwoFacesApart)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_SkinSmoothingTwoFacesApartRoad)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EveryStageWithTwoFacesApartRoad)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_DrawNothingOn)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_BodyWarp)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_MultiPersonField)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceSlimmingAndShaping)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ShapeColour)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_Makeup)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EveryStageWithFaceWithoutLaterStages)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_EveryStageWithFaceAndLaterStages)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_BodyWarpChosen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_MultiPersonFieldChosen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceSlimmingAndShapingChosen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ShapeColourChosen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_MakeupChosen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GradeAndLaterStages)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GradeAndLaterStagesChosen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceAndBodyWarp)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceAndMakeup)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceAndMakeupChosen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceAndMakeupFrameMaskChosen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceAndBodyWarpChosen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceAndFaceSlimmingOnePass)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceAndFaceSlimmingChosen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceSlimmingOnePass)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FaceSlimmingChosen)->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvane::test::ObsHost::instance().setEcho(false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    mainRunner.reset();
    passRunner.reset();
    std::fflush(stdout);
    orvane::test::ObsHost::instance().shutdown();
    return 0;
}
