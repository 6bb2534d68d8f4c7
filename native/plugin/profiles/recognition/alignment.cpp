// Face alignment by one least-squares similarity transform, and the pose gate.

#include "profiles/recognition/alignment.h"

#include "profiles/recognition/feature_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace rr {
namespace {

constexpr std::array<int, 16> EA{33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246};
constexpr std::array<int, 16> EB{362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398};
constexpr double kTemplateX = 32.014857142857146;
constexpr double kTemplateY = 41.08685714285714;
// Offsets from the mean (kTemplateX, kTemplateY), in the order of source in align_face: the
// centres of EA and EB, then mesh points 1, 61 and 291. Each column sums to zero, so the fit needs
// no translation term. The first target is 32.0149 - 10.1349 = 21.88 across and 29.54 down.
constexpr std::array<std::array<double, 2>, 5> kTemplate{{{-10.134857142857147, -11.543999999999997},
                                                          {10.002285714285712, -11.658285714285714},
                                                          {0.002285714285712004, -0.09257142857143208},
                                                          {-8.272000000000006, 11.696000000000005},
                                                          {8.40228571428571, 11.598857142857149}}};

struct Point {
    double x = 0.0, y = 0.0;
};

Point meshPoint(const float* mesh, int k) {
    return {static_cast<double>(mesh[k * 3]), static_cast<double>(mesh[k * 3 + 1])};
}

Point centreOf(const float* mesh, const std::array<int, 16>& contour) {
    Point c;
    for (int k : contour) {
        const Point p = meshPoint(mesh, k);
        c.x += p.x / 16.0;
        c.y += p.y / 16.0;
    }
    return c;
}

} // namespace

bool align_face(const uint8_t* image, int w, int h, size_t stride, const float* mesh, double scale, uint8_t* crop) {
    std::memset(crop, 0, kCropBytes);
    const std::array<Point, 5> source{centreOf(mesh, EA), centreOf(mesh, EB), meshPoint(mesh, 1), meshPoint(mesh, 61),
                                      meshPoint(mesh, 291)};
    Point c;
    for (const Point& p : source) {
        c.x += p.x / 5.0;
        c.y += p.y / 5.0;
    }
    // Closed form of the least-squares fit: S is the spread of the source, dot and cross its
    // agreement with the template unturned and turned by 90 degrees. The forward map is x' = a x -
    // b y, y' = b x + a y.
    double S = 0.0, dot = 0.0, cross = 0.0;
    for (size_t k = 0; k < 5; ++k) {
        const double px = source[k].x - c.x, py = source[k].y - c.y;
        S += px * px + py * py;
        dot += px * kTemplate[k][0] + py * kTemplate[k][1];
        cross += px * kTemplate[k][1] - py * kTemplate[k][0];
    }
    // The negated comparison also refuses a NaN. Two rows and columns are needed because each
    // sample reads a 2 x 2 neighbourhood.
    if (w < 2 || h < 2 || !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(S) || !(S > 0.0))
        return false;
    const double a = dot / S, b = cross / S, det = a * a + b * b;
    if (!std::isfinite(det) || !(det > 0.0))
        return false;

    const double inverseScale = std::isfinite(scale) && scale > 0.0 ? 1.0 / scale : 1.0;
    // A scale of 0.5 gives k = 2 and o = 0.5, so samples lie half a pixel either side of the
    // position. An unusable scale gives 1, and the cap of 64 bounds the work per crop pixel.
    const int k = static_cast<int>(std::max(1.0, std::min(std::round(inverseScale), 64.0)));
    const double o = (k - 1) / 2.0;
    // Keeps x0 + 1 and y0 + 1 inside the image: with w = 640, sx ends at 638.999, x0 at 638 and
    // the right neighbour at 639.
    const double maxX = w - 1.001, maxY = h - 1.001;
    for (int i = 0; i < kCropSide; ++i)
        for (int j = 0; j < kCropSide; ++j) {
            const double Q = j - kTemplateX, O = i - kTemplateY;
            // The inverse of the fit, from crop to image. A face twice the template's size gives a
            // = 0.5, b = 0 and det = 0.25, so one crop pixel steps 0.5 / 0.25 = 2 image pixels.
            const double x = c.x + (a * Q + b * O) / det, y = c.y + (a * O - b * Q) / det;
            double sum[3] = {0.0, 0.0, 0.0};
            for (int v = 0; v < k; ++v)
                for (int u = 0; u < k; ++u) {
                    // Clamping also catches positions too far out to be finite after the fit.
                    const double sx = std::min(std::max(x + u - o, 0.0), maxX);
                    const double sy = std::min(std::max(y + v - o, 0.0), maxY);
                    const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
                    const double fx = sx - x0, fy = sy - y0;
                    const uint8_t* row0 = image + static_cast<size_t>(y0) * stride + static_cast<size_t>(x0) * 3;
                    const uint8_t* row1 = row0 + stride;
                    for (size_t ch = 0; ch < 3; ++ch)
                        sum[ch] += (row0[ch] * (1.0 - fx) + row0[3 + ch] * fx) * (1.0 - fy) +
                                   (row1[ch] * (1.0 - fx) + row1[3 + ch] * fx) * fy;
                }
            uint8_t* out = crop + static_cast<size_t>(i * kCropSide + j) * 3;
            for (size_t ch = 0; ch < 3; ++ch)
                out[ch] = static_cast<uint8_t>(std::round(std::min(sum[ch] / (k * k), 255.0)));
        }
    return true;
}

bool pose_ok(const float* mesh, double confidence, double yawLimit, double scale) {
    if (!(confidence > 0.85))
        return false;
    const auto P = [mesh, scale](int k) {
        return Point{static_cast<double>(mesh[k * 3]) * scale, static_cast<double>(mesh[k * 3 + 1]) * scale};
    };
    const Point left = P(234), right = P(454), eyeA = P(33), eyeB = P(263), nose = P(1), chin = P(152);
    const double W = std::hypot(right.x - left.x, right.y - left.y);
    const double E = std::hypot(eyeB.x - eyeA.x, eyeB.y - eyeA.y);
    // Unit vector along the eye line, so that pitch and yaw below do not change when the head is
    // tilted in the image plane.
    const Point e{(eyeB.x - eyeA.x) / (E + 1e-6), (eyeB.y - eyeA.y) / (E + 1e-6)};
    const Point eyeMid{(eyeA.x + eyeB.x) / 2.0, (eyeA.y + eyeB.y) / 2.0};
    const Point cheekMid{(left.x + right.x) / 2.0, (left.y + right.y) / 2.0};
    // Distance of the nose over distance of the chin, both at right angles to the eye line: eyes
    // at y 100, nose at 140 and chin at 200 give 0.4, which passes.
    const double pitch = (e.x * (nose.y - eyeMid.y) - e.y * (nose.x - eyeMid.x)) /
                         ((e.x * (chin.y - eyeMid.y) - e.y * (chin.x - eyeMid.x)) + 1e-6);
    // Offset of the nose from the cheek midpoint in half face widths: cheeks at 0 and 200 with the
    // nose at 130 give 0.3.
    const double yaw = std::fabs(e.x * (nose.x - cheekMid.x) + e.y * (nose.y - cheekMid.y)) / (0.5 * (W + 1e-6));
    return W + 1e-6 >= 22.0 && pitch > 0.18 && pitch < 0.62 && yaw < yawLimit;
}

} // namespace rr
