// The recognition step throttle.

#include "profiles/recognition_throttle.h"

namespace orvane::anchor {

// Keeps the times of accepted steps in a sliding window; a refused call records nothing.
bool Throttle::take(double t) {
    if (hasLast_ && t < last_) {
        times_.clear();
    } else if (hasLast_ && t - last_ < 0.029333333333333333) {
        return false;
    }
    // Accepted times never decrease, since a backward clock empties the deque, so expiry can stop
    // at the first recent entry.
    while (!times_.empty() && t - times_.front() >= 0.996)
        times_.pop_front();
    if (times_.size() >= 30)
        return false;
    times_.push_back(t);
    last_ = t;
    hasLast_ = true;
    return true;
}

void Throttle::clear() {
    times_.clear();
    hasLast_ = false;
    last_ = -1.0;
}

} // namespace orvane::anchor
