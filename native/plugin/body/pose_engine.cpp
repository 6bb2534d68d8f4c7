// The pose engine's construction (runtime, DirectML attempt, CPU sessions, model sources), the
// detector and the per-frame control between detector and landmarks.
#include "body/pose_engine_impl.h"

#include "face/face_runtime_impl.h"
#include "face/ort/ort_loader.h"
#include "platform/load_library.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace body_shape {
namespace {

// Builds an engine on DirectML or, failing that, on the CPU, and decides for each frame whether
// the detector has to run. A frame with a region goes straight to the landmark step; without one,
// or once that step turns the region down, the detector supplies a new region from two points. The
// region and its `haveRoi` flag carry the tracking from one run to the next. The two atomics below
// are shared by the engines of the process, so a DirectML inference failure marked once sends
// later constructions directly to the CPU.
std::atomic<bool> gpuFailedFlag{false};
std::atomic<std::int32_t> fallbackReason{0};

// Leaves the reason alone once the failure flag is up, so an engine whose DirectML start fails
// afterwards does not replace 4 with its own 1, 2 or 3.
void noteFallback(std::int32_t reason) {
    if (!gpuFailedFlag.load())
        fallbackReason.exchange(reason);
}

// The face analysis runtime's loader, with the body engine's own error codes.
void loadOrt(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath) {
    // Only the exact text "face_runtime_version" becomes the version error; every other
    // runtime_error is reported as a missing runtime. Exceptions of other types pass through
    // unchanged.
    try {
        orvane::loadOrtOnce(modelDir, runtimePath);
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        throw std::runtime_error(what == "face_runtime_version" ? "body_runtime_version" : "body_runtime_missing");
    }
}

// Overlays the start of the table ONNX Runtime returns for "DML". Only this leading entry is read,
// so its position and signature must match the runtime's own table.
struct DmlProviderTable {
    OrtStatus*(ORT_API_CALL* SessionOptionsAppendExecutionProvider_DML)(OrtSessionOptions* options, int device);
};

} // namespace

// The span owns nothing: the tensor has to stay alive while the values are read. The exact count
// is what lets callers index without further bounds checks.
std::span<const float> checkedFloats(const orvane::ort::Tensor& t, std::size_t count) {
    const std::span<const float> values = t.floats();
    if (values.size() != count)
        throw std::runtime_error("body_model_shape");
    return values;
}

std::int32_t gpuFallbackReason() {
    return fallbackReason.load();
}

bool gpuFailed() {
    return gpuFailedFlag.load();
}

// Changes only the process-wide record; an engine already running on DirectML keeps its sessions.
void markGpuFailed() {
    gpuFailedFlag.exchange(true);
    fallbackReason.exchange(4);
}

// The fault is a substring match, so "body_model_missing" in the variable triggers it too and the
// session is asked for a file name that should not exist. An empty span from the carried models
// falls through to the file in the model folder.
orvane::ort::Session Engine::Impl::openModel(const char* file, const char* resource,
                                             const orvane::ort::SessionOptions& options) const {
    if (const char* fault = std::getenv("OV_TEST_FAULT");
        fault && std::string_view(fault).find("model_missing") != std::string_view::npos)
        return orvane::ort::Session(env, modelDir / "__ov_test_model_missing__.onnx", options);
    if (services.embeddedModel) {
        const std::span<const std::byte> bytes = services.embeddedModel(resource);
        if (!bytes.empty())
            return orvane::ort::Session(env, bytes, options);
    }
    return orvane::ort::Session(env, modelDir / file, options);
}

