// The engine body tracker on top of the person hub, and the landmark-to-region conversion.
#include "person/body_adapter.h"

#include "person/recognizer_adapter.h"
#include "person/stable_order.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ov::base::impl {
namespace {

// Turns the newest body landmarks in pixels into normalised bodies with boxes, confidence,
// regions, depth order and occlusion. BodyTracker::fillLatestAt() takes a snapshot from the hub,
// checks its age against a limit from pace_ and hands it to bodiesInto(), which runs
// bodyFromPixels() for each person, then sorts and cuts the list. Regions are measured in pixels
// and normalised only at the end, so distances in x and y stay comparable. The tracker's mutex
// guards its snapshot, pace and people limit.
float clamp01(double v) {
    return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, 0.0, 1.0));
}

double area(const Rect& r) {
    return r.w > 0 && r.h > 0 ? double(r.w) * double(r.h) : 0.0;
}

// Boxes apart in both directions have two negative extents whose product would be positive, hence
// the test on each.
double overlapArea(const Rect& a, const Rect& b) {
    const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0.0;
}

// A region in pixels before it is normalised.
struct PixelRegion {
    double cx = 0, cy = 0, hw = 0, top = 0, bottom = 0, conf = 0;
};

class Landmarks {
public:
    // Only a reference is held, so the person must outlive this object.
    Landmarks(const BodyPersonIn& p) : p_(p) {}
    double x(int i) const { return p_.x[std::size_t(i)]; }
    double y(int i) const { return p_.y[std::size_t(i)]; }
    double v(int i) const { return p_.visibility[std::size_t(i)]; }
    bool visible(int i) const { return p_.visibility[std::size_t(i)] >= 0.5f; }

private:
    const BodyPersonIn& p_;
};

struct Measures {
    bool shoulders = false, hips = false, upright = false;
    double sx = 0, sy = 0, sh = 0, sl = 0, hx = 0, hy = 0, hh = 0, torso = 0, dx = 0;
};

// The numbers are computed whether or not the landmarks are visible; the flags tell the callers
// which of them to use.
Measures measure(const Landmarks& m) {
    Measures s;
    s.shoulders = m.visible(11) && m.visible(12);
    s.hips = m.visible(23) && m.visible(24);
    s.sx = (m.x(11) + m.x(12)) / 2;
    s.sy = (m.y(11) + m.y(12)) / 2;
    s.sh = std::abs(m.x(11) - m.x(12)) / 2;
    s.sl = std::hypot(m.x(11) - m.x(12), m.y(11) - m.y(12));
    s.hx = (m.x(23) + m.x(24)) / 2;
    s.hy = (m.y(23) + m.y(24)) / 2;
    s.hh = std::abs(m.x(23) - m.x(24)) / 2;
    s.torso = s.hy - s.sy;
    s.dx = s.hx - s.sx;
    // Image y grows downwards, so a positive torso means the hips lie below the shoulders.
    s.upright = s.shoulders && s.hips && s.torso > 0;
    return s;
}

// The running box over two chains of three landmarks (shoulder-elbow-wrist, hip-knee-ankle).
bool limb(const Landmarks& m, const Measures& s, const int (&chains)[2][3], PixelRegion& r) {
    double minX = 0, maxX = 0, minY = 0, maxY = 0, conf = 1;
    bool any = false;
    const auto add = [&](int i) {
        if (!any) {
            minX = maxX = m.x(i);
            minY = maxY = m.y(i);
            any = true;
            return;
        }
        minX = std::min(minX, m.x(i));
        maxX = std::max(maxX, m.x(i));
        minY = std::min(minY, m.y(i));
        maxY = std::max(maxY, m.y(i));
    };
    for (const auto& chain : chains) {
        // A chain counts only with its first two landmarks visible; the third just widens the box
        // and leaves the confidence alone.
        if (!m.visible(chain[0]) || !m.visible(chain[1]))
            continue;
        add(chain[0]);
        add(chain[1]);
        if (m.visible(chain[2]))
            add(chain[2]);
        conf = std::min({conf, m.v(chain[0]), m.v(chain[1])});
    }
    if (!any)
        return false;
    r.cx = (minX + maxX) / 2;
    r.cy = (minY + maxY) / 2;
    r.top = minY;
    r.bottom = maxY;
    // A straight vertical limb has almost no width, so visible shoulders set a floor: with 200
    // pixels between them, hw is at least 16.
    r.hw = std::max((maxX - minX) / 2, s.shoulders ? 0.08 * s.sl : 0.0);
    r.conf = conf;
    return true;
}

