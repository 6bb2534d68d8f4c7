// The roster's per-frame tracker settings and speed history.

#include "body/body_multi/tracker_tuning.h"

#include "body/multi_switch.h"

#include <algorithm>

namespace body_multi {

// Sets a tracker's fields from the mode and two options, and keeps a short speed history. Each
// field gets a value in either case, so leaving multi mode or clearing an option leaves no earlier
// setting behind.
void tuneForRoster(body_shape::Tracker& tracker, bool multi, const PluginTracker::Options& options) {
    tracker.euro.minCutoff = 0.5f;
    tracker.euro.beta = multi ? 0.8f : 2.0f;
    tracker.noDeadband = multi;
    const bool steadySpan = multi && options.third;
    tracker.spanTau = steadySpan ? 1e-6f : 0.15f;
    tracker.widthStep = steadySpan ? 1.0f / 30.0f : 0.0f;
    const bool calmActivity = multi && options.first;
    tracker.slowLevel = calmActivity ? 1.0f : 2.5f;
    tracker.fastLevel = calmActivity ? 2.0f : 4.0f;
    tracker.fastCut = calmActivity ? 0.7f : 0.35f;
    tracker.riseTau = calmActivity ? 1e-6f : 0.1f;
    tracker.fallTau = calmActivity ? 0.5f : 1.0f;
    tracker.growTau = multi ? 1.5f : 0.5f;
    tracker.shrinkTau = multi ? 0.4f : 0.15f;
}

void recordSpeed(std::vector<double>& history, double speed, std::optional<double> lastSeen, double t) {
    double v = speed;
    if (lineBDejitter() && lastSeen) {
        // A gap of 0.1 s takes 1.18 off, so a speed of 2 is stored as 0.82, and a result below
        // zero becomes 0. Tiny or negative gaps skip the division and keep the speed as it is.
        const double gap = t - *lastSeen;
        if (gap > 0.0001)
            v = std::max(0.0, v - 0.118 / gap);
    }
    history.push_back(v);
    if (history.size() > 2)
        history.erase(history.begin(), history.end() - 2);
}

} // namespace body_multi
