// Inputs and outputs of the pose detector, the person-box model and the landmark model.

#include "body/multi_person/model_decode.h"

#include "body/multi_person/image_resample.h"
#include "body/multi_person/landmark_math.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace body_multi::mr {
namespace {

// Widening before multiplying keeps index products out of int arithmetic. The argument must not be
// negative.
std::size_t sz(long v) {
    return static_cast<std::size_t>(v);
}

// The clamp keeps exp finite in float, and the result stays above 0 even for very low logits. NaN
// passes through.
float sigmoidF(float x) {
    return 1.0f / (1.0f + std::exp(-std::clamp(x, -60.0f, 60.0f)));
}

double sigmoidD(double x) {
    return 1.0 / (1.0 + std::exp(-std::clamp(x, -60.0, 60.0)));
}

// Indices of scores in descending order; equal scores keep ascending index order.
template <typename T>
std::vector<std::size_t> byScore(const std::vector<T>& scores) {
    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The comparison needs scores without NaN to be a valid ordering; both decoders drop NaN with
    // their thresholds before they call this.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    return order;
}

} // namespace

// The order must match the detector's output rows, since decoding pairs them by index. At side 224
// the grids are 28, 14 and 7 cells wide, giving 1568 + 392 + 294 = 2254 anchors.
std::vector<std::array<float, 2>> makeAnchors() {
    std::vector<std::array<float, 2>> anchors;
    anchors.reserve(kAnchors);
    const std::pair<int, int> groups[] = {{8, 1}, {16, 1}, {32, 3}};
    for (const auto& [stride, layers] : groups) {
        const int n = (kDetectorSide + stride - 1) / stride;
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                // Centres are rounded to six decimals before narrowing to float: the first of 28
                // cells is 0.017857.
                const double x = std::nearbyint((k + 0.5) / n * 1000000) / 1000000;
                const double y = std::nearbyint((j + 0.5) / n * 1000000) / 1000000;
                // Anchors of one cell are identical copies, because only their centre is used.
                for (int a = 0; a < 2 * layers; ++a)
                    anchors.push_back({static_cast<float>(x), static_cast<float>(y)});
            }
        }
    }
    return anchors;
}

// Scales the longer side to 224 and centres the other. A 640 x 480 image gets scale 0.35, size 224
// x 168, padX 0 and padY 28. Decoding must use the same fit to get back to frame pixels.
DetectorFit detectorFit(int width, int height) {
    DetectorFit fit;
    fit.scale = static_cast<double>(kDetectorSide) / std::max(width, height);
    fit.rw = std::max(1, static_cast<int>(std::nearbyint(width * fit.scale)));
    // A very thin image could round to 0 rows; at least one is kept so that the resize has a valid
    // size.
    fit.rh = std::max(1, static_cast<int>(std::nearbyint(height * fit.scale)));
    // With an odd remainder the extra pixel of padding goes to the right or bottom.
    fit.padX = (kDetectorSide - fit.rw) / 2;
    fit.padY = (kDetectorSide - fit.rh) / 2;
    return fit;
}

void fillDetectorInput(std::span<const std::uint8_t> rgb, int width, int height, const DetectorFit& fit,
                       std::vector<std::uint8_t>& resized, std::vector<float>& input) {
    resized.resize(static_cast<std::size_t>(fit.rw) * static_cast<std::size_t>(fit.rh) * 3);
    resizeAreaRgb(rgb, width, height, fit.rw, fit.rh, resized);
    // Refilling the whole square also clears what an earlier image left in the reused buffer.
    input.assign(static_cast<std::size_t>(kDetectorSide * kDetectorSide * 3), 0.0f);
    for (int y = 0; y < fit.rh; ++y) {
        const std::uint8_t* src = resized.data() + sz(y) * sz(fit.rw) * 3;
        float* dst = input.data() + (sz(fit.padY + y) * sz(kDetectorSide) + sz(fit.padX)) * 3;
        for (int i = 0; i < fit.rw * 3; ++i)
            dst[i] = static_cast<float>(src[i]) / 127.5f - 1.0f;
    }
}

