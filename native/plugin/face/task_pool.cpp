/*
 * Workers take jobs from one queue in posting order; a single mutex guards the queue and the stop
 * flag.
 */
#include "face/task_pool.h"

#include "face/stop_threads.h"

#include <algorithm>

namespace orvane::face_detail {

TaskPool::TaskPool(std::size_t threads) {
    try {
        for (std::size_t k = 0; k < std::max<std::size_t>(threads, 1); ++k)
            workers_.emplace_back([this] { work(); });
    } catch (...) {
        // The destructor does not run when the constructor throws, and destroying a joinable
        // std::thread ends the process, so workers already started are joined here.
        stopThreads(mutex_, stopping_, wake_, workers_);
        throw;
    }
}

TaskPool::~TaskPool() {
    stopThreads(mutex_, stopping_, wake_, workers_);
}

void TaskPool::post(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TaskPool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, nothing left
        {
            // The inner scope destroys the job and its captures before the lock is taken again.
            const std::function<void()> job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job(); // a packaged task: its failure goes to its future
        }
        lock.lock();
    }
}

} // namespace orvane::face_detail
