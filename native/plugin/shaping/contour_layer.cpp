// The contour layer of one face: the fixed ring outside the outline and, when a contour item is
// on, displaced control points on both outline halves (whole-face and per-side sets) and on the
// eye, lip, nose and brow groups, each group with its hull and affine fit.
#include "shaping/shaping_stages.h"

namespace face_shape::detail {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRing = 0.2;

struct Ctx {
    bool contour = false;
    // Position along the outline half: -1 at its start, 0 at the reference point, 1 at its end;
    // left at 0 for feature groups.
    double u = 0.0;
    double sg = 0.0;
    // Weakening for the side turned away, applied to outline points only.
    double k = 1.0;
    int g = -1; // 0 eye, 1 lips, 2 nose, 3 brow; -1 outline
    Pt gc{};
};

// The displacement of one control point by the whole-face items (sel 0) or by one side's
// side-split items (sel -1 or +1).
Pt pointDisp(const HeadFrame& f, const Pt& p, const Ctx& c, int sel) {
    double dx = 0.0, dy = 0.0;
    const double u = c.u;
    if (sel != 0) {
        // The two sides are split by sg, so an outline point contributes to DL or DR but not to
        // both; feature groups take no side items.
        if (!c.contour || sel != static_cast<int>(c.sg))
            return {0.0, 0.0};
        const double sg = c.sg;
        if (const double s = f.vs(kSmooth, sg); s != 0.0 && u >= 0.0) {
            // At u = 0.5 the bell is 1 and the end fade is still off, so s = 1 moves the point
            // 0.065 inwards; at u = 0 and u = 1 nothing moves.
            const double sn = std::sin(kPi * u);
            dx -= sg * sn * sn * (1.0 - ss(0.7, 1.0, u)) * 0.065 * s;
        }
        if (const double s = f.vs(kThin, sg); s != 0.0)
            dx -= sg * wend(std::fabs(u - 0.3) / 0.45) * (1.0 - ss(0.8, 1.0, u)) * 0.055 * s;
        if (const double s = f.vs(kCheekbone, sg); s != 0.0)
            dx -= sg * wend(std::fabs(u - 0.02) / 0.42) * 0.035 * s;
        if (const double s = f.vs(kJawbone, sg); s != 0.0) {
            const double w = wend(std::fabs(u - 0.52) / 0.27);
            dx -= sg * w * 0.04 * s;
            dy -= w * 0.01 * s;
        }
        if (const double s = f.vs(kJawline, sg); s != 0.0) {
            // Ramps up from u = 0.35, holds full from 0.6 to 0.9 and is gone at 1; the vertical
            // part fades out earlier, between 0.7 and 0.9.
            const double w = ss(0.35, 0.6, u) * (1.0 - ss(0.9, 1.0, u));
            dx -= sg * w * 0.036 * s;
            dy -= w * 0.008 * s * (1.0 - ss(0.7, 0.9, u));
        }
        if (const double s = f.vs(kVface, sg); s != 0.0) {
            const double w = ss(0.2, 0.55, u) * (1.0 - ss(0.82, 0.97, u));
            dx -= sg * w * 0.042 * s;
            dy -= w * 0.009 * s * (1.0 - ss(0.65, 0.85, u));
        }
    } else {
        const bool outline = c.contour, eyeOrBrow = c.g == 0 || c.g == 3, nose = c.g == 2, lips = c.g == 1;
        if (const double s = f.v(kChin); s != 0.0 && outline)
            dy += 0.048 * s * ss(0.6, 1.0, u);
        // Outline points move in proportion to their distance from the midline, but an eye or brow
        // moves as one piece by its centre, which keeps its shape.
        if (const double s = f.v(kNarrow); s != 0.0) {
            if (outline)
                dx -= (p[0] - f.mid) * 0.075 * s;
            else if (eyeOrBrow)
                dx -= (c.gc[0] - f.mid) * 0.035 * s;
        }
        if (const double s = f.v(kSmall); s != 0.0) {
            dx -= (p[0] - f.L[5][0]) * 0.09 * s;
            dy -= (p[1] - f.L[5][1]) * 0.09 * s;
        }
        // Grows from 0 at y = 0 to full at yc, so a point halfway down moves by 0.03 for s = 1.
        if (const double s = f.v(kShort); s != 0.0 && (outline || nose || lips))
            dy -= 0.06 * s * std::clamp(p[1] / f.yc, 0.0, 1.0);
        if (const double s = f.v(kLower); s != 0.0 && (outline || lips))
            dy += 0.06 * s * std::clamp((p[1] - f.yn) / (f.yc - f.yn), 0.0, 1.0);
        if (const double s = f.v(kMiddle); s != 0.0 && (outline || nose || lips)) {
            // Tent: 0 at y = 0, 1 at yn and back to 0 at yc, so the shift peaks at yn and joins
            // the still areas without a step.
            double m = 0.0;
            if (p[1] <= 0.0)
                m = 0.0;
            else if (p[1] <= f.yn)
                m = p[1] / f.yn;
            else
                m = std::clamp((f.yc - p[1]) / (f.yc - f.yn), 0.0, 1.0);
            dy += 0.05 * s * m;
        }
        if (const double s = f.v(kUpper); s != 0.0 && outline && p[1] < f.yb)
            dy -= 0.045 * s * std::clamp((f.yb - p[1]) / (f.yb - f.yt), 0.0, 1.0);
        if (const double s = f.v(kHairline); s != 0.0 && outline && p[1] < f.yb) {
            // 1 at yt and 0 from 55 percent of the way to yb; squaring holds the effect near yt.
            const double m = std::clamp(1.0 - (p[1] - f.yt) / (0.55 * (f.yb - f.yt)), 0.0, 1.0);
            dy -= 0.04 * s * m * m;
        }
        if (const double s = f.v(kForehead); s != 0.0 && outline && u < 0.0)
            dx += c.sg * wend(std::fabs(u + 0.6) / 0.4) * 0.035 * s;
        if (const double s = f.v(kTemple); s != 0.0 && outline && u < 0.0)
            dx += c.sg * wend(std::fabs(u + 0.28) / 0.22) * 0.025 * s;
    }
    if (c.contour)
        return {dx * c.k, dy * c.k};
    return {dx, dy};
}

bool moved(const std::vector<Pt>& d) {
    for (const Pt& v : d)
        if (v[0] != 0.0 || v[1] != 0.0)
            return true;
    return false;
}

} // namespace

