#pragma once
// Performance rings of one filter: how long the settings writers waited for the session lock,
// how long update worked under it and how long a new publication took to reach the screen.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace orvane {

class PerfDiagnostics {
public:
    enum Stage : size_t { ApplyLockWait = 0, UpdateLockWait = 1, Update = 2, FirstRenderAfterChange = 3 };
    static constexpr size_t kStages = 4;
    static constexpr size_t kRing = 256;
    static constexpr const char* kStageNames[kStages] = {"apply_lock_wait", "update_lock_wait", "update",
                                                         "first_render_after_parameter_change"};

    struct Ring {
        std::array<double, kRing> samples{};
        size_t count = 0;
        size_t next = 0;
        uint64_t total = 0;
    };

    // Appends one sample (milliseconds); values that are not finite or negative are ignored.
    void record(Stage stage, double ms);
    // Counts a new publication and returns its sequence number.
    uint64_t publish();
    // Counts the first render of a publication: once per sequence, never for sequence 0 nor for a
    // sequence older than one already counted, nor when now is before publishedAt. Takes the lock
    // only when the sequence is new.
    void firstRender(uint64_t sequence, std::chrono::steady_clock::time_point publishedAt,
                     std::chrono::steady_clock::time_point now);
    // The render status word: publication << 2 | outcome (0..3), written by render.
    void setRenderStatus(uint64_t publication, uint32_t outcome);
    // Moves the word to publication * 4 + outcome with one compare-and-swap, only forward: nothing
    // for publication 0 or >= 2^62, and a word naming a newer publication is kept.
    void advanceRenderStatus(uint64_t publication, uint32_t outcome) noexcept;
    uint64_t renderStatus() const;

    Ring ring(Stage stage) const;
    uint64_t publications() const;

private:
    void recordLocked(Stage stage, double ms);

    mutable std::mutex mutex_; // guards everything below
    std::array<Ring, kStages> rings_{};
    uint64_t publications_ = 0;
    std::atomic<uint64_t> lastFirstRender_{0}; // written under the lock
    std::atomic<uint64_t> renderStatus_{0};
};

} // namespace orvane
