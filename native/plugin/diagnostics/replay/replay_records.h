#pragma once
// The records a replay self-test run passes between its parts: the recorded frame with its crop
// pairs, value lists, flicker pairs waiting for their head speed, worst-frame candidates and the
// run's finished output.

#include "diagnostics/replay/crop.h"
#include "diagnostics/replay/face_regions.h"
#include "face/face_records.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::replay {

using Bytes = std::vector<uint8_t>;

// One read-back crop pair of a frame; both images sample the same source pixels.
struct CropImage {
    uint64_t track = 0;
    Crop crop;
    Bytes input;  // RGBA, crop.width * crop.height * 4
    Bytes output; // same layout
};

// One drawn frame as the recorder hands it to the analyser (shared read-only).
struct Frame {
    uint64_t number = 0;
    SteadyTime time{};
    bool captured = false; // this frame's picture went to the face worker
    uint32_t width = 0;
    uint32_t height = 0;
    std::shared_ptr<const FaceResult> drawn; // the face result applied when drawing; null when none
    float fadeWeight = 0;
    double maskAge = -1;                      // ms from drawn's input time to time; -1 without drawn
    std::vector<std::array<float, 2>> shifts; // per track of drawn, normalised
    std::vector<CropImage> crops;
};

// Motion classes of a head speed (per cent of the face width per 100 ms).
enum MotionClass : size_t { Still = 0, Slow = 1, Moving = 2, Unknown = 3 };
inline constexpr size_t kMotionClasses = 4;
inline size_t motionClass(double speed) {
    if (speed < 0 || std::isnan(speed))
        return Unknown;
    if (speed < 1)
        return Still;
    return speed < 3 ? Slow : Moving;
}
inline const char* className(size_t c) {
    static constexpr std::array<const char*, kMotionClasses> names = {"still", "slow", "moving", "unknown"};
    return names[std::min<size_t>(c, Unknown)];
}

// A growing list of finite samples; NaN and infinities are dropped on append.
class Values {
public:
    void add(double v) {
        if (std::isfinite(v))
            samples_.push_back(v);
    }
    size_t size() const noexcept { return samples_.size(); }
    const std::vector<double>& samples() const noexcept { return samples_; }
    // The nearest-rank q-quantile (q clamped to 0..1); 0.0 for an empty list.
    double at(double q) const;

private:
    std::vector<double> samples_;
};
using ByMotion = std::array<Values, kMotionClasses>;

struct Misalignment {
    Values maskAgeMs;
    Values displacementPct;
    Values displacementPx;
    Values compensationPx;
    Values residualPct;
};

// An adjacent-frame pair of one face waiting for its head speed.
struct Flicker {
    uint64_t track = 0;
    uint64_t frame = 0; // the later frame
    int64_t time = 0;   // steady-clock ns of the later frame
    uint64_t pixels = 0;
    double inputChange = 0;
    double outputChange = 0;
    double cropInputChange = 0;
    double cropOutputChange = 0;
    Crop crop;
    Bytes input, output, previousOutput; // only for a pair that may become a worst frame
};

inline constexpr const char* kStillFlicker = "静止闪烁";
inline constexpr const char* kMovingRing = "移动环带";
inline constexpr const char* kMisaligned = "错位";

struct Worst {
    std::string kind;
    uint64_t frame = 0;
    double score = 0;
    Crop crop;
    Bytes input, output, previousOutput;
    std::optional<Regions> regions;
};

struct FlickerSums {
    double inputChange = 0;
    double outputChange = 0;
    double cropInputChange = 0;
    double cropOutputChange = 0;
    uint64_t pairs = 0;
};

struct ExportFile {
    std::string name; // bare file name, UTF-8
    std::string bytes;
};

// A finished run's output, handed to the completion callback.
struct Export {
    std::string folder;
    std::string summary;
    nlohmann::json metrics;
    std::vector<ExportFile> files;
};

inline int64_t nanoseconds(SteadyTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace orvane::replay
