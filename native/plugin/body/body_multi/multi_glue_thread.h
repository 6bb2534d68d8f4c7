#pragma once
// The multi-person field thread: takes the newest analysis result with the user's body amounts,
// the output scales and the per-person plan, runs the glue on it off the render thread and
// publishes the composed field as an immutable record. One pending job (newest wins); the same
// job twice is queued once; render never waits.

#include "body/body_multi/multi_glue.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace body_multi {

class MultiGlueThread {
public:
    struct Job {
        std::shared_ptr<const MultiResult> result; // never null
        body_shape::Amounts amounts;
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        std::uint64_t generation = 0;
        PlanRef plan;
        // The face list the result is analysed with in place of its own (which has none): one
        // carried over from the job this one overtook. Null when the result's own list stands.
        std::shared_ptr<const std::vector<Face>> carriedFaces;
    };

    // The face list a job taking the place of `pending` carries: with the anti-jitter rules on,
    // when `incoming` (a different result) has no face list and the pending job's result was
    // analysed with one, that list; otherwise null.
    static std::shared_ptr<const std::vector<Face>> carryFaces(const Job& pending, const MultiResult& incoming,
                                                               bool dejitter);

    MultiGlueThread();
    ~MultiGlueThread();
    MultiGlueThread(const MultiGlueThread&) = delete;
    MultiGlueThread& operator=(const MultiGlueThread&) = delete;

    // Queues a job; a null result is ignored. Never waits for the thread's work.
    void submit(std::shared_ptr<const MultiResult> result, const body_shape::Amounts& amounts, float scaleX,
                float scaleY, PlanRef plan);
    std::shared_ptr<const MultiField> latest() const;
    // A new generation: the pending job is dropped, nothing from before is published, and the glue
    // starts over before the next job.
    void reset();
    // Hands over the durations collected since the last call and the cumulative error count.
    void takeTimes(std::vector<float>& renderMs, std::vector<float>& composeMs, std::uint32_t& errors);

private:
    void work();

    MultiGlue glue_; // the worker thread's alone after construction
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> pending_;
    std::shared_ptr<const MultiField> published_;
    std::uint64_t generation_ = 1;
    std::uint64_t lastKey_ = 0;
    std::uint64_t lastGeneration_ = 0;
    body_shape::Amounts lastAmounts_;
    float lastScaleX_ = 0.0f;
    float lastScaleY_ = 0.0f;
    PlanRef lastPlan_;
    bool stopping_ = false;
    std::vector<float> renderTimes_;
    std::vector<float> composeTimes_;
    std::uint32_t errors_ = 0;
    std::thread thread_;
};

} // namespace body_multi
