// The face geometry worker object: its public operations (short, under the worker mutex), the
// thread loop with the single input slot, generations, the kept results and the pause after a
// failed frame, and the reset of the thread's frame-to-frame state.
#include "geometry/smooth_face_worker.h"

#include "geometry/smooth_face_worker_impl.h"
#include "platform/thread_description.h"

#include <cstdio>
#include <exception>
#include <string>

namespace orvane {
namespace {

// Caps both the failure counter and the pause: retryPause(4) gives 1 << 3 = 8 seconds, and further
// failures stay there.
constexpr std::uint32_t kMaxFailures = 4;

std::mutex sinkMutex;
std::function<void(std::string_view)> sink; // guarded by sinkMutex

// The frame and output size the worker can process: 16..8192 pixels each way with a buffer of
// exactly width x height x 4 bytes, and a non-zero output size.
const char* inputProblem(const FaceInput& input, std::uint32_t outW, std::uint32_t outH) {
    // Returns the text for the log line, or null when the frame is usable. work() checks this
    // before process(), so the stages can rely on these bounds.
    if (outW == 0 || outH == 0)
        return "zero output size";
    if (input.width < 16 || input.height < 16 || input.width > 8192 || input.height > 8192)
        return "frame size out of range";
    // The cast makes the whole product std::size_t arithmetic. A 640 x 480 frame must carry
    // exactly 1,228,800 bytes; row padding or a longer buffer is refused.
    if (input.pixels.size() != static_cast<std::size_t>(input.width) * input.height * 4)
        return "buffer does not match size";
    return nullptr;
}

} // namespace

namespace geometry {

void setLogSink(std::function<void(std::string_view)> newSink) {
    // The same mutex is held while the sink runs, so once this returns the previous sink is no
    // longer executing.
    std::lock_guard lock(sinkMutex);
    sink = std::move(newSink);
}

void log(std::string_view line) {
    std::lock_guard lock(sinkMutex);
    if (sink) {
        // Runs under sinkMutex, which is not recursive: a sink must not call log() or setLogSink()
        // itself, or it deadlocks.
        sink(line);
    } else {
        // A string_view need not end in a zero byte, so the length is passed as the precision.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

} // namespace geometry

// ---------------------------------------------------------------------------------------------
// Public operations

SmoothFaceWorker::Impl::Impl(Seams worldSeams) : seams(std::move(worldSeams)) {}

SmoothFaceWorker::SmoothFaceWorker(std::filesystem::path modelDir, std::filesystem::path runtimePath)
    : SmoothFaceWorker(Seams{geometry::modelEngines(std::move(modelDir), std::move(runtimePath)), {}, {}}) {}

// The thread starts only after Impl is fully built. It keeps a raw pointer, which stays valid
// because the destructor joins before impl_ is released.
SmoothFaceWorker::SmoothFaceWorker(Seams seams) : impl_(std::make_unique<Impl>(std::move(seams))) {
    Impl* impl = impl_.get();
    impl->thread = std::thread([impl] {
        platform_thread::describeThisThread("ov-geometry");
        impl->work();
    });
}

SmoothFaceWorker::~SmoothFaceWorker() {
    {
        // Setting the flag under the mutex keeps the worker from missing it between testing its
        // wait condition and going to sleep.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->pending.reset();
    }
    impl_->wake.notify_all();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

void SmoothFaceWorker::submit(std::shared_ptr<const FaceInput> input, std::uint32_t outW, std::uint32_t outH) {
    // Declared outside the locked scope, so if this was the last reference to the replaced frame,
    // its buffer is freed without holding the mutex.
    std::shared_ptr<const FaceInput> replaced;
    {
        std::lock_guard lock(impl_->mutex);
        // The frame and its output size change under one lock, so the worker cannot pair a frame
        // with another frame's size. A null input empties the slot, and the woken thread goes back
        // to waiting.
        replaced = std::exchange(impl_->pending, std::move(input));
        impl_->pendingWidth = outW;
        impl_->pendingHeight = outH;
    }
    impl_->wake.notify_all();
}

void SmoothFaceWorker::setShape(const std::array<float, 100>& values, bool on) {
    // Like the other setters this wakes nobody: the value waits in the pending settings until
    // work() takes the next frame. Several calls between two frames leave just the last value.
    std::lock_guard lock(impl_->mutex);
    impl_->pendingSettings.shape = values;
    impl_->pendingSettings.shapeOn = on;
}

void SmoothFaceWorker::setShapeOverrides(std::shared_ptr<const ov::line_b::ApplyFrame> plan) {
    std::lock_guard lock(impl_->mutex);
    impl_->pendingSettings.plan = std::move(plan);
}

void SmoothFaceWorker::setRefine(const std::string& text) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->pendingRefine != text)
        impl_->pendingRefine = text;
}

void SmoothFaceWorker::setMakeup(const std::array<float, 9>& values) {
    std::lock_guard lock(impl_->mutex);
    impl_->pendingSettings.makeup = values;
}

void SmoothFaceWorker::bindRefine(std::uint64_t id) {
    std::lock_guard lock(impl_->mutex);
    impl_->bindRequested = true;
    impl_->bindFace = id;
}

void SmoothFaceWorker::setSoloGate(std::shared_ptr<ov_live::SoloGate> gate) {
    std::lock_guard lock(impl_->mutex);
    impl_->pendingSettings.gate = std::move(gate);
}

void SmoothFaceWorker::setAnchor(std::shared_ptr<geometry::RecognitionLink> runtime, std::filesystem::path rulerDir) {
    std::lock_guard lock(impl_->mutex);
    impl_->pendingRuntime = std::move(runtime);
    impl_->pendingRuler = std::move(rulerDir);
}

void SmoothFaceWorker::clear() {
    // Locals are destroyed in reverse order, so these two, declared before the lock, outlive it.
    // Moving the lock above them would free frames and results under the mutex.
    std::deque<std::shared_ptr<const SmoothFaceResult>> released; // freed after the lock
    std::shared_ptr<const FaceInput> dropped;
    std::lock_guard lock(impl_->mutex);
    // A frame in progress still carries the old number, so work() discards its result at
    // publishing, and the next frame sees the change and calls reset().
    ++impl_->generation;
    dropped = std::move(impl_->pending);
    impl_->pending.reset();
    released.swap(impl_->results);
}

std::shared_ptr<const SmoothFaceResult> SmoothFaceWorker::pick(std::uint64_t frameNumber) const {
    std::lock_guard lock(impl_->mutex);
    std::shared_ptr<const SmoothFaceResult> candidate;
    // The strict comparison keeps the first of equal keys. With keys 10, 12, 12, 15 and
    // frameNumber 13, the earlier 12 is returned; with frameNumber 9 the answer is null.
    for (const auto& result : impl_->results)
        if (result->frameKey <= frameNumber && (!candidate || candidate->frameKey < result->frameKey))
            candidate = result;
    return candidate;
}

std::uint32_t SmoothFaceWorker::gpuState() const {
    return impl_->deviceState.load();
}

AnchorFaceSet SmoothFaceWorker::anchorFaces() {
    AnchorFaceSet set;
    anchorFaces(set);
    return set;
}

void SmoothFaceWorker::anchorFaces(AnchorFaceSet& out) {
    // Set before the copy and without waiting for the worker, so an early call can return a set
    // not filled yet. reset() leaves the snapshot alone until this flag is set.
    impl_->snapshotWanted.store(true);
    std::lock_guard lock(impl_->snapshotMutex);
    out = impl_->snapshot;
}

bool SmoothFaceWorker::ready() const {
    std::lock_guard lock(impl_->mutex);
    return !impl_->busy && !impl_->pending;
}

std::chrono::seconds SmoothFaceWorker::retryPause(std::uint32_t failures) {
    // Zero is treated as one failure, which also keeps the shift from going negative: 0 and 1 give
    // 1 s, 3 gives 4 s, 9 gives 8 s.
    const std::uint32_t n = std::clamp<std::uint32_t>(failures, 1, kMaxFailures);
    return std::chrono::seconds(1LL << (n - 1));
}

// ---------------------------------------------------------------------------------------------
// The thread

void SmoothFaceWorker::Impl::log(std::string_view line) const {
    try {
        if (seams.log) {
            seams.log(line);
        } else {
            geometry::log(line);
        }
    } catch (...) {
        // A failing log sink must not stop the worker.
    }
}

SteadyTime SmoothFaceWorker::Impl::now() const {
    // The retry pause is both set and tested through this function, so a supplied clock controls
    // it completely.
    return seams.clock ? seams.clock() : std::chrono::steady_clock::now();
}

// Runs on the worker thread, when work() sees a new generation and after a failed frame. Times go
// back to -1.0 and timeOrigin to 0, the values that mean unset.
void SmoothFaceWorker::Impl::reset() {
    regions.soloRois.clear();
    tracker.reset();
    regions.rois.clear();
    fieldCache.clear();
    shapeCache.clear();
    shapeTags.clear();
    refineBound = false;
    refineCandidateSince = -1.0;
    refineLostAt = -1.0;
    regions.reset();
    lastTime = -1.0;
    timeOrigin = 0;
    if (anchorRecognizer)
        anchorRecognizer->resetSession();
    pairReset();
    if (anchorThrottle)
        anchorThrottle->clear();
    feed.reset();
    feedActive = false;
    if (runtime)
        runtime->sourceReset();
    if (snapshotWanted.load()) {
        std::lock_guard lock(snapshotMutex);
        snapshot.time = -1.0;
        snapshot.tags.clear();
    }
}

void SmoothFaceWorker::Impl::work() {
    for (;;) {
        std::shared_ptr<const FaceInput> input;
        std::uint32_t outW = 0, outH = 0;
        std::uint64_t frameGeneration = 0;
        std::string refineText;
        bool refineChanged = false;
        bool runtimeChanged = false;
        std::shared_ptr<geometry::RecognitionLink> newRuntime;
        std::filesystem::path newRuler;
        {
            std::unique_lock lock(mutex);
            // Every way out of an iteration, including the continues and the exceptions, comes
            // back here, so busy cannot stay set and ready() can become true again.
            busy = false;
            // The wait releases the mutex while sleeping, and the condition filters out spurious
            // wakeups and notifications without a frame.
            wake.wait(lock, [this] { return stopping || pending != nullptr; });
            if (stopping)
                return;
            busy = true;
            input = std::move(pending);
            pending.reset();
            outW = pendingWidth;
            outH = pendingHeight;
            frameGeneration = generation;
            // Copying under the lock gives the whole frame one consistent set of settings, even if
            // setters run while it is processed.
            settings = pendingSettings;
            // Only the text is copied here; the parsing happens after the lock is released, so
            // callers of the setters don't wait for it.
            if (pendingRefine != parsedRefine) {
                parsedRefine = pendingRefine;
                refineText = parsedRefine;
                refineChanged = true;
            }
            if (bindRequested) {
                bindRequested = false;
                refineBound = true;
                refineFace = bindFace;
                refineLostAt = -1.0;
            }
            if (pendingRuntime != runtime) {
                runtimeChanged = true;
                newRuntime = pendingRuntime;
                newRuler = pendingRuler;
            }
        }

        // Nothing may leave this iteration: the thread must keep serving the slot.
        try {
            if (runtimeChanged)
                adoptRuntime(std::move(newRuntime), std::move(newRuler));
            if (refineChanged)
                refineEntries = face_shape::refineList(face_shape::parseRefine(refineText));
            // lastGeneration starts at 0 and generation at 1, so the first frame resets too. This
            // stands before the input check and the pause, so a dropped frame still carries out a
            // clear().
            if (frameGeneration != lastGeneration) {
                reset();
                lastGeneration = frameGeneration;
            }
            if (const char* problem = inputProblem(*input, outW, outH)) {
                if (!badInputLogged)
                    log(std::string("[orvane smooth_face] input dropped (") + problem +
                        "); later bad inputs are dropped silently");
                badInputLogged = true;
                continue;
            }
            if (now() < retryAt)
                continue; // pausing after a failure: the frame is dropped

            std::shared_ptr<SmoothFaceResult> result;
            // The inner try turns an exception into a null result, so a throw and a null return
            // share the failure path below.
            try {
                result = process(*input, outW, outH);
            } catch (const std::exception& e) {
                // Just the first failure of a run is logged; a success sets the counter back to 0
                // and so allows the next message.
                if (failures == 0)
                    log(std::string("[orvane smooth_face] frame failed: ") + e.what());
                result.reset();
            } catch (...) {
                if (failures == 0)
                    log("[orvane smooth_face] frame failed");
                result.reset();
            }
            if (!result) {
                // Must come before engine.reset(), since the provider mode is read from the engine
                // that failed.
                if (engine && engine->providerMode == geometry::kDirectMl)
                    deviceFailed = true;
                engine.reset();
                reset();
                failures = std::min(failures + 1, kMaxFailures);
                // Measured from the end of the failed frame. Consecutive failures pause for 1, 2,
                // 4, 8 and then 8 seconds again.
                retryAt = now() + SmoothFaceWorker::retryPause(failures);
                status = "smooth_face_failed";
                continue;
            }
            failures = 0;
            status.clear();
            result->generation = frameGeneration;
            // Declared before the lock so that the evicted result is released after it.
            std::shared_ptr<const SmoothFaceResult> dropped; // freed after the lock
            std::lock_guard lock(mutex);
            // Tested again under the mutex because clear() may have run meanwhile: a frame taken
            // in generation 3 is discarded once the counter reads 4.
            if (frameGeneration == generation && !stopping) {
                results.push_back(std::move(result));
                // At most one result is added per pass, so removing one is enough: the seventh
                // pushes out the oldest.
                if (results.size() > kKeptResults) {
                    dropped = std::move(results.front());
                    results.pop_front();
                }
            }
        } catch (...) {
            // Only an allocation can fail here; the frame is lost, the thread goes on.
        }
    }
}

} // namespace orvane
