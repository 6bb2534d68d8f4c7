#pragma once
// Limits how often the face geometry worker runs a recognition step: at most 30 steps in any
// 0.996 s window, at least about 29.3 ms apart.

#include <deque>

namespace orvane::anchor {

class Throttle {
public:
    // Whether a step may run at time t (seconds); records it when yes. A clock that went back
    // starts the window afresh.
    bool take(double t);
    // Steps recorded in the current window.
    std::size_t held() const { return times_.size(); }
    void clear();

private:
    std::deque<double> times_;
    double last_ = -1.0;
    bool hasLast_ = false;
};

} // namespace orvane::anchor