// Thresholds the scores, then walks the candidates from best to worst and keeps a box only if it
// does not overlap one already kept. Boxes are compared in units of the input square and converted
// to frame pixels only once accepted.
std::vector<Det> decodeDetections(std::span<const float> boxes, std::span<const float> scores,
                                  const std::vector<std::array<float, 2>>& anchors, const DetectorFit& fit) {
    const std::size_t n = std::min({anchors.size(), scores.size(), boxes.size() / 12});
    std::vector<float> kept;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < n; ++i) {
        const float s = sigmoidF(scores[i]);
        // A NaN score fails this test and is dropped.
        if (s >= 0.5f) {
            kept.push_back(s);
            index.push_back(i);
        }
    }
    const float side = static_cast<float>(kDetectorSide);
    const float scale = static_cast<float>(fit.scale);
    const float padX = static_cast<float>(fit.padX);
    const float padY = static_cast<float>(fit.padY);
    std::vector<std::array<float, 4>> accepted;
    std::vector<Det> out;
    for (std::size_t k : byScore(kept)) {
        const std::size_t i = index[k];
        // Each row holds a centre offset, a width and height, then four x, y point offsets, all in
        // input pixels. Centre and points are relative to the anchor; the size is not.
        const float* r = boxes.data() + i * 12;
        const float ax = anchors[i][0];
        const float ay = anchors[i][1];
        const float cx = ax + r[0] / side;
        const float cy = ay + r[1] / side;
        const float hw = r[2] / side * 0.5f;
        const float hh = r[3] / side * 0.5f;
        const std::array<float, 4> box = {cx - hw, cy - hh, cx + hw, cy + hh};
        const float area = (box[2] - box[0]) * (box[3] - box[1]);
        // Only accepted boxes can suppress, so a dropped box does not remove its neighbours. Two
        // 0.2 x 0.2 boxes shifted by 0.1 share 0.02 of a union of 0.06; that ratio of 0.33 exceeds
        // 0.3 and the weaker one goes.
        const bool overlaps = std::any_of(accepted.begin(), accepted.end(), [&](const std::array<float, 4>& a) {
            const float iw = std::max(0.0f, std::min(a[2], box[2]) - std::max(a[0], box[0]));
            const float ih = std::max(0.0f, std::min(a[3], box[3]) - std::max(a[1], box[1]));
            const float inter = iw * ih;
            const float uni = (a[2] - a[0]) * (a[3] - a[1]) + area - inter;
            // Testing the union first avoids dividing by zero for boxes without area.
            return uni > 0.0f && inter / uni > 0.3f;
        });
        if (overlaps)
            continue;
        accepted.push_back(box);
        Det d;
        d.score = kept[k];
        for (std::size_t j = 0; j < 4; ++j) {
            // Undoes the fit: to input pixels, minus the padding, divided by the scale. With padY
            // 28 and scale 0.35, y = 0.5 becomes (112 - 28) / 0.35 = 240, the middle of a 480
            // pixel high frame.
            d.kp[j][0] = ((ax + r[4 + 2 * j] / side) * side - padX) / scale;
            d.kp[j][1] = ((ay + r[5 + 2 * j] / side) * side - padY) / scale;
        }
        d.box = {(box[0] * side - padX) / scale, (box[1] * side - padY) / scale, (box[2] * side - padX) / scale,
                 (box[3] * side - padY) / scale};
        out.push_back(d);
    }
    return out;
}

// Cells run row by row, finest stride first, and decodeYolox relies on this order to match output
// rows. A side of 416 gives 52 x 52 + 26 x 26 + 13 x 13 = 3549 cells.
std::vector<std::array<float, 3>> yoloxGrid(int side) {
    std::vector<std::array<float, 3>> grid;
    for (int stride : {8, 16, 32}) {
        const int n = side / stride;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                grid.push_back({static_cast<float>(c), static_cast<float>(r), static_cast<float>(stride)});
    }
    return grid;
}

// The image sits at the top left with no offset, so decoding needs only the scale to return to the
// frame.
YoloxFit yoloxFit(int side, int width, int height) {
    YoloxFit fit;
    fit.scale = std::min(static_cast<double>(side) / width, static_cast<double>(side) / height);
    fit.rw = static_cast<int>(std::nearbyint(fit.scale * width));
    fit.rh = static_cast<int>(std::nearbyint(height * fit.scale));
    return fit;
}

void fillYoloxInput(std::span<const std::uint8_t> rgb, int width, int height, int side, const YoloxFit& fit,
                    std::vector<std::uint8_t>& resized, std::vector<float>& input) {
    const std::size_t plane = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    input.assign(plane * 3, 114.0f);
    const int rw = std::min(fit.rw, side);
    const int rh = std::min(fit.rh, side);
    // A side that rounded to 0 leaves the input as plain padding.
    if (rw < 1 || rh < 1)
        return;
    resized.resize(static_cast<std::size_t>(rw) * static_cast<std::size_t>(rh) * 3);
    resizeLinearRgb(rgb, width, height, rw, rh, resized);
    for (int y = 0; y < rh; ++y) {
        const std::uint8_t* src = resized.data() + sz(y) * sz(rw) * 3;
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(side);
        for (int x = 0; x < rw; ++x) {
            // Interleaved RGB is split into separate planes in reverse channel order, each plane
            // starting side x side values after the previous one.
            input[row + static_cast<std::size_t>(x)] = src[x * 3 + 2];
            input[plane + row + static_cast<std::size_t>(x)] = src[x * 3 + 1];
            input[2 * plane + row + static_cast<std::size_t>(x)] = src[x * 3];
        }
    }
}