Engine::Engine(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath, bool allowGpu,
               Services services)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.services = std::move(services);
    m.modelDir = modelDir;
    if (m.services.faultInjected && m.services.faultInjected("body_model_missing"))
        throw std::runtime_error("body_model_missing");
    // Has to come before the environment, memory and session calls below, which all go through the
    // loaded runtime.
    loadOrt(modelDir, runtimePath);

    m.anchors = poseAnchors();
    m.detInput.assign(static_cast<std::size_t>(kDetectorSide * kDetectorSide * 3), 0.0f);
    m.lmkInput.assign(static_cast<std::size_t>(kLandmarkSide * kLandmarkSide * 3), 0.0f);
    m.genderInput.assign(static_cast<std::size_t>(3 * 224 * 224), 0.0f);
    m.env = orvane::ort::makeEnv("Norlite body");
    m.memory = orvane::ort::cpuMemory();

    if (allowGpu && !gpuFailedFlag.load()) {
        // Raised ahead of each stage, so the catch block knows how far the attempt got: 1 for the
        // library, 2 for the provider table, 3 for options and sessions.
        std::int32_t reason = 0;
        try {
            const platform_library::Library directMl = platform_library::Library::open(
                std::filesystem::absolute(modelDir / orvane::face_detail::kDirectMlLibrary));
            if (!directMl.loaded()) {
                reason = 1;
                throw std::runtime_error("directml_missing"); // a library found stays loaded
            }
            const void* table = nullptr;
            OrtStatus* status = orvane::ort::api().GetExecutionProviderApi("DML", orvane::kOrtApiVersion, &table);
            if (status)
                orvane::ort::api().ReleaseStatus(status);
            const auto* dml = static_cast<const DmlProviderTable*>(table);
            if (status || !dml || !dml->SessionOptionsAppendExecutionProvider_DML) {
                reason = 2;
                throw std::runtime_error("directml_api");
            }
            reason = 3;
            orvane::ort::SessionOptions options = orvane::ort::SessionOptions::make(1);
            // The DirectML provider does not support memory patterns, so they are turned off
            // before it is appended.
            options.disableMemPattern();
            orvane::ort::check(dml->SessionOptionsAppendExecutionProvider_DML(options.get(), 0));
            m.detector = m.openModel(kDetectorModel, kDetectorResource, options);
            m.landmarker = m.openModel(kLandmarkModel, kLandmarkResource, options);
            m.onGpu = true;
            return;
        } catch (const std::exception&) {
            // The detector may already be on DirectML when the landmark model fails. Dropping both
            // keeps the pair on one provider, and the CPU sessions are then made from scratch.
            m.landmarker.reset();
            m.detector.reset();
            noteFallback(reason);
        }
    }
    // Outside the try block: an error here leaves the constructor, as there is no further
    // fallback.
    const orvane::ort::SessionOptions options = orvane::ort::SessionOptions::make(2);
    m.detector = m.openModel(kDetectorModel, kDetectorResource, options);
    m.landmarker = m.openModel(kLandmarkModel, kLandmarkResource, options);
}

Engine::~Engine() = default;

Observation Engine::run(const Input& input) {
    return impl_->run(input);
}

// Clearing the flag is enough, since the old region is not used without it and the next detection
// restarts it.
void Engine::resetTracking() {
    impl_->haveRoi = false;
}

// Makes the next run skip the detector. Centre and size are in pixels of the input picture, the
// angle in radians.
void Engine::forceRoi(float cx, float cy, float size, float angle) {
    impl_->roi.place(Region{{cx, cy}, size, angle});
    impl_->haveRoi = true;
}

bool Engine::usesGpu() const {
    return impl_->onGpu;
}

bool Engine::Impl::detect(const Input& input, V2& p0, V2& p1) {
    const Letterbox box = letterbox(input.width, input.height);
    fillDetectorTensor(input, box, detInput);
    const std::array<std::int64_t, 4> shape = {1, kDetectorSide, kDetectorSide, 3};
    const char* outputs[] = {"Identity", "Identity_1"};
    const std::vector<orvane::ort::Tensor> result = detector.run(memory, "input_1", detInput, shape, outputs);
    // Twelve box values and one score per anchor. Both spans look into `result`, which therefore
    // lives until the pick is done.
    const std::span<const float> boxes = checkedFloats(result[0], kAnchorCount * 12);
    const std::span<const float> scores = checkedFloats(result[1], kAnchorCount);
    const auto found = pickDetection(boxes, scores, anchors, box);
    if (!found)
        return false;
    p0 = found->first;
    p1 = found->second;
    return true;
}

Observation Engine::Impl::run(const Input& input) {
    const auto started = std::chrono::steady_clock::now();
    Observation o = initialObservation(input);
    if (!wellFormed(input))
        return o;

    bool tracked = false;
    bool ranDetector = false;
    // Runs the detector and starts a region from it; false when nobody was found.
    const auto startRegion = [&] {
        // Says that the detector ran on this frame, even if it finds nobody.
        o.detected = true;
        ranDetector = true;
        V2 p0, p1;
        if (!detect(input, p0, p1)) {
            o.status = kStatusNobody;
            return false;
        }
        const Region found = regionFromPoints(p0, p1);
        haveRoi = finiteRegion(found);
        roi.restart(found);
        if (!haveRoi)
            o.status = kStatusNobody;
        return haveRoi;
    };

    // At most one detector run per frame. A followed region that fails gets one retry on a fresh
    // detection; a region that already came from this frame's detector gets none, and the next
    // frame starts with the detector again.
    if (haveRoi || startRegion()) {
        if (landmarks(input, o)) {
            tracked = true;
        } else {
            haveRoi = false;
            if (!ranDetector && startRegion()) {
                tracked = landmarks(input, o);
                haveRoi = tracked;
            }
        }
    }
    // Runs for untracked frames as well, with `tracked` telling them apart; only malformed input
    // returns before it.
    gender(input, tracked, o);
    o.inferMs =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count()) /
        1e6;
    return o;
}

} // namespace body_shape
