#include "face/mask_merge.h"

#include "face/rounding.h"
#include "face/row_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace orvane::face_detail {

const std::array<std::uint16_t, 36> kFaceOval = {10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288,
                                                 397, 365, 379, 378, 400, 377, 152, 148, 176, 149, 150, 136,
                                                 172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109};

namespace {

constexpr std::array<std::uint16_t, 16> kEye1 = {33,  7,   163, 144, 145, 153, 154, 155,
                                                 133, 173, 157, 158, 159, 160, 161, 246};
constexpr std::array<std::uint16_t, 16> kEye2 = {263, 249, 390, 373, 374, 380, 381, 382,
                                                 362, 398, 384, 385, 386, 387, 388, 466};
constexpr std::array<std::uint16_t, 20> kOuterLips = {61,  146, 91,  181, 84,  17, 314, 405, 321, 375,
                                                      291, 409, 270, 269, 267, 0,  37,  39,  40,  185};
constexpr std::array<std::uint16_t, 20> kInnerLips = {78,  95,  88,  178, 87,  14, 317, 402, 318, 324,
                                                      308, 415, 310, 311, 312, 13, 82,  81,  80,  191};
constexpr std::array<std::uint16_t, 10> kBrow1 = {46, 53, 52, 65, 55, 107, 66, 105, 63, 70};
constexpr std::array<std::uint16_t, 10> kBrow2 = {276, 283, 282, 295, 285, 336, 296, 334, 293, 300};
// The upper eyelids, from the lid's edge over the eye up to the lower edge of the brow above it: the
// skin that carries eyeshadow, kept from smoothing like the eyes and brows it lies between.
constexpr std::array<std::uint16_t, 14> kLid1 = {33, 246, 161, 160, 159, 158, 157, 173, 133, 55, 65, 52, 53, 46};
constexpr std::array<std::uint16_t, 14> kLid2 = {263, 466, 388, 387, 386, 385, 384, 398, 362, 285, 295, 282, 283, 276};
constexpr std::array<std::uint16_t, 18> kSurround1 = {130, 25,  110, 24,  23,  22,  26,  112, 243,
                                                      245, 128, 121, 120, 119, 118, 117, 111, 143};
constexpr std::array<std::uint16_t, 18> kSurround2 = {359, 255, 339, 254, 253, 252, 256, 341, 463,
                                                      465, 357, 350, 349, 348, 347, 346, 340, 372};

float smooth(float t) {
    const float c = std::clamp(t, 0.0f, 1.0f);
    return c * c * (3.0f - 2.0f * c);
}

std::uint8_t toByte(float v) {
    return unitToByte(v);
}

void maxInto(std::uint8_t& byte, std::uint8_t value) {
    byte = std::max(byte, value);
}

// A closed polygon in texels with its bounding box.
struct Polygon {
    std::array<float, 36> x{};
    std::array<float, 36> y{};
    std::array<float, 36> dx{}; // edge k runs from vertex k - 1 (the last for k = 0) to vertex k
    std::array<float, 36> dy{};
    std::array<float, 36> inverse{}; // 1 / squared edge length (floored at 1e-8)
    std::size_t n = 0;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;

    template <std::size_t N>
    Polygon(const Mesh& mesh, const std::array<std::uint16_t, N>& indices, float side) : n(N) {
        static_assert(N <= 36);
        minX = minY = std::numeric_limits<float>::infinity();
        maxX = maxY = -minX;
        for (std::size_t k = 0; k < N; ++k) {
            x[k] = mesh[indices[k]].x * side;
            y[k] = mesh[indices[k]].y * side;
            minX = std::min(minX, x[k]);
            maxX = std::max(maxX, x[k]);
            minY = std::min(minY, y[k]);
            maxY = std::max(maxY, y[k]);
        }
        for (std::size_t i = 0, j = N - 1; i < N; j = i++) {
            dx[i] = x[i] - x[j];
            dy[i] = y[i] - y[j];
            inverse[i] = 1.0f / std::max(dx[i] * dx[i] + dy[i] * dy[i], 1e-8f);
        }
    }

