#pragma once
// The single-person body worker of one filter: a thread of its own that runs the pose engine on
// the newest body capture (a single slot: a newer capture replaces one not yet taken) and
// publishes each observation as a shared pointer to const, keeping its last few for a render that
// draws a frame older than the newest it answered. Render never waits for it. The engine
// is made lazily on the thread and made again after a failure, following pauses of 1, 2, 4 and
// then 8 seconds.

#include "body/body_records.h"
#include "body/multi_switch.h"
#include "body/pose_engine.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace body_shape {

// How many of its newest observations the worker keeps: the render draws a frame a little older
// than the newest one handed over, and takes every observation up to that frame in turn.
inline constexpr std::size_t kKeptObservations = 4;

// The engine as the worker drives it.
struct Analysis {
    std::function<Observation(const Input&)> run; // throws on a failed inference
    std::function<void()> resetTracking;
    bool onGpu = false;
};
// Makes an engine; throws when none can be made.
using AnalysisFactory = std::function<std::unique_ptr<Analysis>()>;

// Pose engines over the model folder with DirectML allowed.
AnalysisFactory poseEngines(std::filesystem::path modelDir, std::filesystem::path runtimePath, Services services);

class Worker {
public:
    // What the worker uses of the world; tests give their own.
    struct Seams {
        AnalysisFactory engines;                                      // required
        std::function<std::chrono::steady_clock::time_point()> clock; // steady clock when empty
    };

    // Engines over `modelDir` (runtimePath: the ONNX Runtime library, empty = the folder's own).
    explicit Worker(std::filesystem::path modelDir, std::filesystem::path runtimePath = {}, Services services = {});
    explicit Worker(Seams seams);
    // Stops and joins the thread; an analysis running is finished and not published.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Hands over the newest capture (an older one not yet taken is dropped).
    void submit(std::shared_ptr<const Input> input);
    // The newest observation; null before the first and after clear.
    std::shared_ptr<const Observation> latest() const;
    // The oldest kept observation made from a frame after `after`'s (any kept one when null) and
    // not after `upTo`; null when there is none.
    std::shared_ptr<const Observation> next(const Observation* after, std::uint64_t upTo) const;
    // Starts a new generation: the pending capture and the kept observations are dropped, an
    // analysis running is not published and the next one starts with the detector.
    void clear();
    // Not stopping, not busy and nothing pending.
    bool ready() const;
    // The last failure ("body_component_load_failed" or "body_inference_failed"), empty before one.
    std::string lastError() const;
    // 0 no engine yet, 1 DirectML, 2 CPU, 3 CPU because a DirectML inference failed in the process.
    std::int32_t gpuState() const;

    // The pause after the given number of consecutive failures (1..4): 1, 2, 4, 8 s.
    static std::chrono::seconds retryPause(std::uint32_t failures);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace body_shape
