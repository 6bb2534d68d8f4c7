// The skeleton hold: follow, hold through a collapse, glide back.

#include "body/body_multi/skel_hold.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace body_multi {

namespace {

// Keeps one record per id and decides on each call whether the points pass through, give way to a
// stored skeleton or are shifted. A span below 0.6 of the smoothed reference counts as collapsed,
// and a midpoint jump during the collapse starts the hold. The stored anchor is the midpoint last
// put out, so hold and glide both move on from what the caller last saw. Times are in seconds and
// should rise per id, since a gap over 0.1 s starts the record anew.
constexpr double kResetAfter = 0.1; // seconds without an update
constexpr double kNarrow = 0.6;     // of the followed span
constexpr double kJump = 0.12;      // of the span, midpoint movement that starts a hold
constexpr double kGiveUp = 3.0;     // seconds of collapsed span
constexpr double kHoldStep = 0.03;  // of the span per frame while held
constexpr double kGlideStep = 0.06; // of the span per frame while gliding back
constexpr double kGlideDone = 0.5;  // pixels

// Reads indices 11 and 12, so callers need at least 13 points; update checks that first.
Pt midShoulders(const std::vector<Pt>& p) {
    return {(p[11].x + p[12].x) * 0.5, (p[11].y + p[12].y) * 0.5};
}

double shoulderSpan(const std::vector<Pt>& p) {
    return std::hypot(p[11].x - p[12].x, p[11].y - p[12].y);
}

double length(Pt v) {
    return std::hypot(v.x, v.y);
}

// Keeps the direction and cuts the length: (3, 4) with limit 2.5 becomes (1.5, 2). The second test
// keeps a zero vector from being divided by its length.
Pt capped(Pt v, double limit) {
    const double l = length(v);
    if (l > limit && l > 0.0)
        return {v.x * limit / l, v.y * limit / l};
    return v;
}

void shift(std::vector<Pt>& points, Pt by) {
    for (Pt& p : points) {
        p.x += by.x;
        p.y += by.y;
    }
}

SkelHold::S fresh(double t, double span, Pt mid, const std::vector<Pt>& points) {
    SkelHold::S s;
    s.t = t;
    s.span = span;
    s.anchor = mid;
    s.raw = mid;
    s.points = points;
    return s;
}

} // namespace

std::optional<double> SkelHold::update(std::int32_t id, double t, std::vector<Pt>& points) {
    if (points.size() < 13)
        throw std::invalid_argument("skeleton_points");
    const double w = shoulderSpan(points);
    const Pt m = midShoulders(points);
    auto found = state_.find(id);
    if (found == state_.end() || t - found->second.t > kResetAfter) {
        state_[id] = fresh(t, w, m, points);
        return std::nullopt;
    }
    S& s = found->second;
    // The previous midpoint and span are read before this frame overwrites them; the jump test and
    // all step limits use these old values.
    const Pt r0 = s.raw;
    const double s0 = s.span;
    s.raw = m;

    const bool normal = w >= kNarrow * s0;
    if (normal) {
        s.narrow = false;
        s.holding = false;
        // Stores the live points before any glide offset is added.
        lastGood_[id] = points;
    } else {
        // A collapse lasting over 3 s is accepted as the new normal: the current span becomes the
        // reference, and any hold or glide ends at once.
        if (s.narrow && t - s.narrowSince > kGiveUp) {
            s = fresh(t, w, m, points);
            return std::nullopt;
        }
        if (!s.narrow) {
            s.narrowSince = t;
            s.narrow = true;
        }
        // The jump is measured from the previous live midpoint, not from the anchor. With a
        // reference span of 100, 12 pixels in one frame start the hold, which then lasts until the
        // span recovers or the record is reset.
        if (!s.holding && length({m.x - r0.x, m.y - r0.y}) / std::max(0.001, s0) >= kJump) {
            s.holding = true;
            const auto good = lastGood_.find(id);
            // If the collapse began on an earlier frame, the stored output is already a narrow
            // skeleton, so the last good one replaces it, moved onto the anchor. If it began on
            // this frame, the stored output still predates it and is kept.
            if (good != lastGood_.end() && s.narrowSince < t) {
                s.points = good->second;
                const Pt goodMid = midShoulders(s.points);
                shift(s.points, {s.anchor.x - goodMid.x, s.anchor.y - goodMid.y});
            }
        }
        if (s.holding) {
            // At a span of 100 the held skeleton moves at most 3 pixels per frame. The reference
            // span is left alone while held, so recovery is judged against the size before the
            // collapse.
            const Pt d = capped({m.x - s.anchor.x, m.y - s.anchor.y}, kHoldStep * s0);
            std::vector<Pt> out = s.points;
            shift(out, d);
            const double ratio = w / std::max(0.001, shoulderSpan(s.points));
            s.t = t;
            s.anchor = {s.anchor.x + d.x, s.anchor.y + d.y};
            s.gliding = true;
            s.points = out;
            points = std::move(out);
            return ratio;
        }
    }

    Pt a = m;
    std::vector<Pt> out = points;
    if (s.gliding) {
        const Pt d = capped({m.x - s.anchor.x, m.y - s.anchor.y}, kGlideStep * s0);
        a = {s.anchor.x + d.x, s.anchor.y + d.y};
        // What is left between the output and the live midpoint. With a span of 100 and the anchor
        // 20 pixels away, the anchor moves 6 and the live points are shifted by the remaining 14;
        // at half a pixel or less the glide ends.
        const Pt e{a.x - m.x, a.y - m.y};
        s.gliding = length(e) > kGlideDone;
        if (s.gliding)
            shift(out, e);
    }
    // The weight is the elapsed time, so this must run before the stored time is replaced: 0.04 s
    // after a span of 100, a live span of 150 gives 102.
    if (normal)
        s.span += std::min(1.0, t - s.t) * (w - s0);
    s.t = t;
    s.anchor = a;
    s.points = out;
    points = std::move(out);
    return std::nullopt;
}

// An empty keep spares no id. The second loop then drops good skeletons whose record is gone, so
// both maps hold on to the same people.
void SkelHold::prune(double now, double maxAge, const std::function<bool(std::int32_t)>& keep) {
    for (auto it = state_.begin(); it != state_.end();) {
        if (now - it->second.t > maxAge && !(keep && keep(it->first))) {
            lastGood_.erase(it->first);
            it = state_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = lastGood_.begin(); it != lastGood_.end();)
        it = state_.count(it->first) == 0 ? lastGood_.erase(it) : std::next(it);
}

} // namespace body_multi