    bool near(float px, float py, float reach) const {
        return px >= minX - reach && px <= maxX + reach && py >= minY - reach && py <= maxY + reach;
    }
    bool nearRow(float py, float reach) const { return py >= minY - reach && py <= maxY + reach; }
};

// The distance to one polygon as the texel loop needs it: clamped to [lo, hi], outside of which
// every value derived from it is constant. Exact, only cheaper, in three ways:
// - a row only looks at the edges within reach of it (an edge farther from the row than the clamp
//   range cannot be the nearest one while the distance matters; the others bound it from below);
// - the signed distance changes by at most one texel per texel step, so along a row a distance
//   known to lie beyond a limit stays beyond it for as many texels as it exceeds the limit by, and
//   is not computed again meanwhile;
// - a texel farther than -lo outside the polygon's box answers lo at once.
class RowDistance {
public:
    RowDistance(const Polygon& polygon, float lo, float hi) : polygon_(polygon), lo_(lo), hi_(hi) {}

    void newRow(float py) {
        known_ = false;
        py_ = py;
        count_ = 0;
        rowNear_ = polygon_.n != 0 && polygon_.nearRow(py, -lo_);
        gap_ = std::numeric_limits<float>::infinity();
        if (!rowNear_)
            return;
        const float reach = std::max(-lo_, hi_) + 8.0f;
        const Polygon& p = polygon_;
        for (std::size_t i = 0, j = p.n - 1; i < p.n; j = i++) {
            const float gap = std::max({0.0f, std::min(p.y[i], p.y[j]) - py, py - std::max(p.y[i], p.y[j])});
            if (gap > reach) {
                gap_ = std::min(gap_, gap);
                continue;
            }
            // What does not change along the row is worked out once, as the texel formula has it.
            const std::size_t k = count_++;
            edges_.x[k] = p.x[j];
            edges_.y[k] = p.y[j];
            edges_.dx[k] = p.dx[i];
            edges_.dy[k] = p.dy[i];
            edges_.inverse[k] = p.inverse[i];
            edges_.along[k] = (py - p.y[j]) * p.dy[i];
            edges_.cross[k] = (p.y[j] > py) != (p.y[i] > py)
                                  ? (p.x[i] - p.x[j]) * (py - p.y[j]) / (p.y[i] - p.y[j]) + p.x[j]
                                  : -std::numeric_limits<float>::infinity();
        }
        // The last group of four is filled with copies of the last edge that never cross the row:
        // the same nearest distance, the same side.
        for (std::size_t k = count_; count_ != 0 && k % 4 != 0; ++k) {
            edges_.x[k] = edges_.x[count_ - 1];
            edges_.y[k] = edges_.y[count_ - 1];
            edges_.dx[k] = edges_.dx[count_ - 1];
            edges_.dy[k] = edges_.dy[count_ - 1];
            edges_.inverse[k] = edges_.inverse[count_ - 1];
            edges_.along[k] = edges_.along[count_ - 1];
            edges_.cross[k] = -std::numeric_limits<float>::infinity();
        }
    }

    // Widens [from, to) to every column of this row where the polygon may lie within -lo: outside
    // it `at` answers lo, which leaves every value it feeds at zero.
    void reachOfRow(std::int32_t& from, std::int32_t& to) const {
        if (!rowNear_)
            return;
        from = std::min(from, static_cast<std::int32_t>(std::floor(polygon_.minX + lo_)) - 2);
        to = std::max(to, static_cast<std::int32_t>(std::ceil(polygon_.maxX - lo_)) + 2);
    }

    float at(float px, std::int32_t x) {
        if (known_) {
            const float steps = static_cast<float>(x - lastX_) + 1e-3f;
            if (last_ - steps >= hi_)
                return hi_;
            if (last_ + steps <= lo_)
                return lo_;
        }
        if (!rowNear_ || !polygon_.near(px, py_, -lo_))
            return lo_; // farther outside than -lo
        return measure(px, x);
    }

