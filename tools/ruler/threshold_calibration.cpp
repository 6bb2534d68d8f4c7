// Thresholds from held-out similarities.

#include "threshold_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace orvane::ruler {

// Appends the scores rather than averaging shares, so in a pooled calibration a larger set weighs
// more.
void HeldOutScores::add(const HeldOutScores& more) {
    genuine.insert(genuine.end(), more.genuine.begin(), more.genuine.end());
    impostor.insert(impostor.end(), more.impostor.begin(), more.impostor.end());
    triples.insert(triples.end(), more.triples.begin(), more.triples.end());
}

double shareAtOrAbove(const std::vector<double>& values, double t) {
    // Avoids 0/0: an empty set gives share 0, not NaN.
    if (values.empty())
        return 0.0;
    const auto n = std::count_if(values.begin(), values.end(), [t](double v) { return v >= t; });
    return double(n) / double(values.size());
}

Thresholds calibrate(const HeldOutScores& scores, double impostorShare, double handOverShare) {
    if (scores.impostor.empty())
        throw std::invalid_argument("no impostor pairs to calibrate the threshold on");
    std::vector<double> sorted = scores.impostor;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    // At most floor(share * n) impostors may reach theta: theta lies just above the next one.
    const auto allowed = static_cast<size_t>(std::floor(impostorShare * double(sorted.size())));
    // With impostors 0.9, 0.5, 0.4, 0.3, 0.1 and a share of 0.2, allowed is 1, sorted[1] is 0.5
    // and theta becomes 0.501, which only 0.9 reaches.
    Thresholds t;
    // The first step of 0.001 above the next impostor.
    auto step = static_cast<long>(std::floor((allowed < sorted.size() ? sorted[allowed] : -1.0) * 1000.0 + 1e-6)) + 1;
    // Recounts with the same >= test that callers use, so rounding in the step cannot leave the
    // share too high.
    while (shareAtOrAbove(scores.impostor, double(step) / 1000.0) > impostorShare)
        ++step;
    t.theta = double(step) / 1000.0;
    // Reads t.theta by reference, so theta must be final before the first call.
    const auto handed = [&](double margin) {
        size_t n = 0;
        for (const HeldOutScores::Triple& x : scores.triples)
            n += x.other >= t.theta && x.other - x.own >= margin;
        return scores.triples.empty() ? 0.0 : double(n) / double(scores.triples.size());
    };
    long marginStep = 0;
    // The share can only fall as the margin grows, so the first step that fits is the smallest;
    // the search ends at 2.000 regardless.
    while (handed(double(marginStep) / 1000.0) > handOverShare && marginStep < 2000)
        ++marginStep;
    t.margin = double(marginStep) / 1000.0;
    t.genuineAccepted = shareAtOrAbove(scores.genuine, t.theta);
    t.impostorAccepted = shareAtOrAbove(scores.impostor, t.theta);
    t.handedOver = handed(t.margin);
    size_t accepted = 0, refused = 0;
    for (const HeldOutScores::Triple& x : scores.triples)
        if (x.own >= t.theta) {
            ++accepted;
            // Counts even when the other score is below theta: own 0.60 against 0.57 is refused at
            // margin 0.050.
            refused += x.own - x.other < t.margin;
        }
    // The base is the accepted triples, not scores.genuine.
    t.marginRefused = accepted ? double(refused) / double(accepted) : 0.0;
    return t;
}

std::string confLine(const Thresholds& full, const Thresholds& upper) {
    char text[160];
    // Three decimals lose nothing, since calibrate sets both values in steps of 0.001.
    std::snprintf(text, sizeof text, "theta=%.3f margin=%.3f theta_up=%.3f margin_up=%.3f", full.theta, full.margin,
                  upper.theta, upper.margin);
    return text;
}

} // namespace orvane::ruler
