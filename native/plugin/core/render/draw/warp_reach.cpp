// Bounds on where the warps move pixels, term by term of the effect's warp code: each term is
// either zero outside a shape the values define (a band, a capsule, an ellipse, a grid) or a bell
// whose tail past some width is shorter than its share of the neglected length.
#include "core/render/draw/warp_reach.h"

#include "core/render/effect/later_stages.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace orvane {

void SourceBox::add(double x, double y) noexcept {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
}

void SourceBox::unite(const SourceBox& other) noexcept {
    if (other.empty())
        return;
    add(other.left, other.top);
    add(other.right, other.bottom);
}

namespace {

using body_shape::WarpQuad;

struct Vec {
    double x = 0.0;
    double y = 0.0;
};

Vec xy(const WarpQuad& q) {
    return {q.x, q.y};
}
Vec zw(const WarpQuad& q) {
    return {q.z, q.w};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
Vec minus(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}

bool finite(const WarpQuad& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

double smoothRamp(double a, double b, double x) {
    if (a == b)
        return x >= a ? 1.0 : 0.0;
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A range of one coordinate.
struct Span {
    double lo = 0.0;
    double hi = 0.0;
};

// The points p = origin + M^-1 (a, b) with a, b in their spans, where a = r1 . (p - origin) and
// b = r2 . (p - origin): a parallelogram, boxed by its corners. nullopt when the rows are (nearly)
// parallel, as then the set has no bound.
std::optional<SourceBox> coordinateBox(Vec origin, Vec r1, Vec r2, Span a, Span b) {
    const double det = r1.x * r2.y - r1.y * r2.x;
    const double scale = std::hypot(r1.x, r1.y) * std::hypot(r2.x, r2.y);
    if (!std::isfinite(det) || !(std::abs(det) > 1e-9 * scale))
        return std::nullopt;
    SourceBox box;
    for (const double ca : {a.lo, a.hi})
        for (const double cb : {b.lo, b.hi})
            box.add(origin.x + (r2.y * ca - r1.y * cb) / det, origin.y + (-r2.x * ca + r1.x * cb) / det);
    if (!std::isfinite(box.left) || !std::isfinite(box.right) || !std::isfinite(box.top) || !std::isfinite(box.bottom))
        return std::nullopt;
    return box;
}

// How many widths from its centre a bell amplitude * exp(-z^2) stays at least `floor` long:
// negative when it never does.
double bellReach(double amplitude, double floor) {
    return amplitude > floor ? std::sqrt(std::log(amplitude / floor)) : -1.0;
}

void addRows(Span& rows, bool& any, Span band) {
    rows = any ? Span{std::min(rows.lo, band.lo), std::max(rows.hi, band.hi)} : band;
    any = true;
}

// Adds the rows (body scales down the body axis) a bell centred at `centre`, `width` wide,
// reaches; false when it stays below the floor everywhere.
bool addBellRows(Span& rows, bool& any, double amplitude, double floor, double centre, double width) {
    const double t = bellReach(amplitude, floor);
    if (t < 0.0)
        return false;
    addRows(rows, any, Span{centre - width * t, centre + width * t});
    return true;
}

// The body's own frame: across and down in body scales from the neck root.
struct BodyFrame {
    Vec n, dn, ac;
    double s = 0.0;
    double L = 0.0;
    double fade = 0.0;

    double across(Vec p) const { return dot(minus(p, n), ac) / s; }
    double down(Vec p) const { return dot(minus(p, n), dn) / s; }
    std::optional<SourceBox> box(Vec origin, Span u, Span v) const {
        return coordinateBox(origin, {ac.x / s, ac.y / s}, {dn.x / s, dn.y / s}, u, v);
    }
};

// Relative and absolute room for the renderer's float arithmetic at the edges of a shape.
constexpr double kRoom = 1.01;
constexpr double kRoomBodyScales = 0.01;

// The torso's rows: slimming, waist, hip, the arm-keep rule, the hand on the hip and shoulder width,
// each bounded across (|u|) and along (rows v).
std::optional<SourceBox> torsoReach(const body_shape::BodyWarpValues& b, const BodyFrame& f, double wMax,
                                    double floor) {
    const double amountX = std::abs(b.amount.x), amountY = std::abs(b.amount.y);
    const double hip = std::abs(b.amount3.z);
    const double fade = f.fade;
    // Largest row amount either way, and the widening the two-lobe hip allows.
    const double rowLimit = std::max({0.24, 0.10, 0.18 * hip}) * fade;
    Span rows;
    bool any = false;
    double across = 0.0;
    // A row amount c moves a point by at most wv |c| body scales, and nothing beyond u1.
    const double near = body_shape::kNearBand, falloff = body_shape::kFallOffK;
    const double rowAcross = std::max(wMax + near, wMax * (1.0 + rowLimit) + falloff * wMax * rowLimit);
    const double perRow = f.s * wMax * fade; // pixels per unit of (unfaded) row amount
    // Slimming acts on the rows 0.05 to L + 1 only; waist and the hip's row bump are bells.
    if (amountX > 0.0 && perRow > 0.0)
        addRows(rows, any, Span{0.05, f.L + 1.0});
    addBellRows(rows, any, perRow * 0.15 * amountY, floor, 0.67 * f.L, 0.2 * f.L);
    if (!(b.hip.x > 0.0f))
        addBellRows(rows, any, perRow * 0.18 * hip, floor, f.L + 0.10, 0.16 * f.L);
    if (any)
        across = rowAcross;

    // The arm-keep rule replaces the row's shift on the arms' rows; past an arm its fall-off
    // advances only over the part of the row outside every arm, which ends an arm's reach (3.2 of
    // its largest radius, 0.15) beyond the farthest arm point.
    if (b.amount3.w > 0.0f && perRow > 0.0) {
        const auto gates = body_shape::armKeepGates(b.amount3.w);
        const std::array<std::array<Vec, 2>, 4> segments = {{{xy(b.shoulders), xy(b.arm_l)},
                                                             {xy(b.arm_l), zw(b.arm_l)},
                                                             {zw(b.shoulders), xy(b.arm_r)},
                                                             {xy(b.arm_r), zw(b.arm_r)}}};
        double armAcross = 0.0;
        bool gated = false;
        for (size_t j = 0; j < segments.size(); ++j) {
            if (!(gates[j] > 0.0f))
                continue;
            gated = true;
            const double va = f.down(segments[j][0]), vb = f.down(segments[j][1]);
            addRows(rows, any, Span{std::min(va, vb) - 0.48, std::max(va, vb) + 0.48});
            armAcross = std::max({armAcross, std::abs(f.across(segments[j][0])), std::abs(f.across(segments[j][1]))});
        }
        if (gated) {
            const double fallOff = std::max(near + wMax * rowLimit, falloff * wMax * rowLimit);
            // At least 31 of the 32 samples past the arms count fully.
            across = std::max(across, (32.0 / 31.0) * (fallOff + armAcross + 0.48));
        }
    }

    if (b.hip.x > 0.0f) {
        const double lobe = 0.18 * hip * fade; // largest lobe, share of the width
        if (addBellRows(rows, any, f.s * wMax * lobe, floor, f.L + 0.10, 0.16 * f.L))
            across =
                std::max(across, std::max(wMax + near, wMax * (1.0 + lobe) + std::max(falloff * wMax * lobe, 0.05)));
        if (b.hip.x > 1.5f) {
            // The hand rows: a hand's weight ends 0.8 rows from it; past `outer + reach` the lobe
            // alone is left. The budget never falls below 0.2 of the fade while the hip is on.
            const double widen = 0.10 * fade;
            const double budget = std::max(0.0, 0.3 * fade - widen / (1.0 + widen));
            const double reach = std::max(0.3, 3.0 * wMax * lobe / std::max(budget, 0.001));
            const std::array<std::array<double, 4>, 2> sides = {
                {{b.hip_hand.x, b.hip_hand.y, b.hip_span.x, b.hip_span.y},
                 {b.hip_hand.z, b.hip_hand.w, b.hip_span.z, b.hip_span.w}}};
            for (const auto& side : sides) {
                if (side[1] == 0.0)
                    continue;
                addRows(rows, any, Span{side[0] - 0.8, side[0] + 0.8});
                across = std::max(across, std::max(std::abs(side[2]), std::abs(side[3])) + reach);
            }
        }
    }

    // Shoulder width: within the shoulder's half-width plus 0.40.
    if (addBellRows(rows, any, f.s * 0.055 * std::abs(double(b.amount.w)) * fade, floor, 0.10, 0.30))
        across = std::max(across, wMax + 0.40);
    if (!any || !(across > 0.0))
        return SourceBox{};
    const double u = across * kRoom + kRoomBodyScales;
    const double pad = (rows.hi - rows.lo) * (kRoom - 1.0) + kRoomBodyScales;
    return f.box(f.n, Span{-u, u}, Span{rows.lo - pad, rows.hi + pad});
}

// The square-shoulder and per-side lift: one bell at each shoulder point.
std::optional<SourceBox> shoulderReach(const body_shape::BodyWarpValues& b, const BodyFrame& f, double floor) {
    SourceBox box;
    const double square = b.amount.z;
    for (const Vec S : {xy(b.shoulders), zw(b.shoulders)}) {
        const bool outward = dot(minus(S, f.n), f.ac) >= 0.0;
        const double side =
            std::clamp(square + (outward ? double(b.amount3.y) : double(b.amount3.x)), -1.0, 1.0) - square;
        const double amplitude =
            f.s * 0.065 * f.fade * std::abs(1.0 - double(b.bounds.z)) * (std::abs(square) + std::abs(side));
        const double t = bellReach(amplitude, floor);
        if (t < 0.0)
            continue;
        const double u = (0.04 + 0.17 * t) * kRoom + kRoomBodyScales;
        const double v = 0.24 * t * kRoom + kRoomBodyScales;
        const auto lift = f.box(S, Span{-u, u}, Span{-0.10 - v, -0.10 + v});
        if (!lift)
            return std::nullopt;
        box.unite(*lift);
    }
    return box;
}

// Arm slimming: nothing beyond 1.8 radii (more at a fade above 1) of an arm segment.
SourceBox armReach(const body_shape::BodyWarpValues& b, const BodyFrame& f) {
    SourceBox box;
    const double c = 0.09 * f.fade;
    const double outer = std::max(1.8, 1.0 + 10.0 * c) * kRoom;
    const auto capsule = [&](Vec a, Vec e, double radius) {
        const double r = radius * outer * f.s + 1.0;
        box.add(std::min(a.x, e.x) - r, std::min(a.y, e.y) - r);
        box.add(std::max(a.x, e.x) + r, std::max(a.y, e.y) + r);
    };
    if (b.arm.x != 0.0f)
        capsule(xy(b.shoulders), xy(b.arm_l), 0.15);
    if (b.arm.y != 0.0f)
        capsule(xy(b.arm_l), zw(b.arm_l), 0.11);
    if (b.arm.z != 0.0f)
        capsule(zw(b.shoulders), xy(b.arm_r), 0.15);
    if (b.arm.w != 0.0f)
        capsule(xy(b.arm_r), zw(b.arm_r), 0.11);
    return box;
}

// The two bust ellipses (half-axes 0.42 across, 0.38 along, in the bust's own scale).
std::optional<SourceBox> bustReach(const body_shape::BodyWarpValues& b) {
    SourceBox box;
    const double s = b.bust2.z;
    if (!(b.bust2.w > 0.0f) || !(s > 0.0))
        return box;
    const Vec n = xy(b.bust), dn = zw(b.bust), ac = xy(b.bust2);
    for (const double sg : {1.0, -1.0}) {
        const Vec centre{n.x + ac.x * (sg * 0.235 * s) + dn.x * (0.48 * s),
                         n.y + ac.y * (sg * 0.235 * s) + dn.y * (0.48 * s)};
        const auto ellipse = coordinateBox(centre, {ac.x / s, ac.y / s}, {dn.x / s, dn.y / s},
                                           Span{-0.42 * kRoom, 0.42 * kRoom}, Span{-0.38 * kRoom, 0.38 * kRoom});
        if (!ellipse)
            return std::nullopt;
        box.unite(*ellipse);
    }
    return box;
}

// Small head: nothing beyond 2.2 of the head ellipse's half-axes.
std::optional<SourceBox> headReach(const body_shape::BodyWarpValues& b, const BodyFrame& f) {
    if (b.amount2.x == 0.0f || f.fade == 0.0)
        return SourceBox{};
    const Vec hd = zw(b.head_axis);
    const Vec hx{hd.y, -hd.x};
    const double ax = std::max(double(b.head_axis.x), 1e-6), ay = std::max(double(b.head_axis.y), 1e-6);
    const double r = 2.2 * kRoom;
    return coordinateBox(zw(b.head), {hx.x / ax, hx.y / ax}, {hd.x / ay, hd.y / ay}, Span{-r, r}, Span{-r, r});
}

} // namespace

std::optional<SourceBox> bodyWarpReach(const body_shape::BodyWarpValues& b, double neglected) {
    if (!(b.amount2.y > 0.0f) || !(b.scale.x > 0.0f))
        return SourceBox{};
    for (const WarpQuad& q : body_shape::toQuads(b))
        if (!finite(q))
            return std::nullopt;
    BodyFrame f;
    f.n = xy(b.neck);
    f.dn = zw(b.neck);
    f.ac = {f.dn.y, -f.dn.x};
    f.s = b.scale.x;
    f.L = std::max(double(b.scale.y), 0.0001);
    f.fade = double(b.scale.w) * smoothRamp(0.35, 0.7, b.scale.z);
    const double wMax = std::max({b.wpos.x, b.wpos.y, b.wpos.z, b.wpos.w, b.wneg.x, b.wneg.y, b.wneg.z, b.wneg.w});
    const double wMin = std::min({b.wpos.x, b.wpos.y, b.wpos.z, b.wpos.w, b.wneg.x, b.wneg.y, b.wneg.z, b.wneg.w});
    if (std::abs(std::hypot(f.dn.x, f.dn.y) - 1.0) > 1e-3 || wMin < 0.0 || !(f.fade >= 0.0 && f.fade <= 2.0))
        return std::nullopt;

    // At most six bells have tails: waist, hip row, hip lobes, shoulder width and the two lifts.
    const double floor = neglected / 8.0;
    SourceBox reach;
    for (const auto& part : {torsoReach(b, f, wMax, floor), shoulderReach(b, f, floor),
                             std::optional<SourceBox>(armReach(b, f)), bustReach(b), headReach(b, f)}) {
        if (!part)
            return std::nullopt;
        reach.unite(*part);
    }
    return reach;
}

std::optional<SourceBox> faceWarpReach(const LaterStageValues& v) {
    SourceBox reach;
    constexpr size_t kFaces = 6;
    // The first grid always draws while its stage is on; the others by the count of faces.
    const auto used = [](float count, size_t k) { return k == 0 || count > static_cast<float>(k) + 0.5f; };
    if (v.faceSlim.y > 0.5f && v.faceSlim.x != 0.0f) {
        for (size_t k = 0; k < kFaces && used(v.faceSlim.y, k); ++k) {
            const Param4& r = v.faceSlimRects[k];
            if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) || !std::isfinite(r.w))
                return std::nullopt;
            if (r.z < r.x || r.w < r.y)
                continue; // a face whose grid draws nowhere this frame
            // The cell's inside: from the grid's corner over its size, at least one pixel.
            reach.add(r.x, r.y);
            reach.add(double(r.x) + std::max(double(r.z) - double(r.x), 1.0),
                      double(r.y) + std::max(double(r.w) - double(r.y), 1.0));
        }
    }
    if (v.faceShapeOn.y > 0.5f && v.faceShapeOn.x != 0.0f) {
        for (size_t k = 0; k < kFaces && used(v.faceShapeOn.y, k); ++k) {
            const Param4& r = v.faceShapeOrigins[k];
            const Param4& a = v.faceShapeAxes[k];
            if (!std::isfinite(r.z))
                return std::nullopt;
            if (!(r.z >= 0.5f))
                continue; // a face without a grid
            const auto grid = coordinateBox({r.x, r.y}, {a.x, a.y}, {a.z, a.w}, Span{0.0, 1.0}, Span{0.0, 1.0});
            if (!grid)
                return std::nullopt;
            reach.unite(*grid);
        }
    }
    return reach;
}

} // namespace orvane
