/*
 * Moves the last references to results from the calling thread to a background one. keep appends
 * to kept_, sweep picks the entries nobody else holds, and handOver moves them into queue_, from
 * which run takes them in batches. kept_ and count_ stay with the calling thread; the queue, its
 * counters and stop_ are guarded by mutex_.
 */
#include "core/render/feeds/result_retirer.h"

#include <utility>

namespace orvane {

ResultRetirer::~ResultRetirer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

std::size_t ResultRetirer::dropped() const noexcept {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void ResultRetirer::keep(std::shared_ptr<const void> result) noexcept {
    if (!result || (count_ > 0 && kept_[count_ - 1].get() == result.get()))
        return;
    if (count_ == kKept) {
        if (!handOver(0))
            kept_[0].reset(); // the release thread is busy: this one reference is dropped here
        removeAt(0);
    }
    kept_[count_++] = std::move(result);
}

void ResultRetirer::sweep() noexcept {
    // The newest result is still the road's own; older ones go once nobody else holds them.
    for (std::size_t k = 0; k + 1 < count_;) {
        if (kept_[k].use_count() == 1 && handOver(k)) {
            // The next entry slides into place k, so k does not advance.
            removeAt(k);
            continue;
        }
        ++k;
    }
}

bool ResultRetirer::handOver(std::size_t index) noexcept {
    // True tells the caller that the slot is empty, although the result was dropped on this
    // thread.
    if (threadFailed_) {
        kept_[index].reset();
        return true;
    }
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || queued_ == queue_.size())
        return false;
    if (!thread_.joinable()) {
        try {
            // The lock is still held, so the new thread waits in run until the result is queued.
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            threadFailed_ = true;
            lock.unlock();
            kept_[index].reset();
            return true;
        }
    }
    queue_[queued_++] = std::move(kept_[index]);
    lock.unlock();
    wake_.notify_one();
    return true;
}

void ResultRetirer::removeAt(std::size_t index) noexcept {
    for (std::size_t k = index; k + 1 < count_; ++k)
        kept_[k] = std::move(kept_[k + 1]);
    kept_[--count_].reset();
}

void ResultRetirer::run() {
    std::array<std::shared_ptr<const void>, kKept> taken;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || queued_ > 0; });
        const std::size_t n = queued_;
        for (std::size_t k = 0; k < n; ++k)
            taken[k] = std::move(queue_[k]);
        queued_ = 0;
        const bool stopping = stop_;
        // Dropping happens unlocked, so handOver can get the lock meanwhile.
        lock.unlock();
        for (std::size_t k = 0; k < n; ++k)
            taken[k].reset(); // the pages go back to the system here, not on the graphics thread
        lock.lock();
        dropped_ += n;
        // Results queued during the drop get another round before the thread ends.
        if (stopping && queued_ == 0)
            return;
    }
}

} // namespace orvane
