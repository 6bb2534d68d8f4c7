#include "face/row_bands.h"

#include <algorithm>
#include <utility>

namespace orvane::face_detail {

std::size_t rowBandThreads() {
    static const std::size_t bands = [] {
        const unsigned n = std::thread::hardware_concurrency();
        return n >= 8 ? std::size_t{4} : n >= 4 ? std::size_t{2} : std::size_t{1};
    }();
    return bands;
}

RowBands::RowBands(std::size_t threads) {
    try {
        for (std::size_t k = 1; k < threads; ++k)
            helpers_.emplace_back([this] { help(); });
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : helpers_)
            t.join();
        throw;
    }
}

RowBands::~RowBands() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_)
        t.join();
}

void RowBands::run(std::int32_t first, std::int32_t last, const Work& work) {
    const std::int64_t rows = std::int64_t{last} - first;
    if (rows <= 0)
        return;
    const std::int64_t count = std::clamp<std::int64_t>(rows / 16, 1, static_cast<std::int64_t>(threads()));
    if (count == 1) {
        work(first, last);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    bands_.clear();
    for (std::int64_t k = 0; k < count; ++k)
        bands_.emplace_back(static_cast<std::int32_t>(first + rows * k / count),
                            static_cast<std::int32_t>(first + rows * (k + 1) / count));
    work_ = &work;
    nextBand_ = 0;
    unfinished_ = bands_.size();
    failure_ = nullptr;
    ++job_;
    wake_.notify_all();
    drain(lock);
    done_.wait(lock, [this] { return unfinished_ == 0; });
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
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && !failure_)
            failure_ = failed;
        if (--unfinished_ == 0)
            done_.notify_all();
    }
}

void RowBands::help() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t seen = 0;
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (job_ != seen && nextBand_ < bands_.size()); });
        if (stopping_)
            return;
        seen = job_;
        drain(lock);
    }
}

} // namespace orvane::face_detail
