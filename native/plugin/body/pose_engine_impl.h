#pragma once
// The pose engine's private record, shared by its construction and detection, its landmark step
// and its gender step.

#include "body/body_frame.h"
#include "body/gender_lock.h"
#include "body/pose_engine.h"
#include "body/pose_steps.h"
#include "body/region_follow.h"
#include "face/ort/ort_handles.h"

#include <array>
#include <deque>
#include <utility>
#include <vector>

namespace body_shape {

namespace ort = orvane::ort;

// The float elements of a model output; throws "body_model_shape" unless there are exactly `count`.
std::span<const float> checkedFloats(const ort::Tensor& t, std::size_t count);

struct Engine::Impl {
    Services services;
    std::filesystem::path modelDir;
    ort::Env env;
    ort::MemoryInfo memory;
    ort::Session detector;
    ort::Session landmarker;
    std::vector<V2> anchors;
    bool onGpu = false;

    bool haveRoi = false;
    RegionFollow roi;
    std::vector<float> detInput;
    std::vector<float> lmkInput;
    std::vector<float> luma;
    Points lastPoints{};
    Visibilities lastVis{};

    // Gender step.
    ort::Session genderSession;
    bool genderTried = false;
    GenderLock lock;
    double nextGenderTime = -1e9;
    std::vector<float> genderInput;
    double lastFrameTime = -1;
    double unwantedSince = -1;
    double lostSince = -1;
    std::int32_t reason = 0;
    std::array<float, 588> thumb{};
    bool haveThumb = false;
    bool thumbStatic = false;
    float lastProb = -1;
    float frontalRatio = -1;
    V2 headCentre;
    float headSize = 0;
    std::deque<std::pair<double, std::int32_t>> invalid;

    bool feature(std::string_view name) const { return services.featureEnabled && services.featureEnabled(name); }
    // A session for one model: the test fault, else the carried model, else the model file.
    ort::Session openModel(const char* file, const char* resource, const ort::SessionOptions& options) const;

    Observation run(const Input& input);
    bool detect(const Input& input, V2& p0, V2& p1);
    bool landmarks(const Input& input, Observation& o);
    void gender(const Input& input, bool tracked, Observation& o);
    bool ensureGender();
    float classify(const Input& input);
    void genderDiag(double t, const Input& input, Observation& o);
    void lapse(double gap);
};

} // namespace body_shape
