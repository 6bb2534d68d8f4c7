// The body tracker's parameters for one frame: crowd and fade gates, the extrapolated body frame,
// head ellipse, widths, walls, arm gates, hands beside the hips and visibility gates.
#include "body/body_tracker.h"

#include <algorithm>
#include <cmath>

namespace body_shape {
namespace {

double seconds(std::chrono::steady_clock::time_point t) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count()) /
           1e9;
}

// Half-width of one side at body row v (the effect's width profile).
float widthAt(const float* w, float v, float torso) {
    // The four values of w sit at rows 0.12, 0.42, 0.67 * torso and torso, and each branch blends
    // the two around v. With a torso of 1.5 the third sits at row 1.005; with one below about 0.63
    // it lies above 0.42 and the middle branch is never taken.
    if (v < 0.42f)
        return w[0] + (w[1] - w[0]) * ramp(0.12f, 0.42f, v);
    if (v < 0.67f * torso)
        return w[1] + (w[2] - w[1]) * ramp(0.42f, 0.67f * torso, v);
    return w[2] + (w[3] - w[2]) * ramp(0.67f * torso, torso, v);
}

// One hand in body coordinates, in units of the body scale. A weight of 0 marks an empty place.
struct Hand {
    float weight = 0;
    float row = 0;
    float inner = 0;
    float outer = 0;
};

void approach(float& value, float target, float a) {
    value += a * (target - value);
}

} // namespace

// Projects each hand onto the body's axes and merges those on the same side. The first four
// results are row and weight per side, the last four inner and outer edge per side. The caller
// must have filled in the frame, widths, wrists and wrist visibilities first.
std::array<float, 8> handGuardTarget(const Params& p) {
    const float s = p.scale;
    const float L = p.torso;
    const float vh = L + 0.1f;
    const float rowWidth[2] = {widthAt(p.widths.data(), vh, L), widthAt(p.widths.data() + 4, vh, L)};
    const auto u = [&](V2 q) { return dot(q - p.neck, p.across) / s; };
    const auto v = [&](V2 q) { return dot(q - p.neck, p.down) / s; };

    Hand primary[2], secondary[2];
    const V2 elbows[2] = {p.elbowL, p.elbowR};
    const V2 wrists[2] = {p.wristL, p.wristR};
    for (int arm = 0; arm < 2; ++arm) {
        const V2 reach = wrists[arm] - elbows[arm];
        const V2 tip = wrists[arm] + 0.35f * reach;
        const float tu = u(tip);
        // The side follows from where the hand is, not from which arm it belongs to, so crossed
        // arms can put both hands on one side.
        const int side = tu >= 0 ? 0 : 1;
        const float w = rowWidth[side];
        const float au = std::fabs(tu);
        // Weight fades out near the middle line and far outside the body. With w = 0.5 it rises
        // from 0.025 to 0.1 and falls from 0.9 to 1.3.
        const float weight = ramp(0.05f * w, 0.2f * w, au) * p.wristVis[static_cast<std::size_t>(arm)] *
                             (1 - ramp(w + 0.4f, w + 0.8f, au));
        // Written as a negation so that a NaN weight is skipped too.
        if (!(weight > 0))
            continue;
        const float uw = std::fabs(u(wrists[arm]));
        const float ue = std::fabs(u(wrists[arm] + 0.7f * reach));
        // The span covers the wrist and a point 0.7 forearms past it, padded by 0.13: distances
        // 0.5 and 0.6 give 0.37 to 0.73.
        const Hand hand{weight, v(tip), std::max(std::min(uw, ue) - 0.13f, 0.0f), std::max(uw, ue) + 0.13f};
        if (weight > primary[side].weight) {
            if (primary[side].weight > 0)
                secondary[side] = primary[side];
            primary[side] = hand;
        } else {
            secondary[side] = hand;
        }
    }
    std::array<float, 8> out{};
    for (int side = 0; side < 2; ++side) {
        const Hand& a = primary[side];
        const Hand& b = secondary[side];
        if (!(a.weight > 0))
            continue;
        // The lighter hand widens the span in proportion to its weight: inner edges 0.4 and 0.2
        // with f = 0.5 give 0.3. At equal weights f is 1 and either order gives the same span, so
        // it does not jump when the two swap places.
        const float f = b.weight / a.weight;
        out[static_cast<std::size_t>(side * 2)] = (a.row * a.weight + b.row * b.weight) / (a.weight + b.weight);
        out[static_cast<std::size_t>(side * 2 + 1)] = a.weight;
        out[static_cast<std::size_t>(4 + side * 2)] = a.inner + f * (std::min(a.inner, b.inner) - a.inner);
        out[static_cast<std::size_t>(4 + side * 2 + 1)] = a.outer + f * (std::max(a.outer, b.outer) - a.outer);
    }
    return out;
}

