#pragma once
// The pace of a worker's answers, below every subsystem that judges an answer's age by it (the body
// tracker and the multi-person roster, the person adapters, the render road's results).
//
// AnswerPace: how far apart the body worker's answers come: the longest of the last eight gaps
// between the capture times of the observations taken, whether they saw the body or not. A worker
// answers for the newest capture it was handed, so on a renderer that draws a few frames a second,
// or beside face stages that share the processor with it, its answers come a frame or two apart,
// hundreds of milliseconds: an age or a gap is long only when it is long for this pace, not for the
// clock of a fast machine. A worker that falls silent stops adding gaps, and its last answer ages
// past the limit. Used by one thread at a time; no heap.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace worker_pace {

class AnswerPace {
public:
    static constexpr std::size_t kGaps = 8;

    // An observation of the worker, by its capture time in seconds; a repeat or an older one adds
    // nothing. True when it was a new answer (the first, or later than every one before).
    bool answer(double captureSeconds) noexcept {
        if (has_ && !(captureSeconds > last_))
            return false;
        if (has_) {
            gaps_[next_] = captureSeconds - last_;
            next_ = (next_ + 1) % kGaps;
            count_ = std::min(count_ + 1, kGaps);
        }
        last_ = captureSeconds;
        has_ = true;
        return true;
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

// How far apart a worker's answers come and how long each took to reach its reader: the gaps
// between their capture times and the delay from a capture to the moment the answer was first
// taken, both over the last eight answers. An answer a reader holds must last until the next one
// arrives, a gap plus that one's delay later: on a loaded machine a worker answers a second apart
// and each answer arrives most of a second after its capture, so a limit counted from the gaps
// alone judges the answer in hand too old just before the next one comes. Used by one thread at a
// time; no heap.
class TakenPace {
public:
    static constexpr double kLongestDelay = 5.0;
    static constexpr double kMargin = 1.25;

    // An answer captured at captureSeconds and taken delaySeconds after its capture (counted
    // 0..5 s; a value that is not a number counts as 0). A repeat or an older capture adds nothing.
    void take(double captureSeconds, double delaySeconds) noexcept {
        if (!gaps_.answer(captureSeconds))
            return;
        delays_[next_] = std::isnan(delaySeconds) ? 0.0 : std::clamp(delaySeconds, 0.0, kLongestDelay);
        next_ = (next_ + 1) % delays_.size();
    }

    // The longest recent gap between captures; 0 before two answers.
    double gap() const noexcept { return gaps_.gap(); }

    // The longest recent delay from a capture to its answer being taken; 0 before an answer.
    double delay() const noexcept { return *std::max_element(delays_.begin(), delays_.end()); }

    // `fixed` seconds, or a quarter more than the longest recent gap plus the longest recent delay
    // when that is longer.
    double hold(double fixed) const noexcept { return std::max(fixed, kMargin * (gap() + delay())); }

    // The age up to which the answer in hand counts: hold(fixed), or `gaps` of the longest recent
    // gap when that is longer.
    double limit(double fixed, double gaps) const noexcept { return std::max(hold(fixed), gaps * gap()); }

private:
    AnswerPace gaps_;
    std::array<double, AnswerPace::kGaps> delays_{};
    std::size_t next_ = 0;
};

} // namespace worker_pace