std::vector<YDet> decodeYolox(std::span<const float> values, std::span<const std::int64_t> shape,
                              const std::vector<std::array<float, 3>>& grid, double scale, int width, int height) {
    // Checked before any value is read: one row per grid cell, and at least the six values used
    // from each row.
    if (shape.size() != 3 || shape[1] != static_cast<std::int64_t>(grid.size()) || shape[2] < 6 ||
        values.size() < grid.size() * static_cast<std::size_t>(shape[2]))
        throw std::runtime_error("multi_yolox_shape");
    const std::size_t k = static_cast<std::size_t>(shape[2]);
    struct Cand {
        float score;
        std::array<float, 4> box;
    };
    std::vector<Cand> cands;
    std::vector<float> scores;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const float* r = values.data() + i * k;
        const float score = r[4] * r[5];
        // Written as a negated comparison so that a NaN score is skipped as well.
        if (!(static_cast<double>(score) > 0.35))
            continue;
        const float stride = grid[i][2];
        // Offsets are in cells: column 10 with offset 0.5 at stride 16 gives x = 168. Sizes are
        // stored as logarithms, so exp keeps them from going negative.
        const float cx = (grid[i][0] + r[0]) * stride;
        const float cy = (grid[i][1] + r[1]) * stride;
        const float w = std::exp(r[2]) * stride;
        const float h = std::exp(r[3]) * stride;
        cands.push_back({score,
                         {static_cast<float>(static_cast<double>(cx - w * 0.5f) / scale),
                          static_cast<float>(static_cast<double>(cy - h * 0.5f) / scale),
                          static_cast<float>(static_cast<double>(cx + w * 0.5f) / scale),
                          static_cast<float>(static_cast<double>(cy + h * 0.5f) / scale)}});
        scores.push_back(score);
    }
    // These pointers refer into cands, which must not grow from here on.
    std::vector<const Cand*> kept;
    for (std::size_t i : byScore(scores)) {
        const Cand& c = cands[i];
        // Same greedy scheme as in decodeDetections, but computed in double and with a limit of
        // 0.45.
        const bool drop = std::any_of(kept.begin(), kept.end(), [&](const Cand* q) {
            const double ox = std::min<double>(q->box[2], c.box[2]) - std::max<double>(q->box[0], c.box[0]);
            const double oy = std::min<double>(q->box[3], c.box[3]) - std::max<double>(q->box[1], c.box[1]);
            const double inter = (ox > 0 && oy > 0) ? ox * oy : 0.0;
            const double areaQ =
                static_cast<double>(q->box[2] - q->box[0]) * static_cast<double>(q->box[3] - q->box[1]);
            const double areaC = static_cast<double>(c.box[2] - c.box[0]) * static_cast<double>(c.box[3] - c.box[1]);
            const double uni = areaQ + areaC - inter;
            return uni > 1e-12 && inter / uni > 0.45;
        });
        if (!drop)
            kept.push_back(&c);
    }
    std::vector<YDet> out;
    for (const Cand* c : kept) {
        YDet y;
        y.score = c->score;
        // Clamping comes after suppression, so overlaps were judged on the full boxes. A box
        // wholly outside the frame is still returned, with zero width or height.
        y.box = {std::clamp<double>(c->box[0], 0, width), std::clamp<double>(c->box[1], 0, height),
                 std::clamp<double>(c->box[2], 0, width), std::clamp<double>(c->box[3], 0, height)};
        out.push_back(y);
    }
    std::stable_sort(out.begin(), out.end(), [](const YDet& a, const YDet& b) { return a.score > b.score; });
    return out;
}

// Rotates and scales around the crop centre (128, 128). With size 512, angle 0 and centre (300,
// 200) the scale is 2 and the shift is (44, -56), so crop pixel (128, 128) lands on (300, 200).
std::array<double, 6> cropToFrame(const Roi& roi) {
    const double s = roi.size / kLandmarkSide;
    const double c = std::cos(roi.angle);
    const double n = std::sin(roi.angle);
    return {s * c, -s * n, roi.cx - 128 * s * (c - n), s * n, s * c, roi.cy - 128 * s * (n + c)};
}

