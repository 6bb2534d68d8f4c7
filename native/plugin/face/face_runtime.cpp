/*
 * Opens four ONNX Runtime sessions, on DirectML when it can be set up and otherwise on the CPU,
 * and runs detection, mesh and segmentation on them. Face atlas and whole-frame segmentation are
 * submitted as tasks. The whole-frame map is kept between passes: one refreshFrameMap call starts
 * a task and a later one collects it. resetTracking moves a counter on, so that a map begun before
 * the reset is dropped on arrival. The GPU failure flag and its reason are shared by every engine
 * in the process.
 */
#include "face/face_runtime.h"

#include "face/face_runtime_impl.h"
#include "face/ort/ort_loader.h"
#include "face/ort/slope_rewrite.h"
#include "face/presence.h"
#include "face/usable_threads.h"
#include "platform/load_library.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace orvane {
namespace {

// Once raised it is never lowered, so every engine built afterwards goes straight to the CPU
// sessions.
std::atomic<std::uint8_t> gpuFailed{0};
// 0: no failure so far; 1: the DirectML library did not load; 2: no provider table; 3: the options
// or a session failed; 4: a failure reported through markFaceGpuFailed.
std::atomic<std::int32_t> gpuReason{0};

// A DirectML setup step that failed, with its fallback reason.
struct DirectMlFailure : std::runtime_error {
    DirectMlFailure(const char* what, std::int32_t why) : std::runtime_error(what), reason(why) {}
    std::int32_t reason;
};

// The first entry of the DirectML provider table.
struct DmlProviderTable {
    // Reached by casting an untyped pointer, so the position and signature must match the
    // provider's own table; the compiler cannot notice a mismatch.
    OrtStatus*(ORT_API_CALL* SessionOptionsAppendExecutionProvider_DML)(OrtSessionOptions* options, int device);
};

using Clock = std::chrono::steady_clock;

} // namespace

std::int32_t faceGpuFallbackReason() noexcept {
    return gpuReason.load();
}
bool faceGpuFailed() noexcept {
    return gpuFailed.load() != 0;
}
void markFaceGpuFailed() noexcept {
    // Raised before the reason is stored: a setup that fails from here on sees the flag and does
    // not write its own reason over the 4.
    gpuFailed.exchange(1);
    gpuReason.store(4);
}

namespace face_detail {

// Only the first figure grows: 8 or more threads give 4, 4 to 7 give 2, and fewer, an unknown
// count of 0 included, give 1.
ThreadBudget threadBudget(unsigned hardwareThreads) {
    if (hardwareThreads >= 8)
        return {4, 1, 1};
    if (hardwareThreads >= 4)
        return {2, 1, 1};
    return {1, 1, 1};
}

// With no face remembered and the same key, the pass is held back for 250 ms: 100 ms after the
// last one it is not due, at 250 ms it is. A negative age, from an input captured before the last
// pass, counts as due.
bool reducedPassDue(const FrameKey& key, SteadyTime now, const FrameKey& lastKey, SteadyTime lastAt,
                    bool facesRemembered) {
    if (facesRemembered || !(key == lastKey))
        return true;
    const auto age = now - lastAt;
    return age < std::chrono::nanoseconds(0) || age >= std::chrono::milliseconds(250);
}

// Asked of the system once, on the first call; 0 means the count is unknown.
unsigned availableConcurrency() {
    static const unsigned threads = std::thread::hardware_concurrency();
    return threads;
}

} // namespace face_detail

// ---------------------------------------------------------------------------------------------
// FaceRuntime

FaceRuntime::FaceRuntime(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath)
    : impl_(std::make_unique<Impl>(modelDir, runtimePath)) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it.
FaceRuntime::~FaceRuntime() = default;
bool FaceRuntime::usesGpu() const noexcept {
    return impl_->providerMode == Impl::kDirectMl;
}
void FaceRuntime::resetTracking() {
    impl_->resetTracking();
}
void FaceRuntime::forgetDirection() {
    impl_->forgetDirection();
}
void FaceRuntime::setSoloGate(std::shared_ptr<ov_live::SoloGate> gate) {
    impl_->soloGate = std::move(gate);
}

