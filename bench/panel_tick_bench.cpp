// One panel tick with nothing changed, as the panel thread pays for it every 200 ms: the four
// status polls (update notice, face beauty with the lease, live mode, render notice) built from
// the real face diagnostics and render notice builders, compared with what was posted last and
// posting nothing. The goal is well under 1 ms per tick. A second case measures a tick whose face
// error code moves every tick (one push per tick).
#include "diagnostics/face_pipeline.h"
#include "diagnostics/render_notice.h"
#include "gates/update_notice.h"
#include "panel/status_pushes.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

constexpr uint64_t kTickNs = 200'000'000;

struct Sources {
    orvane::face_diagnostics::FaceValues face{};
    std::atomic<uint64_t> lease{0};
    uint64_t posted = 0;

    orvane::StatusSources make() {
        orvane::StatusSources s;
        s.faceSnapshot = [this](uint64_t nowMs) { return orvane::face_diagnostics::snapshot(face, true, nowMs, 8); };
        s.inferenceMs = [] { return 6.4; };
        s.live = [] { return orvane::LiveInputs{0, 0, 0}; };
        s.renderNotice = [](uint64_t) {
            return orvane_diagnostic::renderNoticeJson(orvane_diagnostic::RenderNotice{});
        };
        s.updateNotice = [] {
            return std::optional<nlohmann::json>(ov::account::updateNoticeJSON(std::nullopt, "idle"));
        };
        s.lease = [this](uint64_t until) { lease.store(until); };
        return s;
    }
};

void tick(orvane::StatusPushes& pushes, uint64_t now, uint64_t& posted) {
    const auto post = [&posted](const nlohmann::json&) { ++posted; };
    pushes.pollNotice(post);
    pushes.pollFaceBeauty(true, now, post);
    pushes.pollLive(now, post);
    pushes.pollRenderNotice(now, post);
}

void BM_PanelTickUnchanged(benchmark::State& state) {
    Sources sources;
    orvane::StatusPushes pushes(sources.make());
    uint64_t now = 1'000'000'000;
    tick(pushes, now, sources.posted);
    sources.posted = 0;
    for (auto _ : state) {
        now += kTickNs;
        tick(pushes, now, sources.posted);
    }
    state.counters["posted_per_tick"] = double(sources.posted) / double(state.iterations());
}
BENCHMARK(BM_PanelTickUnchanged)->Unit(benchmark::kMicrosecond);

void BM_PanelTickFaceErrorMoves(benchmark::State& state) {
    Sources sources;
    orvane::StatusPushes pushes(sources.make());
    uint64_t now = 1'000'000'000;
    for (auto _ : state) {
        now += kTickNs;
        sources.face.faceError = sources.face.faceError == 1 ? 2 : 1;
        tick(pushes, now, sources.posted);
    }
    state.counters["posted_per_tick"] = double(sources.posted) / double(state.iterations());
}
BENCHMARK(BM_PanelTickFaceErrorMoves)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
