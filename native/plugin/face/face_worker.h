#pragma once
// The face analysis of one filter on a thread of its own. Render submits the newest frame (a
// single slot: a newer frame replaces one not yet taken) and reads the last published result one
// frame late; it never waits for a model. The engine is created lazily on the worker thread,
// thrown away after any failure and created again after a growing pause.

#include "face/face_records.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ov_live {
class SoloGate;
}

namespace orvane {

// What the worker needs of an analysis engine. The real one wraps a FaceRuntime; tests script
// their own.
struct FaceEngine {
    std::function<FaceResult(const FaceInput&)> infer;
    std::function<void()> resetTracking;
    std::function<void()> forgetDirection;
    std::function<void(std::shared_ptr<ov_live::SoloGate>)> setSoloGate;
    bool usesGpu = false;
};
// Makes an engine; throws when none can be made.
using FaceEngineFactory = std::function<std::unique_ptr<FaceEngine>()>;
// Reads the steady clock (tests step their own).
using FaceClock = std::function<SteadyTime()>;

// Whether an input interval of `ms` is a pause in the input (a hidden source, a stalled render)
// rather than the cadence itself: longer than 1000 ms and more than three times the median of the
// intervals measured so far. A slow render rate makes every interval long; that is its cadence, and
// it is measured like any other.
bool isInputPause(const std::deque<double>& intervals, double ms);

// Engines running FaceRuntime over the model folder and runtime library.
FaceEngineFactory faceRuntimeEngines(std::filesystem::path modelDir, std::filesystem::path runtimePath);

class FaceWorker {
public:
    // Starts the thread; engines are FaceRuntime over the two paths, time is the steady clock.
    FaceWorker(std::filesystem::path modelDir, std::filesystem::path runtimePath);
    FaceWorker(FaceEngineFactory engines, FaceClock clock);
    // Stops the thread: a frame being analysed is finished (and not published) before it returns.
    ~FaceWorker();
    FaceWorker(const FaceWorker&) = delete;
    FaceWorker& operator=(const FaceWorker&) = delete;

    // Hands over the newest frame; an unprocessed older one is dropped.
    void submit(std::shared_ptr<const FaceInput> input);
    // Forgets the pending frame and the published result; a result being computed is not published
    // and the next frame starts with fresh tracking. Repeated clears bump the generation once.
    void clear();
    // Idle: not stopping, nothing taken and nothing pending.
    bool ready() const;
    // Back to upright before the next frame.
    void forgetDirection();
    // The presence gate fed after each analysed frame (null: none).
    void setSoloGate(std::shared_ptr<ov_live::SoloGate> gate);
    // The published result (null before the first and after clear).
    std::shared_ptr<const FaceResult> latest() const;

    // Pauses after consecutive failures: 1 s, 2 s, 4 s, then 8 s.
    static std::chrono::milliseconds retryPause(std::uint32_t failures);

private:
    void work();

    FaceEngineFactory engines_;
    FaceClock clock_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool clearedSinceSubmit_ = false;
    bool busy_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t directionRequests_ = 0;
    std::shared_ptr<const FaceInput> pending_;
    std::shared_ptr<const FaceResult> latestResult_;
    std::shared_ptr<ov_live::SoloGate> soloGate_;
};

} // namespace orvane
