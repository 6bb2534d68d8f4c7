/*
 * Runs face analysis on a thread of its own. submit() leaves one input in a single slot, where a
 * newer one replaces it; work() takes it, analyses it with an engine that it creates, uses and
 * drops on that thread, and publishes the result for latest(). The mutex guards what callers and
 * the thread share, while ThreadState belongs to the thread alone and needs no lock. clear()
 * raises a generation number, and a result whose input was taken under an older generation is not
 * published. Failures become "unavailable" results, and a growing pause precedes the next engine.
 */
#include "face/face_worker.h"

#include "face/face_runtime.h"
#include "face/face_speed.h"
#include "face/freshness.h"
#include "face/presence.h"
#include "face/tracking.h"
#include "platform/thread_description.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Caps the doubling in retryPause, so the pause grows through 1, 2, 4 and 8 seconds and stays at
// 8.
constexpr std::uint32_t kMaxFailures = 4;
constexpr std::size_t kIntervalCount = 9;
constexpr double kPauseFloorMs = 1000.0;
constexpr double kPauseFactor = 3.0;

double msBetween(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The median of the intervals (the upper one for an even count); they are not empty.
double medianInterval(const std::deque<double>& intervals) {
    std::vector<double> sorted(intervals.begin(), intervals.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

void keepRecent(std::deque<double>& values, double value) {
    values.push_back(value);
    while (values.size() > kIntervalCount)
        values.pop_front();
}

double longest(const std::deque<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

} // namespace

bool isInputPause(const std::deque<double>& intervals, double ms) {
    // Both limits must be passed: with a median of 400 ms a gap of 1100 ms is still cadence and
    // one of 1300 ms is a pause. Without stored intervals no gap counts as one.
    if (ms <= kPauseFloorMs)
        return false;
    return !intervals.empty() && ms > kPauseFactor * medianInterval(intervals);
}

namespace {

// The result of a frame no engine could analyse.
void fillUnavailable(FaceResult& result, const FaceInput& input, const std::string& error) {
    result.generation = input.generation;
    result.status = "unavailable";
    result.error = error;
    result.width = input.width;
    result.height = input.height;
    result.time = result.sourceTime = input.captureTime;
}

// What the worker thread keeps between frames.
struct ThreadState {
    std::unique_ptr<FaceEngine> engine;
    std::uint64_t lastGeneration = 0;
    std::uint64_t lastDirection = 0;
    std::string lastError;
    std::uint32_t failures = 0;
    SteadyTime retryAt{};
    std::vector<Box4> feedBoxes;
    std::uint64_t feedGeneration = 0;
    std::uint32_t feedWidth = 0;
    std::uint32_t feedHeight = 0;
    bool haveFeedBoxes = false;
    std::deque<double> intervals;
    std::deque<double> latencies; // of the recent detected results, less any engine creation
    std::uint64_t statGeneration = 0;
    SteadyTime lastCaptureTime{};
};

} // namespace

FaceEngineFactory faceRuntimeEngines(std::filesystem::path modelDir, std::filesystem::path runtimePath) {
    return [modelDir = std::move(modelDir), runtimePath = std::move(runtimePath)] {
        // The closures share this runtime, so it lives until the last of them is destroyed with
        // its engine. Each call of the factory opens a new one, which is how the worker starts
        // again after a failure.
        auto runtime = std::make_shared<FaceRuntime>(modelDir, runtimePath);
        auto engine = std::make_unique<FaceEngine>();
        engine->infer = [runtime](const FaceInput& input) { return runtime->infer(input); };
        engine->resetTracking = [runtime] { runtime->resetTracking(); };
        engine->forgetDirection = [runtime] { runtime->forgetDirection(); };
        engine->setSoloGate = [runtime](std::shared_ptr<ov_live::SoloGate> gate) {
            runtime->setSoloGate(std::move(gate));
        };
        engine->usesGpu = runtime->usesGpu();
        return engine;
    };
}

FaceWorker::FaceWorker(std::filesystem::path modelDir, std::filesystem::path runtimePath)
    : FaceWorker(faceRuntimeEngines(std::move(modelDir), std::move(runtimePath)),
                 [] { return std::chrono::steady_clock::now(); }) {}

FaceWorker::FaceWorker(FaceEngineFactory engines, FaceClock clock)
    : engines_(std::move(engines)), clock_(std::move(clock)) {
    thread_ = std::thread([this] {
        platform_thread::describeThisThread("ov-face");
        work();
    });
}

FaceWorker::~FaceWorker() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the thread cannot miss it between testing its wait condition
        // and going to sleep. An analysis already running is not interrupted: join() waits for it,
        // and its result is dropped.
        stopping_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    soloGate_.reset();
    latestResult_.reset();
    pending_.reset();
}

void FaceWorker::submit(std::shared_ptr<const FaceInput> input) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(input);
        clearedSinceSubmit_ = false;
    }
    wake_.notify_all();
}

