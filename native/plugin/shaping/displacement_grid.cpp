/*
 * Sums the layers of one face into a square grid of pixel displacements, sampled at cell centres
 * in a box around the ring that turns with the head. The cells are walked row by row, because the
 * two distance trackers bound each cell from its left and upper neighbours. Contour, blobs and
 * brow profiles go into one pair of arrays and the brushes into another, since the two are scaled
 * back separately when minDet finds the mapping close to folding. Items come first, then brushes,
 * and the result is written only after the last rejection test.
 */
#include "shaping/displacement_grid.h"

#include <optional>

namespace face_shape::detail {

namespace {

// Control points sorted into square buckets of the contour kernel's radius. The bucket array is
// bounded: indices are clamped, so a wild control point only crowds the edge buckets (a clamp never
// separates two points closer than a bucket, so the 3 x 3 search still finds every neighbour).
class Buckets {
public:
    explicit Buckets(const std::vector<Pt>& points) {
        if (points.empty())
            return;
        minX_ = minY_ = 1e300;
        double maxX = -1e300, maxY = -1e300;
        for (const Pt& p : points) {
            minX_ = std::min(minX_, p[0]);
            minY_ = std::min(minY_, p[1]);
            maxX = std::max(maxX, p[0]);
            maxY = std::max(maxY, p[1]);
        }
        // The minimum is taken as a double, before the cast, so a huge extent cannot overflow int.
        // An extent of 3.4 radii gives 4 columns.
        nx_ = static_cast<int>(std::min((maxX - minX_) / kRadius, static_cast<double>(kMaxSide - 1))) + 1;
        ny_ = static_cast<int>(std::min((maxY - minY_) / kRadius, static_cast<double>(kMaxSide - 1))) + 1;
        cells_.resize(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_));
        for (std::size_t k = 0; k < points.size(); ++k)
            cells_[index(column(points[k][0]), row(points[k][1]))].push_back(static_cast<std::int32_t>(k));
    }

    // Visits more than the true neighbours: points of the 3 x 3 block can lie beyond kRadius, so
    // the visitor must test the distance itself.
    template <typename Visit>
    void around(const Pt& p, Visit&& visit) const {
        if (cells_.empty())
            return;
        const int cx = column(p[0]), cy = row(p[1]);
        for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, ny_ - 1); ++y)
            for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, nx_ - 1); ++x)
                for (const std::int32_t k : cells_[index(x, y)])
                    visit(static_cast<std::size_t>(k));
    }

private:
    static constexpr int kMaxSide = 256;
    static int clampIndex(double v, int n) {
        // The negated test also sends NaN to 0, and the range is checked before the cast.
        if (!(v > 0.0))
            return 0;
        return v >= static_cast<double>(n - 1) ? n - 1 : static_cast<int>(v);
    }
    int column(double x) const { return clampIndex(std::floor((x - minX_) / kRadius), nx_); }
    int row(double y) const { return clampIndex(std::floor((y - minY_) / kRadius), ny_); }
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(x);
    }

    double minX_ = 0.0, minY_ = 0.0;
    int nx_ = 0, ny_ = 0;
    std::vector<std::vector<std::int32_t>> cells_;
};

constexpr int kMaxGrid = 1024; // cells per side; far beyond any caller
// Smallest Jacobian determinant the item layers may reach before they are scaled back.
constexpr double kItemFoldFloor = 0.1;

// A signed distance to a polygon over the grid's cells, evaluated exactly only when an answer
// needs it: a distance changes by at most the distance moved, so the exact or bounded value at
// the cell to the left and the cell above bound it at the current cell. Never changes a result.
class BoundedDistance {
public:
    // Keeps a reference to the polygon, which must outlive this object. The steps are the
    // distances between neighbouring cell centres, widened by kSlack.
    BoundedDistance(const std::vector<Pt>& polygon, std::size_t n, double stepX, double stepY)
        : polygon_(polygon), above_(n), row_(n), stepX_(stepX + kSlack), stepY_(stepY + kSlack) {}

