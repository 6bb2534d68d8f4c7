// Recording on the render road allocates nothing: with the next allocation of this thread armed
// to fail, a warm frame's worth of pushes, face results, first renders and status words runs
// through without reaching it.

#include "diagnostics/face_timing.h"
#include "diagnostics/perf_diagnostics.h"
#include "failing_allocation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(RecordingAllocation, AFrameOfRecordingAllocatesNothing) {
    auto perf = std::make_unique<PerfDiagnostics>();
    auto timing = std::make_unique<face_timing::Recorder>();
    FaceResult face;
    face.status = "detected";
    face.stageMs.fill(1.0);
    const auto t0 = std::chrono::steady_clock::time_point{} + 10s;
    for (int frame = 1; frame <= 3000; ++frame) { // beyond every window: the rings have wrapped
        const auto now = t0 + frame * 16ms;
        face.time = now - 30ms;
        face.revalidated = frame % 3 == 0;
        const test::FailingAllocation failing(1);
        perf->record(PerfStage::ApplyLockWait, 0.01);
        const uint64_t sequence = perf->publish();
        perf->firstRender({sequence, now - 2ms}, now);
        perf->advanceRenderStatus(sequence, 1);
        timing->record(face_timing::Motion, 0.2);
        timing->record(face_timing::Upload, 0.1);
        timing->record(face_timing::CaptureRead, 0.3);
        timing->record(face_timing::MaskAge, 12.0);
        timing->result(face, now);
        ASSERT_FALSE(failing.fired()) << "frame " << frame;
    }
    EXPECT_EQ(timing->series(face_timing::Motion).total, 3000u);
    EXPECT_EQ(perf->summary(PerfStage::FirstRenderAfterChange).total, 3000u);
}

} // namespace
} // namespace orvane
