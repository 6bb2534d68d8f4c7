#pragma once
// The records that cross the single-person body worker's thread boundary: one body capture handed
// over by render (Input) and one analysis result published by the worker (Observation).

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace body_shape {

// A point in pixels.
struct V2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const V2&, const V2&) = default;
};

inline constexpr int kPosePoints = 33;
inline constexpr float kUnmeasured = std::numeric_limits<float>::quiet_NaN();

// Inner edges of border bars: x of the left and right bars (a pillarbox), y of the top and bottom
// bars (a letterbox); NaN for a side without one.
using Borders = std::array<float, 4>;
inline constexpr Borders kNoBorders{kUnmeasured, kUnmeasured, kUnmeasured, kUnmeasured};

// One body capture: RGBA rows top to bottom without padding, width x height x 4 bytes.
struct Input {
    std::uint64_t frame = 0;    // render frame number of the capture
    std::int64_t captureNs = 0; // steady-clock capture time; the engine's time base
    std::uint32_t width = 0;    // analysed picture (long side at most 640)
    std::uint32_t height = 0;
    std::uint32_t frameWidth = 0; // output frame the results are mapped to
    std::uint32_t frameHeight = 0;
    std::vector<std::uint8_t> rgba;
    bool wantGender = false; // bust shaping needs the gender decision
};

// Why a frame was not tracked.
enum Status : std::int32_t {
    kStatusTracked = 0,
    kStatusNobody = 1,
    kStatusRegionSmall = 2,
    kStatusCloseUp = 3,
    kStatusPresenceLow = 4,
    kStatusBodySmall = 5,
};

// One analysis result; every field keeps its initial value when the analysis does not reach it.
struct Observation {
    std::uint64_t frame = 0;
    std::int64_t captureNs = 0;
    std::array<V2, kPosePoints> points{};        // full-frame pixels
    std::array<float, kPosePoints> visibility{}; // 0..1, faded towards the picture edges
    float score = 0;                             // presence when tracked, else 0
    std::int32_t status = kStatusTracked;
    float presence = -1; // landmark presence; -1 when the model did not run
    std::array<float, 8> widths{kUnmeasured, kUnmeasured, kUnmeasured, kUnmeasured,
                                kUnmeasured, kUnmeasured, kUnmeasured, kUnmeasured}; // body scales
    std::array<float, 2> walls{kUnmeasured, kUnmeasured}; // full-frame x of the background edges
    // The inner edges of uniform bars at the picture's sides (full-frame pixels), NaN where none:
    // content edges the warp never crosses, however near the body.
    Borders borders = kNoBorders;
    double inferMs = 0;
    bool detected = false;
    std::int32_t gender = 0; // 0 undecided, 1 female, 2 male, 3 female under re-verification
    float genderProb = -1;
    float genderLast = -1;
    std::int32_t genderVotes = 0;
    std::int32_t invalidSide = 0;
    std::int32_t invalidSmall = 0;
    std::int32_t invalidVis = 0;
    bool wantGender = false;
    float genderLost = -1;
    bool genderRecheck = false;
    bool genderSuspect = false;
    float frontalRatio = -1;
};

// The initial observation of an input: frame and capture time copied, everything else unset.
inline Observation initialObservation(const Input& input) {
    Observation o;
    o.frame = input.frame;
    o.captureNs = input.captureNs;
    return o;
}

// True when the picture is usable: non-zero size and at least width x height x 4 bytes.
inline bool wellFormed(const Input& input) {
    if (input.width == 0 || input.height == 0)
        return false;
    return input.rgba.size() / 4 / input.width >= input.height;
}

} // namespace body_shape
