// The per-person plans' work on the render thread for one frame with two people in view and a
// cross-fade always running: the pair glue (identities and bodies bound to slots), the pair
// applier (decisions, fades, the parameter accumulator) and the beauty maps rebuilt because the
// fading values change their digest every frame.
#include "core/render/people/pair_applier.h"
#include "person/beauty_maps.h"
#include "person/pair_glue.h"
#include "profiles/profile_merge.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace ov::base;
using namespace ov::line_b;

PersonObs face(std::int32_t person, float centreX) {
    PersonObs p;
    p.track = person;
    p.person = person;
    p.conf = 0.9f;
    p.stable = true;
    p.face = {centreX - 0.05f, 0.22f, 0.1f, 0.12f};
    return p;
}

BodyObs body(std::int32_t track, float left, float depth) {
    BodyObs b;
    b.track = track;
    b.bbox = {left, 0.2f, 0.3f, 0.7f};
    b.depth = depth;
    b.regions[0] = {true, left + 0.15f, 0.28f, 0.05f, 0.2f, 0.36f, 0.9f};
    return b;
}

// Two people whose faces swap persons every 0.6 s; with the binder's 0.5 s switch hold and a 0.6 s
// fade, a fade is running in nearly every frame.
struct SceneRecognizer : IPersonRecognizer {
    std::int64_t timeNs = 0;
    void submit(const FrameView& v) override { timeNs = v.timeNs; }
    FrameIdentity latest() const override {
        const bool swapped = (timeNs / 600'000'000) % 2 == 1;
        return {timeNs, {face(swapped ? 4 : 3, 0.15f), face(swapped ? 3 : 4, 0.65f)}};
    }
};
struct SceneTracker : IBodyTracker {
    std::int64_t timeNs = 0;
    void submit(const FrameView& v) override { timeNs = v.timeNs; }
    FrameBody latest() const override { return {timeNs, {body(1, 0.0f, 0), body(2, 0.5f, 1)}}; }
    void setMaxPeople(std::int32_t) override {}
};

void GlueApplierAndMapsPerFrame(benchmark::State& state) {
    PairGlue glue(std::make_unique<SceneRecognizer>(), std::make_unique<SceneTracker>());

    const orvane::Values settings = orvane::defaults();
    const auto uniforms =
        std::make_shared<const orvane::Uniforms>(orvane::makeUniforms(settings, orvane::studioDefaults()));
    auto snapshot = std::make_shared<ProfileSnapshot>();
    snapshot->profiles[3] = {{"body_slim_enabled", 1}, {"body_slim_strength", 60}, {"look_enabled", 1}};
    snapshot->profiles[4] = {{"waist_enabled", 1}, {"waist_strength", 40}, {"shine_enabled", 1}};
    snapshot->blendMs = 600;
    PairApplier applier(
        [snapshot](std::shared_ptr<ProfileBox> box, std::vector<std::int32_t>) { box->deliver(snapshot); });
    const ApplyInput input{true, 0, false};
    const PairApplier::Settings read = [&settings] { return settings; };
    const std::vector<ov::base::Rect> faces{{0.1f, 0.22f, 0.1f, 0.12f}, {0.6f, 0.22f, 0.1f, 0.12f}};

    double now = 100.0;
    // Warm up: profiles loaded and merged, both slots bound.
    for (int i = 0; i < 60; ++i, now += 1.0 / 60)
        applier.step(now, glue.tick(now, static_cast<std::int64_t>(now * 1e9)), input, uniforms, read);
    std::uint32_t lastSum = 0;
    std::size_t rebuilds = 0, fading = 0, frames = 0;
    for (auto _ : state) {
        now += 1.0 / 60;
        const PairFrame& frame = glue.tick(now, static_cast<std::int64_t>(now * 1e9));
        const ApplyFrame& plan = applier.step(now, frame, input, uniforms, read);
        const std::uint32_t sum = beautyPlanSum(plan);
        if (sum != lastSum) {
            BeautyMaps maps = beautyMaps(faces, plan, 16.0f / 9.0f, 32);
            benchmark::DoNotOptimize(maps.mapA.data());
            lastSum = sum;
            ++rebuilds;
        }
        for (const SlotApply& s : plan.slots)
            fading += s.blending ? 1 : 0;
        ++frames;
    }
    state.counters["maps_rebuilt_share"] = frames ? double(rebuilds) / double(frames) : 0.0;
    state.counters["fading_slots_per_frame"] = frames ? double(fading) / double(frames) : 0.0;
}
BENCHMARK(GlueApplierAndMapsPerFrame)->Unit(benchmark::kMicrosecond);

// The beauty maps alone, rebuilt for two faces (the frame's largest share).
void BeautyMapsTwoFaces(benchmark::State& state) {
    ApplyFrame plan;
    plan.active = true;
    SlotApply a, b;
    a.track = 1;
    a.box = {0.0f, 0.2f, 0.3f, 0.7f};
    a.anchor = {0.15f, 0.28f};
    a.params.corrections = {0.3f, 0.2f, 0.1f};
    b.track = 2;
    b.box = {0.5f, 0.2f, 0.3f, 0.7f};
    b.anchor = {0.65f, 0.28f};
    b.params.style = {2.0f, 0.5f, 0.4f};
    plan.slots = {a, b};
    const std::vector<ov::base::Rect> faces{{0.1f, 0.22f, 0.1f, 0.12f}, {0.6f, 0.22f, 0.1f, 0.12f}};
    for (auto _ : state) {
        BeautyMaps maps = beautyMaps(faces, plan, 16.0f / 9.0f, 32);
        benchmark::DoNotOptimize(maps.mapC.data());
    }
}
BENCHMARK(BeautyMapsTwoFaces)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
