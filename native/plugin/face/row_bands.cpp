/*
 * Shares the rows of a stage between the calling thread and helpers that sleep between jobs. run
 * picks a band count and either works inline or goes through spread, which publishes the job under
 * mutex_, wakes the helpers and then takes bands itself; caller and helpers use the same drain
 * loop. The mutex guards the job's state and is let go while a band's work runs.
 */
#include "face/row_bands.h"

#include "face/stop_threads.h"
#include "face/usable_threads.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvane::face_detail {

std::size_t rowBandThreads() {
    static const std::size_t bands = [] {
        const unsigned n = usableThreads();
        return n >= 8 ? std::size_t{4} : n >= 4 ? std::size_t{2} : std::size_t{1};
    }();
    return bands;
}

RowBands::RowBands(std::size_t threads) {
    try {
        for (std::size_t k = 1; k < threads; ++k)
            helpers_.emplace_back([this] { help(); });
    } catch (...) {
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread ends the program, so the helpers already started are stopped here.
        stopThreads(mutex_, stopping_, wake_, helpers_);
        throw;
    }
}

RowBands::~RowBands() {
    stopThreads(mutex_, stopping_, wake_, helpers_);
}

std::int64_t RowBands::bandCount(std::int64_t rows) const noexcept {
    // A few bands per thread, so a helper the machine keeps waiting (or takes the processor from
    // mid-band) holds up only a small share of the rows: the others take the rest.
    if (helpers_.empty())
        return 1;
    // With two threads the limit is 8 bands: 100 rows give 100 / 16 = 6, 1080 rows give 8, and
    // fewer than 32 rows give 1, which runs inline.
    return std::clamp<std::int64_t>(rows / 16, 1, static_cast<std::int64_t>(threads() * kBandsPerThread));
}

void RowBands::run(std::int32_t first, std::int32_t last, const Work& work) {
    const std::int64_t rows = std::int64_t{last} - first;
    if (rows <= 0)
        return;
    const std::int64_t count = bandCount(rows);
    if (count == 1)
        work(first, last);
    else
        spread(first, last, count, work);
}

void RowBands::run(BandedStage stage, std::int32_t first, std::int32_t last, const Work& work) {
    const std::int64_t rows = std::int64_t{last} - first;
    if (rows <= 0)
        return;
    const std::int64_t count = bandCount(rows);
    if (count == 1) {
        work(first, last);
        return;
    }
    const bool banded = choice_.banded(stage);
    const auto start = std::chrono::steady_clock::now();
    if (banded)
        spread(first, last, count, work);
    else
        work(first, last);
    // Not reached when the work throws, so a failed run leaves no time behind.
    choice_.record(stage, banded, rows, std::chrono::steady_clock::now() - start);
}

void RowBands::spread(std::int32_t first, std::int32_t last, std::int64_t count, const Work& work) {
    const std::int64_t rows = std::int64_t{last} - first;
    std::unique_lock<std::mutex> lock(mutex_);
    bands_.clear();
    // Each band ends where the next begins, so no row is lost or done twice: 100 rows in 6 bands
    // split at 16, 33, 50, 66 and 83. The product is taken in 64 bits.
    for (std::int64_t k = 0; k < count; ++k)
        bands_.emplace_back(static_cast<std::int32_t>(first + rows * k / count),
                            static_cast<std::int32_t>(first + rows * (k + 1) / count));
    work_ = &work;
    nextBand_ = 0;
    unfinished_.store(bands_.size(), std::memory_order_relaxed);
    failure_ = nullptr;
    ++job_;
    wake_.notify_all();
    drain(lock);
    // The last bands are a helper's, and short: wait for them awake for a while, since a caller
    // that sleeps may wait long for a processor on a busy machine once they are done.
    if (unfinished_.load(std::memory_order_relaxed) != 0) {
        // A helper needs the mutex to count its band as finished, so it must be free during this
        // wait.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        while (unfinished_.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        lock.lock();
    }
    // Returning earlier would leave a helper calling through work_ after the caller's function
    // object is gone.
    done_.wait(lock, [this] { return unfinished_.load(std::memory_order_relaxed) == 0; });
    work_ = nullptr;
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void RowBands::drain(std::unique_lock<std::mutex>& lock) {
    while (nextBand_ < bands_.size()) {
        const auto [from, to] = bands_[nextBand_++];
        const Work& work = *work_;
        lock.unlock();
        std::exception_ptr failed;
        try {
            work(from, to);
        } catch (...) {
            // An exception leaving a helper's thread function would end the program. It is kept
            // for spread to rethrow, and the remaining bands still run.
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && !failure_)
            failure_ = failed;
        if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            done_.notify_all();
    }
}

void RowBands::help() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t seen = 0;
    for (;;) {
        // A helper that wakes after the last band was taken goes back to sleep, and seen keeps it
        // from joining the same job twice.
        wake_.wait(lock, [&] { return stopping_ || (job_ != seen && nextBand_ < bands_.size()); });
        if (stopping_)
            return;
        seen = job_;
        drain(lock);
    }
}

} // namespace orvane::face_detail
