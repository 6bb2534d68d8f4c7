/*
 * Measures how far a point lies from a colour shape, decides whether the shape covers it, and
 * softens coverage images. shapeSD returns a distance that is negative inside, and shapeHit
 * answers whether that distance is below 0.5, using cheaper squared tests first and an exact one
 * close to the limit. The two must agree on every shape's edge, including the minimum line width
 * of 1. The cosine and sine come from the caller and matter only for ellipses. gaussBlur works
 * separately, as one pass along rows and one along columns.
 */
#include "shaping/shape_distance.h"
#include "shaping/plane_geometry.h"

#include <algorithm>
#include <cmath>

namespace face_shape::detail {

namespace {

double segmentDist2(const Pt& a, const Pt& b, double x, double y) {
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    const double l2 = ex * ex + ey * ey;
    double t = 0.0;
    // Coinciding ends leave t at 0, which gives the distance to a without dividing by zero.
    if (l2 > 0.0)
        t = std::clamp(((x - a[0]) * ex + (y - a[1]) * ey) / l2, 0.0, 1.0);
    const double qx = x - a[0] - t * ex, qy = y - a[1] - t * ey;
    return qx * qx + qy * qy;
}

// Zero inside the segment's bounding box, and never more than the squared distance to the segment
// itself. A box beyond a limit therefore rules its segment out.
double boxDist2(const Pt& a, const Pt& b, double x, double y) {
    const double bx = std::max({std::min(a[0], b[0]) - x, x - std::max(a[0], b[0]), 0.0});
    const double by = std::max({std::min(a[1], b[1]) - y, y - std::max(a[1], b[1]), 0.0});
    return bx * bx + by * by;
}

double polylineDist(const ColorShape& s, double x, double y) {
    const double half = std::max(s.width, 1.0) / 2.0;
    // One point makes no segment; the huge distance reads as far outside.
    if (s.pts.size() < 2)
        return 1e18 - half;
    const std::size_t segments = s.pts.size() - 1;
    double best = 1e300;
    if (segments <= 64) {
        double best2 = 1e300;
        std::vector<double> d2(segments);
        for (std::size_t i = 0; i < segments; ++i) {
            d2[i] = segmentDist2(s.pts[i], s.pts[i + 1], x, y);
            best2 = std::min(best2, d2[i]);
        }
        // A second loop is needed because the smallest square must be known first. Only segments
        // that tie with it up to rounding cost a square root.
        for (std::size_t i = 0; i < segments; ++i)
            if (d2[i] <= best2 * 1.000000000001)
                best = std::min(best, std::sqrt(d2[i]));
    } else {
        for (std::size_t i = 0; i < segments; ++i)
            best = std::min(best, std::sqrt(segmentDist2(s.pts[i], s.pts[i + 1], x, y)));
    }
    return best - half;
}

} // namespace

double shapeSD(const ColorShape& s, double px, double py, double cosA, double sinA) {
    switch (s.kind) {
    case Polygon:
        return s.pts.size() < 3 ? 1e9 : polyDist(s.pts, px, py, true);
    case Circle:
        return s.pts.empty() ? 1e9 : std::hypot(px - s.pts[0][0], py - s.pts[0][1]) - s.radius;
    case Ellipse: {
        if (s.pts.empty())
            return 1e9;
        const double dx = px - s.pts[0][0], dy = py - s.pts[0][1];
        // Turns the offset into the ellipse's own axes and scales it so that the edge becomes the
        // unit circle. The result is exact in sign but can understate the distance: with rx = 4
        // and ry = 2, a point 8 out along the long axis gives 2 * (2 - 1) = 2, not 4.
        const double u = (cosA * dx + sinA * dy) / s.rx, v = (-sinA * dx + cosA * dy) / s.ry;
        return std::min(s.rx, s.ry) * (std::sqrt(u * u + v * v) - 1.0);
    }
    case Polyline:
        return polylineDist(s, px, py);
    default:
        return 1e9;
    }
}

bool shapeHit(const ColorShape& s, double px, double py, double cosA, double sinA) {
    switch (s.kind) {
    case Polygon: {
        const std::size_t count = s.pts.size();
        if (count < 3)
            return false;
        bool inside = false;
        // Just above 0.5 squared, so that rounding in the box test does not drop an edge the
        // segment test would accept.
        const double reach2 = 0.25000000025;
        for (std::size_t i = 0, prev = count - 1; i < count; prev = i++) {
            const Pt& a = s.pts[i];
            const Pt& b = s.pts[prev];
            if ((a[1] > py) != (b[1] > py) && px < (b[0] - a[0]) * (py - a[1]) / (b[1] - a[1]) + a[0])
                inside = !inside;
        }
        if (inside)
            return true;
        // Reached only by points outside the outline, which still count when an edge is closer
        // than 0.5.
        for (std::size_t i = 0, prev = count - 1; i < count; prev = i++) {
            if (boxDist2(s.pts[i], s.pts[prev], px, py) > reach2)
                continue;
            if (segmentDist2(s.pts[i], s.pts[prev], px, py) < 0.25)
                return true;
        }
        return false;
    }
    case Circle: {
        if (s.pts.empty())
            return false;
        const double R = s.radius + 0.5;
        // Without this check a radius below -0.5 would pass the squared test, since R * R is
        // positive again.
        if (!(R > 0.0))
            return false;
        const double dx = px - s.pts[0][0], dy = py - s.pts[0][1];
        const double d2 = dx * dx + dy * dy;
        // Squares settle all but a very thin ring around R, and only there is the exact distance
        // taken.
        if (d2 < 0.999999999 * R * R)
            return true;
        if (d2 > 1.000000001 * R * R)
            return false;
        return std::hypot(dx, dy) - s.radius < 0.5;
    }
    case Polyline: {
        if (s.pts.size() < 2)
            return false;
        // Half the line width plus the 0.5 margin: a width of 3 gives H = 2.
        const double H = std::max(s.width, 1.0) / 2.0 + 0.5;
        const double H2 = H * H;
        bool near = false;
        for (std::size_t i = 0; i + 1 < s.pts.size(); ++i) {
            if (boxDist2(s.pts[i], s.pts[i + 1], px, py) > 1.000000001 * H2)
                continue;
            const double d2 = segmentDist2(s.pts[i], s.pts[i + 1], px, py);
            if (d2 < 0.999999999 * H2)
                return true;
            // Remembers that a segment was too close to the limit to call, so the full distance is
            // computed only in that case.
            near = near || d2 <= 1.000000001 * H2;
        }
        return near && shapeSD(s, px, py, cosA, sinA) < 0.5;
    }
    default:
        return shapeSD(s, px, py, cosA, sinA) < 0.5;
    }
}

namespace {

// One pass along lines of `count` values `stride` apart, `lines` lines `lineStep` apart.
void blurPass(const std::vector<float>& in, std::vector<float>& out, std::int32_t count, std::size_t stride,
              std::int32_t lines, std::size_t lineStep, double sigma) {
    // Lets one routine serve both directions: rows use stride 1 and lineStep w, columns the
    // reverse.
    const auto at = [&](std::int32_t line, std::int32_t k) -> std::size_t {
        return static_cast<std::size_t>(line) * lineStep + static_cast<std::size_t>(k) * stride;
    };
    if (sigma < 2.0) {
        // Short kernels are summed directly. A sigma of 1.5 gives R = 5 and 11 weights, which are
        // then divided by their sum so that even areas keep their level.
        const int R = std::max(static_cast<int>(std::ceil(3.0 * sigma)), 1);
        std::vector<float> w(static_cast<std::size_t>(2 * R + 1));
        double sum = 0.0;
        for (int t = -R; t <= R; ++t) {
            w[static_cast<std::size_t>(t + R)] = static_cast<float>(std::exp(-0.5 * t * t / (sigma * sigma)));
            sum += static_cast<double>(w[static_cast<std::size_t>(t + R)]);
        }
        for (float& v : w)
            v = static_cast<float>(static_cast<double>(v) / sum);
        for (std::int32_t line = 0; line < lines; ++line)
            for (std::int32_t k = 0; k < count; ++k) {
                double acc = 0.0;
                // Values past the ends of a line count as 0 and the weights are not rescaled, so
                // coverage fades towards the tile's border.
                for (int t = std::max(-R, -k); t <= std::min(R, count - 1 - k); ++t)
                    acc += static_cast<double>(w[static_cast<std::size_t>(t + R)] * in[at(line, k + t)]);
                out[at(line, k)] = static_cast<float>(acc);
            }
        return;
    }
    // Three box averages of width 2 * rb + 1 come close to a Gaussian. Their summed variance is rb
    // * rb + rb, and solving that for sigma squared gives this formula. A sigma of 3 gives 2.54,
    // rounded to rb = 3, a width of 7.
    const long rb = std::max(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0), 1L);
    const double div = static_cast<double>(2 * rb + 1);
    std::vector<double> line(static_cast<std::size_t>(count)), next(static_cast<std::size_t>(count));
    for (std::int32_t l = 0; l < lines; ++l) {
        for (std::int32_t k = 0; k < count; ++k)
            line[static_cast<std::size_t>(k)] = static_cast<double>(in[at(l, k)]);
        for (int pass = 0; pass < 3; ++pass) {
            double acc = 0.0;
            // Loads the window for k = 0. After that each step adds the value entering and
            // subtracts the one leaving, so the cost does not grow with rb. The results go to next
            // because old values are still needed for the subtraction.
            for (long k = 0; k <= std::min<long>(rb, count - 1); ++k)
                acc += line[static_cast<std::size_t>(k)];
            for (long k = 0; k < count; ++k) {
                next[static_cast<std::size_t>(k)] = acc / div;
                if (k + rb + 1 < count)
                    acc += line[static_cast<std::size_t>(k + rb + 1)];
                if (k - rb >= 0)
                    acc -= line[static_cast<std::size_t>(k - rb)];
            }
            std::swap(line, next);
        }
        for (std::int32_t k = 0; k < count; ++k)
            out[at(l, k)] = static_cast<float>(line[static_cast<std::size_t>(k)]);
    }
}

} // namespace

void gaussBlur(std::vector<float>& img, std::int32_t w, std::int32_t h, double sigmaX, double sigmaY) {
    if (w <= 0 || h <= 0 || img.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return;
    std::vector<float> tmp(img.size(), 0.0f);
    if (sigmaX > 0.3) {
        // The input and output must be different images, since blurPass reads neighbours after
        // writing earlier cells. After the swap img holds the result, and tmp can be overwritten
        // by the next pass.
        blurPass(img, tmp, w, 1, h, static_cast<std::size_t>(w), sigmaX);
        img.swap(tmp);
    }
    if (sigmaY > 0.3) {
        blurPass(img, tmp, h, static_cast<std::size_t>(w), w, 1, sigmaY);
        img.swap(tmp);
    }
}

} // namespace face_shape::detail
