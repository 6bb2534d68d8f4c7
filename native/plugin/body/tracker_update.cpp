// The body tracker's intake: continuity, key-point smoothing with a dead band, visibilities,
// speeds and activity, half-widths and walls from each accepted observation.
#include "body/body_tracker.h"

#include <algorithm>
#include <cmath>

namespace body_shape {
namespace {

constexpr std::array<float, 8> kDefaultWidths = {0.62f, 0.55f, 0.48f, 0.55f, 0.62f, 0.55f, 0.48f, 0.55f};

// Slot of a landmark among kTracked (the speed sets use 0, 11, 12, 23 and 24).
constexpr std::size_t slotOf(int landmark) {
    for (std::size_t k = 0; k < kTracked.size(); ++k)
        if (kTracked[k] == landmark)
            return k;
    return 0;
}

float median(float* v, std::size_t n) {
    std::sort(v, v + n);
    return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

// The landmarks whose speed measures the body: head and shoulders without visible hips.
std::pair<std::array<int, 4>, std::size_t> speedSet(const Visibilities& vis) {
    if (std::min(vis[23], vis[24]) <= 0.5f)
        return {{0, 11, 12, 0}, 3};
    return {{11, 12, 23, 24}, 4};
}

template <typename Distance>
float medianOver(const std::pair<std::array<int, 4>, std::size_t>& set, Distance distance) {
    float values[4];
    for (std::size_t i = 0; i < set.second; ++i)
        values[i] = distance(set.first[i]);
    return median(values, set.second);
}

std::array<V2, 17> slots(const Points& p) {
    std::array<V2, 17> out;
    for (std::size_t k = 0; k < kTracked.size(); ++k)
        out[k] = p[static_cast<std::size_t>(kTracked[k])];
    return out;
}

bool allFinite(const Points& p) {
    return std::all_of(p.begin(), p.end(), [](V2 v) { return finite(v); });
}

} // namespace

Tracker::Tracker() {
    resetTrack();
    crowdGate = 1;
    crowdTime = -1e9;
    crowdClock = 0;
}

void Tracker::resetTrack() {
    euro.init = false;
    tracking = stableInit = stableVisInit = widthsInit = prevInit = frontalInit = gatesInit = false;
    history.clear();
    rawHistory.clear();
    motion = fadeLevel = activity = speed = speedPrev = 0;
    wallGates = {0, 0};
    armGates = {0, 0, 0, 0};
    walls = {kUnmeasured, kUnmeasured};
    borders = kNoBorders;
    wallTime = {-1e9, -1e9};
    widths = kDefaultWidths;
    bustHeld = bustPending = reanchor = false;
    bustGates = {0, 0};
    bustAmp = female = 0;
    genderCode = 0;
    guardInit = false;
}

void Tracker::setLineESlim(bool on) {
    if (on == lineE)
        return;
    lineE = on;
    rawHistory.clear();
}

void Tracker::missed(const Observation& o) {
    const double t = static_cast<double>(o.captureNs) / 1e9;
    pace.answer(t);
    lastMiss = std::max(lastMiss, t);
}

bool Tracker::jumpsTo(const Points& P, double t) const {
    if (!tracking || !stableInit || !(scale > 0) || !finite(P[11]) || !finite(P[12]))
        return false;
    const std::size_t l = slotOf(11), r = slotOf(12);
    const float gap = static_cast<float>(std::clamp(t - lastTime, 0.0, 0.5));
    const V2 carried = mid(stable[l], stable[r]) + mid(velocity[l], velocity[r]) * gap;
    return length(mid(P[11], P[12]) - carried) / scale > kUnexplainedJump;
}

void Tracker::restartPlace() {
    euro.init = false;
    stableInit = false;
    history.clear();
    rawHistory.clear();
    prevInit = false;
    walls = {kUnmeasured, kUnmeasured};
    wallTime = {-1e9, -1e9};
    ++jumps;
}

void Tracker::update(const Observation& o) {
    const Points& P = o.points;
    if (!allFinite(P)) {
        followed = false;
        return; // a broken observation keeps the followed body as it is
    }
    const double t = static_cast<double>(o.captureNs) / 1e9;

    // Continuity.
    const V2 m = mid(P[11], P[12]);
    float sc = std::max({length(P[11] - P[12]), 0.6f * length(mid(P[23], P[24]) - m), 0.001f});
    if (tracking) {
        // A body unseen for longer than 0.35 s, or than three of the worker's usual gaps between
        // observations where it answers more slowly, is followed anew. Paced, a gap without an
        // answer that did not see the body is no sign that it went away: the renderer or the worker
        // stalled (OBS drew nothing meanwhile, or drew with the body's last answer fading as it aged),
        // and the same body still in its place is followed on; only a long silence starts anew.
        const double gap = t - lastTime;
        const double unseenLimit = paced ? pace.limit(0.35, 3.0) : 0.35;
        const bool unseen = !paced || lastMiss > lastTime;
        const bool gapLoss = !followed && gap > (unseen ? unseenLimit : std::max(kSilentLoss, unseenLimit));
        const float ratio = sc / scale;
        const bool lose =
            gapLoss || ratio < 0.625f || ratio > 1.6f || length(m - mid(points[11], points[12])) / scale > 1.0f;
        if (!lose) {
            if (jumpsTo(P, t))
                restartPlace();
            sc = scale + 0.1f * (sc - scale);
        } else {
            const bool held = bustHeld;
            const V2 keepPoint = heldPoint;
            const float keepAngle = heldAngle, keepScale = heldScale, keepAmp = bustAmp, keepFemale = female;
            const std::array<float, 2> keepGates = bustGates;
            const std::int32_t keepGender = genderCode;
            const float keepFade = fadeLevel, keepFrontal = frontalSm;
            const bool keepFrontalInit = frontalInit;
            resetTrack();
            ++lost;
            if (lineE) {
                fadeLevel = gapLoss ? std::max(keepFade - 0.18f, 0.0f) : keepFade;
                frontalSm = keepFrontal;
                frontalInit = keepFrontalInit;
            }
            if (held) {
                bustHeld = true;
                heldPoint = keepPoint;
                heldAngle = keepAngle;
                heldScale = keepScale;
                bustGates = keepGates;
                bustAmp = keepAmp;
                female = keepFemale;
                genderCode = keepGender;
                bustPending = bustAmp > 0;
                if (keepFade < 0.01f) {
                    bustPending = false;
                    bustAmp = 0;
                    reanchor = true;
                }
            }
        }
    }
    scale = sc;
    pace.answer(t);

    // Key points in scale units through the One Euro filter, then the dead band.
    std::array<V2, 17> filtered = slots(P);
    for (V2& v : filtered)
        v = v / scale;
    euro.filter(t, filtered);
    for (V2& v : filtered)
        v = v * scale;
    if (noDeadband || !stableInit) {
        stable = filtered;
        stableInit = true;
    } else {
        const float k = ss((motion - 0.15f) / 0.35f);
        const float r = (1 - k) * scale * 0.012f;
        for (std::size_t i = 0; i < stable.size(); ++i) {
            const V2 d = filtered[i] - stable[i];
            const float dist = std::max(length(d), 1e-12f);
            if (dist > r)
                stable[i] += d * ((dist - r) / dist);
        }
    }

    // Visibilities.
    if (tracking) {
        for (std::size_t i = 0; i < vis.size(); ++i)
            vis[i] += 0.35f * (o.visibility[i] - vis[i]);
    } else {
        vis = o.visibility;
    }
    if (noDeadband || !stableVisInit) {
        stableVis = vis;
        stableVisInit = true;
    } else {
        for (std::size_t i = 0; i < vis.size(); ++i)
            stableVis[i] += shrinkToward0(vis[i] - stableVis[i], 0.06f);
    }
    vis = stableVis;

    points = P;
    for (std::size_t k = 0; k < kTracked.size(); ++k)
        points[static_cast<std::size_t>(kTracked[k])] = stable[k];

    // Velocities over the last 0.1 s of smoothed points.
    history.push_back({t, stable});
    while (history.size() > 2 && t - history[1].t >= 0.099999)
        history.pop_front();
    const H& oldest = history.front();
    for (std::size_t i = 0; i < velocity.size(); ++i)
        velocity[i] = oldest.t < t ? (stable[i] - oldest.p[i]) / static_cast<float>(t - oldest.t) : V2{};

    const auto set = speedSet(vis);
    motion = medianOver(set, [&](int i) { return length(velocity[slotOf(i)]) / scale; });

    const std::array<V2, 17> raw = slots(P);
    if (prevInit && prevTime < t) {
        speedPrev = speed;
        speed = medianOver(set, [&](int i) { return length(raw[slotOf(i)] - prevRaw[slotOf(i)]) / scale; }) /
                static_cast<float>(t - prevTime);
    }
    prevRaw = raw;
    prevTime = t;
    prevInit = true;

    float level = 0;
    if (lineE) {
        rawHistory.push_back({t, raw});
        while (rawHistory.size() > 2 && t - rawHistory[1].t >= 0.199999)
            rawHistory.pop_front();
        const H& f = rawHistory.front();
        if (t - f.t >= 0.1)
            level = medianOver(set, [&](int i) { return length(raw[slotOf(i)] - f.p[slotOf(i)]) / scale; }) /
                    static_cast<float>(t - f.t);
    } else {
        level = std::min(speed, speedPrev);
    }
    level = std::max(level, motion);
    const double gap = tracking ? t - lastTime : 0.0;
    const float tau = level < activity ? fallTau : riseTau;
    activity += (1 - std::exp(-static_cast<float>(std::max(gap, 0.0)) / tau)) * (level - activity);

    smoothWidths(o, t);
    acceptWalls(o, t);

    genderCode = o.gender;
    lastTime = t;
    lastStamp = o.captureNs;
    tracking = true;
    followed = false;
}

void Tracker::smoothWidths(const Observation& o, double t) {
    float dt = 1.0f / 30.0f;
    // A fixed step per observation, but never shorter than the worker's own gap where it is paced:
    // otherwise widths settle over seconds of one frame each on a slow renderer.
    if (widthStep > 0)
        dt = paced ? std::max(widthStep, static_cast<float>(pace.gap())) : widthStep;
    else if (tracking)
        dt = std::clamp(static_cast<float>(t - lastTime), 0.001f, 0.5f);

    std::array<float, 8> w = o.widths;
    for (int side = 0; side < 2; ++side) {
        float* g = w.data() + side * 4;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < 4; ++i) {
                if (std::isnan(g[i]))
                    continue;
                float cap = INFINITY;
                if (i > 0 && std::isfinite(g[i - 1]))
                    cap = std::min(cap, g[i - 1]);
                if (i < 3 && std::isfinite(g[i + 1]))
                    cap = std::min(cap, g[i + 1]);
                if (std::isfinite(cap))
                    g[i] = std::min(g[i], cap + 0.12f);
            }
    }
    bool any = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!std::isfinite(w[i]))
            continue;
        any = true;
        if (!widthsInit) {
            widths[i] = w[i];
            continue;
        }
        float d = w[i] - widths[i];
        if (!noDeadband)
            d = shrinkToward0(d, 0.025f);
        const float tau = w[i] < widths[i] ? shrinkTau : growTau;
        widths[i] += (1 - std::exp(-dt / tau)) * d;
    }
    widthsInit = widthsInit || any;
}

void Tracker::acceptWalls(const Observation& o, double t) {
    // A border bar is part of the picture's frame, not an edge of the scene: taken as it is seen.
    borders = o.borders;
    for (std::size_t k = 0; k < 2; ++k) {
        float v = o.walls[k];
        if (!std::isfinite(v))
            continue;
        if (lineE) {
            const Frame f = bodyFrame(o.points, o.visibility);
            if (f.scale > 0.001f && std::fabs(v - f.neck.x) < 1.4f * f.scale)
                continue;
        }
        if (std::isfinite(walls[k])) {
            float step = 0.3f * (v - walls[k]);
            if (!noDeadband)
                step = shrinkToward0(step, 0.02f * scale);
            v = walls[k] + step;
        }
        walls[k] = v;
        wallTime[k] = t;
    }
}

} // namespace body_shape
