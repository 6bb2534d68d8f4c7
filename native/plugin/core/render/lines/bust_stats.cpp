/*
 * Collects the bust warp's strength on each shaped frame and closes a window at the first frame 2
 * s or more after its start. Strength is sampled per frame but misses and presence per
 * observation, so the two counts in a line differ.
 */
#include "core/render/lines/bust_stats.h"

#include "core/render/lines/sample_stats.h"

#include <algorithm>
#include <chrono>

namespace orvane::render_lines {

using namespace std::chrono_literals;

void BustStats::idle() {
    if (k_.empty())
        return;
    k_.clear();
    amp_.clear();
    windowStart_.reset();
}

std::optional<LineText> BustStats::sample(const BustFrame& f, SteadyTime now) {
    // With a bust amount of 1, amplitude 0.5 and female weight 1, the sample is 0.225.
    k_.push_back(static_cast<float>(f.bust * 0.45 * static_cast<double>(f.amplitude) * static_cast<double>(f.female)));
    amp_.push_back(f.amplitude);
    // The same observation can come with several frames; its frame number lets it count once.
    if (f.observation && f.observation->frame != lastFrame_) {
        lastFrame_ = f.observation->frame;
        ++miss_[static_cast<size_t>(std::clamp(f.observation->missCode, 0, 5))];
        presenceMax_ = std::max(presenceMax_, f.observation->presence);
    }
    if (!windowStart_)
        windowStart_ = now;
    if (now - *windowStart_ < 2s)
        return std::nullopt;
    windowStart_ = now;
    BustLine v = f.current;
    v.n = k_.size();
    v.kMed = halfMedian(k_);
    v.kMax = largest(k_);
    v.kMin = smallest(k_);
    v.ampMed = halfMedian(amp_);
    v.female = f.female;
    v.slider = f.bust;
    std::copy(miss_.begin(), miss_.end(), v.miss);
    v.presenceMax = presenceMax_;
    k_.clear();
    amp_.clear();
    miss_.fill(0);
    presenceMax_ = -1.0f;
    return formatBustLine(v);
}

} // namespace orvane::render_lines
