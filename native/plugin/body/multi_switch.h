#pragma once
// The multi-person anti-jitter switch: written by the filter's settings update, read without a
// lock by the multi-person code.

#include <atomic>

namespace body_multi {

inline std::atomic<bool>& lineBDejitter() {
    static std::atomic<bool> on{false};
    return on;
}

} // namespace body_multi
