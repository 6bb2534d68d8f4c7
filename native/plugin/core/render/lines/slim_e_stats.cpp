/*
 * Gathers the strength, fast and frontal values of successive frames and condenses them into one
 * text line at most every two seconds. Each call to sample first adds the frame to the lists and
 * counters, then either returns nothing or writes the summary and empties them for the next line.
 */
#include "core/render/lines/slim_e_stats.h"

#include "core/render/lines/render_lines.h"
#include "core/render/lines/sample_stats.h"

#include <algorithm>
#include <chrono>

namespace orvane::render_lines {

namespace {

using namespace std::chrono_literals;

// A side view: the frontal value within 0.32 ... 0.42.
bool sideView(float frontal) {
    return frontal >= 0.32f && frontal <= 0.42f;
}

} // namespace

std::optional<LineText> SlimEStats::sample(const SlimEFrame& f, SteadyTime now) {
    const float s = f.strength;
    strength_.push_back(s);
    fast_.push_back(f.fast);
    frontal_.push_back(f.frontal);
    // Only samples in order and less than 200 ms apart count as a drop: 0.8 followed 100 ms later
    // by 0.5 gives 0.3. The last strength outlives the line, so a drop across two lines still
    // counts.
    const auto sinceLast = f.time - lastStrengthAt_;
    if (sinceLast >= 0ns && sinceLast < 200ms)
        dropMax_ = std::max(dropMax_, lastStrength_ - s);
    lastStrength_ = s;
    lastStrengthAt_ = f.time;

    if (!f.fresh) {
        ++lost_;
        lastNotSide_ = f.time;
    } else if (!sideView(f.frontal)) {
        lastNotSide_ = f.time;
    } else {
        side_.push_back(s);
        // The hold list starts only after 500 ms without a lost or non-side frame, which keeps the
        // turn into the side view out of holdMin.
        if (f.time - lastNotSide_ >= 500ms)
            hold_.push_back(s);
    }

    if (now - lastLine_ < 2s)
        return std::nullopt;
    lastLine_ = now;
    SlimELine v;
    v.n = strength_.size();
    v.strengthMed = quantile(strength_, 0.5);
    v.strengthP10 = quantile(strength_, 0.1);
    v.strengthMin = quantile(strength_, 0.0);
    v.dropMax = dropMax_;
    v.fastMed = quantile(fast_, 0.5);
    v.fastMin = quantile(fast_, 0.0);
    v.frontalMed = quantile(frontal_, 0.5);
    v.frontalMin = quantile(frontal_, 0.0);
    v.slim = f.slim;
    v.waist = f.waist;
    v.sideN = side_.size();
    v.sideMin = smallest(side_);
    v.reacquisitions = f.reacquisitions;
    v.lost = lost_;
    v.holdN = hold_.size();
    v.holdMin = smallest(hold_);
    for (auto* list : {&strength_, &fast_, &frontal_, &side_, &hold_})
        list->clear();
    lost_ = 0;
    dropMax_ = 0.0f;
    return formatSlimELine(v);
}

} // namespace orvane::render_lines
