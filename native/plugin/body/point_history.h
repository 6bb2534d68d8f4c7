#pragma once
// The tracker's short histories of timed points: the newest entries in a fixed ring, so following a
// body frame after frame never touches the heap. Pushing onto a full ring drops the oldest entry.

#include <array>
#include <cstddef>

namespace body_shape {

template <typename T, std::size_t N>
class PointHistory {
public:
    static constexpr std::size_t kCapacity = N;

    void push_back(const T& entry) noexcept {
        if (count_ == N)
            pop_front();
        slots_[(start_ + count_) % N] = entry;
        ++count_;
    }
    void pop_front() noexcept {
        start_ = (start_ + 1) % N;
        --count_;
    }
    void clear() noexcept { start_ = count_ = 0; }

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    // Oldest first.
    const T& operator[](std::size_t i) const noexcept { return slots_[(start_ + i) % N]; }
    const T& front() const noexcept { return (*this)[0]; }
    const T& back() const noexcept { return (*this)[count_ - 1]; }

private:
    std::array<T, N> slots_{};
    std::size_t start_ = 0;
    std::size_t count_ = 0;
};

} // namespace body_shape