// The eight regions in pixels, each with whether its conditions hold.
void regions(const Landmarks& m, std::array<std::pair<bool, PixelRegion>, kBodyRegions>& out) {
    const Measures s = measure(m);
    auto& [headOn, head] = out[0];
    const bool earL = m.visible(7), earR = m.visible(8);
    if (m.visible(0) && (earL || earR)) {
        headOn = true;
        if (earL && earR) {
            head.cx = (m.x(7) + m.x(8)) / 2;
            head.hw = std::abs(m.x(7) - m.x(8)) / 2;
            head.conf = std::min({m.v(0), m.v(7), m.v(8)});
        } else {
            // With one ear, the full distance from ear to nose is the half width: ear at 100 and
            // nose at 130 give cx 115 and hw 30.
            const int e = earL ? 7 : 8;
            head.cx = (m.x(e) + m.x(0)) / 2;
            head.hw = std::abs(m.x(e) - m.x(0));
            head.conf = std::min(m.v(0), m.v(e));
        }
        // The head reaches further above the nose than below it: nose at y 100 and hw 20 give 70
        // to 122.
        head.top = m.y(0) - 1.5 * head.hw;
        head.bottom = m.y(0) + 1.1 * head.hw;
        head.cy = (head.top + head.bottom) / 2;
    }
    auto& [neckOn, neck] = out[1];
    if (m.visible(0) && s.shoulders) {
        neckOn = true;
        if (m.visible(9) && m.visible(10)) {
            neck.top = (m.y(9) + m.y(10)) / 2;
            neck.conf = std::min({m.v(0), m.v(9), m.v(10), m.v(11), m.v(12)});
        } else {
            // Without landmarks 9 and 10 the neck starts a quarter of the way from landmark 0 to
            // the shoulders: y 100 and 180 give 120.
            neck.top = m.y(0) + 0.25 * (s.sy - m.y(0));
            neck.conf = std::min({m.v(0), m.v(11), m.v(12)});
        }
        neck.bottom = s.sy;
        neck.cx = s.sx;
        neck.cy = (neck.top + s.sy) / 2;
        neck.hw = 0.16 * s.sl;
    }
    auto& [shouldersOn, shoulders] = out[2];
    if (s.shoulders) {
        shouldersOn = true;
        shoulders = {s.sx, s.sy, 1.1 * s.sh, s.sy - 0.12 * s.sl, s.sy + 0.12 * s.sl, std::min(m.v(11), m.v(12))};
    }
    if (s.upright) {
        const double conf = std::min({m.v(11), m.v(12), m.v(23), m.v(24)});
        // Both torso regions follow the body's slant through dx and are centred in their ranges:
        // with sy 100 and torso 200, this one spans 110 to 180 around 145.
        out[3] = {true,
                  {s.sx + 0.225 * s.dx, s.sy + 0.225 * s.torso, 0.85 * s.sh, s.sy + 0.05 * s.torso,
                   s.sy + 0.4 * s.torso, conf}};
        // The half width is the mean of the hip and shoulder half widths, each scaled first: sh 40
        // and hh 20 give 0.85 * (30 + 34) / 2 = 27.2.
        out[4] = {true,
                  {s.sx + 0.675 * s.dx, s.sy + 0.675 * s.torso, 0.85 * (1.5 * s.hh + 0.85 * s.sh) / 2,
                   s.sy + 0.55 * s.torso, s.sy + 0.8 * s.torso, conf}};
    }
    if (s.hips) {
        // Without a usable torso length the hip half width sets the scale. With torso 100 the
        // region reaches 12 up and 18 down, so its centre lies 3 below the hips.
        const double up = s.upright ? 0.12 * s.torso : 0.8 * s.hh;
        const double down = s.upright ? 0.18 * s.torso : 1.2 * s.hh;
        out[5] = {true, {s.hx, s.hy + (down - up) / 2, 1.5 * s.hh, s.hy - up, s.hy + down, std::min(m.v(23), m.v(24))}};
    }
    static constexpr int kArms[2][3] = {{11, 13, 15}, {12, 14, 16}};
    static constexpr int kLegs[2][3] = {{23, 25, 27}, {24, 26, 28}};
    out[6].first = limb(m, s, kArms, out[6].second);
    out[7].first = limb(m, s, kLegs, out[7].second);
}

} // namespace