    // The last column up to which `at` is known to answer lo without computing, starting at column x
    // just asked for (x - 1 when that is not known): past the polygon's box with no distance known,
    // or a known distance far enough below lo. Asking for those columns changes nothing here.
    std::int32_t lowThrough(std::int32_t x, float px) const {
        constexpr std::int32_t rowEnd = std::numeric_limits<std::int32_t>::max();
        if (!rowNear_)
            return rowEnd;
        if (known_ && last_ + 1.0f < lo_) {
            // A texel short, for rounding.
            const auto k = static_cast<std::int32_t>(std::floor(lo_ - last_ - 1e-3f)) - 1;
            return std::max(x - 1, lastX_ + k);
        }
        if (!known_ && px < polygon_.minX + lo_)
            return std::max(x - 1, static_cast<std::int32_t>(std::floor(polygon_.minX + lo_ - 0.5f)) - 1);
        // Right of the box every column answers lo once a known distance can no longer answer hi.
        if (px > polygon_.maxX - lo_ && (!known_ || static_cast<float>(x - lastX_) > last_ - hi_ + 1.0f))
            return rowEnd;
        return x - 1;
    }

    // The last column up to which `at` is known to answer hi without computing (x when unknown).
    std::int32_t highThrough(std::int32_t x) const {
        if (!known_ || !(last_ - 1.0f > hi_))
            return x;
        const auto k = static_cast<std::int32_t>(std::floor(last_ - hi_ - 1e-3f)) - 1; // a texel short, for rounding
        return std::max(x, lastX_ + k);
    }

private:
    // The distance worked out at column x and remembered; kept out of line so that the quick
    // answers above stay small enough to inline into the texel loop.
    [[gnu::noinline]] float measure(float px, std::int32_t x) {
        last_ = distance(px);
        lastX_ = x;
        known_ = true;
        return std::clamp(last_, lo_, hi_);
    }

    // Distance to the outline, positive inside (even-odd rule), negative outside: exact while it
    // lies within reach of the row, a bound from below beyond it.
    // With SSE2 four edges are measured side by side, each with the same operations as alone; the
    // nearest of them is the same whatever the order.
    float distance(float px) const {
        const float py = py_;
        float best = std::numeric_limits<float>::infinity();
        bool inside = false;
        std::size_t k = 0;
#if defined(__SSE2__)
        const __m128 x = _mm_set1_ps(px), y = _mm_set1_ps(py);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        __m128 nearest = _mm_set1_ps(best);
        __m128 crossed = zero;
        for (; k < count_; k += 4) {
            const __m128 ex0 = _mm_load_ps(&edges_.x[k]), ey0 = _mm_load_ps(&edges_.y[k]);
            const __m128 dx = _mm_load_ps(&edges_.dx[k]), dy = _mm_load_ps(&edges_.dy[k]);
            const __m128 projected =
                _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(x, ex0), dx), _mm_load_ps(&edges_.along[k])),
                           _mm_load_ps(&edges_.inverse[k]));
            // clamp(v, 0, 1) as std::clamp has it: v < 0 gives 0, else 1 < v gives 1, else v.
            const __m128 t = _mm_min_ps(one, _mm_max_ps(zero, projected));
            const __m128 ex = _mm_sub_ps(_mm_add_ps(ex0, _mm_mul_ps(t, dx)), x);
            const __m128 ey = _mm_sub_ps(_mm_add_ps(ey0, _mm_mul_ps(t, dy)), y);
            // min(candidate, nearest) keeps nearest unless the candidate is smaller, as std::min does.
            nearest = _mm_min_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)), nearest);
            crossed = _mm_xor_ps(crossed, _mm_cmplt_ps(x, _mm_load_ps(&edges_.cross[k])));
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, nearest);
        for (const float v : lanes)
            best = std::min(best, v);
        inside = (__builtin_popcount(static_cast<unsigned>(_mm_movemask_ps(crossed))) & 1) != 0;
