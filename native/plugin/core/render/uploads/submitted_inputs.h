#pragma once
// The inputs handed to a worker that may still come back as its result: each one's staged time
// (steady seconds) and frame number, so that a result's analysed frame is found in the motion
// history. A worker answers its inputs in order and drops an unstarted one that a newer input
// replaces, so once a result is matched every older input is forgotten: what is kept is the
// result in use and the inputs given since, however many a long analysis lets pile up, up to a
// bound far beyond any analysis's length. Pure, one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace orvane {

class SubmittedInputs {
public:
    static constexpr std::size_t kCapacity = 256;

    // An input given to the worker; beyond the capacity the oldest is forgotten.
    void note(double time, std::uint64_t frame);
    // The frame number of the input staged at `time` (0 when it is not held); the inputs older than
    // it are forgotten.
    std::uint64_t frameOf(double time);
    std::size_t size() const noexcept { return count_; }
    void clear() noexcept;

private:
    const std::pair<double, std::uint64_t>& at(std::size_t i) const { return entries_[(start_ + i) % kCapacity]; }

    std::array<std::pair<double, std::uint64_t>, kCapacity> entries_{};
    std::size_t start_ = 0;
    std::size_t count_ = 0;
};

} // namespace orvane
