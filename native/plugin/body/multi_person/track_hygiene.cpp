// Repairs of the multi-mode tracks: the slide veto, ghosts (upside-down or small phantoms inside
// another person), duplicates with the revert of one bad update, and strikes where young
// face-seeded tracks keep getting lost.

#include "body/multi_person/multi_pose.h"
#include "body/multi_person/skeleton_measures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace body_multi {
namespace {

// The larger of the shoulder width and 0.6 of the torso, so a person seen side-on, whose shoulders
// nearly coincide, still has a usable scale: shoulders 10 and torso 100 give 60. The floor keeps
// it above zero when points coincide.
double trackScale(const std::vector<Pt>& p) {
    return std::max({0.001, shoulderWidth(p), 0.6 * torsoLength(p)});
}

// Diagonal of the box around point 0, the shoulders and the hips. Arms and legs stay out of it, so
// a stretched limb does not change the size that ghostFilter compares.
double frameDiagonal(const std::vector<Pt>& p) {
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int i : {11, 12, 23, 24}) {
        const Pt& q = p[static_cast<std::size_t>(i)];
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return std::hypot(x1 - x0, y1 - y0);
}

// Two tracks' moves within this share of a track's scale of each other are one move.
constexpr double kAlike = 0.3;

// y grows downwards, so a positive difference puts the shoulders below the hips. A torso of 100
// with narrower shoulders must be inverted by more than 25 pixels, which lets a lying person pass.
bool upsideDown(const std::vector<Pt>& p) {
    return shoulderMid(p).y - hipMid(p).y > 0.25 * std::max(torsoLength(p), std::max(1.0, shoulderWidth(p)));
}

} // namespace

// Callers take false as no evidence of overlap, not as proof that the bodies are apart. Each
// refused pair raises missingSegmentation, so call this only where the masks are really needed.
bool MultiPose::bothSegmented(const PRes& a, const PRes& b) {
    if (a.hasMask && b.hasMask)
        return true;
    missingSegmentation += 1;
    return false;
}

bool MultiPose::slid(const PTrack& track, const PRes& r, const std::map<std::int32_t, Pt>& moves) const {
    const auto& old = track.res->pts;
    const double s = trackScale(old);
    const Pt from = shoulderMid(old);
    const Pt to = shoulderMid(r.pts);
    const double m = distance(to, from);
    // Besides ignoring small moves, this leaves m above zero for the division in the cosine below.
    if (m <= 0.2 * s)
        return false;
    for (const auto& other : tracks) {
        if (other.get() == &track || !other->res)
            continue;
        // The other moved the same way: the picture moved, nobody slid onto anybody.
        if (const auto along = moves.find(other->id);
            along != moves.end() && distance(along->second, Pt{to.x - from.x, to.y - from.y}) <= kAlike * s)
            continue;
        const Pt S = shoulderMid(other->res->pts);
        const double d = distance(S, from);
        if (d < 0.001 || d > 1.5 * s)
            continue;
        if (0.75 * trackScale(other->res->pts) > s)
            continue;
        // The move must point at the other person within about 32 degrees and end nearer to them.
        // From (0, 0) to (50, 10) with S at (100, 0), the cosine is 0.98 and the distance falls
        // from 100 to 51, so with a scale of 80 this is a slide.
        const double cosine = ((S.x - from.x) * (to.x - from.x) + (S.y - from.y) * (to.y - from.y)) / (m * d);
        if (cosine >= 0.85 && distance(S, to) < d)
            return true;
    }
    return false;
}

std::vector<std::shared_ptr<PTrack>> MultiPose::ghostFilter(const std::vector<std::shared_ptr<PTrack>>& in) {
    if (in.size() < 2)
        return in;
    std::vector<std::shared_ptr<PTrack>> out;
    for (const auto& t : in) {
        const PRes& tr = *t->res;
        bool ghost = upsideDown(tr.pts);
        // Compared with the whole input rather than with the survivors, so the result does not
        // depend on the order of the tracks.
        for (const auto& s : in) {
            if (ghost)
                break;
            if (s == t)
                continue;
            const PRes& sr = *s->res;
            if (!(frameDiagonal(tr.pts) < 0.55 * frameDiagonal(sr.pts)))
                continue;
            if (!bothSegmented(tr, sr))
                continue;
            // The share is taken of the smaller body's own mask: 160 of its 200 cells inside the
            // other give 0.8, a ghost, however large the other is.
            ghost = static_cast<double>(maskOverlap(tr.mask, sr.mask)) / std::max(1, tr.maskArea) > 0.75;
        }
        if (ghost)
            ghosts.push_back(t->id);
        else
            out.push_back(t);
    }
    return out;
}

