#pragma once
// Splitting a per-texel stage of the face analysis into bands of rows run side by side on a few
// helper threads kept for the engine's life. A stage whose rows are independent (each row reads
// shared inputs and writes only its own texels) gives the same images however its rows are shared.
// Waking the helpers costs more than it saves unless a stage is heavy, and on a busy machine woken
// helpers may wait long for a processor: each named stage runs alone while its recent banded runs
// were slower (see band_choice.h).

#include "face/band_choice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::face_detail {

class RowBands {
public:
    using Work = std::function<void(std::int32_t from, std::int32_t to)>;
    static constexpr std::size_t kBandsPerThread = 4;

    // `threads` bands at most (the calling thread works one of them); 0 or 1 runs everything inline.
    // Throws std::system_error when a helper thread cannot be started.
    explicit RowBands(std::size_t threads);
    ~RowBands();
    RowBands(const RowBands&) = delete;
    RowBands& operator=(const RowBands&) = delete;

    // Runs work(from, to) over the rows [first, last) in bands of consecutive rows (at least 16 rows
    // each, at most kBandsPerThread per thread) and returns when all are done; the first failure of
    // any band is thrown here. One caller at a time.
    void run(std::int32_t first, std::int32_t last, const Work& work);
    // The same for a named stage, in bands or all on the calling thread as the stage's recent run
    // times advise; each finished run is timed with the steady clock.
    void run(BandedStage stage, std::int32_t first, std::int32_t last, const Work& work);

    std::size_t threads() const noexcept { return helpers_.size() + 1; }
    // How the named stages' runs went so far.
    BandChoice::Tally tally() const noexcept { return choice_.tally(); }

private:
    // The number of bands run() splits the rows into (1: no helper is woken).
    std::int64_t bandCount(std::int64_t rows) const noexcept;
    void spread(std::int32_t first, std::int32_t last, std::int64_t count, const Work& work);
    void help();
    // Takes and runs bands of the current job until none is left.
    void drain(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> helpers_;
    bool stopping_ = false;
    std::uint64_t job_ = 0;      // bumped for every run
    const Work* work_ = nullptr; // the current job's work
    std::vector<std::pair<std::int32_t, std::int32_t>> bands_;
    std::size_t nextBand_ = 0;               // first band not yet taken
    std::atomic<std::size_t> unfinished_{0}; // bands taken or waiting, not yet finished (changed under the mutex)
    std::exception_ptr failure_;
    BandChoice choice_; // the caller's alone
};

// Bands worth running side by side on this machine: 4 with 8 or more usable hardware threads
// (usableThreads), 2 with 4 to 7, else 1 (the models' own threads keep the rest).
std::size_t rowBandThreads();

// Runs the stage's work over [first, last) on `bands` when there is one, else inline.
inline void inRowBands(RowBands* bands, BandedStage stage, std::int32_t first, std::int32_t last,
                       const RowBands::Work& work) {
    if (bands)
        bands->run(stage, first, last, work);
    else if (first < last)
        work(first, last);
}

} // namespace orvane::face_detail