    // The interval known at cell (i, j) before any evaluation there.
    void enter(std::size_t i, std::size_t j, const Pt& p) {
        // A left neighbour known as 0.30 with a step of 0.01 gives 0.29 to 0.31, which the cell
        // above may narrow further. The very first cell has no neighbour and stays unbounded.
        p_ = p;
        i_ = i;
        lo_ = -kInf;
        hi_ = kInf;
        if (i > 0) {
            lo_ = std::max(lo_, row_[i - 1][0] - stepX_);
            hi_ = std::min(hi_, row_[i - 1][1] + stepX_);
        }
        if (j > 0) {
            lo_ = std::max(lo_, above_[i][0] - stepY_);
            hi_ = std::min(hi_, above_[i][1] + stepY_);
        }
    }
    // Stores the cell's interval for its neighbours; at the end of a row it becomes the row above.
    void leave(std::size_t n) {
        // Must run for every cell, skipped ones too, or a neighbour would read bounds from an
        // older row. The swap lets the next row overwrite row_ from the left while above_ keeps
        // this one.
        row_[i_] = {lo_, hi_};
        if (i_ + 1 == n)
            above_.swap(row_);
    }
    double lo() const { return lo_; }
    // The distance, or any value on the same side of `below` or `above` when it lies beyond one.
    double clampedTo(double below, double above) {
        // Fits only callers whose result is constant beyond both limits, such as a fade that is
        // flat outside its range.
        if (hi_ <= below)
            return below;
        if (lo_ >= above)
            return above;
        return exact();
    }
    bool positive() {
        if (lo_ > 0.0)
            return true;
        if (hi_ <= 0.0)
            return false;
        return exact() > 0.0;
    }

private:
    static constexpr double kInf = 1e300;
    static constexpr double kSlack = 1e-9; // rounding of the exact distances
    double exact() {
        // Equal bounds mark a distance already computed. Collapsing the interval makes further
        // questions in this cell free and gives the neighbours the tightest start.
        if (lo_ != hi_)
            lo_ = hi_ = polyDist(polygon_, p_[0], p_[1], true);
        return lo_;
    }

    const std::vector<Pt>& polygon_;
    std::vector<std::array<double, 2>> above_, row_;
    double stepX_, stepY_;
    Pt p_{};
    std::size_t i_ = 0;
    double lo_ = -kInf, hi_ = kInf;
};

bool inBox(const std::array<double, 4>& bb, const Pt& p) {
    return p[0] >= bb[0] && p[1] >= bb[1] && p[0] <= bb[2] && p[1] <= bb[3];
}

} // namespace

// Smallest determinant of the mapping p - d(p) over the grid, with s times the R layer added when
// RX is not empty. No displacement gives 1, and 0 or less means the picture folds. A grid under 2
// cells has no differences and returns 1e9.
double minDet(const std::vector<float>& DX, const std::vector<float>& DY, const std::vector<float>& RX,
              const std::vector<float>& RY, double s, int gridN, const std::array<double, 4>& gA) {
    if (gridN < 2)
        return 1e9;
    const bool refine = !RX.empty();
    const auto X = [&](std::size_t q) {
        return static_cast<double>(DX[q]) + (refine ? s * static_cast<double>(RX[q]) : 0.0);
    };
    const auto Y = [&](std::size_t q) {
        return static_cast<double>(DY[q]) + (refine ? s * static_cast<double>(RY[q]) : 0.0);
    };
    const auto n = static_cast<std::size_t>(gridN);
    double best = 1e9;
    for (std::size_t j = 0; j + 1 < n; ++j)
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const std::size_t a = j * n + i, b = a + 1, c = a + n;
            const double pux = X(b) - X(a), pvx = X(c) - X(a);
            const double puy = Y(b) - Y(a), pvy = Y(c) - Y(a);
            const double N = static_cast<double>(gridN);
            // Differences per cell become derivatives per pixel through gA, so a tilted grid is
            // handled too. With cells 4 pixels apart along x, a dx rising by 2 per cell gives ux =
            // 0.5 and, with no other change, a determinant of 0.5.
            const double ux = N * (pux * gA[0] + pvx * gA[2]), uy = N * (pux * gA[1] + pvx * gA[3]);
            const double vx = N * (puy * gA[0] + pvy * gA[2]), vy = N * (puy * gA[1] + pvy * gA[3]);
            best = std::min(best, (1.0 - ux) * (1.0 - vy) - uy * vx);
        }
    return best;
}