// Refines each point on its heatmap where that is confident, maps it to the frame with t, then
// warps the segmentation into a quarter-size mask. Previous contents of points, visibilities,
// probabilities and mask are replaced, so one result can be reused.
void decodeLandmarks(const LandmarkOutputs& raw, const std::array<double, 6>& t, int width, int height, PResX& out) {
    out.presence = sigmoidF(raw.presence[0]);
    out.pts.assign(kPoints, Pt{});
    out.vis.assign(kPoints, 0.0);
    for (int p = 0; p < kPoints; ++p) {
        double lx = raw.points[static_cast<std::size_t>(p) * 5];
        double ly = raw.points[static_cast<std::size_t>(p) * 5 + 1];
        // One heatmap cell covers 4 crop pixels, so x = 100 falls in column 25. Truncation puts
        // values just below 0 in cell 0; a point further out, or NaN, skips the refinement.
        const double hx = std::trunc(lx / 256 * 64);
        const double hy = std::trunc(ly / 256 * 64);
        if (hx >= 0 && hx <= 63 && hy >= 0 && hy <= 63) {
            const int cx = static_cast<int>(hx);
            const int cy = static_cast<int>(hy);
            double total = 0, peak = 0, sumC = 0, sumR = 0;
            // The window is 7 x 7 cells around the point, cut off at the heatmap border.
            for (int r = std::max(cy - 3, 0); r <= std::min(cy + 3, 63); ++r) {
                for (int c = std::max(cx - 3, 0); c <= std::min(cx + 3, 63); ++c) {
                    // The heatmap is stored by row, then column, then point, so the values of all
                    // 39 points for one cell are adjacent.
                    const double h = sigmoidD(static_cast<double>(raw.heatmap[(sz(r) * 64 + sz(c)) * kPoints + sz(p)]));
                    total += h;
                    peak = std::max(peak, h);
                    sumC += h * c;
                    sumR += h * r;
                }
            }
            // Without a cell of at least 0.5 the model's own coordinates stand. Otherwise the
            // weighted mean cell replaces them: equal weights in columns 25 and 26 give 25.5,
            // which is x = 102.
            if (peak >= 0.5 && total > 0) {
                lx = (sumC / 64 / total) * 256;
                ly = (sumR / 64 / total) * 256;
            }
        }
        out.pts[static_cast<std::size_t>(p)] = {t[0] * lx + t[1] * ly + t[2], t[3] * lx + t[4] * ly + t[5]};
        out.vis[static_cast<std::size_t>(p)] = sigmoidD(raw.points[static_cast<std::size_t>(p) * 5 + 3]);
    }
    out.prob.resize(kSegmentValues);
    for (std::size_t i = 0; i < kSegmentValues; ++i)
        out.prob[i] = sigmoidF(raw.segment[i]);
    out.toFrame = t;
    double q[6];
    // Scaling all six values by a quarter makes the map end in quarter-size frame pixels. The mask
    // size rounds up, so a width of 1917 gives 480 columns.
    for (int i = 0; i < 6; ++i)
        q[i] = t[static_cast<std::size_t>(i)] * 0.25;
    const std::vector<float> quarter =
        warpAffineLinear(out.prob, kLandmarkSide, kLandmarkSide, q, (width + 3) / 4, (height + 3) / 4, false);
    out.mask.resize(quarter.size());
    out.maskArea = 0;
    for (std::size_t i = 0; i < quarter.size(); ++i) {
        // The area counts mask pixels, each standing for about 4 x 4 frame pixels.
        out.mask[i] = quarter[i] > 0.5f ? 1 : 0;
        out.maskArea += out.mask[i];
    }
    out.hasMask = true;
}

// Warps the stored crop probabilities again at full frame size instead of enlarging the
// quarter-size mask, which has only zeros and ones.
std::vector<std::uint8_t> segFull(const PRes& result, int width, int height) {
    std::vector<std::uint8_t> out(
        static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)), 0);
    // The cast gives null for a result that is not a PResX and so has no probabilities; the output
    // is then all zeros.
    const auto* x = dynamic_cast<const PResX*>(&result);
    if (result.id < 0 || !result.hasMask || !x || x->prob.size() < kSegmentValues)
        return out;
    const std::vector<float> full =
        warpAffineLinear(x->prob, kLandmarkSide, kLandmarkSide, x->toFrame.data(), width, height, false);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float v = full[i];
        // The limits are applied before the conversion to a byte, which truncates: 0.5 gives 127,
        // and 255 needs a probability of 1.
        out[i] = v < 0 ? 0 : (v > 1 ? 255 : static_cast<std::uint8_t>(std::trunc(v * 255)));
    }
    return out;
}

} // namespace body_multi::mr