#else
        for (; k < count_; ++k) {
            const float t =
                std::clamp(((px - edges_.x[k]) * edges_.dx[k] + edges_.along[k]) * edges_.inverse[k], 0.0f, 1.0f);
            const float ex = edges_.x[k] + t * edges_.dx[k] - px, ey = edges_.y[k] + t * edges_.dy[k] - py;
            best = std::min(best, ex * ex + ey * ey);
            inside = inside != (px < edges_.cross[k]);
        }
#endif
        const float d = std::min(std::sqrt(best), gap_);
        return inside ? d : -d;
    }

    const Polygon& polygon_;
    float lo_;
    float hi_;
    float py_ = 0.0f;
    bool rowNear_ = false;
    float gap_ = 0.0f; // nearest edge left out of this row, vertically
    // An edge within reach of the row: from (x, y) by (dx, dy); `along` is the row's share of the
    // projection on it, `cross` where it crosses the row (-infinity when it does not).
    // Kept by field, in groups of four (the last group padded).
    struct Edges {
        alignas(16) std::array<float, 36> x, y, dx, dy, inverse, along, cross;
    };
    Edges edges_{};
    std::size_t count_ = 0;
    float last_ = 0.0f;
    std::int32_t lastX_ = 0;
    bool known_ = false;
};

} // namespace