bool displacementGrid(const HeadFrame& f, const Layers& layers, double imgW, double imgH, int gridN, Result& out) {
    // Rejections happen before out is touched. The negated comparisons also reject NaN.
    if (gridN < 2 || gridN > kMaxGrid || !(imgW > 0.0) || !(imgH > 0.0))
        return false;
    const Contour& contour = layers.contour;
    double umin = 1e300, vmin = 1e300, umax = -1e300, vmax = -1e300;
    for (const Pt& q : contour.ring) {
        umin = std::min(umin, q[0]);
        vmin = std::min(vmin, q[1]);
        umax = std::max(umax, q[0]);
        vmax = std::max(vmax, q[1]);
    }
    umin -= kRadius;
    vmin -= kRadius;
    umax += kRadius;
    vmax += kRadius;
    const double gw = umax - umin, gh = vmax - vmin;
    const Pt gO = f.toI({umin, vmin});
    const Pt gEu = f.vecI({gw, 0.0}), gEv = f.vecI({0.0, gh});
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    // The box is rotated with the head, so all four corners are needed for its upright bounds,
    // which are then clipped to the image.
    for (const Pt& corner : {Pt{umin, vmin}, Pt{umax, vmin}, Pt{umin, vmax}, Pt{umax, vmax}}) {
        const Pt c = f.toI(corner);
        x0 = std::min(x0, c[0]);
        y0 = std::min(y0, c[1]);
        x1 = std::max(x1, c[0]);
        y1 = std::max(y1, c[1]);
    }
    x0 = std::max(0.0, x0);
    y0 = std::max(0.0, y0);
    x1 = std::min(imgW, x1);
    y1 = std::min(imgH, y1);
    if (!(x1 - x0 >= 4.0) || !(y1 - y0 >= 4.0))
        return false;
    // Inverse of the matrix with columns gEu and gEv: it takes a pixel offset back to grid
    // coordinates u and v.
    const double det = gEu[0] * gEv[1] - gEv[0] * gEu[1];
    const std::array<double, 4> gA{gEv[1] / det, -gEv[0] / det, -gEu[1] / det, gEu[0] / det};

    const auto n = static_cast<std::size_t>(gridN);
    std::vector<float> DX(n * n, 0.0f), DY(n * n, 0.0f), RX, RY;
    const bool refine = !layers.brushes.empty();
    if (refine) {
        RX.assign(n * n, 0.0f);
        RY.assign(n * n, 0.0f);
    }
    const Buckets buckets(contour.anyA ? contour.P : std::vector<Pt>{});
    // Hull bounds widened by 0.07, the distance at which a group's blend ends, so that cells
    // further away skip polyDist. Entries line up with contour.groups.
    std::vector<std::array<double, 4>> groupBoxes;
    for (const GroupFit& g : contour.groups) {
        std::array<double, 4> bb{1e9, 1e9, -1e9, -1e9};
        for (const Pt& p : g.hull)
            bb = {std::min(bb[0], p[0]), std::min(bb[1], p[1]), std::max(bb[2], p[0]), std::max(bb[3], p[1])};
        groupBoxes.push_back({bb[0] - 0.07, bb[1] - 0.07, bb[2] + 0.07, bb[3] + 0.07});
    }
    const Protection& prot = layers.protection;

    BoundedDistance so(prot.ovalL, n, gw / gridN, gh / gridN);   // to the outline
    BoundedDistance dr(contour.ring, n, gw / gridN, gh / gridN); // to the ring
    // Fades: towards the ring outside the outline, and the features' outline fade.
    const auto ringFade = [&] {
        // Asks for the ring distance only outside the outline, where the factor falls from 1 at
        // -kRingFade to 0 on the ring.
        return so.positive() ? 1.0 - ss(-kRingFade, 0.0, dr.clampedTo(-kRingFade, 0.0)) : 1.0;
    };
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) {
            const Pt p{umin + (static_cast<double>(i) + 0.5) * gw / gridN,
                       vmin + (static_cast<double>(j) + 0.5) * gh / gridN};
            so.enter(i, j, p);
            dr.enter(i, j, p);
            // A destructor calls leave so that the continue below cannot skip it.
            struct Leave {
                BoundedDistance &a, &b;
                std::size_t n;
                ~Leave() {
                    a.leave(n);
                    b.leave(n);
                }
            } leave{so, dr, n};
            if (so.lo() > 0.0 && dr.lo() >= 0.0)
                continue; // outside the outline and the ring: every layer is 0 here
            const double xm = f.xs(p);
            double dx = 0.0, dy = 0.0;

            if (contour.anyA) {
                double sw = 0.0;
                Pt sD{}, sL{}, sR{};
                buckets.around(p, [&](std::size_t k) {
                    const double ex = p[0] - contour.P[k][0], ey = p[1] - contour.P[k][1];
                    if (!(ex * ex + ey * ey < kRadius * kRadius))
                        return;
                    const double w = wend(std::sqrt(ex * ex + ey * ey) / kRadius);
                    sw += w;
                    sD = add(sD, mul(contour.D[k], w));
                    if (contour.anyL)
                        sL = add(sL, mul(contour.DL[k], w));
                    if (contour.anyR)
                        sR = add(sR, mul(contour.DR[k], w));
                });
                // The 0.15 avoids dividing by 0 and damps thinly covered spots: one point with
                // weight 0.15 passes on half its displacement.
                const double nrm = 1.0 / (sw + 0.15);
                dx = sD[0] * nrm;
                dy = sD[1] * nrm;
                if (contour.anyL) {
                    const double m = nrm * sideMask(-1.0, xm, kSideA);
                    dx += sL[0] * m;
                    dy += sL[1] * m;
                }
                if (contour.anyR) {
                    const double m = nrm * sideMask(1.0, xm, kSideA);
                    dx += sR[0] * m;
                    dy += sR[1] * m;
                }
                for (std::size_t g = 0; g < contour.groups.size(); ++g) {
                    if (!inBox(groupBoxes[g], p))
                        continue;
                    const double d = polyDist(contour.groups[g].hull, p[0], p[1], false);
                    if (d >= 0.07)
                        continue;
                    // Within 0.03 of the hull the fit replaces the average, at 0.05 the two share
                    // equally, and from 0.07 on the average stands. Where groups overlap, the
                    // later one is blended over the earlier.
                    const double pr = 1.0 - ss(0.03, 0.07, d);
                    const Pt fit = contour.groups[g].fit.ok ? contour.groups[g].fit.at(p) : Pt{0.0, 0.0};
                    dx = dx * (1.0 - pr) + fit[0] * pr;
                    dy = dy * (1.0 - pr) + fit[1] * pr;
                }
                const double fade = ringFade();
                dx *= fade;
                dy *= fade;
            }

            // One slot per own value, which must lie in 0 to 6, so that blobs and profiles sharing
            // it query the protection once per cell.
            std::array<std::optional<double>, 7> keepCache;
            const auto keepOut = [&](int own) {
                auto& slot = keepCache[static_cast<std::size_t>(own)];
                if (!slot)
                    slot = prot.keepOut(own, p);
                return *slot;
            };
            const auto fadeFor = [&](int own) {
                // The ring distance matters only for own 2 and 3 above y = -0.03; elsewhere a 0 is
                // passed and no distance is computed.
                const bool browAbove = (own == 2 || own == 3) && p[1] < -0.03;
                return edgeFade(so.clampedTo(-0.052, -0.022), own, p, browAbove ? dr.clampedTo(-kRingFade, 0.0) : 0.0);
            };
            for (const Blob& b : layers.blobs) {
                const double rho = b.rho(p);
                if (!(rho < 1.0))
                    continue;
                // Cheap factors come first; the fades are worked out only while some weight is
                // left.
                double W = b.weight(rho) * sideMask(b.side, xm, kSideB);
                if (W > 0.0)
                    W *= fadeFor(b.own);
                if (W > 0.0)
                    W *= keepOut(b.own);
                if (!(W > 0.0))
                    continue;
                const Pt s = b.shift(p);
                dx += W * s[0];
                dy += W * s[1];
            }
            for (const BrowShape& shape : layers.profiles) {
                Pt offset{};
                if (!browProfileAt(shape, p, offset))
                    continue;
                const double K = sideMask(shape.side, xm, kSideB);
                if (!(K > 0.0))
                    continue;
                const double m = K * fadeFor(shape.own) * keepOut(shape.own);
                dx += offset[0] * m;
                dy += offset[1] * m;
            }
            const std::size_t q = j * n + i;
            const Pt d = f.vecI({dx, dy});
            DX[q] = static_cast<float>(d[0]);
            DY[q] = static_cast<float>(d[1]);

            if (refine) {
                double sw = 0.0, s4 = 0.0;
                Pt sO{};
                for (const RFK& b : layers.brushes) {
                    const double ex = p[0] - b.x, ey = p[1] - b.y;
                    if (!(ex * ex + ey * ey < b.r * b.r))
                        continue;
                    const double w = 1.0 - ss(b.r0, 1.0, std::sqrt(ex * ex + ey * ey) / b.r);
                    sw += w;
                    sO = add(sO, mul({b.dx, b.dy}, w));
                    s4 += w * w * w * w;
                }
                if (sw > 1e-12) {
                    // Weighted mean of the brush shifts times the fourth root of s4, at most 1. A
                    // single brush gives w times its shift; two brushes with the same shift, each
                    // at w = 0.5, give about 0.59 of it and not the full sum.
                    const double fr = std::min(1.0, std::pow(s4, 0.25)) / sw * ringFade();
                    const Pt r = f.vecI(mul(sO, fr));
                    RX[q] = static_cast<float>(r[0]);
                    RY[q] = static_cast<float>(r[1]);
                }
            }
        }

    // Extreme combinations of items can fold the picture on their own (the contour and feature
    // layers are added, not composed): scale the item layers back until the grid is fold-free.
    if (minDet(DX, DY, {}, {}, 0.0, gridN, gA) < kItemFoldFloor) {
        const std::vector<float> zero(n * n, 0.0f);
        // The item layer is passed as the R layer over a zero base, so m scales it. lo starts at
        // 0, where the determinant is 1, and only moves to values that passed; 12 halvings narrow
        // it to 1/4096.
        double lo = 0.0, hi = 1.0;
        for (int k = 0; k < 12; ++k) {
            const double m = (lo + hi) / 2.0;
            (minDet(zero, zero, DX, DY, m, gridN, gA) >= kItemFoldFloor ? lo : hi) = m;
        }
        for (std::size_t q = 0; q < n * n; ++q) {
            DX[q] = static_cast<float>(lo * static_cast<double>(DX[q]));
            DY[q] = static_cast<float>(lo * static_cast<double>(DY[q]));
        }
        out.shapeScale = lo;
    }

    if (refine) {
        double sc = layers.guardScale;
        // The threshold is capped at half the items' own determinant, so that brushes at scale 0
        // can still pass: items at 0.08 give 0.04, items at 0.1 or more give 0.05.
        const double thr = std::min(0.05, 0.5 * minDet(DX, DY, RX, RY, 0.0, gridN, gA));
        if (minDet(DX, DY, RX, RY, sc, gridN, gA) < thr) {
            double lo = 0.0, hi = sc;
            for (int k = 0; k < 12; ++k) {
                const double m = (lo + hi) / 2.0;
                (minDet(DX, DY, RX, RY, m, gridN, gA) >= thr ? lo : hi) = m;
            }
            sc = lo;
        }
        for (std::size_t q = 0; q < n * n; ++q) {
            DX[q] = static_cast<float>(static_cast<double>(DX[q]) + sc * static_cast<double>(RX[q]));
            DY[q] = static_cast<float>(static_cast<double>(DY[q]) + sc * static_cast<double>(RY[q]));
        }
        out.refineScale = sc;
    }
    out.hasWarp = true;
    out.box = {x0, y0, x1 - x0, y1 - y0};
    // ga leads from pixels to grid coordinates and gf back, both with the origin first; combine
    // reads gf in this order.
    out.ga = {gO[0], gO[1], gA[0], gA[1], gA[2], gA[3]};
    out.gf = {gO[0], gO[1], gEu[0], gEu[1], gEv[0], gEv[1]};
    out.n = gridN;
    out.dx = std::move(DX);
    out.dy = std::move(DY);
    return true;
}

} // namespace face_shape::detail