void FaceWorker::clear() {
    std::lock_guard lock(mutex_);
    if (!clearedSinceSubmit_) {
        // One step for a run of calls without a submit() between them. An analysis in progress
        // keeps the number it started with, so its result no longer matches and is discarded.
        ++generation_;
        clearedSinceSubmit_ = true;
    }
    pending_.reset();
    latestResult_.reset();
}

bool FaceWorker::ready() const {
    std::lock_guard lock(mutex_);
    // False from submit() until that input's result is published or dropped, because work() sets
    // busy_ under the same lock that empties the slot.
    return !stopping_ && !busy_ && !pending_;
}

void FaceWorker::forgetDirection() {
    std::lock_guard lock(mutex_);
    // A counter, not a flag: work() compares it with the value it last acted on, so several
    // requests before an input cause one reset.
    ++directionRequests_;
}

void FaceWorker::setSoloGate(std::shared_ptr<ov_live::SoloGate> gate) {
    std::lock_guard lock(mutex_);
    soloGate_ = std::move(gate);
}

std::shared_ptr<const FaceResult> FaceWorker::latest() const {
    std::lock_guard lock(mutex_);
    return latestResult_;
}

std::chrono::milliseconds FaceWorker::retryPause(std::uint32_t failures) {
    const std::uint32_t n = std::clamp<std::uint32_t>(failures, 1, kMaxFailures);
    return std::chrono::milliseconds(1000LL << (n - 1));
}