// ---------------------------------------------------------------------------------------------
// Construction and sessions

FaceRuntime::Impl::Impl(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath) {
    segmentInput.captureTime = Clock::now();
    // The order matters: the runtime library is loaded before the first call into it, and env and
    // budget must be set before createSessions reads them.
    loadOrtOnce(modelDir, runtimePath);
    budget = face_detail::threadBudget(face_detail::usableThreads());
    env = ort::makeEnv("Norlite face");
    memory = ort::cpuMemory();
    ort::SessionOptions cpuOptions = ort::SessionOptions::make(budget.detectorThreads);
    providerMode = createSessions(modelDir, cpuOptions, budget);
}

FaceRuntime::Impl::~Impl() {
    if (pendingFrameMaps.valid())
        pendingFrameMaps.wait(); // the task reads this engine's members
}

// The four sessions come from one provider: a DirectML failure at any step drops them all and
// opens the CPU set instead. An error while opening the CPU sessions is not caught here and ends
// the construction.
std::uint8_t FaceRuntime::Impl::createSessions(const std::filesystem::path& modelDir, ort::SessionOptions& cpuOptions,
                                               const face_detail::ThreadBudget& threads) {
    using namespace face_detail;
    if (!faceGpuFailed()) {
        ort::SessionOptions dmlOptions;
        try {
            platform_library::Library directMl = platform_library::Library::open(modelDir / kDirectMlLibrary);
            if (!directMl.loaded())
                throw DirectMlFailure("directml_missing", 1); // stays loaded when found
            const void* table = nullptr;
            OrtStatus* status = ort::api().GetExecutionProviderApi("DML", kOrtApiVersion, &table);
            // The status is released at once, and afterwards its pointer is only tested for null,
            // never followed.
            if (status)
                ort::api().ReleaseStatus(status);
            const auto* dml = static_cast<const DmlProviderTable*>(table);
            if (status || !dml || !dml->SessionOptionsAppendExecutionProvider_DML)
                throw DirectMlFailure("directml_api", 2);
            try {
                dmlOptions = ort::SessionOptions::make(1);
                // The DirectML provider does not support memory patterns, so they are turned off
                // before it is appended.
                dmlOptions.disableMemPattern();
                ort::check(dml->SessionOptionsAppendExecutionProvider_DML(dmlOptions.get(), 0));
                detector = ort::Session(env, modelDir / kDetectorModel, dmlOptions);
                meshSession = ort::Session(env, modelDir / kMeshModel, dmlOptions);
                // The same model is opened twice, so the atlas task and the whole-frame task each
                // run on a session of their own.
                faceSegmenter = ort::Session(env, modelDir / kSegmentModel, dmlOptions);
                frameSegmenter = ort::Session(env, modelDir / kSegmentModel, dmlOptions);
            } catch (const std::exception& e) {
                // Whatever failed in the options or sessions becomes reason 3, in the one type the
                // outer handler catches.
                throw DirectMlFailure(e.what(), 3);
            }
            return kDirectMl;
        } catch (const DirectMlFailure& failure) {
            // Some sessions may be open already: when the mesh model fails, the detector still
            // holds a DirectML session.
            dmlOptions.reset();
            frameSegmenter.reset();
            faceSegmenter.reset();
            meshSession.reset();
            detector.reset();
            // A failure marked by another engine during this setup keeps its reason 4.
            if (!faceGpuFailed())
                gpuReason.store(failure.reason);
        }
    }
    // A session takes the thread count set when it is opened, so the shared options are changed
    // before each one.
    cpuOptions.setIntraThreads(threads.detectorThreads);
    detector = ort::Session(env, modelDir / kDetectorModel, cpuOptions);
    cpuOptions.setIntraThreads(threads.meshThreads);
    meshSession = ort::openWithVectorisedSlopes(env, modelDir / kMeshModel, cpuOptions);
    cpuOptions.setIntraThreads(threads.segmentThreads);
    faceSegmenter = ort::Session(env, modelDir / kSegmentModel, cpuOptions);
    cpuOptions.setIntraThreads(1);
    frameSegmenter = ort::Session(env, modelDir / kSegmentModel, cpuOptions);
    // The flag is read again, so a failure marked while this engine was being set up is reported
    // too.
    return faceGpuFailed() ? kCpuAfterGpuFailure : kCpuAfterDirectMl;
}