std::vector<std::shared_ptr<PTrack>> MultiPose::dedup(const std::vector<std::shared_ptr<PTrack>>& in,
                                                      std::optional<double> time) {
    // Oldest first, so of two tracks on one person the longer-lived one is met first and stays.
    // Tracks born together keep their input order.
    std::vector<std::shared_ptr<PTrack>> sorted = in;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->born < b->born; });
    std::vector<std::shared_ptr<PTrack>> kept;
    std::set<std::int32_t> reverted;
    for (const auto& q : sorted) {
        const auto k =
            std::find_if(kept.begin(), kept.end(), [&](const auto& c) { return samePerson(q->res->pts, c->res->pts); });
        if (k == kept.end()) {
            kept.push_back(q);
            continue;
        }
        const std::shared_ptr<PTrack> match = *k;
        // Without a time, or when either track was born at this time, no revert is tried and the
        // younger track is dropped. A successful revert may have changed either of the two, and
        // both stay.
        if (time && *time > q->born && *time > match->born && revert(*q, *match)) {
            reverted.insert(q->id);
            reverted.insert(match->id);
            kept.push_back(q);
            continue;
        }
        ghosts.push_back(q->id);
    }
    // Only a pass without a revert clears the count, so it adds up over consecutive passes. As
    // revert accepts counts up to 2, a track can go back three times in a row before it no longer
    // qualifies.
    if (time)
        for (const auto& t : kept)
            if (!reverted.count(t->id))
                t->reverts = 0;
    return kept;
}

bool MultiPose::revert(PTrack& a, PTrack& b) {
    const auto qualifies = [](const PTrack& t) {
        return t.prevRes && t.prevRes->hasMask && t.prevRoi.has_value() && t.reverts <= 2;
    };
    const auto jump = [](const PTrack& t) {
        const auto& p = t.prevRes->pts;
        return distance(shoulderMid(t.res->pts), shoulderMid(p)) /
               std::max({1.0, 1.55 * earWidth(p), 0.62 * torsoLength(p), shoulderWidth(p)});
    };
    PTrack* chosen = nullptr;
    if (qualifies(a))
        chosen = &a;
    // The track that jumped further relative to its scale is taken as the one with the bad update;
    // a tie stays with a. jump reads prevRes, so it may run only on a track that qualifies, which
    // the order of these tests ensures.
    if (qualifies(b) && (!chosen || jump(b) > jump(a)))
        chosen = &b;
    if (!chosen)
        return false;
    PTrack& other = chosen == &a ? b : a;
    // Going back helps only if it separates the two: the earlier skeleton must not match the other
    // track either, nor its mask lie on the other's by more than 0.6.
    if (samePerson(chosen->prevRes->pts, other.res->pts))
        return false;
    const double overlap = bothSegmented(*chosen->prevRes, *other.res)
                               ? static_cast<double>(maskOverlap(chosen->prevRes->mask, other.res->mask)) /
                                     std::max(1, chosen->prevRes->maskArea)
                               : 0.0;
    if (overlap > 0.6)
        return false;
    // Result, mask source and region go back together, so the next landmark pass starts from the
    // region that belongs to the restored skeleton.
    chosen->res = chosen->prevRes;
    chosen->maskRes = chosen->prevRes;
    chosen->roi = chosen->prevRoi;
    chosen->reverts += 1;
    return true;
}

void MultiPose::strike(double time, float x, float y, double size) {
    const auto near = std::find_if(strikes.begin(), strikes.end(), [&](const Strike& s) {
        return std::hypot(static_cast<double>(s.x - x), static_cast<double>(s.y - y)) < 0.8 * size;
    });
    std::int32_t count = 1;
    if (near != strikes.end()) {
        near->count += 1;
        near->time = time;
        count = near->count;
    } else {
        strikes.push_back({x, y, 1, time});
    }
    // The pause doubles with each strike near the same place: 1, 2, then 4, where it is capped.
    cools.push_back({time, x, y, std::min(4.0, 0.5 * std::pow(2.0, count))});
}

} // namespace body_multi
