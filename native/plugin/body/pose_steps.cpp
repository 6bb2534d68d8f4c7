// Model-free steps of the pose engine: sampling, letterbox, anchors, decoding, crop, refinement.
#include "body/pose_steps.h"

#include "body/shape_ramps.h"

#include <algorithm>
#include <cmath>

namespace body_shape {
namespace {

constexpr float kPi = 3.14159265358979f;

} // namespace

// The size is 2.5 times the distance between the points. The angle is 0 when p1 lies straight
// above p0 and grows clockwise in the picture, whose y points down. For p0 (100, 100) and p1 (100,
// 60), atan2(40, 0) is π/2, so the angle is 0 and the size 100; with p1 at (140, 100) the angle is
// π/2. Coinciding points give size 0.
Region regionFromPoints(V2 p0, V2 p1) {
    Region r;
    r.centre = p0;
    r.size = 2 * length(p1 - p0) * 1.25f;
    r.angle = normaliseAngle(kPi / 2 - std::atan2(-(p1.y - p0.y), p1.x - p0.x));
    return r;
}

bool finiteRegion(const Region& r) {
    return std::isfinite(r.size) && finite(r.centre) && std::isfinite(r.angle);
}

bool regionMoves(const Region& current, const Region& candidate) {
    // The floor keeps the divisions defined for a region of size 0, such as a default one.
    const float size = std::max(current.size, 1e-6f);
    return std::fabs(normaliseAngle(candidate.angle - current.angle)) >= 0.035f ||
           length(candidate.centre - current.centre) / size >= 0.02f ||
           std::fabs(candidate.size - current.size) / size >= 0.02f;
}

std::array<float, 3> sampleRgb(const Input& input, float x, float y) {
    std::array<float, 3> out{};
    const float w = static_cast<float>(input.width);
    const float h = static_cast<float>(input.height);
    // Written as a negated condition so that NaN coordinates also return black, before the casts
    // to long. The range reaches one pixel past the picture, where the border pixels still have a
    // share.
    if (!(x >= -1 && y >= -1 && x <= w && y <= h))
        return out;
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const float ax = x - fx;
    const float ay = y - fy;
    const long x0 = static_cast<long>(fx);
    const long y0 = static_cast<long>(fy);
    // The weights share the order of xs and ys. At x = 2.25, y = 5 they are 0.75, 0.25, 0, 0.
    const float weights[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
    const long xs[4] = {x0, x0 + 1, x0, x0 + 1};
    const long ys[4] = {y0, y0, y0 + 1, y0 + 1};
    for (int i = 0; i < 4; ++i) {
        // A neighbour outside is skipped without rescaling the other weights, so it counts as
        // black: at x = −0.5 column 0 contributes half its value.
        if (xs[i] < 0 || ys[i] < 0 || xs[i] >= static_cast<long>(input.width) ||
            ys[i] >= static_cast<long>(input.height))
            continue;
        const std::uint8_t* px =
            input.rgba.data() + (static_cast<std::size_t>(ys[i]) * input.width + static_cast<std::size_t>(xs[i])) * 4;
        const float k = weights[i] * static_cast<float>(px[3]) / 255.0f;
        for (int c = 0; c < 3; ++c)
            out[static_cast<std::size_t>(c)] += k * static_cast<float>(px[c]);
    }
    return out;
}

// The longer side fills the square. A 1920 x 1080 picture gets scale 0.1167, size 224 x 126, padX
// 0 and padY 49. The longer side must not be 0, since the scale divides by it.
Letterbox letterbox(std::uint32_t width, std::uint32_t height) {
    Letterbox b;
    b.scale = static_cast<float>(kDetectorSide) / static_cast<float>(std::max(width, height));
    // A very thin picture would round to nothing: 5000 x 2 scales to a height of 0.09, which is
    // raised to 1.
    b.width = std::max(1, static_cast<int>(std::lround(static_cast<float>(width) * b.scale)));
    b.height = std::max(1, static_cast<int>(std::lround(static_cast<float>(height) * b.scale)));
    b.width = std::min(b.width, kDetectorSide);
    b.height = std::min(b.height, kDetectorSide);
    // With an odd remainder the integer division leaves the extra column or row on the right or
    // bottom.
    b.padX = (kDetectorSide - b.width) / 2;
    b.padY = (kDetectorSide - b.height) / 2;
    return b;
}

void fillDetectorTensor(const Input& input, const Letterbox& box, std::vector<float>& tensor) {
    // Clears the previous picture too. The padding stays at 0, the middle of the value range,
    // while black picture pixels become −1.
    tensor.assign(static_cast<std::size_t>(kDetectorSide * kDetectorSide * 3), 0.0f);
    const float s = box.scale;
    for (int i = 0; i < box.height; ++i) {
        // Samples at a quarter and three quarters of the output pixel; the −0.5 moves from pixel
        // edges to centres on integers. At scale 0.5, row 0 reads source rows 0 and 1.
        const float ys[2] = {(static_cast<float>(i) + 0.25f) / s - 0.5f, (static_cast<float>(i) + 0.75f) / s - 0.5f};
        for (int j = 0; j < box.width; ++j) {
            const float xs[2] = {(static_cast<float>(j) + 0.25f) / s - 0.5f,
                                 (static_cast<float>(j) + 0.75f) / s - 0.5f};
            std::array<float, 3> sum{};
            for (float y : ys)
                for (float x : xs) {
                    const std::array<float, 3> v = sampleRgb(input, x, y);
                    for (std::size_t c = 0; c < 3; ++c)
                        sum[c] += v[c];
                }
            float* out =
                tensor.data() +
                (static_cast<std::size_t>(box.padY + i) * kDetectorSide + static_cast<std::size_t>(box.padX + j)) * 3;
            for (std::size_t c = 0; c < 3; ++c)
                out[c] = sum[c] / 4 / 127.5f - 1;
        }
    }
}

// The grids have 28, 14 and 7 cells a side with 2, 2 and 6 anchors per cell: 1568 + 392 + 294 =
// 2254. The loop order must match the detector's output, because pickDetection pairs anchors and
// scores by index.
std::vector<V2> poseAnchors() {
    std::vector<V2> anchors;
    anchors.reserve(kAnchorCount);
    // Layers with strides 8, 16, 32, 32, 32: equal strides form one group of 2 anchors per layer.
    const std::pair<int, int> groups[] = {{8, 1}, {16, 1}, {32, 3}};
    for (const auto& [stride, layers] : groups) {
        const int cells = (kDetectorSide + stride - 1) / stride;
        for (int row = 0; row < cells; ++row)
            for (int col = 0; col < cells; ++col)
                for (int a = 0; a < 2 * layers; ++a)
                    anchors.push_back({(static_cast<float>(col) + 0.5f) / static_cast<float>(cells),
                                       (static_cast<float>(row) + 0.5f) / static_cast<float>(cells)});
    }
    return anchors;
}

std::optional<std::pair<V2, V2>> pickDetection(std::span<const float> boxes, std::span<const float> scores,
                                               const std::vector<V2>& anchors, const Letterbox& box) {
    std::optional<std::size_t> best;
    float bestScore = 0;
    // The shortest input sets the count, so a short model output is not read past its end.
    const std::size_t n = std::min({anchors.size(), scores.size(), boxes.size() / 12});
    for (std::size_t a = 0; a < n; ++a) {
        const float score = sigmoid(scores[a]);
        // A raw score of 0 is exactly the 0.5 threshold. A NaN score fails the comparison and is
        // passed over.
        if (score >= 0.5f && (!best || score >= bestScore)) {
            best = a;
            bestScore = score;
        }
    }
    if (!best)
        return std::nullopt;
    const float* raw = boxes.data() + *best * 12;
    const auto keypoint = [&](int k) {
        const V2 anchor = anchors[*best];
        const float side = static_cast<float>(kDetectorSide);
        // Offsets are in detector pixels, so they are divided by the side to join the normalised
        // anchor. Padding comes off before the scale is undone: in the 1920 x 1080 case, anchor y
        // 0.5 with offset 0 gives (112 − 49) / 0.1167 = 540, the middle row.
        return V2{((anchor.x + raw[4 + 2 * k] / side) * side - static_cast<float>(box.padX)) / box.scale,
                  ((anchor.y + raw[5 + 2 * k] / side) * side - static_cast<float>(box.padY)) / box.scale};
    };
    const V2 p0 = keypoint(0);
    const V2 p1 = keypoint(1);
    if (!finite(p0) || !finite(p1))
        return std::nullopt;
    return std::pair{p0, p1};
}

int fillLandmarkCrop(const Input& input, const Region& region, std::vector<float>& tensor) {
    // Resizing does not clear old values; the loops below overwrite every element.
    tensor.resize(static_cast<std::size_t>(kLandmarkSide * kLandmarkSide * 3));
    const float d = region.size / static_cast<float>(kLandmarkSide);
    const float c = std::cos(region.angle);
    const float s = std::sin(region.angle);
    const float w = static_cast<float>(input.width);
    const float h = static_cast<float>(input.height);
    int inside = 0;
    float* out = tensor.data();
    for (int r = 0; r < kLandmarkSide; ++r) {
        // 128 is half the side, so crop pixel (128, 128) falls exactly on the region's centre.
        // cropToPicture repeats this mapping, and the two must change together or landmarks shift
        // against the picture.
        const float dy = d * static_cast<float>(r - 128);
        for (int col = 0; col < kLandmarkSide; ++col, out += 3) {
            const float dx = d * static_cast<float>(col - 128);
            const float x = c * dx - s * dy + region.centre.x;
            const float y = s * dx + c * dy + region.centre.y;
            // Counts the sample position itself, so the result runs from 0 to 65536. Positions
            // outside are still sampled and come out black or faded.
            if (x >= 0 && x < w && y >= 0 && y < h)
                ++inside;
            const std::array<float, 3> v = sampleRgb(input, x, y);
            out[0] = v[0] / 255.0f;
            out[1] = v[1] / 255.0f;
            out[2] = v[2] / 255.0f;
        }
    }
    return inside;
}

// Expects a heatmap of 64 x 64 x 39 values and a landmark from 0 to 38; neither is checked here.
V2 refineWithHeatmap(V2 crop, std::span<const float> heatmap, int landmark) {
    if (!finite(crop))
        return crop;
    // Four crop pixels make one heatmap cell: 130 becomes 32.5 and then cell 32. Truncation goes
    // toward 0, so −3 still lands in cell 0, while 256 gives 64 and returns the point unchanged.
    const float fx = std::trunc(crop.x * kHeatmapSide / kLandmarkSide);
    const float fy = std::trunc(crop.y * kHeatmapSide / kLandmarkSide);
    if (!(fx >= 0 && fx <= kHeatmapSide - 1 && fy >= 0 && fy <= kHeatmapSide - 1))
        return crop;
    const int hx = static_cast<int>(fx);
    const int hy = static_cast<int>(fy);
    float sum = 0, sumX = 0, sumY = 0, largest = 0;
    // A 7 x 7 window around the cell, clipped at the borders: for hx = 1 the columns run from 0 to
    // 4.
    for (int row = std::max(hy - 3, 0); row <= std::min(hy + 4, kHeatmapSide) - 1; ++row)
        for (int col = std::max(hx - 3, 0); col <= std::min(hx + 4, kHeatmapSide) - 1; ++col) {
            const float value = heatmap[(static_cast<std::size_t>(row) * kHeatmapSide + static_cast<std::size_t>(col)) *
                                            kLandmarkCount +
                                        static_cast<std::size_t>(landmark)];
            if (!std::isfinite(value))
                continue;
            const float weight = sigmoid(value);
            sum += weight;
            sumX += weight * static_cast<float>(col);
            sumY += weight * static_cast<float>(row);
            largest = std::max(largest, weight);
        }
    // The weighted mean replaces the point only if some cell reaches 0.5; a flat, weak window
    // would pull it toward the window's middle. The factor 4 returns to crop pixels.
    if (largest >= 0.5f && sum > 0)
        return V2{sumX / sum, sumY / sum} * (static_cast<float>(kLandmarkSide) / kHeatmapSide);
    return crop;
}

// For centre (100, 50), size 256 and angle π/2, crop point (138, 128) maps to (100, 60).
V2 cropToPicture(V2 crop, const Region& region) {
    const float d = region.size / static_cast<float>(kLandmarkSide);
    const float X = d * (crop.x - 128);
    const float Y = d * (crop.y - 128);
    const float c = std::cos(region.angle);
    const float s = std::sin(region.angle);
    return {c * X - s * Y + region.centre.x, s * X + c * Y + region.centre.y};
}

// The fade is centred on the border. For a long side of 1000, R is 20: 20 pixels inside gives 1,
// on the border 0.5, 20 outside 0.
float edgeFade(V2 p, float width, float height) {
    const float R = 0.02f * std::max(width, height);
    const float u = clamp01((std::min({p.x, width - p.x, p.y, height - p.y}) + R) / (2 * R));
    return u * u * (3 - 2 * u);
}

} // namespace body_shape