TexelRect mergeMask(FaceResult& scratch, std::vector<std::uint8_t>& facePlane, const FaceTrack& tracked,
                    const FaceTrack& measured, SharedPlanes& planes, std::uint8_t level, float movement,
                    RowBands* bands) {
    const std::int32_t S = static_cast<std::int32_t>(scratch.maskSize);
    const float side = static_cast<float>(S);
    float minX = std::numeric_limits<float>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (const MeshPoint& p : measured.mesh) {
        minX = std::min(minX, p.x * side);
        maxX = std::max(maxX, p.x * side);
        minY = std::min(minY, p.y * side);
        maxY = std::max(maxY, p.y * side);
    }
    const float w = maxX - minX, h = maxY - minY;
    const float M = std::max(std::max(w, h) * (movement + 0.025f), 1.0f);
    const auto clampTexel = [S](float v) {
        return static_cast<std::int32_t>(std::clamp(v, 0.0f, static_cast<float>(S)));
    };
    TexelRect rect = {clampTexel(std::floor(minX - M)), clampTexel(std::floor(minY - M)),
                      clampTexel(std::ceil(maxX + M)), clampTexel(std::ceil(maxY + M))};
    if (!(std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY)))
        rect = {0, 0, 0, 0};
    if (rect[1] >= rect[3] || rect[0] >= rect[2])
        return rect;

    const float u = std::max(std::min(w, h), 1.0f) / 256.0f;
    const float m1 = std::max(1.5f * u, 0.5f);
    const float m2 = std::max(5.0f * u, 0.75f);
    const float e = std::max(3.0f * u, 0.5f);
    const float w2 = std::max(2.0f * u, 0.5f);
    const float wi = std::max(9.0f * u, 0.75f);
    const float wr = std::max(u, 0.5f);

    const Mesh& A = tracked.mesh;
    const Mesh& B = measured.mesh;
    const Polygon ovalPolygonA(A, kFaceOval, side), ovalPolygonB(B, kFaceOval, side);
    const std::array<Polygon, 4> eyePolygons = {Polygon(A, kEye1, side), Polygon(A, kEye2, side),
                                                Polygon(B, kEye1, side), Polygon(B, kEye2, side)};
    const std::array<Polygon, 2> lipPolygons = {Polygon(A, kOuterLips, side), Polygon(B, kOuterLips, side)};
    const std::array<Polygon, 4> browPolygons = {Polygon(A, kBrow1, side), Polygon(A, kBrow2, side),
                                                 Polygon(B, kBrow1, side), Polygon(B, kBrow2, side)};
    const std::array<Polygon, 4> lidPolygons = {Polygon(A, kLid1, side), Polygon(A, kLid2, side),
                                                Polygon(B, kLid1, side), Polygon(B, kLid2, side)};
    const Polygon innerLipPolygon(A, kInnerLips, side);
    const Polygon surroundPolygon1(B, kSurround1, side), surroundPolygon2(B, kSurround2, side);
    // Where each value stops changing: the ovals saturate at -M and wi (s1) and at 0 and wi (s2);
    // the features at their ramp's outer end and 0.85 texel outside their outline; the lip
    // interior, eye surrounds and mouth opening at 0 and their ramp width.
    const float eyeLow = -(0.85f + std::max(m2, m1));
    const float featureLow = -(0.85f + std::max(e, m1));
    const bool withRegions = !scratch.regions.empty();

    // Rows are independent (each writes only its own texels): bands of them run side by side.
    const auto drawRows = [&](std::int32_t firstRow, std::int32_t endRow) {
        RowDistance ovalB(ovalPolygonB, -M, wi), ovalA(ovalPolygonA, 0.0f, wi);
        std::vector<RowDistance> eyes, lips, brows, lids;
        for (const Polygon& p : eyePolygons)
            eyes.emplace_back(p, eyeLow, -0.85f);
        for (const Polygon& p : lipPolygons)
            lips.emplace_back(p, featureLow, std::max(-0.85f, w2));
        for (const Polygon& p : browPolygons)
            brows.emplace_back(p, featureLow, -0.85f);
        for (const Polygon& p : lidPolygons)
            lids.emplace_back(p, featureLow, -0.85f);
        RowDistance innerLips(innerLipPolygon, 0.0f, wr), surround1(surroundPolygon1, 0.0f, wi),
            surround2(surroundPolygon2, 0.0f, wi);

        // Per row: the features within reach of it, and the columns where one of them may be near
        // (elsewhere every feature value is zero and the interior weight stands alone).
        std::vector<std::uint8_t> featureColumn(static_cast<std::size_t>(S), 0);
        std::vector<RowDistance*> rowEyes, rowLips, rowBrows, rowLids, rowRegions;
        const auto activate = [&](RowDistance& d, std::vector<RowDistance*>& active, float py) {
            d.newRow(py);
            std::int32_t from = std::numeric_limits<std::int32_t>::max(), to = std::numeric_limits<std::int32_t>::min();
            d.reachOfRow(from, to);
            if (from >= to)
                return;
            active.push_back(&d);
            for (std::int32_t x = std::max(from, rect[0]); x < std::min(to, rect[2]); ++x)
                featureColumn[static_cast<std::size_t>(x)] = 1;
        };

        for (std::int32_t y = firstRow; y < endRow; ++y) {
            const float py = static_cast<float>(y) + 0.5f;
            ovalB.newRow(py);
            ovalA.newRow(py);
            std::fill(featureColumn.begin() + rect[0], featureColumn.begin() + rect[2], 0);
            rowEyes.clear();
            rowLips.clear();
            rowBrows.clear();
            rowLids.clear();
            rowRegions.clear();
            for (RowDistance& d : eyes)
                activate(d, rowEyes, py);
            for (RowDistance& d : lips)
                activate(d, rowLips, py);
            for (RowDistance& d : brows)
                activate(d, rowBrows, py);
            for (RowDistance& d : lids)
                activate(d, rowLids, py);
            if (withRegions)
                for (RowDistance* d : {&innerLips, &surround1, &surround2})
                    activate(*d, rowRegions, py);
            // A feature out of reach of the row answers its lower limit, which feeds zero everywhere; the
            // lip interior (the nearer of both lip outlines) is then outside too.
            const bool bothLips = rowLips.size() == lips.size();

            for (std::int32_t x = rect[0]; x < rect[2]; ++x) {
                const float px = static_cast<float>(x) + 0.5f;
                const std::size_t i =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(S) + static_cast<std::size_t>(x);
                const float dB = ovalB.at(px, x);
                const float s1 = smooth((M + dB) / (M + wi));
                if (s1 <= 0.0f) {
                    // Outside the margin: so are the next texels the outer oval is known to be far from.
                    x = std::max(x, std::min(ovalB.lowThrough(x, px), rect[2] - 1));
                    continue;
                }
                maxInto(facePlane[i], toByte(s1));
                scratch.mask[4 * i + 3] = level;
                if (dB <= 0.0f)
                    continue;
                const float dA = ovalA.at(px, x);
                const float s2 = smooth(std::min(dB, dA) / wi);
                if (s2 <= 0.0f)
                    continue;
                planes.interior[i] = 1;
                if (!featureColumn[static_cast<std::size_t>(x)]) {
                    maxInto(scratch.mask[4 * i], toByte(s2));
                    if (s1 < 1.0f || s2 < 1.0f)
                        continue;
                    // Deep inside both ovals, away from the features: the next texels take the same values.
                    std::int32_t end = std::min({ovalB.highThrough(x), ovalA.highThrough(x), rect[2] - 1});
                    std::int32_t run = x + 1;
                    for (; run <= end && !featureColumn[static_cast<std::size_t>(run)]; ++run) {
                        const std::size_t k = i + static_cast<std::size_t>(run - x);
                        facePlane[k] = 255;
                        scratch.mask[4 * k] = 255;
                        scratch.mask[4 * k + 3] = level;
                        planes.interior[k] = 1;
                    }
                    x = run - 1;
                    continue;
                }

                float Ep = 0.0f, Lp = 0.0f, Bp = 0.0f, F = 0.0f;
                // A feature at its lower limit (out of reach) feeds zero: its ramps are skipped.
                for (RowDistance* eye : rowEyes) {
                    const float d = eye->at(px, x);
                    if (d <= eyeLow)
                        continue;
                    Ep = std::max(Ep, smooth((d + 0.85f + m2) / m2));
                    F = std::max(F, smooth((d + 0.85f + m1) / m1));
                }
                float lipInside = bothLips ? std::numeric_limits<float>::infinity() : featureLow;
                for (RowDistance* lip : rowLips) {
                    const float d = lip->at(px, x);
                    lipInside = std::min(lipInside, d);
                    if (d <= featureLow)
                        continue;
                    Lp = std::max(Lp, smooth((d + 0.85f + e) / e));
                    F = std::max(F, smooth((d + 0.85f + m1) / m1));
                }
                for (RowDistance* brow : rowBrows) {
                    const float d = brow->at(px, x);
                    if (d <= featureLow)
                        continue;
                    Bp = std::max(Bp, smooth((d + 0.85f + e) / e));
                    F = std::max(F, smooth((d + 0.85f + m1) / m1));
                }
                // An eyelid is protected like a brow (a whole feature inside, the brow's ramps
                // outside) but is no feature of its own for the sharpening zone.
                float Kp = 0.0f;
                for (RowDistance* lid : rowLids) {
                    const float d = lid->at(px, x);
                    if (d <= featureLow)
                        continue;
                    Kp = std::max(Kp, smooth((d + 0.85f + e) / e));
                    F = std::max(F, smooth((d + 0.85f + m1) / m1));
                }
                const float Li = std::clamp(lipInside / w2, 0.0f, 1.0f);

                maxInto(planes.protect[i], toByte(std::max({Ep, Lp, Bp, Kp})));
                maxInto(planes.second[i], toByte(F));
                maxInto(scratch.mask[4 * i], toByte(s2 * (1.0f - Ep) * (1.0f - Lp) * (1.0f - Bp) * (1.0f - Kp)));
                if (withRegions) {
                    const float V = std::min(smooth(surround1.at(px, x) / wi) + smooth(surround2.at(px, x) / wi), 1.0f);
                    maxInto(scratch.regions[4 * i + 1], toByte((1.0f - Ep) * V * s2));
                    maxInto(scratch.regions[4 * i + 2], toByte(smooth(innerLips.at(px, x) / wr)));
                    maxInto(scratch.regions[4 * i + 3], toByte(std::max({smooth(Li) * s2, Bp, Ep})));
                }
            }
        }
    };
    inRowBands(bands, BandedStage::MaskMerge, rect[1], rect[3], drawRows);
    return rect;
}

} // namespace orvane::face_detail
