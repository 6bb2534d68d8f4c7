// The held bust frame of the body tracker: pose and visibility gates, a frame that moves only
// when it must, the amplitude and female level, and the hand guard that keeps hands out of it.
#include "body/body_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace body_shape {
namespace {

constexpr float kPi = 3.14159265358979f;

// Distance from c to the segment a→b.
float segmentDistance(V2 c, V2 a, V2 b) {
    const V2 ab = b - a;
    const float len2 = dot(ab, ab);
    // A segment of zero length gives t = 0, so the distance is measured to a.
    const float t = len2 > 0 ? std::clamp(dot(c - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return length(c - (a + ab * t));
}

// An angle difference wrapped to (−π, π].
float wrapAngle(float a) {
    a = std::fmod(a, 2 * kPi);
    if (a > kPi)
        a -= 2 * kPi;
    if (a <= -kPi)
        a += 2 * kPi;
    return a;
}

// `from` moved toward `to` by the fraction a, the movement cut to `limit` pixels.
V2 stepToward(V2 from, V2 to, float a, float limit) {
    // An infinite limit leaves the step uncut.
    V2 delta = (to - from) * a;
    const float len = length(delta);
    if (len > limit && len > 0)
        delta = delta * (limit / len);
    return from + delta;
}

} // namespace

// Computes the two side gates, then a candidate frame, moves the held frame toward it, and last
// steps the amplitude and female level that go into p. While bustHeld is false the gates and frame
// are taken over unsmoothed. The hand guard comes last because it reads the held frame written to
// p.
void Tracker::bust(Params& p, float dt) {
    const float s = p.scale;
    const V2 n = p.neck, dn = p.down, ac = p.across;

    diagFrontal = p.frontal;
    // The first ramp makes a plateau at 0.35 for a half-turned body until the second overtakes it:
    // frontal 0.35 gives 0.35, 0.525 gives 0.5 and 0.70 gives 1.
    const float front = std::max(0.35f * ramp(0.2f, 0.35f, p.frontal), ramp(0.35f, 0.70f, p.frontal));
    diagFront = front;

    std::array<float, 2> gate{};
    for (std::size_t k = 0; k < 2; ++k) {
        const float sigma = k == 0 ? 1.0f : -1.0f;
        // The offsets 0.235 and 0.48 return in reachH below and in the centres of handGuardStep;
        // they have to stay equal.
        const V2 c = n + ac * (sigma * 0.235f * s) + dn * (0.48f * s);
        // Lies beyond the 0.27 end of the ramp, so with no visible forearm the arm gate is 1.
        float dist = 9;
        const std::pair<V2, V2> forearms[2] = {{p.elbowL, p.wristL}, {p.elbowR, p.wristR}};
        const int visIdx[2][2] = {{13, 15}, {14, 16}};
        for (int arm = 0; arm < 2; ++arm)
            if (vis[static_cast<std::size_t>(visIdx[arm][0])] > 0.3f &&
                vis[static_cast<std::size_t>(visIdx[arm][1])] > 0.3f)
                dist = std::min(dist, segmentDistance(c, forearms[arm].first, forearms[arm].second) / s);
        // The gate climbs only to 0.1 by a distance of 0.1485 scales, then to 1 at 0.27.
        const float arm = std::max(0.1f * ramp(0, 0.1485f, dist), ramp(0.1485f, 0.27f, dist));
        const float shoulder = p.widths[k == 0 ? 0 : 4];
        const float chest = p.widths[k == 0 ? 1 : 5];
        // A chest up to 1.1 times the shoulder width keeps the full gate; from 1.35 times on it is
        // 0.4.
        const float loose = 1 - 0.6f * ss(clamp01((chest / std::max(shoulder, 0.001f) - 1.1f) * 4));
        float edge = 0;
        // A centre above the picture closes the gate at once, while the other three borders fade
        // it.
        if (c.y > 0) {
            const float m = std::min({c.x, frameW - c.x, frameH - c.y});
            edge = ramp(-0.084f * s, 0.168f * s, m);
        }
        gate[k] = front * arm * loose * edge;
        diagArm[k] = arm;
        diagLoose[k] = loose;
        diagEdge[k] = edge;
        diagCentreX[k] = c.x;
        diagCentreY[k] = c.y;
    }
    diagScale = s;
    diagFrameW = frameW;
    diagFrameH = frameH;

    for (std::size_t k = 0; k < 2; ++k) {
        if (bustHeld) {
            // Exponential approach with a time constant in seconds, slightly slower when closing
            // than when opening.
            const float tau = gate[k] < bustGates[k] ? 0.3f : 0.25f;
            bustGates[k] += (1 - std::exp(-std::max(dt, 0.001f) / tau)) * (gate[k] - bustGates[k]);
        } else {
            bustGates[k] = gate[k];
        }
    }

    // Candidate frame: the shoulder line, or the torso of a body turned sideways.
    float theta = std::atan2(ac.y, ac.x);
    if (torsoLo < torsoHi) {
        const V2 t = mid(points[23], points[24]) - mid(points[11], points[12]);
        const float tl = length(t);
        const float hv = ramp(0.35f, 0.75f, std::min(vis[23], vis[24]));
        if (tl > 0.3f * s && hv > 0 && dot(t, dn) > 0) {
            // The torso's share is largest at or below torsoLo with well visible hips, and 0 from
            // torsoHi on.
            const float b = hv * (1 - ramp(torsoLo, torsoHi, p.frontal));
            V2 e = (1 - b) * dn + (b / tl) * t;
            const float el = length(e);
            e = el < 1e-6f ? dn : e / el;
            // Turns the down direction into the angle of the across axis: down (0, 1) gives 0,
            // matching hDown below.
            theta = std::atan2(-e.x, e.y);
        }
    }
    const float k = bustHeld ? 30 * dt : 1.0f;
    // Pixels the frame may move in this step: 0.5 per 1/30 s at a long side of 960, so 1 at 1920.
    // A frame width of 1e8 or more uses the flat 0.5.
    const float pix = (frameW >= 1e8f ? 0.5f : 0.5f * std::max(frameW, frameH) / 960.0f) * k;
    const auto takeCandidate = [&] {
        heldPoint = n;
        heldAngle = theta;
        heldScale = s;
    };

    if (!bustHeld) {
        takeCandidate();
        reanchor = false;
    } else {
        // Once set, the flag lasts until the amplitude has faded out below. Until then the held
        // frame stands still, unless reanchor replaces it, so the jump is not drawn as a slide.
        if (!bustPending) {
            const bool jump = length(n - heldPoint) / heldScale > 0.35f || std::fabs(s / heldScale - 1) > 0.25f ||
                              (torsoLo < torsoHi && std::fabs(wrapAngle(theta - heldAngle)) > 0.61f);
            bustPending = jump;
        }
        if (reanchor) {
            takeCandidate();
            reanchor = false;
        } else if (!bustPending) {
            float dTheta = wrapAngle(theta - heldAngle);
            const V2 hAcross{std::cos(heldAngle), std::sin(heldAngle)};
            const V2 hDown{-hAcross.y, hAcross.x};
            const V2 offset = n - heldPoint;
            // The offset is expressed along the held axes in units of the held scale, so the
            // thresholds below do not depend on body size.
            V2 q{dot(offset, hAcross) / heldScale, dot(offset, hDown) / heldScale};
            const float h = length(q);
            float r = s / heldScale - 1;
            const float x = std::max(0.5f + 0.5f * ramp(0.25f, 0.80f, activity), ramp(0.02f, 0.06f, h));
            // Makes the rate independent of the frame rate: x = 0.5 moves half the way in 1/30 s,
            // and two steps of 1/60 s with f = 0.293 also add up to half.
            const float f = x >= 1 ? 1.0f : 1 - std::pow(1 - x, 30 * dt);
            // Soft dead zones: a deviation below the first threshold is ignored and one above the
            // second counts in full. An offset of 0.02 is halved to 0.01.
            q.x *= ramp(0.01f, 0.03f, std::fabs(q.x));
            q.y *= ramp(0.01f, 0.03f, std::fabs(q.y));
            r *= ramp(0.01f, 0.03f, std::fabs(r));
            dTheta *= ramp(0.012f, 0.036f, std::fabs(dTheta));
            const V2 delta = (f * heldScale) * (hAcross * q.x + hDown * q.y);
            const float reachH = std::hypot(0.235f, 0.48f);
            // Estimates in pixels how far the shaped area would move, adding shift, scaling and
            // rotation.
            const float L = length(delta) + std::fabs(f * r) * heldScale * (0.42f + reachH) +
                            std::fabs(f * dTheta) * heldScale * reachH;
            // One factor cuts all three changes, so they stay in proportion. With pix 0.5,
            // amplitude 0.5 and L = 4, g is 0.25. A weaker amplitude allows larger steps, and
            // motion above 0.15 soon lifts the limit.
            const float g =
                L <= 1e-6f ? 1.0f
                           : std::min(1.0f, (1e9f * ramp(0.15f, 0.40f, motion) + pix / std::max(bustAmp, 0.05f)) / L);
            heldPoint += g * delta;
            heldAngle += g * f * dTheta;
            heldScale *= 1 + g * f * r;
        }
    }

    // Amplitude.
    const float target = bustPending ? 0.0f
                                     : std::min(bustGates[0], bustGates[1]) * (1 - 0.3f * ramp(1.5f, 3.0f, activity)) *
                                           ss(clamp01(fadeLevel)) * ss(clamp01(crowdGate));
    const float diff = target - bustAmp;
    // While there is motion, differences up to 0.04 are ignored so the amplitude does not flicker.
    // Targets of exactly 0 or 1 are exempt, which lets a pending jump fade out completely.
    if (target == 1 || target == 0 || std::fabs(diff) > 0.04f || (std::fabs(diff) > 0.0001f && motion < 0.15f)) {
        // Limits the amplitude step by the pixels it would shift: at held scale 200 and pix 0.5 it
        // is about 0.018. The other bounds make a full fall last at least 0.3 s and a full rise
        // 0.4 s.
        const float budget = pix / std::max(0.001f, 0.141f * heldScale);
        const float down = std::min(budget, k / 9);
        const float up = std::min(budget, k / 12);
        if (diff < -down)
            bustAmp -= down;
        else
            bustAmp += std::min(up, diff);
    }
    // The frame is swapped while the amplitude is 0; the next call can raise it again at the new
    // place.
    if (bustPending && bustAmp <= 0.0001f) {
        bustAmp = 0;
        bustPending = false;
        takeCandidate();
    }

    const float femaleTarget = (genderFree || genderCode == 1) ? 1.0f : genderCode == 3 ? 0.5f : 0.0f;
    if (bustHeld) {
        // A full change takes half a second, and the cap on dt keeps one long frame from changing
        // the level by more than 0.2.
        const float step = 2 * std::min(dt, 0.1f);
        female = clamp01(female + std::clamp(femaleTarget - female, -step, step));
    }
    // Set after the last test of the flag, so the whole first pass counts as unheld.
    bustHeld = true;

    p.bustNeck = heldPoint;
    p.bustAcross = {std::cos(heldAngle), std::sin(heldAngle)};
    p.bustDown = {-p.bustAcross.y, p.bustAcross.x};
    // Only the down axis is flipped to agree with the body; across keeps its direction.
    if (dot(p.bustDown, dn) < 0)
        p.bustDown = {-p.bustDown.x, -p.bustDown.y};
    p.bustScale = heldScale;
    p.bustGate = bustAmp;
    p.femaleGate = female;

    if (!guardOn) {
        // Makes the guard start from current values when it is switched on again, not from stale
        // ones.
        guardInit = false;
        return;
    }
    handGuardStep(p, dt, s);
}

// Needs the held frame already in p, and the amplitude and female level already stepped for this
// frame.
void Tracker::handGuardStep(Params& p, float dt, float s) {
    const float e15 = std::exp(-std::max(dt, 0.0f) / 0.15f);
    const float aTip = 1 - std::exp(-dt / std::max(tune.tipTau, 0.0001f));
    const float aArm = tune.armTau > 0 ? 1 - std::exp(-dt / tune.armTau) : 1.0f;
    // False only for settings under which the arm points are neither led, smoothed nor limited;
    // the recorded points are then passed on directly.
    const bool out = !(tune.holdArms == 1 && tune.armTau <= 0 && tune.speedLimit == 0);

    const float hs = heldScale;
    const V2 centres[2] = {p.bustNeck + p.bustAcross * (0.235f * hs) + p.bustDown * (0.48f * hs),
                           p.bustNeck - p.bustAcross * (0.235f * hs) + p.bustDown * (0.48f * hs)};
    const float band = std::max(bustAmp * female * tune.bandCoef * 0.45f, tune.bandFloor);
    // Speed is in body scales per second, turned into pixels for this frame; a setting of 0 or
    // less means no limit.
    const float lim = tune.speedLimit > 0 ? tune.speedLimit * dt * s : std::numeric_limits<float>::infinity();
    // How far a segment stays outside the nearer ellipse plus the band, in pixels.
    const auto clearanceOf = [&](V2 a, V2 b, float extra) {
        const float d = std::min(segmentDistance(centres[0], a, b), segmentDistance(centres[1], a, b));
        // With held scale 100, distance 90, band 0.1 and extra 0.17 the clearance is 90 − 42 − 27
        // = 21 pixels.
        return std::max(d - 0.42f * hs - hs * (band + extra), 0.0f);
    };

    const int arms[2][4] = {{13, 15, 17, 19}, {14, 16, 18, 20}};
    const std::size_t slotElbow[2] = {9, 10};
    const std::size_t slotWrist[2] = {11, 12};
    for (std::size_t arm = 0; arm < 2; ++arm) {
        const auto idx = [&](int i) { return static_cast<std::size_t>(arms[arm][i]); };
        const V2 elbow = points[idx(0)];
        const V2 wrist = points[idx(1)];
        const float target = ramp(0.2f, 0.5f, std::min(vis[idx(0)], vis[idx(1)]));

        const V2 fore = wrist - elbow;
        const float foreLen = length(fore);
        // Without usable hand points the tip lies 0.45 scales past the wrist along the forearm, or
        // straight down the picture if the forearm has no length.
        V2 o = foreLen < 0.001f ? V2{0, 0.45f * s} : fore * (0.45f * s / foreLen);
        const V2 h = 2.5f * (mid(points[idx(2)], points[idx(3)]) - wrist);
        const float handVis = std::min(vis[idx(2)], vis[idx(3)]);
        // Either blends gradually to the hand points' direction or switches at 0.3 visibility.
        if (tune.tipBlend)
            o += ramp(0.2f, 0.5f, handVis) * (h - o);
        else if (handVis > 0.3f)
            o = h;
        // The tip is held in units of the body scale and relative to the wrist, so it follows
        // both; uses below multiply by s.
        o = o / s;

        const V2 recElbow = arm == 0 ? p.elbowL : p.elbowR;
        const V2 recWrist = arm == 0 ? p.wristL : p.wristR;
        std::array<V2, 2> armPoints = {recElbow, recWrist};
        if (tune.holdArms != 1)
            armPoints = {recElbow + velocity[slotElbow[arm]] * tune.lead,
                         recWrist + velocity[slotWrist[arm]] * tune.lead};

        if (!guardInit) {
            guardProtect[arm] = target;
            guardTip[arm] = o;
            guardArm[arm] = armPoints;
        } else {
            const float fall = 1 - std::exp(-dt / std::max(tune.releaseTau, 0.0001f));
            // Protection rises with a time constant of 0.15 s and falls with releaseTau.
            guardProtect[arm] += (target < guardProtect[arm] ? fall : 1 - e15) * (target - guardProtect[arm]);
            float limElbow = lim, limWrist = lim, limTip = lim;
            // Points far from the shaped area may move faster, by their clearance in pixels. The
            // wrist belongs to both forearm and hand, so it gets the smaller one. The clearances
            // use last frame's held points and must be taken before the updates below.
            if (tune.clearance && tune.speedLimit > 0) {
                const V2 heldTip = guardArm[arm][1] + guardTip[arm] * s;
                const float foreClear = clearanceOf(guardArm[arm][0], guardArm[arm][1], 0.17f);
                const float handClear = clearanceOf(guardArm[arm][1], heldTip, 0.26f);
                limElbow += foreClear;
                limTip += handClear;
                limWrist += std::min(foreClear, handClear);
            }
            const V2 tipMove = (o - guardTip[arm]) * aTip;
            // The tip moves in scale units but its limit is in pixels, hence the conversion.
            const float tipPixels = length(tipMove) * s;
            guardTip[arm] += tipPixels > limTip && tipPixels > 0 ? tipMove * (limTip / tipPixels) : tipMove;
            guardArm[arm][0] = stepToward(guardArm[arm][0], armPoints[0], aArm, limElbow);
            guardArm[arm][1] = stepToward(guardArm[arm][1], armPoints[1], aArm, limWrist);
        }
        p.protect[arm] = guardProtect[arm];
        const std::array<V2, 2> pair = out ? guardArm[arm] : std::array<V2, 2>{recElbow, recWrist};
        (arm == 0 ? p.bustArmL : p.bustArmR) = pair;
        // Built on the wrist that is passed out, so hand and forearm stay joined.
        p.bustTips[arm] = pair[1] + guardTip[arm] * s;
    }
    guardInit = true;
    p.bandFloor = tune.bandFloor;
    p.bandCoef = tune.bandCoef;
    // At least 1, because 0 means no guard.
    p.guardSteps = tune.steps > 1 ? 2 : 1;
}

} // namespace body_shape