// False means the person is to be dropped; out may be partly filled by then.
bool bodyFromPixels(const BodyPersonIn& person, float width, float height, float score, BodyObs& out) {
    out = BodyObs{};
    if (!(width > 0) || !(height > 0))
        return false;
    const double W = width, H = height;
    double visibilitySum = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    int counted = 0;
    for (std::size_t i = 0; i < kBodyLandmarks; ++i) {
        out.keypoints[i] = {clamp01(double(person.x[i]) / W), clamp01(double(person.y[i]) / H),
                            clamp01(double(person.visibility[i]))};
        visibilitySum += double(out.keypoints[i].visibility);
        // The box uses only visible, finite landmarks, though all of them enter the keypoints and
        // the visibility sum.
        if (person.visibility[i] >= 0.5f && std::isfinite(person.x[i]) && std::isfinite(person.y[i])) {
            if (counted == 0) {
                minX = maxX = person.x[i];
                minY = maxY = person.y[i];
            }
            minX = std::min(minX, double(person.x[i]));
            maxX = std::max(maxX, double(person.x[i]));
            minY = std::min(minY, double(person.y[i]));
            maxY = std::max(maxY, double(person.y[i]));
            ++counted;
        }
    }
    if (counted < 2 || maxX <= minX || maxY <= minY)
        return false;
    out.track = person.id;
    // Edges are clamped before the size is taken, so a body cut by the frame keeps its inner part,
    // and one wholly outside shrinks to zero and is rejected.
    const float left = clamp01(minX / W), top = clamp01(minY / H);
    out.bbox = {left, top, clamp01(maxX / W) - left, clamp01(maxY / H) - top};
    if (!(out.bbox.w > 0) || !(out.bbox.h > 0))
        return false;
    // A negative score means none was given, and the mean visibility stands in.
    out.conf = score >= 0 ? clamp01(score) : static_cast<float>(visibilitySum / 33.0);

    std::array<std::pair<bool, PixelRegion>, kBodyRegions> pixels{};
    regions(Landmarks(person), pixels);
    for (std::size_t k = 0; k < kBodyRegions; ++k) {
        const auto& [on, r] = pixels[k];
        if (!on || !(r.hw > 0) || !(r.top < r.bottom))
            continue;
        out.regions[k] = {true,
                          clamp01(r.cx / W),
                          clamp01(r.cy / H),
                          clamp01(r.hw / W),
                          clamp01(r.top / H),
                          clamp01(r.bottom / H),
                          clamp01(r.conf)};
    }
    return true;
}

std::vector<BodyObs> bodiesFrom(const BodyIn& body, double now, std::int32_t maxPeople, double maxAge) {
    std::vector<BodyObs> bodies;
    bodiesInto(body, now, maxPeople, bodies, maxAge);
    return bodies;
}

void bodiesInto(const BodyIn& body, double now, std::int32_t maxPeople, std::vector<BodyObs>& bodies, double maxAge) {
    bodies.clear();
    // The negated comparison also rejects a NaN age.
    if (body.time < 0 || maxPeople < 1 || !(now - body.time <= maxAge))
        return;
    if (body.score >= 0 && body.score < 0.5f)
        return;
    for (const BodyPersonIn& person : body.people) {
        BodyObs obs;
        if (bodyFromPixels(person, body.width, body.height, body.score, obs))
            bodies.push_back(obs);
    }
    // Largest box first, equal areas in the snapshot's order.
    stableOrder(bodies, [](const BodyObs& a, const BodyObs& b) { return area(a.bbox) > area(b.bbox); });
    if (bodies.size() > std::size_t(maxPeople))
        bodies.resize(std::size_t(maxPeople));
    // Bodies are in size order now, so depth is the rank and each is compared only with those at
    // least as large. An overlap above a tenth of its own area marks it: with area 0.04, 0.005 is
    // enough.
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        bodies[i].depth = float(i);
        const double own = area(bodies[i].bbox);
        for (std::size_t j = 0; j < i && !bodies[i].occluded; ++j)
            bodies[i].occluded = overlapArea(bodies[i].bbox, bodies[j].bbox) > 0.1 * own;
    }
}

BodyTracker::BodyTracker() {
    Hub::instance().bodyTrackers.fetch_add(1);
}

BodyTracker::~BodyTracker() {
    Hub::instance().bodyTrackers.fetch_sub(1);
}

void BodyTracker::submit(const FrameView& view) {
    std::lock_guard lock(mutex_);
    lastTimeNs_ = view.timeNs;
}

void BodyTracker::setMaxPeople(std::int32_t n) {
    std::lock_guard lock(mutex_);
    // Zero makes bodiesInto() give an empty list.
    maxPeople_ = n > 0 ? n : 0;
}

FrameBody BodyTracker::latest() const {
    return latestAt(steadySeconds());
}

void BodyTracker::fillLatest(FrameBody& out) const {
    fillLatestAt(steadySeconds(), out);
}

FrameBody BodyTracker::latestAt(double now) const {
    FrameBody out;
    fillLatestAt(now, out);
    return out;
}

void BodyTracker::fillLatestAt(double now, FrameBody& out) const {
    try {
        out.bodies.clear();
        out.answerGap = 0.0;
        std::lock_guard lock(mutex_);
        // This is the time of the last submitted frame, not of the body answer.
        out.timeNs = lastTimeNs_;
        if (!Hub::instance().newestInto(snapshot_) || !snapshot_.hasBodies)
            return;
        // The pace is given the answer's time before its limit is read, even if the answer then
        // proves too old.
        if (snapshot_.body.time >= 0)
            pace_.take(snapshot_.body.time, now - snapshot_.body.time);
        out.answerGap = pace_.gap();
        const double maxAge = pace_.limit(kBodyMaxAge, kBodyMaxGaps);
        // The snapshot was published on a frame no older than its answer, so the answer's limit
        // covers it too.
        if (now - snapshot_.time <= maxAge)
            bodiesInto(snapshot_.body, now, maxPeople_, out.bodies, maxAge);
    } catch (...) {
        // A failure gives the caller no bodies instead of an exception.
        out.timeNs = 0;
        out.bodies.clear();
    }
}

} // namespace ov::base::impl
