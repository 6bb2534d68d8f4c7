#pragma once
// One replay run's own thread: the recorder queues recorded frames and face results from the
// graphics thread (never waiting beyond a short lock), the thread measures them in arrival order
// and, when the run ends, builds the report and hands it to the completion callback exactly once.
// Destroying the analyser before that stops the thread without delivering.

#include "diagnostics/replay/analysis.h"
#include "diagnostics/replay/replay_records.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane::replay {

using DoneCallback = std::function<void(Export&&)>;

// How long the thread waits for events beyond the planned time and how long a backlog may lag;
// tests can also run a step on the analyser thread before each event (a throw counts as an
// analysis error of that event).
struct AnalyzerOptions {
    std::chrono::milliseconds idleGrace{4000};
    std::chrono::milliseconds backlogGrace{2000};
    std::function<void()> beforeEvent;
};

inline constexpr uint64_t kMostQueuedFrames = 8;

class Analyzer {
public:
    // Starts the thread; throws std::system_error when it cannot.
    Analyzer(double plannedSeconds, nlohmann::json meta, DoneCallback onDone, AnalyzerOptions timing = {});
    ~Analyzer();
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    void frame(std::shared_ptr<const Frame> frame);
    void result(std::shared_ptr<const FaceResult> result);
    void finish();
    bool delivered() const noexcept { return delivered_.load(); }
    uint64_t droppedWhileBusy() const;

private:
    enum Kind : int32_t { FrameEvent = 0, ResultEvent = 1, FinishEvent = 2 };
    struct Event {
        int32_t kind = FrameEvent;
        std::shared_ptr<const Frame> frame;
        std::shared_ptr<const FaceResult> result;
    };

    void run();
    void deliverNow();

    const double plannedSeconds_;
    const nlohmann::json meta_;
    DoneCallback onDone_;
    const AnalyzerOptions options_;
    const SteadyTime started_;

    mutable std::mutex mutex_; // guards the queue and the flags below it
    std::condition_variable wake_;
    std::deque<Event> queue_;
    uint64_t queuedFrames_ = 0;
    uint64_t droppedWhileBusy_ = 0;
    bool stop_ = false;
    bool closed_ = false;

    std::atomic<bool> delivered_{false};
    Analysis analysis_;  // the analyser thread only
    std::thread thread_; // last: started once every member exists
};

} // namespace orvane::replay