// ---------------------------------------------------------------------------------------------
// Stages

std::vector<face_detail::Detection> FaceRuntime::Impl::detect(const FaceInput& input, FaceResult& result) {
    face_detail::DetectionContext context;
    // The context borrows these members by pointer, so it must not outlive this call.
    context.tracks = &tracker.tracks();
    context.liveSolo = liveSolo;
    context.previous = &previousDetections;
    context.tensor = &detectorInput;
    const face_detail::FrameKey key{input.generation, input.width, input.height, rotation};
    context.reducedPass =
        face_detail::reducedPassDue(key, input.captureTime, reducedPassKey, reducedPassAt, !tracker.tracks().empty());
    const std::uint32_t runsBefore = result.detectorPasses;
    std::vector<face_detail::Detection> found = face_detail::detectFaces(detector, memory, input, context, result);
    // The count runs on over the whole result, hence the difference: from 2 before, 3 after means
    // one run and 4 or more means the reduced pass ran too, which restarts its 250 ms wait.
    if (result.detectorPasses > runsBefore + 1) { // the half-size pass ran
        reducedPassKey = key;
        reducedPassAt = input.captureTime;
    }
    schedule.recordDetectorRun(input, static_cast<std::int32_t>(found.size()));
    if (liveSolo)
        previousDetections = found;
    return found;
}

face_detail::MeshOutcome FaceRuntime::Impl::mesh(const FaceInput& input,
                                                 const std::vector<face_detail::Detection>& candidates,
                                                 FaceResult& result) {
    return face_detail::meshFaces(meshSession, memory, input, candidates, result, tracker, &bands);
}

// Changes no member and fills a tensor of its own, so the atlas and whole-frame tasks can both be
// in here at once. Source box i goes with tile box i.
face_detail::SkinMaps FaceRuntime::Impl::segmentWith(const ort::Session& session, const FaceInput& input,
                                                     const std::vector<Box4>& sourceBoxes,
                                                     const std::vector<Box4>& tileBoxes) const {
    validateFaceInput(input);
    std::vector<float> tensor(face_detail::kSegmentPixels * 3, 0.0f);
    face_detail::fillSegmentInput(tensor, input, sourceBoxes, tileBoxes);
    constexpr std::array<std::int64_t, 4> shape = {1, 256, 256, 3};
    constexpr std::array<const char*, 1> outputs = {"Identity"};
    std::vector<ort::Tensor> out = session.run(memory, "input_29", tensor, shape, outputs);
    return face_detail::decodeSkinMaps(out[0].shape(), out[0].floats());
}

// The task holds references to input and layout and the raw elapsedMs pointer, so the caller must
// keep all three alive until it has finished. elapsedMs may be null, and stays unwritten when the
// segmentation throws.
face_detail::TaskResult<face_detail::SkinMaps> FaceRuntime::Impl::startFaceAtlas(const FaceInput& input,
                                                                                 const face_detail::AtlasLayout& layout,
                                                                                 double* elapsedMs) {
    return tasks.submit([this, &input, &layout, elapsedMs] {
        const auto start = Clock::now();
        face_detail::SkinMaps maps = segmentWith(faceSegmenter, input, layout.sourceBoxes, layout.tileBoxes);
        if (elapsedMs)
            *elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return maps;
    });
}

// Null when there is no map or it was made for another generation, size or turn. Age is not
// checked, so an older map serves while its successor is being made. The pointer's contents change
// with the next refreshFrameMap or resetTracking.
const std::vector<float>* FaceRuntime::Impl::frameMapFor(const FaceInput& input) const {
    if (frameMap.size() != face_detail::kSegmentPixels || frameMapGeneration != input.generation ||
        frameMapWidth != input.width || frameMapHeight != input.height || frameMapTurn != rotation)
        return nullptr;
    return &frameMap;
}

