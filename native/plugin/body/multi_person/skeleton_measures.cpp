// Region geometry, skeleton measures and the same-person and face-coverage tests.

#include "body/multi_person/skeleton_measures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace body_multi {

// Builds a square region around (cx, cy) whose side is 2 * scale times the length of (dx, dy).
// Image y points down, hence the -dy. The angle is 0 when the vector points straight up and is
// wrapped into -pi to pi: (0, -100) at scale 1.25 gives side 250 and angle 0, (100, 0) gives pi /
// 2.
Roi roiFromDelta(double cx, double cy, double dx, double dy, double scale) {
    constexpr double pi = std::numbers::pi;
    double angle = std::fmod(pi / 2 - std::atan2(-dy, dx) + pi, 2 * pi);
    if (angle < 0)
        angle += 2 * pi;
    return Roi{cx, cy, 2 * scale * std::hypot(dx, dy), angle - pi};
}

Roi roiFromPoints(Pt centre, Pt scalePoint, double scale) {
    return roiFromDelta(centre.x, centre.y, scalePoint.x - centre.x, scalePoint.y - centre.y, scale);
}

// Needs at least 35 points: 33 is the centre of the next region and 34 sets its size and
// direction.
Roi roiOf(const PRes& result) {
    return roiFromPoints(result.pts[33], result.pts[34], 1.25);
}

Roi boundRoi(const Roi& roi, int width, int height) {
    const double limit = std::max(width, height);
    // Written as a negated comparison so that a NaN size is returned unchanged too.
    if (!(roi.size > limit) || limit < 1)
        return roi;
    // The middle of the crop's top edge (crop row 0) stays; the centre moves towards it.
    const double s = std::sin(roi.angle);
    const double c = std::cos(roi.angle);
    // With angle 0 in a 1280 x 720 frame, a region of size 2000 centred at (640, 1000) has its top
    // edge at y = 0. The result has size 1280 and centre (640, 640), with the top edge still at 0.
    const double topX = roi.cx + s * roi.size / 2;
    const double topY = roi.cy - c * roi.size / 2;
    return Roi{topX - s * limit / 2, topY + c * limit / 2, limit, roi.angle};
}

// Returns the held region itself, bit for bit, while the next one differs little: for a side of
// 400, up to 20 pixels in place and in size and 0.08 radians in angle. A held side of 0 never
// holds.
Roi steadyRoi(const Roi& held, const Roi& next) {
    constexpr double kPlace = 0.05;
    constexpr double kAngle = 0.08;
    const double side = held.size;
    double turn = std::fabs(next.angle - held.angle);
    // Takes the short way round the circle: 3.12 and -3.12 differ by 6.24, but the turn is only
    // about 0.04.
    turn = std::min(turn, 2 * std::numbers::pi - turn);
    const bool close = side > 0 && std::hypot(next.cx - held.cx, next.cy - held.cy) <= kPlace * side &&
                       std::fabs(next.size - side) <= kPlace * side && turn <= kAngle;
    return close ? held : next;
}

double distance(Pt a, Pt b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

Pt midpoint(Pt a, Pt b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

Pt shoulderMid(const std::vector<Pt>& p) {
    return midpoint(p[11], p[12]);
}

Pt headMid(const std::vector<Pt>& p) {
    return {(p[0].x + p[7].x + p[8].x) / 3, (p[0].y + p[7].y + p[8].y) / 3};
}

Pt hipMid(const std::vector<Pt>& p) {
    return midpoint(p[23], p[24]);
}

double shoulderWidth(const std::vector<Pt>& p) {
    return distance(p[11], p[12]);
}

double torsoLength(const std::vector<Pt>& p) {
    return distance(hipMid(p), shoulderMid(p));
}

double earWidth(const std::vector<Pt>& p) {
    return distance(p[7], p[8]);
}

// Takes the largest of several measures, so a person turned sideways, whose shoulders look narrow,
// keeps a sensible scale: shoulders 40 and torso 200 give 124. The floor of 1 makes it usable as a
// divisor.
double bodyScale(const std::vector<Pt>& p) {
    return std::max({1.0, 1.55 * earWidth(p), 0.62 * torsoLength(p), shoulderWidth(p)});
}

namespace {

Pt facePoint(const std::vector<Pt>& p) {
    return {(p[0].x + p[2].x + p[5].x + p[7].x + p[8].x) / 5, (p[0].y + p[2].y + p[5].y + p[7].y + p[8].y) / 5};
}

struct Box {
    double x0, y0, x1, y1;
    double area() const { return (x1 - x0) * (y1 - y0); }
};

Box torsoBox(const std::vector<Pt>& p) {
    Box b{p[11].x, p[11].y, p[11].x, p[11].y};
    for (int i : {12, 23, 24}) {
        b.x0 = std::min(b.x0, p[static_cast<std::size_t>(i)].x);
        b.y0 = std::min(b.y0, p[static_cast<std::size_t>(i)].y);
        b.x1 = std::max(b.x1, p[static_cast<std::size_t>(i)].x);
        b.y1 = std::max(b.y1, p[static_cast<std::size_t>(i)].y);
    }
    return b;
}

bool inFaceBox(Pt p, const Face& face, double k) {
    return std::fabs(p.x - face.cx) <= k * face.w / 2 && std::fabs(p.y - face.cy) <= k * face.h / 2;
}

} // namespace

// Either test is enough. Shoulders and face must both lie within 0.6 of the narrower shoulder
// width (60 pixels for widths 100 and 150), or the torso boxes must overlap by more than half of
// their union. Two 100 x 100 boxes shifted by 30 pixels give 7000 / 13000 = 0.54 and match.
bool samePerson(const std::vector<Pt>& a, const std::vector<Pt>& b) {
    const double g = 0.6 * std::min(std::max(1.0, shoulderWidth(a)), std::max(1.0, shoulderWidth(b)));
    if (distance(shoulderMid(a), shoulderMid(b)) < g && distance(facePoint(a), facePoint(b)) < g)
        return true;
    const Box ba = torsoBox(a);
    const Box bb = torsoBox(b);
    const double iw = std::max(0.0, std::min(ba.x1, bb.x1) - std::max(ba.x0, bb.x0));
    const double ih = std::max(0.0, std::min(ba.y1, bb.y1) - std::max(ba.y0, bb.y0));
    const double inter = iw * ih;
    const double uni = ba.area() + bb.area() - inter;
    // Torso boxes without area give a union of 0, which counts as no match.
    return uni > 0 && inter / uni > 0.5;
}

bool covers(const std::vector<Pt>& pts, const Face& face, double k) {
    if (inFaceBox(pts[0], face, k) || inFaceBox(midpoint(pts[2], pts[5]), face, k))
        return true;
    // This fallback does not depend on k: the mean of the face points may lie up to the longer
    // side of the face box from its centre.
    return distance(facePoint(pts), {face.cx, face.cy}) < std::max(face.w, face.h);
}

// Compares by index, so the masks must share one layout. An empty mask gives 0, and of unequal
// lengths only the common part counts.
int maskOverlap(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    int count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += (a[i] != 0 && b[i] != 0) ? 1 : 0;
    return count;
}

} // namespace body_multi
