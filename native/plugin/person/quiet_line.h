#pragma once
// Keeps a periodic log line quiet while it says nothing new. Each line describes what it says apart
// from its per-second counts (who is bound where, which values apply, whether a pipeline picked
// them); the line is written when that differs from what was last written, and an unchanged line
// again only after its repeat period. A still scene then adds a line a minute, not one a second,
// and a change still shows within the second it happened. Storage is reused: no allocation once
// the states have grown to the people in view.

#include <cstdint>
#include <limits>
#include <vector>

namespace ov::line_b {

// A line's unchanged lines are repeated this often, so that a log excerpt shows the state.
inline constexpr double kLineRepeatSeconds = 60.0;
inline constexpr double kNeverRepeat = std::numeric_limits<double>::infinity();

// What a line says: exact parts (ids, flags, digests, classes of counts) and measured parts (box
// edges, strengths) that may drift by the line's tolerance without counting as a change.
class LineState {
public:
    void clear();
    void exact(double value) { exact_.push_back(value); }
    void measured(double value) { measured_.push_back(value); }
    bool same(const LineState& other, double tolerance) const;
    void swap(LineState& other) noexcept;

private:
    std::vector<double> exact_, measured_;
};

// How often a per-second count happened: never (0), in some frames (1) or in every one (2).
std::int32_t shareClass(std::int32_t count, std::int32_t of);

class QuietLine {
public:
    explicit QuietLine(double repeatSeconds, double tolerance = 0.0)
        : repeat_(repeatSeconds), tolerance_(tolerance) {}

    // The state of the line at hand, emptied, to be filled before admit.
    LineState& next() {
        next_.clear();
        return next_;
    }
    // True when the line described in next() is to be written at now (the first one always); it
    // then becomes the last written line.
    bool admit(double now);

private:
    double repeat_, tolerance_;
    LineState last_, next_;
    double lastTime_ = 0.0;
    bool written_ = false;
};

} // namespace ov::line_b