Contour contourLayer(const HeadFrame& f) {
    Contour c;
    std::vector<Pt> closed = f.points(kOval);
    const Pt cen = mean(closed);
    // Repeats the first point so that resampling also covers the closing edge.
    closed.push_back(closed.front());
    for (const Pt& q : resample(closed, 72).pts) {
        double d = dist(q, cen);
        if (d == 0.0)
            d = 1e-6;
        // Adds kRing to the distance from the centre: d = 0.5 gives factor 1.4 and distance 0.7.
        c.ring.push_back(add(cen, mul(sub(q, cen), 1.0 + kRing / d)));
    }

    for (int k = 0; k < kItemCount && !c.anyA; ++k)
        c.anyA = kLayerA[k] && std::fabs(f.v(k)) > 0.0001;
    // The ring is complete at this point because the grid takes its bounds from it even when no
    // contour item is on.
    if (!c.anyA)
        return c;

    for (const auto* half : {&kHalfA, &kHalfB}) {
        const std::vector<Pt> pts = f.points(*half);
        const Resampled r = resample(pts, 40);
        // Share of the length at entry 8, which becomes u = 0. The clamp keeps both divisions
        // below away from 0.
        const double vc = std::clamp(r.tot > 0.0 ? r.s[8] / r.tot : 0.5, 1e-6, 1.0 - 1e-6);
        const double sg = mean(pts)[0] >= f.mid ? 1.0 : -1.0;
        // Half A is the weakened one for positive yawS, half B otherwise.
        const double k = (half == &kHalfA) == (f.yawS > 0.0) ? f.far : 1.0;
        for (std::size_t i = 0; i < r.pts.size(); ++i) {
            const double fr = r.u[i];
            // With vc = 0.4, fr 0, 0.4, 0.7 and 1 become u -1, 0, 0.5 and 1.
            const double u = fr >= vc ? (fr - vc) / (1.0 - vc) : (fr - vc) / vc;
            const Ctx ctx{true, u, sg, k, -1, {}};
            c.P.push_back(r.pts[i]);
            c.D.push_back(pointDisp(f, r.pts[i], ctx, 0));
            c.DL.push_back(pointDisp(f, r.pts[i], ctx, -1));
            c.DR.push_back(pointDisp(f, r.pts[i], ctx, 1));
        }
    }
    // Still points on the ring pull the kernel average towards 0 there. P, D, DL and DR are
    // indexed together, so each point adds to all four.
    for (const Pt& q : c.ring) {
        c.P.push_back(q);
        c.D.push_back({0.0, 0.0});
        c.DL.push_back({0.0, 0.0});
        c.DR.push_back({0.0, 0.0});
    }
    const std::pair<const std::vector<std::int32_t>*, int> groups[] = {{&kEyeA, 0}, {&kEyeB, 0},  {&kLips, 1},
                                                                       {&kNose, 2}, {&kBrowA, 3}, {&kBrowB, 3}};
    for (const auto& [table, id] : groups) {
        const std::vector<Pt> ps = f.points(*table);
        Ctx ctx;
        ctx.g = id;
        ctx.gc = mean(ps);
        std::vector<Pt> ds;
        for (const Pt& p : ps) {
            ds.push_back(pointDisp(f, p, ctx, 0));
            c.P.push_back(p);
            c.D.push_back(ds.back());
            c.DL.push_back({0.0, 0.0});
            c.DR.push_back({0.0, 0.0});
        }
        // The fit lets the grid move a whole feature by one affine map in place of the kernel
        // average.
        c.groups.push_back({hull(ps), fitAffine(ps, ds), {}});
    }
    c.anyL = moved(c.DL);
    c.anyR = moved(c.DR);
    return c;
}

} // namespace face_shape::detail
