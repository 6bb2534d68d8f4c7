#pragma once
// The replay self-test recorder as the render road drives it after each draw. Until the replay
// self-test is built, no run ever starts: start answers false and every other call does nothing,
// while the road hands it exactly what it will hand the real recorder.

#include "face/face_records.h"

#include <obs.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::replay {

// The saved values of every main-effect parameter, for redrawing output crops.
class EffectValues {
public:
    void save(gs_effect_t*) {}
};

// What the recorder is given for one drawn frame.
struct DrawnFrame {
    obs_source_t* source = nullptr;
    gs_effect_t* captureEffect = nullptr;
    gs_effect_t* mainEffect = nullptr;
    const EffectValues* values = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t frame = 0;
    SteadyTime time{};
    bool faceStaged = false;
    const FaceResult* face = nullptr;
    float weight = 0;
    const std::vector<std::array<float, 2>>* shifts = nullptr;
    gs_texture_t* syncTexture = nullptr;
    uint64_t extra = 0;
};

class Recorder {
public:
    bool start(double, const nlohmann::ordered_json&, std::function<void()>, SteadyTime) { return false; }
    void result(const std::shared_ptr<const FaceResult>&) {}
    void afterDraw(const DrawnFrame&) {}
    bool recording() const { return false; }
    bool hasAnalyser() const { return false; }
    bool recordingFinished() const { return false; }
    bool analyserFinished() const { return true; }
};

} // namespace orvane::replay
