#pragma once
// After the main effect has drawn a frame: the frame's face timings go to the timing recorder, new
// face results to the timing recorder and the replay recorder (held back while the picture comes
// from a delayed body-sync frame, until that frame has caught up with them), a requested replay
// self-test starts, a running one captures its crops of this frame, and the replay state is
// published. Graphics thread only; warm frames allocate nothing.

#include "diagnostics/face_timing.h"
#include "face/face_records.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvane {

// Face results waiting for the body-sync path, oldest first (a fixed ring).
class HeldResults {
public:
    static constexpr size_t kCapacity = 16;
    // Appends; when full, the oldest result is handed to release first.
    template <class Release>
    void push(std::shared_ptr<const FaceResult> result, Release&& release) {
        if (count_ == kCapacity)
            release(popOldest());
        items_[(start_ + count_) % kCapacity] = std::move(result);
        ++count_;
    }
    const std::shared_ptr<const FaceResult>& oldest() const { return items_[start_]; }
    std::shared_ptr<const FaceResult> popOldest() {
        std::shared_ptr<const FaceResult> r = std::move(items_[start_]);
        start_ = (start_ + 1) % kCapacity;
        --count_;
        return r;
    }
    size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

private:
    std::array<std::shared_ptr<const FaceResult>, kCapacity> items_{};
    size_t start_ = 0;
    size_t count_ = 0;
};

// What the hook keeps between frames.
struct AfterDrawState {
    std::shared_ptr<const FaceResult> lastHanded; // the face result last given to the timing recorder
    HeldResults held;
};

// The body-sync frame the picture was drawn from.
struct SyncFrameFacts {
    uint64_t frame = 0;
    bool faceStaged = false;
};

struct DrawFacts {
    std::shared_ptr<const FaceResult> face; // this frame's face result, or null
    bool faceBeauty = false;
    bool faceDrawn = false;
    double extrasMs = 0;       // the frame's face texture and motion work
    double uploadDelayMs = -1; // from binding a new face result to the draw; -1 when none was bound
    const SyncFrameFacts* sync = nullptr;
    SteadyTime now{};
};

// Results held for more than this many frames are released even before the sync frame reaches them.
inline constexpr size_t kMostHeldResults = 8;

// The timing and result hand-over part of the hook (steps before the replay start): returns whether
// a new face result was noted. Replay is any recorder with result(shared_ptr<const FaceResult>).
template <class Replay>
bool recordDrawTimings(AfterDrawState& state, face_timing::Recorder& timing, Replay& replay, const DrawFacts& f) {
    if (f.faceBeauty) {
        timing.record(face_timing::Motion, f.extrasMs);
        if (f.uploadDelayMs >= 0)
            timing.record(face_timing::Upload, f.uploadDelayMs);
    }
    if (f.faceDrawn && f.face)
        timing.record(face_timing::MaskAge, std::chrono::duration<double, std::milli>(f.now - f.face->time).count());
    bool noted = false;
    if (f.faceBeauty && f.face && f.face != state.lastHanded) {
        state.lastHanded = f.face;
        timing.result(*f.face, f.now);
        noted = true;
    }
    if (!f.sync)
        while (!state.held.empty())
            replay.result(state.held.popOldest());
    return noted;
}

// Hands a face result to the replay recorder now, or holds it while the picture is delayed.
template <class Replay>
void handResult(AfterDrawState& state, Replay& replay, const std::shared_ptr<const FaceResult>& face,
                const SyncFrameFacts* sync) {
    if (!face)
        return;
    if (sync)
        state.held.push(face, [&](std::shared_ptr<const FaceResult> r) { replay.result(r); });
    else
        replay.result(face);
}

// Releases held results the sync frame has reached, oldest first, and any beyond kMostHeldResults.
template <class Replay>
void releaseReachedResults(AfterDrawState& state, Replay& replay, uint64_t syncFrame) {
    while (!state.held.empty() &&
           (state.held.size() > kMostHeldResults || state.held.oldest()->frameNumber < syncFrame))
        replay.result(state.held.popOldest());
}

// The published replay state: 0 no analyser (or done), 1 recording, 2 analysing after recording.
template <class Replay>
int32_t replayStateOf(const Replay& replay) {
    if (!replay.hasAnalyser())
        return 0;
    if (!replay.recordingFinished())
        return 1;
    return replay.analyserFinished() ? 0 : 2;
}

} // namespace orvane
