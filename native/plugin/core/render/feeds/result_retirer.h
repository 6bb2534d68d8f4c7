#pragma once
// Drops worker results off the graphics thread. A face result carries a copy of the analysed
// picture and its masks, megabytes each; whoever drops the last reference frees them, and handing
// those pages back to the system cost the render road a large share of its frame. The road keeps
// every result it takes here; once a result is held by nothing but this keeper (the road's stages
// have moved on to a newer one and the worker has let it go), its reference goes to a small
// background thread that drops it. The graphics thread never waits for that thread's lock: when
// it is busy the results simply stay kept until a later frame.
//
// keep and sweep: one thread (the graphics thread). The release thread starts with the first
// hand-over and is joined by the destructor.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane {

class ResultRetirer {
public:
    ResultRetirer() = default;
    ~ResultRetirer();
    ResultRetirer(const ResultRetirer&) = delete;
    ResultRetirer& operator=(const ResultRetirer&) = delete;

    // Keeps a reference to result; nothing for null or the result kept last. With every place
    // taken, the oldest kept result is let go first (on the release thread when it can take it).
    void keep(std::shared_ptr<const void> result) noexcept;
    // Hands every kept result but the newest that only this keeper still holds to the release
    // thread. Never blocks.
    void sweep() noexcept;

    // Results kept and results the release thread has dropped (for tests).
    std::size_t kept() const noexcept { return count_; }
    std::size_t dropped() const noexcept;

private:
    static constexpr std::size_t kKept = 8;

    // Moves kept_[index] to the release thread when its lock is free; false when it is not (the
    // result stays where it is).
    bool handOver(std::size_t index) noexcept;
    void removeAt(std::size_t index) noexcept;
    void run();

    std::array<std::shared_ptr<const void>, kKept> kept_; // oldest first
    std::size_t count_ = 0;

    // Shared with the release thread.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::array<std::shared_ptr<const void>, kKept> queue_;
    std::size_t queued_ = 0;
    std::size_t dropped_ = 0;
    bool stop_ = false;
    std::thread thread_;
    bool threadFailed_ = false; // the thread could not be started: results are dropped here
};

} // namespace orvane
