#pragma once
// How fast the faces move (mean movement of 69 mesh points in percent of the face width per
// 100 ms) and how long a lost face's result may still be shown.

#include "face/face_records.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace orvane {

namespace face_detail {

class SpeedTracker {
public:
    struct SpeedMark {
        std::uint64_t trackId = 0;
        Mesh points{};
        SteadyTime captureTime{};
    };

    // Sets the result's speed (-1 unknown) and replaces the marks and per-track speeds.
    void update(FaceResult& result, const FaceInput& input);
    void clear();

    const std::vector<SpeedMark>& marks() const noexcept { return speedMarks_; }
    const std::vector<std::pair<std::uint64_t, float>>& trackSpeeds() const noexcept { return trackSpeeds_; }

private:
    std::vector<SpeedMark> speedMarks_;
    std::vector<std::pair<std::uint64_t, float>> trackSpeeds_;
};

} // namespace face_detail

// Milliseconds a result is held by the pipeline's cadence: the next result is due one input
// interval plus the worker's latency after this one's input (the longest recent of each, so an
// analysis as slow as a recent one is covered), and is drawn at the first render frame after that.
// A render frame lasts at most half an input interval (inputs are staged at most every other
// frame), and one more interval (at least 34 ms) covers it and a next interval longer still.
// At least 180 ms; 180 ms while the cadence is unknown (intervalMs not positive or latencyMs
// negative). Without a ceiling: at a slow render rate results are as old as the cadence makes them
// and still stand for the face.
double faceCadenceHoldMs(float intervalMs, float latencyMs);

// The input interval to hold a result by before the worker has measured three: what the worker
// can see of the cadence already. An input is read back a render frame after it was staged
// (frameGapMs, capture to hand-over) and its result is published workMs later (the analysis and
// any wait for the worker, not the engine's creation); the next input is staged at most two render
// frames after that (the frame that binds the result, then the next). So three frame gaps and the
// work, the work counted twice as analyses vary on a loaded machine. A result held for this
// interval, its latency and one interval more still stands when the next result is drawn, also
// when render frames slow down once faces are drawn. Negative or NaN inputs count as 0.
double faceExpectedIntervalMs(double frameGapMs, double workMs);

// Milliseconds a detected result may still stand after its face was lost: 400 to 700 ms at a live
// cadence, longer for slow faces and for a slow worker or render rate.
double faceFadeOutMs(const FaceResult& result);

} // namespace orvane