void FaceWorker::work() {
    ThreadState state;
    for (;;) {
        std::shared_ptr<const FaceInput> input;
        std::uint64_t frameGeneration = 0, direction = 0;
        std::shared_ptr<const FaceResult> previous;
        std::shared_ptr<ov_live::SoloGate> gate;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_ != nullptr; });
            if (stopping_)
                return;
            input = std::move(pending_);
            pending_.reset();
            frameGeneration = generation_;
            direction = directionRequests_;
            // Held for the whole iteration, so the comparisons below use one and the same result
            // even if clear() drops it meanwhile.
            previous = latestResult_;
            gate = soloGate_;
            busy_ = true;
        }
        // Nothing may leave this iteration: a failure anywhere becomes a published unavailable result.
        std::shared_ptr<FaceResult> result;
        bool keep = false;
        double creationMs = 0.0; // the engine made for this input
        try {
            result = std::make_shared<FaceResult>();
            // While the pause runs the engine factory is not called; the input is answered with
            // the last error, and neither the failure count nor retryAt moves.
            if (state.retryAt != SteadyTime{} && clock_() < state.retryAt) {
                fillUnavailable(*result, *input, state.lastError);
            } else {
                try {
                    if (!state.engine) {
                        const SteadyTime createStart = clock_();
                        state.engine = engines_();
                        creationMs = std::max(0.0, msBetween(createStart, clock_()));
                    }
                    if (!state.engine)
                        throw std::runtime_error("face_component_load_failed");
                    state.engine->setSoloGate(gate);
                    // Done here rather than in clear() because only this thread touches the
                    // engine.
                    if (frameGeneration != state.lastGeneration) {
                        state.engine->resetTracking();
                        state.lastGeneration = frameGeneration;
                    }
                    if (direction != state.lastDirection) {
                        state.engine->forgetDirection();
                        state.lastDirection = direction;
                    }
                    // A capture time before the previous result's means that time ran backwards,
                    // so tracks from the later frame are dropped.
                    if (previous && input->captureTime < previous->time)
                        state.engine->resetTracking();
                    const SteadyTime checkStart = clock_();
                    if (previous && previous->soloGated == input->liveSolo && canRevalidateFace(*previous, *input)) {
                        *result = *previous;
                        result->time = input->captureTime;
                        // The input is byte for byte the picture the masks were made on: they hold for
                        // this frame, and the face's motion is measured from it.
                        result->maskFrame = input->frameNumber;
                        result->revalidated = true;
                        ++result->revalidations;
                        result->revalidationMs = msBetween(checkStart, clock_());
                    } else {
                        *result = state.engine->infer(*input);
                    }
                    state.lastError.clear();
                    state.failures = 0;
                    state.retryAt = SteadyTime{};
                } catch (...) {
                    state.lastError = state.engine ? "face_inference_failed" : "face_component_load_failed";
                    // Must come before the engine is dropped, as usesGpu is read from it. The next
                    // FaceRuntime then opens on the CPU instead of trying DirectML again.
                    if (state.engine && state.engine->usesGpu)
                        markFaceGpuFailed();
                    state.engine.reset();
                    state.failures = std::min(state.failures + 1, kMaxFailures);
                    state.retryAt = clock_() + retryPause(state.failures);
                    *result = FaceResult{};
                    fillUnavailable(*result, *input, state.lastError);
                }
            }
            result->frameNumber = input->frameNumber;

            // Presence feed: the boxes of the last fresh detection of this geometry.
            if (result->status != "unavailable") {
                // Revalidated and roiTracked results leave the stored boxes as they are. The boxes
                // of a fresh result replace them, even when there are none.
                if (!result->revalidated && !result->roiTracked) {
                    state.feedBoxes = result->boxes;
                    state.feedGeneration = input->generation;
                    state.feedWidth = result->width;
                    state.feedHeight = result->height;
                    state.haveFeedBoxes = true;
                }
                // A soloStamp of 0 feeds nothing. A revalidated frame feeds the stored boxes again
                // under its own stamp, while an inferred roiTracked one feeds nothing. Boxes of
                // another generation or size are held back. Time and age are passed in seconds.
                if (gate && input->soloStamp != 0 && state.haveFeedBoxes && state.feedGeneration == input->generation &&
                    state.feedWidth == result->width && state.feedHeight == result->height &&
                    (result->revalidated || !result->roiTracked))
                    gate->feed(ov_live::face, input->soloStamp,
                               static_cast<double>(face_detail::nanos(input->captureTime)) / 1e9, state.feedBoxes,
                               state.feedWidth, state.feedHeight, nullptr,
                               msBetween(input->captureTime, clock_()) / 1000.0);
            }

            // Input intervals and latency.
            if (frameGeneration == state.statGeneration && state.lastCaptureTime != SteadyTime{} &&
                state.lastCaptureTime < input->captureTime) {
                const double d = msBetween(state.lastCaptureTime, input->captureTime);
                // The pause itself is not stored, and with the lists emptied the next detected
                // results fall back on faceExpectedIntervalMs until three intervals are known
                // again.
                if (isInputPause(state.intervals, d)) {
                    state.intervals.clear();
                    state.latencies.clear();
                } else {
                    keepRecent(state.intervals, d);
                }
            } else if (frameGeneration != state.statGeneration) {
                // The first input of a new generation only starts a series: the gap to the old
                // generation's last input is not an interval.
                state.intervals.clear();
                state.latencies.clear();
            }
            state.lastCaptureTime = input->captureTime;
            const SteadyTime now = clock_();
            // Also overwrites the values copied into a revalidated result; -1 makes
            // faceCadenceHoldMs return its 180 ms default.
            result->intervalMs = -1.0f;
            result->latencyMs = -1.0f;
            if (result->status == "detected") {
                const double latency = std::max(0.0, msBetween(input->captureTime, now));
                // Until three intervals are measured the result is held by the cadence the worker
                // can already see, so the first face is drawn whole however slowly OBS draws.
                const double frameGap =
                    input->handOverTime > input->captureTime ? msBetween(input->captureTime, input->handOverTime) : 0.0;
                // For example, a latency of 2090 ms with a 16 ms frame gap and 2000 ms of engine
                // creation leaves 74 ms of work and an expected interval of 3 * 16 + 2 * 74 = 196
                // ms.
                const double work = std::max(0.0, latency - frameGap - creationMs);
                // The hold must outlast the next result, so the longest recent interval and latency
                // count: one slow analysis on a loaded machine does not drop the face for a frame.
                result->intervalMs = static_cast<float>(
                    state.intervals.size() >= 3 ? longest(state.intervals) : faceExpectedIntervalMs(frameGap, work));
                // Creation time stays out of the list but in this result's own latency: in the
                // example 90 ms is stored and 2090 ms reported, and a next result at 80 ms reports
                // 90 ms.
                keepRecent(state.latencies, std::max(0.0, latency - creationMs));
                result->latencyMs = static_cast<float>(std::max(latency, longest(state.latencies)));
            }
            keep = previous && keepPreviousFace(*previous, *result, input->countOnly);
        } catch (...) {
            // Only an allocation failure gets here; publish what can be published.
            try {
                result = std::make_shared<FaceResult>();
                fillUnavailable(*result, *input, "face_inference_failed");
                result->frameNumber = input->frameNumber;
            } catch (...) {
                result.reset();
            }
            keep = false;
        }
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
            // Dropped when clear() ran or the destructor began during the analysis. With keep set
            // the previous result stays, provided it is still the latest. busy_ falls under the
            // same lock, so a caller that sees ready() turn true also finds the outcome in
            // latest().
            if (result && generation_ == frameGeneration && !stopping_ && !(keep && latestResult_ == previous))
                latestResult_ = std::move(result);
        }
        state.statGeneration = frameGeneration;
    }
}

} // namespace orvane
