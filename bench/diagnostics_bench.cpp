// The diagnostics recorders' cost on the render road (one push, one face result, one first render)
// with the allocations per call, and what an export pays: the face timing snapshot with every
// window full, the performance snapshot and the report's common part.

#include "allocation_counter.h"
#include "diagnostics/face_timing.h"
#include "diagnostics/perf_diagnostics.h"
#include "diagnostics/runtime_report.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Measures recording and reporting separately. The three recording benchmarks pass their step to
// countAllocations(), which runs it in the timed loop and divides the rise in this thread's
// allocation count by the iterations; allocations on other threads are not included. The snapshot
// benchmarks fill a recorder before timing and then only read it. Times are made up and advanced
// by hand, so nothing sleeps and the recorders see steady frame intervals.
template <class Step>
void countAllocations(benchmark::State& state, Step&& step) {
    const size_t before = orvane::bench::threadAllocationCount();
    for (auto _ : state)
        step();
    state.counters["allocations_per_call"] = benchmark::Counter(
        static_cast<double>(orvane::bench::threadAllocationCount() - before) / static_cast<double>(state.iterations()));
}

void BM_TimingPush(benchmark::State& state) {
    const auto timing = std::make_unique<orvane::face_timing::Recorder>();
    countAllocations(state, [&] { timing->record(orvane::face_timing::Motion, 0.25); });
}
BENCHMARK(BM_TimingPush);

void BM_FaceResult(benchmark::State& state) {
    const auto timing = std::make_unique<orvane::face_timing::Recorder>();
    orvane::FaceResult face;
    face.status = "detected";
    face.stageMs.fill(1.0);
    Clock::time_point t = Clock::time_point{} + 10s;
    countAllocations(state, [&] {
        // Each step stands for a new frame 33 ms later whose result arrives 20 ms after its
        // capture: the first has time 10.033 s and arrives at 10.053 s.
        t += 33ms;
        face.time = t;
        timing->result(face, t + 20ms);
    });
}
BENCHMARK(BM_FaceResult);

void BM_FirstRenderAndStatus(benchmark::State& state) {
    const auto perf = std::make_unique<orvane::PerfDiagnostics>();
    Clock::time_point t = Clock::time_point{} + 10s;
    countAllocations(state, [&] {
        t += 16ms;
        // The number returned by publish() ties the two calls after it to the same frame, so
        // publish() has to come first.
        const uint64_t sequence = perf->publish();
        perf->firstRender({sequence, t - 1ms}, t);
        perf->advanceRenderStatus(sequence, 1);
    });
}
BENCHMARK(BM_FirstRenderAndStatus);

void BM_FaceTimingSnapshotFull(benchmark::State& state) {
    const auto timing = std::make_unique<orvane::face_timing::Recorder>();
    orvane::FaceResult face;
    face.status = "detected";
    face.stageMs.fill(1.0);
    Clock::time_point t = Clock::time_point{} + 10s;
    // Every round adds one face result and one sample to each series. The samples are scattered,
    // not rising, so the snapshot does not get presorted data: rounds 0, 1 and 2 give 0, 91.9 and
    // 83.8, always below 100.
    for (int i = 0; i < 2048; ++i) {
        t += 33ms;
        face.time = t;
        face.inferenceMs = i % 97;
        timing->result(face, t + 20ms);
        for (size_t s = 0; s < orvane::face_timing::kSeriesCount; ++s)
            timing->record(static_cast<orvane::face_timing::Series>(s), (i * 7919) % 1000 / 10.0);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(timing->snapshot());
}
BENCHMARK(BM_FaceTimingSnapshotFull)->Unit(benchmark::kMicrosecond);

void BM_PerfSnapshotFull(benchmark::State& state) {
    const auto perf = std::make_unique<orvane::PerfDiagnostics>();
    // Samples run from 0 to 9.9 in mixed order: 0, 3.1, 6.2, 9.3, then 2.4. As 31 and 100 share no
    // factor, all 100 values occur before one repeats.
    for (int i = 0; i < 1024; ++i)
        for (int s = 0; s < 3; ++s)
            perf->record(static_cast<orvane::PerfStage>(s), (i * 31) % 100 / 10.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(perf->snapshot());
}
BENCHMARK(BM_PerfSnapshotFull)->Unit(benchmark::kMicrosecond);

void BM_CommonReportText(benchmark::State& state) {
    // The host facts are built once outside the loop, while the empty performance snapshot is made
    // anew in each iteration and counts towards the time.
    const orvane_diagnostic::HostFacts host{true, true, "admitted_candidate", {30, 1, 2}};
    for (auto _ : state)
        benchmark::DoNotOptimize(orvane_diagnostic::finishReport(
            orvane_diagnostic::commonReport(false, orvane_diagnostic::emptyPerfSnapshot(), host), std::nullopt,
            nullptr));
}
BENCHMARK(BM_CommonReportText)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
