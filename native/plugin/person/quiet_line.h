#pragma once
// Keeps a periodic log line quiet while it says nothing new. Each line describes what it says apart
// from its per-second counts (who is bound where, which values apply, whether a pipeline picked
// other values); the line is written when that has changed from what was last written and held for
// two takes in a row, and an unchanged line again only after its repeat period. A still scene then
// adds a line a minute, not one a second; a state that flickers for a second (a face result that
// came late, a match missed once) is not written, and a lasting change shows within two seconds.
// Storage is reused: no allocation once the states have grown to the people in view.

#include <cstddef>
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
    // Room for the lines' usual states, so that the first takes do not grow it on the render thread.
    LineState() {
        exact_.reserve(kReserved);
        measured_.reserve(kReserved);
    }
    void clear();
    void exact(double value) { exact_.push_back(value); }
    void measured(double value) { measured_.push_back(value); }
    bool same(const LineState& other, double tolerance) const;
    void swap(LineState& other) noexcept;

private:
    static constexpr std::size_t kReserved = 64;
    std::vector<double> exact_, measured_;
};

class QuietLine {
public:
    // settle: how many takes in a row a changed state must hold before it is written.
    explicit QuietLine(double repeatSeconds, double tolerance = 0.0, int settle = 2)
        : repeat_(repeatSeconds), tolerance_(tolerance), settle_(settle) {}

    // The state of the line at hand, emptied, to be filled before admit.
    LineState& next() {
        next_.clear();
        return next_;
    }
    // True when the line described in next() is to be written at now (the first one always, and any
    // once the repeat period has passed); it then becomes the last written line.
    bool admit(double now);

private:
    bool write(double now);

    double repeat_, tolerance_;
    int settle_;
    LineState last_, next_;
    LineState pending_; // a changed state not yet held long enough
    int pendingTakes_ = 0;
    double lastTime_ = 0.0;
    bool written_ = false;
};

} // namespace ov::line_b
