// The field thread's job slot, duplicate test, generations and publication.

#include "body/body_multi/multi_glue_thread.h"

#include "body/multi_switch.h"
#include "person/body_slots.h"

#include <chrono>

namespace body_multi {

// Runs the glue on a worker thread so that callers only ever hold the mutex briefly. submit()
// fills a single job slot, work() empties it, computes without the lock and publishes a copy of
// the field, which latest() hands out. A generation number ties these together: reset() raises it,
// and a job from an older generation is not published. The thread is the last member declared, so
// the state it uses exists before it starts.
MultiGlueThread::MultiGlueThread() : thread_([this] { work(); }) {}

MultiGlueThread::~MultiGlueThread() {
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep. The join then waits for a job already running.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    thread_.join();
}

void MultiGlueThread::submit(std::shared_ptr<const MultiResult> result, const body_shape::Amounts& amounts,
                             float scaleX, float scaleY, PlanRef plan) {
    if (!result)
        return;
    {
        const std::lock_guard lock(mutex_);
        // Compares with the last job queued, finished or not. The generation is part of the test,
        // so the same result is accepted again after a reset.
        if (result->seq == lastKey_ && sameBodyAmounts(amounts, lastAmounts_) && scaleX == lastScaleX_ &&
            scaleY == lastScaleY_ && generation_ == lastGeneration_ &&
            ov::line_b::sameBodyPlan(plan.get(), lastPlan_.get()))
            return;
        lastKey_ = result->seq;
        lastAmounts_ = amounts;
        lastScaleX_ = scaleX;
        lastScaleY_ = scaleY;
        lastGeneration_ = generation_;
        lastPlan_ = plan;
        // A face list is not lost when its job is overtaken by one without; the list travels with
        // the job, so the result itself is not copied.
        std::shared_ptr<const std::vector<Face>> carried =
            pending_ ? carryFaces(*pending_, *result, lineBDejitter()) : nullptr;
        // Replaces a job not yet started; the carried list had to be read from that job first.
        pending_ = Job{std::move(result), amounts, scaleX, scaleY, generation_, std::move(plan), std::move(carried)};
    }
    wake_.notify_one();
}

std::shared_ptr<const std::vector<Face>> MultiGlueThread::carryFaces(const Job& pending, const MultiResult& incoming,
                                                                     bool dejitter) {
    if (!dejitter || !pending.result || pending.result->seq == incoming.seq || incoming.frame.faces)
        return nullptr;
    // A list survives several overtaken jobs: each successor without faces passes on the same
    // pointer.
    if (pending.carriedFaces)
        return pending.carriedFaces;
    if (pending.result->frame.faces)
        return std::make_shared<const std::vector<Face>>(*pending.result->frame.faces);
    return nullptr;
}

std::shared_ptr<const MultiField> MultiGlueThread::latest() const {
    const std::lock_guard lock(mutex_);
    return published_;
}

void MultiGlueThread::reset() {
    const std::lock_guard lock(mutex_);
    // A job now running fails the generation test when it finishes, so its field is not published.
    ++generation_;
    pending_.reset();
    published_.reset();
    lastKey_ = 0;
    lastPlan_.reset();
}

void MultiGlueThread::takeTimes(std::vector<float>& renderMs, std::vector<float>& composeMs, std::uint32_t& errors) {
    const std::lock_guard lock(mutex_);
    // The caller's old contents come in with the swap and are cleared, so its storage is reused.
    // The error count is not reset.
    renderMs.swap(renderTimes_);
    composeMs.swap(composeTimes_);
    renderTimes_.clear();
    composeTimes_.clear();
    errors = errors_;
}

void MultiGlueThread::work() {
    // Generations start at 1, so the first job also resets the glue.
    std::uint64_t seenGeneration = 0;
    for (;;) {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const bool woken = wake_.wait_until(lock, deadline, [this] { return stopping_ || pending_.has_value(); });
        if (stopping_)
            return;
        if (!woken) {
            // The idle stop runs unlocked, so submit() and latest() need not wait for it. An
            // exception leaving the thread would end the process.
            lock.unlock();
            try {
                glue_.depth().idleStop(60.0);
            } catch (...) {
            }
            continue;
        }
        Job job = std::move(*pending_);
        pending_.reset();
        lock.unlock();

        if (job.generation != seenGeneration) {
            // Done here and not in reset(), because the glue belongs to this thread alone.
            glue_.reset();
            seenGeneration = job.generation;
        }
        std::shared_ptr<const MultiField> made;
        bool failed = false;
        try {
            if (glue_.step(*job.result, job.amounts, job.scaleX, job.scaleY, job.plan, job.carriedFaces.get()))
                made = std::make_shared<const MultiField>(glue_.field());
        } catch (...) {
            // step() records the key before its work is done, so after a throw the same result
            // could pass for finished.
            glue_.reset();
            failed = true;
        }

        lock.lock();
        if (failed || !job.result->error.empty())
            ++errors_;
        // `made` is null when nothing was composed, and the field published before then stays.
        if (made && job.generation == generation_) {
            published_ = made;
            renderTimes_.push_back(static_cast<float>(made->renderMs));
            composeTimes_.push_back(static_cast<float>(made->composeMs));
        }
    }
}

} // namespace body_multi