// Advances gates and smoothed values by the time since the previous call, so an extra call for the
// same frame is not a plain read.
Params Tracker::params(std::chrono::steady_clock::time_point nowPoint, bool fresh) {
    const double now = seconds(nowPoint);
    Params rec;

    // The step is capped at 0.1 s so that a stall cannot swing the gate at once. This runs before
    // the tracking test, so the crowd gate keeps moving without a body.
    const float d1 = static_cast<float>(std::clamp(now - crowdClock, 0.0, 0.1));
    crowdClock = now;
    crowdGate = clamp01(crowdGate + d1 / (now - crowdTime < crowdHold ? -0.3f : 0.3f));

    // Clearing lastFade means the fall limit at the end has no old fade to hold on to when the
    // body returns.
    const auto inactive = [&] {
        lastFade = 0;
        lastFadeTime = now;
        return Params{};
    };
    if (!tracking)
        return inactive();
    const float d = static_cast<float>(std::clamp(now - fadeTime, 0.0, 0.1));
    fadeTime = now;
    fadeLevel = clamp01(fadeLevel + (fresh ? d : -d) / 0.3f);
    if (fadeLevel == 0)
        return inactive();

    // Body frame of the key points, led a little along their velocity while the body is seen.
    Points P = points;
    if (fresh && lead) {
        // The lead is at most 0.12 * 0.85 = 0.102 s, and it shrinks with motion so that a still
        // body does not jitter.
        const float ahead =
            static_cast<float>(std::max(std::min(now - lastTime, 0.12), 0.0)) * 0.85f * ramp(0.3f, 0.9f, motion);
        for (std::size_t k = 0; k < kTracked.size(); ++k)
            P[static_cast<std::size_t>(kTracked[k])] += velocity[k] * ahead;
    }
    const Frame f = bodyFrame(P, vis);
    rec.neck = f.neck;
    rec.down = f.down;
    rec.across = f.across;
    rec.shoulderL = f.shoulderL;
    rec.shoulderR = f.shoulderR;
    rec.scale = f.scale;
    rec.torso = f.torso;
    rec.frontal = f.frontal;
    rec.hipVis = f.hipVis;

    if (frontalInit) {
        frontalSm += (1 - std::exp(-d / spanTau)) * (rec.frontal - frontalSm);
    } else {
        frontalSm = rec.frontal;
        frontalInit = true;
    }
    rec.frontal = frontalSm;

    // Head ellipse.
    const float s = rec.scale;
    // The floor of 0.36 scale keeps the head from collapsing when points 7 and 8 nearly coincide.
    const float hs = std::max(length(P[7] - P[8]), 0.36f * s);
    const V2 g = mid(P[9], P[10]) - mid(P[2], P[5]);
    V2 dir = length(g) > 0.05f * hs ? g / length(g) : rec.down;
    // A head axis more than about 78 degrees away from the body's down direction is taken as
    // unreliable and replaced.
    if (dot(dir, rec.down) < 0.2f)
        dir = rec.down;
    rec.headCenter = (P[0] + P[7] + P[8] + P[2] + P[5]) / 5.0f - (0.085f * hs) * dir;
    rec.headAnchor = rec.headCenter + (0.865f * hs * 0.35f) * dir;
    rec.headDown = dir;
    rec.headA = 0.62f * hs;
    rec.headB = 0.865f * hs;

    rec.widths = widths;
    const float q = lineE ? 1 - 0.15f * ramp(3, 5, activity) : 1 - fastCut * ramp(slowLevel, fastLevel, activity);
    rec.fade = ss(fadeLevel) * ss(crowdGate) * q;

    for (std::size_t k = 0; k < 2; ++k) {
        const bool recent = std::isfinite(walls[k]) && now - wallTime[k] < (paced ? pace.limit(1.0, 3.0) : 1.0);
        // A gate opens in 0.2 s and closes in 0.5 s. The last wall position is still passed on
        // meanwhile, so the wall fades out instead of vanishing.
        wallGates[k] = clamp01(wallGates[k] + (recent ? d / 0.2f : -2 * d));
    }
    rec.walls = walls;
    rec.wallGates = wallGates;
    rec.borders = borders;

    // Arm segments and their gates.
    const float a = 1 - std::exp(-d / 0.15f);
    const float sp = std::max(rec.scale, 0.001f);
    const int arms[2][3] = {{11, 13, 15}, {12, 14, 16}};
    // These must be the places of landmarks 13 to 16 in kTracked, because velocity is indexed by
    // slot and not by landmark.
    const std::size_t slotElbow[2] = {9, 10};
    const std::size_t slotWrist[2] = {11, 12};
    for (std::size_t arm = 0; arm < 2; ++arm) {
        const auto [sh, el, wr] = arms[arm];
        const V2 shoulder = P[static_cast<std::size_t>(sh)];
        const V2 elbow = P[static_cast<std::size_t>(el)];
        const V2 wrist = P[static_cast<std::size_t>(wr)];
        const float upper = length(elbow - shoulder) / sp;
        const float fore = length(wrist - elbow) / sp;
        const float armSpeed = std::max(length(velocity[slotElbow[arm]]), length(velocity[slotWrist[arm]])) / scale;
        const float visE = vis[static_cast<std::size_t>(el)];
        // The upper arm's gate closes when the arm moves fast, looks too short or too long, or has
        // a poorly seen end. The forearm's gate is multiplied by it and so never aims higher.
        const float gUpper = (1 - ramp(1.5f, 3.0f, armSpeed)) * ramp(0.22f, 0.38f, upper) *
                             (1 - ramp(1.4f, 1.8f, upper)) *
                             ramp(0.5f, 0.8f, std::min(visE, vis[static_cast<std::size_t>(sh)]));
        const float gFore = (1 - ramp(1.4f, 1.8f, fore)) * ramp(0.22f, 0.38f, fore) *
                            ramp(0.5f, 0.8f, std::min(visE, vis[static_cast<std::size_t>(wr)])) * gUpper;
        approach(armGates[arm * 2], gUpper, a);
        approach(armGates[arm * 2 + 1], gFore, a);
        approach(wristVis[arm], ramp(0.2f, 0.45f, vis[static_cast<std::size_t>(wr)]), a);
        (arm == 0 ? rec.elbowL : rec.elbowR) = elbow;
        (arm == 0 ? rec.wristL : rec.wristR) = wrist;
    }
    rec.armGates = armGates;
    rec.wristVis = wristVis;

    // Hands beside the hips.
    const std::array<float, 8> target = handGuardTarget(rec);
    const float ap = 1 - std::exp(-d / 0.05f);
    for (std::size_t side = 0; side < 2; ++side) {
        const std::size_t row = side * 2, weight = side * 2 + 1, inner = 4 + side * 2, outer = 5 + side * 2;
        // While the side's weight is still near 0 the geometry jumps straight to the target, so a
        // new hand does not slide in from an old place. Later it glides, ignoring changes within
        // 0.03.
        for (const std::size_t i : {row, inner, outer}) {
            if (handGuard[weight] >= 0.001f)
                handGuard[i] += ap * shrinkToward0(target[i] - handGuard[i], 0.03f);
            else
                handGuard[i] = target[i];
        }
        // Updated after the geometry, because the loop above must test the weight of the previous
        // frame.
        approach(handGuard[weight], target[weight], a);
    }
    std::copy(handGuard.begin(), handGuard.begin() + 4, rec.hipHand.begin());
    std::copy(handGuard.begin() + 4, handGuard.end(), rec.hipSpan.begin());

    // How visible head and shoulders are.
    const float g1 = ramp(0.4f, 0.7f, (vis[0] + vis[2] + vis[5] + vis[7] + vis[8]) / 5.0f);
    const float g2 = ramp(0.3f, 0.6f, std::min(vis[11], vis[12]));
    if (!gatesInit) {
        headGate = g1;
        shoulderGate = g2;
    } else {
        for (auto [gate, target2] : {std::pair<float*, float>{&headGate, g1}, {&shoulderGate, g2}}) {
            approach(*gate, target2, a);
            // An exponential approach never quite arrives, so the last 0.001 is closed here.
            if (std::fabs(*gate - target2) < 0.001f)
                *gate = target2;
        }
    }
    gatesInit = true;
    rec.headGate = headGate;
    rec.shoulderGate = shoulderGate;

    bust(rec, d);

    if (lineE) {
        rec.lineE = true;
        // The turn of the body is folded into the fade here, so frontal is then set to 1;
        // otherwise strength below would count it twice.
        rec.fade *= std::max(0.4f * ramp(0.12f, 0.30f, rec.frontal), ramp(0.35f, 0.70f, rec.frontal));
        rec.frontal = 1;
        // Limits a drop to 0.25 per call while calls are less than 0.2 s apart: from 0.9 a
        // computed 0.2 becomes 0.65. Rises are not limited.
        if (now - lastFadeTime < 0.2 && rec.fade < lastFade - 0.25f)
            rec.fade = lastFade - 0.25f;
        lastFade = rec.fade;
        lastFadeTime = now;
    }
    strength = ramp(0.35f, 0.70f, rec.frontal) * rec.fade;
    fast = q;
    rec.active = true;
    return rec;
}

} // namespace body_shape
