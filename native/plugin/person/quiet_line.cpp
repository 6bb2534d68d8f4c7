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

std::int32_t shareClass(std::int32_t count, std::int32_t of) {
    if (count <= 0)
        return 0;
    return count >= of ? 2 : 1;
}

bool QuietLine::admit(double now) {
    if (written_ && now - lastTime_ < repeat_ && next_.same(last_, tolerance_))
        return false;
    // The state just written is kept; the old one's storage serves the next line.
    last_.swap(next_);
    lastTime_ = now;
    written_ = true;
    return true;
}

} // namespace ov::line_b
