// The change test that keeps the per-person plans' log lines quiet on a still scene.
#include "person/quiet_line.h"

#include <cmath>
#include <utility>

namespace ov::line_b {

void LineState::clear() {
    exact_.clear();
    measured_.clear();
}

bool LineState::same(const LineState& other, double tolerance) const {
    if (exact_ != other.exact_ || measured_.size() != other.measured_.size())
        return false;
    for (std::size_t i = 0; i < measured_.size(); ++i)
        if (!(std::fabs(measured_[i] - other.measured_[i]) <= tolerance))
            return false;
    return true;
}

void LineState::swap(LineState& other) noexcept {
    exact_.swap(other.exact_);
    measured_.swap(other.measured_);
}

bool QuietLine::admit(double now) {
    if (!written_ || now - lastTime_ >= repeat_)
        return write(now);
    if (next_.same(last_, tolerance_)) {
        pendingTakes_ = 0; // a flicker that went back
        return false;
    }
    if (pendingTakes_ > 0 && next_.same(pending_, tolerance_)) {
        ++pendingTakes_;
    } else {
        pending_ = next_; // copied into the storage pending_ keeps
        pendingTakes_ = 1;
    }
    return pendingTakes_ >= settle_ ? write(now) : false;
}

bool QuietLine::write(double now) {
    // The state just written is kept; the old one's storage serves the next line.
    last_.swap(next_);
    lastTime_ = now;
    written_ = true;
    pendingTakes_ = 0;
    return true;
}

} // namespace ov::line_b
