#pragma once
// How far apart the body worker's answers come: the longest of the last eight gaps between the
// capture times of the observations taken, whether they saw the body or not. A worker answers for
// the newest capture it was handed, so on a renderer that draws a few frames a second, or beside
// face stages that share the processor with it, its answers come a frame or two apart, hundreds of
// milliseconds: an age or a gap is long only when it is long for this pace, not for the clock of a
// fast machine. A worker that falls silent stops adding gaps, and its last answer ages past the
// limit. Used by one thread at a time; no heap.

#include <algorithm>
#include <array>
#include <cstddef>

namespace body_shape {

class AnswerPace {
public:
    static constexpr std::size_t kGaps = 8;

    // An observation of the worker, by its capture time in seconds; a repeat or an older one adds
    // nothing.
    void answer(double captureSeconds) noexcept {
        if (has_ && captureSeconds > last_) {
            gaps_[next_] = captureSeconds - last_;
            next_ = (next_ + 1) % kGaps;
            count_ = std::min(count_ + 1, kGaps);
        }
        if (!has_ || captureSeconds > last_)
            last_ = captureSeconds;
        has_ = true;
    }

    // The longest recent gap; 0 before two answers.
    double gap() const noexcept {
        double longest = 0;
        for (std::size_t i = 0; i < count_; ++i)
            longest = std::max(longest, gaps_[i]);
        return longest;
    }

    // `fixed` seconds, or `gaps` of the pace when those are longer.
    double limit(double fixed, double gaps) const noexcept { return std::max(fixed, gaps * gap()); }

private:
    std::array<double, kGaps> gaps_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    double last_ = 0;
    bool has_ = false;
};

} // namespace body_shape
