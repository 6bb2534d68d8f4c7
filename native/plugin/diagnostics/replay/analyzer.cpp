/*
 * Runs an Analysis on a thread of its own, fed through a queue guarded by a mutex. frame, result
 * and finish add events; run handles them in order until the finish event or the time limit, then
 * builds the export and hands it to the callback. Destroying the Analyzer earlier ends the run
 * without an export.
 */
#include "diagnostics/replay/analyzer.h"

#include "diagnostics/replay/metrics_report.h"

#include <cmath>
#include <cstdint>

namespace orvane::replay {

namespace {

std::chrono::milliseconds plannedMs(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    // A 32-bit count of milliseconds; NaN and out-of-range lengths are clamped instead of overflowing.
    if (!(ms > 0))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<int32_t>(std::min(ms, static_cast<double>(INT32_MAX))));
}

} // namespace

// The new thread reads the other members at once, so thread_ must be initialized after them; that
// order follows their declaration in the class.
Analyzer::Analyzer(double plannedSeconds, nlohmann::json meta, DoneCallback onDone, AnalyzerOptions timing)
    : plannedSeconds_(plannedSeconds), meta_(std::move(meta)), onDone_(std::move(onDone)), options_(timing),
      started_(std::chrono::steady_clock::now()), thread_([this] { run(); }) {}

Analyzer::~Analyzer() {
    {
        // Set under the lock, so the thread cannot miss it between testing the flag and going to
        // sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void Analyzer::frame(std::shared_ptr<const Frame> f) {
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !f)
            return;
        // Only frames are limited and dropped; results and the finish event are queued regardless
        // of the backlog.
        if (queuedFrames_ >= kMostQueuedFrames) {
            ++droppedWhileBusy_;
            return;
        }
        ++queuedFrames_;
        queue_.push_back({FrameEvent, std::move(f), nullptr});
    }
    wake_.notify_one();
}

void Analyzer::result(std::shared_ptr<const FaceResult> r) {
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !r)
            return;
        queue_.push_back({ResultEvent, nullptr, std::move(r)});
    }
    wake_.notify_one();
}

void Analyzer::finish() {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        // Later events are refused, while those already queued are still handled because the
        // finish event goes to the back.
        closed_ = true;
        queue_.push_back({FinishEvent, nullptr, nullptr});
    }
    wake_.notify_one();
}

uint64_t Analyzer::droppedWhileBusy() const {
    std::lock_guard lock(mutex_);
    return droppedWhileBusy_;
}

void Analyzer::run() {
    const SteadyTime limit = started_ + plannedMs(plannedSeconds_) + options_.idleGrace;
    for (;;) {
        Event event;
        {
            std::unique_lock lock(mutex_);
            // Loops because a wait can wake without cause; the break leaves only this inner loop.
            while (!stop_ && queue_.empty())
                if (wake_.wait_until(lock, limit) == std::cv_status::timeout && queue_.empty())
                    break;
            if (stop_)
                return;
            // An empty queue here means the limit passed. A backlog may run on for backlogGrace,
            // then the rest is discarded and the export is built from what was analysed.
            if (queue_.empty() || std::chrono::steady_clock::now() > limit + options_.backlogGrace) {
                closed_ = true;
                queue_.clear();
                queuedFrames_ = 0;
                break;
            }
            event = std::move(queue_.front());
            queue_.pop_front();
            if (event.kind == FrameEvent)
                --queuedFrames_;
        }
        if (event.kind == FinishEvent)
            break;
        try {
            if (options_.beforeEvent)
                options_.beforeEvent();
            if (event.kind == FrameEvent)
                analysis_.onFrame(event.frame);
            else
                analysis_.onResult(*event.result);
        } catch (...) {
            // One failing event is counted and the run goes on with the next.
            ++analysis_.counters.analysisErrors;
        }
    }
    try {
        deliverNow();
    } catch (...) {
        // The run ends without an Export; a new run may start.
    }
    // Set even when delivery threw; a run ended by stop_ returns earlier and leaves it untouched.
    delivered_.store(true);
}

void Analyzer::deliverNow() {
    analysis_.counters.droppedWhileBusy = droppedWhileBusy();
    const double elapsed =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started_).count()) /
        1e6 / 1e3;
    Export out = buildExport(analysis_, plannedSeconds_, meta_, elapsed);
    onDone_(std::move(out));
}

} // namespace orvane::replay
