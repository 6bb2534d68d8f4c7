#include "face/luma_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::face_motion {

namespace {

// The face's block of the analysed frame (the part of the box measureShift matches), sampled every
// `step` pixels, and its centre.
struct Block {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int step = 1;
    double cx = 0, cy = 0;
    int samples = 0;
};

// The scale's step of the coarse search (in its logarithm) and the searched steps either side of 1.
constexpr double kCoarseStep = 0.02;
const int kCoarseSteps = static_cast<int>(std::floor(std::log(kLargestScale) / kCoarseStep));
// The refinement moves the shift at most this far (pixels) from the one it started at.
constexpr double kMostShiftChange = 3.0;
// The smallest block side (pixels) a scale is measured on.
constexpr int kSmallestSide = 12;

constexpr double kUnmeasured = std::numeric_limits<double>::infinity();

// Mean absolute difference between the block and the drawn frame sampled (bilinearly) at
// centre + t + s * (q - centre); unmeasured when less than half of the block lands in the frame.
double difference(const LumaFrame& analysed, const LumaFrame& drawn, const Block& b, double s, double tx, double ty) {
    const int W = static_cast<int>(drawn.width), H = static_cast<int>(drawn.height);
    const double maxX = W - 1, maxY = H - 1;
    double sum = 0;
    int n = 0;
    for (int y = b.y0; y < b.y1; y += b.step) {
        const std::uint8_t* row = analysed.luma.data() + static_cast<std::ptrdiff_t>(y) * W;
        const double py = b.cy + ty + s * (y - b.cy);
        if (py < 0 || py > maxY)
            continue;
        const int iy = static_cast<int>(py);
        const int iy1 = std::min(iy + 1, H - 1);
        const double fy = py - iy;
        const std::uint8_t* top = drawn.luma.data() + static_cast<std::ptrdiff_t>(iy) * W;
        const std::uint8_t* bottom = drawn.luma.data() + static_cast<std::ptrdiff_t>(iy1) * W;
        for (int x = b.x0; x < b.x1; x += b.step) {
            const double px = b.cx + tx + s * (x - b.cx);
            if (px < 0 || px > maxX)
                continue;
            const int ix = static_cast<int>(px);
            const int ix1 = std::min(ix + 1, W - 1);
            const double fx = px - ix;
            const double upper = top[ix] + (top[ix1] - top[ix]) * fx;
            const double lower = bottom[ix] + (bottom[ix1] - bottom[ix]) * fx;
            sum += std::abs(static_cast<double>(row[x]) - (upper + (lower - upper) * fy));
            ++n;
        }
    }
    return 2 * n >= b.samples && n > 0 ? sum / n : kUnmeasured;
}

} // namespace

ScaleMeasure measureScale(const LumaFrame& analysed, const LumaFrame& drawn, const Box4& box, Shift shift) {
    if (!detail::comparable(analysed, drawn, box) || !std::isfinite(shift[0]) || !std::isfinite(shift[1]))
        return {};
    const int W = static_cast<int>(analysed.width), H = static_cast<int>(analysed.height);
    const double fW = W, fH = H;
    // Clamped first so that an absurd box cannot overflow the integer conversion.
    const auto pixel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1e8, 1e8))); };
    Block b;
    const double bx = box[0], by = box[1], bw = box[2], bh = box[3];
    b.x0 = std::max(pixel((bx + 0.15 * bw) * fW), 0);
    b.x1 = std::min(pixel((bx + 0.85 * bw) * fW), W);
    b.y0 = std::max(pixel((by + 0.1 * bh) * fH), 0);
    b.y1 = std::min(pixel((by + 0.8 * bh) * fH), H);
    const double tx0 = double{shift[0]} * fW, ty0 = double{shift[1]} * fH;
    ScaleMeasure out;
    out.shift = shift;
    if (b.x1 - b.x0 < kSmallestSide || b.y1 - b.y0 < kSmallestSide) {
        out.centre = {box[0] + box[2] / 2, box[1] + box[3] / 2};
        out.trusted = true;
        return out;
    }
    b.cx = (b.x0 + b.x1 - 1) / 2.0;
    b.cy = (b.y0 + b.y1 - 1) / 2.0;
    // About 24 samples a side: the zoom shows over the whole block, not in its every pixel.
    b.step = std::max(1, (std::min(b.x1 - b.x0, b.y1 - b.y0) + 12) / 24);
    b.samples = ((b.x1 - b.x0 + b.step - 1) / b.step) * ((b.y1 - b.y0 + b.step - 1) / b.step);
    // Pixel k of the luma frame covers k..k+1 of its width: its centre lies half a pixel on.
    out.centre = {static_cast<float>((b.cx + 0.5) / fW), static_cast<float>((b.cy + 0.5) / fH)};

    // Coarse: the scale alone, at the measured shift.
    int bestK = 0;
    double best = difference(analysed, drawn, b, 1.0, tx0, ty0);
    for (int k = -kCoarseSteps; k <= kCoarseSteps; ++k) {
        const double d = difference(analysed, drawn, b, std::exp(k * kCoarseStep), tx0, ty0);
        if (d < best) {
            best = d;
            bestK = k;
        }
    }
    if (!std::isfinite(best))
        return {};
    // Refined: scale and shift together, in ever smaller steps.
    double logS = bestK * kCoarseStep, tx = tx0, ty = ty0;
    double sStep = kCoarseStep / 2, tStep = 0.5;
    // One step along each of the three at a time: a few dozen block comparisons per face.
    constexpr int kAxes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int round = 0; round < 5; ++round, sStep /= 2, tStep /= 2) {
        for (int moves = 0; moves < 3; ++moves) {
            double nextS = logS, nextX = tx, nextY = ty;
            for (const auto& a : kAxes) {
                const double s = logS + a[0] * sStep, x = tx + a[1] * tStep, y = ty + a[2] * tStep;
                if (std::abs(x - tx0) > kMostShiftChange || std::abs(y - ty0) > kMostShiftChange)
                    continue;
                const double d = difference(analysed, drawn, b, std::exp(s), x, y);
                if (d < best) {
                    best = d;
                    nextS = s;
                    nextX = x;
                    nextY = y;
                }
            }
            if (nextS == logS && nextX == tx && nextY == ty)
                break;
            logS = nextS;
            tx = nextX;
            ty = nextY;
        }
    }
    // A scale at the end of the range may lie short of the zoom, as a jump lies beyond the search.
    const bool reached = std::abs(logS) >= kCoarseSteps * kCoarseStep - 1e-9;
    if (reached)
        return out;
    // A match that still differs strongly says nothing about the scale: the shift stays as measured.
    if (best > kTrustedDifference) {
        out.trusted = true;
        return out;
    }
    out.shift = {static_cast<float>(tx / fW), static_cast<float>(ty / fH)};
    out.scale = static_cast<float>(std::exp(logS));
    out.trusted = true;
    out.alike = true;
    return out;
}

} // namespace orvane::face_motion
