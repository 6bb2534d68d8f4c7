#pragma once
// The settings road's timings of one filter: how long edits and update waited for the session
// lock, how long update worked under it and how long each publication of new uniforms took to
// reach its first rendered frame; plus the render status word naming the road the last frame took.
// Writers hold the mutex for one push; the snapshot only tries it, so a report never waits.

#include "diagnostics/sample_ring.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace orvane {

enum class PerfStage : int32_t { ApplyLockWait = 0, UpdateLockWait = 1, Update = 2, FirstRenderAfterChange = 3 };

inline constexpr size_t kPerfStages = 4;
inline constexpr std::array<const char*, kPerfStages> kPerfStageNames = {
    "apply_lock_wait", "update_lock_wait", "update", "first_render_after_parameter_change"};

// The publication of the uniforms in use: its sequence (0 none) and when it was published.
struct PerfPublication {
    uint64_t sequence = 0;
    std::chrono::steady_clock::time_point publishedAt{};
};

struct PerfStageSummary {
    uint64_t samples = 0; // in the window
    uint64_t total = 0;   // ever recorded
    double p50 = 0;
    double p95 = 0;
    double max = 0;
};

struct PerfSnapshot {
    bool busy = true;      // the mutex was held elsewhere: every stage is zero
    uint64_t sequence = 0; // from the render status word
    uint32_t path = 0;     // 0 pending, 1 graded, 2 passthrough, 3 blocked
    std::array<PerfStageSummary, kPerfStages> stages{};
};

class PerfDiagnostics {
public:
    static constexpr size_t kRing = 256;

    // Pushes one sample (milliseconds) under the mutex when it is finite and not negative.
    void record(PerfStage stage, double ms);
    // Counts a new publication under the mutex and returns its sequence.
    uint64_t publish();
    // Records the delay from a publication to its first render: once per sequence, never for
    // sequence 0, for a sequence not newer than one already recorded (a superseded publication is
    // never counted) nor when now is before the publish time. Locks only for a new sequence.
    void firstRender(const PerfPublication& publication, std::chrono::steady_clock::time_point now);

    // Moves the render status word to (sequence << 2) | path with one compare-and-swap attempt,
    // only when the word differs and does not already name a newer publication; nothing for
    // sequence 0 or a sequence that does not fit in 62 bits. Never waits.
    void advanceRenderStatus(uint64_t sequence, uint32_t path) noexcept;
    // Stores the word outright (tests).
    void setRenderStatus(uint64_t sequence, uint32_t path) noexcept;
    uint64_t renderStatus() const noexcept { return renderStatus_.load(); }

    // Never waits: busy with zero stages (but the current sequence and path) when the mutex is held.
    PerfSnapshot snapshot() const;
    // One stage, waiting for the mutex; zeros for a stage outside 0..3 or without samples.
    PerfStageSummary summary(PerfStage stage) const;

private:
    friend struct PerfDiagnosticsProbe; // tests: holds the mutex as another thread would
    using Ring = SampleRing<kRing>;
    static PerfStageSummary summarise(const Ring& ring);

    mutable std::mutex mutex_; // guards rings_ and publications_
    std::array<Ring, kPerfStages> rings_{};
    uint64_t publications_ = 0;
    std::atomic<uint64_t> lastRendered_{0}; // read anywhere, written under the mutex
    std::atomic<uint64_t> renderStatus_{0}; // written by render only
};

} // namespace orvane