void FaceRuntime::Impl::refreshFrameMap(const FaceInput& input, bool hasDetections, FaceResult& result) {
    // A wait of zero only polls, so a pass is never held up by a task still running.
    if (pendingFrameMaps.valid() && pendingFrameMaps.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        // Moved out before get, so that a task that throws does not stay pending and block the
        // next one.
        face_detail::TaskResult<face_detail::SkinMaps> finished = std::move(pendingFrameMaps);
        face_detail::SkinMaps maps = finished.get(); // a failure of the task is thrown here
        backgroundMsSum += backgroundMsLast;
        result.stageMs[face_timing::BodySemanticBackground] += backgroundMsLast;
        // A task started at count 3 and finished after a reset made it 4 belongs to forgotten
        // state: its time is still counted, its map is not used.
        if (pendingResetCount == resetCount) {
            frameMap = std::move(maps.anySkin);
            // The stamps come from the frame the task read, not from the current input, so they
            // must be taken before segmentInput is overwritten below.
            frameMapGeneration = segmentInput.generation;
            frameMapWidth = segmentInput.width;
            frameMapHeight = segmentInput.height;
            frameMapTurn = segmentTurn;
            frameMapTime = segmentInput.captureTime;
            ++frameMapVersion;
        }
    }
    // One task at a time: a running one is still reading segmentInput.
    if (!hasDetections || pendingFrameMaps.valid())
        return;
    const bool ready = frameMapFor(input) != nullptr;
    const auto age = input.captureTime - frameMapTime;
    // A matching map 100 ms old is kept; one of 250 ms, or one captured after this input, is made
    // again.
    if (ready && age >= std::chrono::nanoseconds(0) && age < std::chrono::milliseconds(250))
        return;
    // Copied because the task outlives this call and the caller's frame.
    segmentInput = input;
    segmentTurn = rotation;
    pendingResetCount = resetCount;
    pendingFrameMaps = tasks.submit([this] {
        const auto start = Clock::now();
        const float W = static_cast<float>(segmentInput.width), H = static_cast<float>(segmentInput.height);
        // The whole frame is stretched over the full tile without keeping its proportions: 1280 x
        // 720 shrinks to 0.2 across and about 0.36 down.
        face_detail::SkinMaps maps =
            segmentWith(frameSegmenter, segmentInput, {Box4{0.0f, 0.0f, W, H}}, {Box4{0.0f, 0.0f, 256.0f, 256.0f}});
        // Written by the task and read only once its result is ready, so it needs no lock.
        backgroundMsLast = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return maps;
    });
}

// Does not wait for a running whole-frame task; the new resetCount makes refreshFrameMap discard
// its map. The direction is kept.
void FaceRuntime::Impl::resetTracking() {
    tracker.clear();
    schedule.clear();
    forgetProbes();
    frameMap.clear();
    frameMapGeneration = 0;
    frameMapWidth = frameMapHeight = 0;
    frameMapTurn = 0;
    frameMapTime = SteadyTime{};
    // The version moves on when the map is cleared as well as when it is replaced, so an earlier
    // number never stands for the new state.
    ++frameMapVersion;
    sampledMap.reset();
    reducedPassKey = {};
    reducedPassAt = SteadyTime{};
    ++resetCount;
    speeds.clear();
}

void FaceRuntime::Impl::forgetProbes() {
    probe.lastProbe = SteadyTime{};
    probe.probed = false;
    probe.lastDetection = SteadyTime{};
    probe.detected = false;
}

// Unlike resetTracking, this keeps the frame map and resetCount, so a running task's map is still
// accepted; frameMapFor turns it down if its turn no longer fits.
void FaceRuntime::Impl::forgetDirection() {
    direction = 0;
    forgetProbes();
    tracker.clear();
    schedule.clear();
}

} // namespace orvane
