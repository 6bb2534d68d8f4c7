#include "face/segmentation_maps.h"

#include "face/rounding.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvane::face_detail {
namespace {

// The softmax terms of one pixel's logits: exp(logit - max) per class and their sum; false when a
// logit is not finite.
struct Softmax {
    std::array<float, kSegmentClasses> e{};
    float sum = 0.0f;
};

bool softmax(const float* logits, Softmax& out) {
    float m = -1e30f;
    for (std::size_t k = 0; k < kSegmentClasses; ++k) {
        if (!std::isfinite(logits[k]))
            return false;
        m = std::max(m, logits[k]);
    }
    out.sum = 0.0f;
    for (std::size_t k = 0; k < kSegmentClasses; ++k) {
        out.e[k] = std::exp(logits[k] - m);
        out.sum += out.e[k];
    }
    return true;
}

// Share of the classes in `mask` (bit k = class k) mapped through the fade above `threshold`.
float fadedShare(const Softmax& s, unsigned mask, float threshold) {
    float part = 0.0f;
    for (std::size_t k = 0; k < kSegmentClasses; ++k)
        if (mask & (1u << k))
            part += s.e[k];
    const float p = part / s.sum;
    const float t = std::clamp((p - threshold) * 4.0f, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float classShare(const float* logits, unsigned mask, float threshold) {
    Softmax s;
    return softmax(logits, s) ? fadedShare(s, mask, threshold) : 0.0f;
}

constexpr unsigned kHeadClasses = (1u << 1) | (1u << 3);
constexpr unsigned kFaceSkinClasses = 1u << 3;
constexpr unsigned kAnySkinClasses = (1u << 2) | (1u << 3);

// Whether all three planes are 0 at a pixel without working out its softmax: every class the
// planes count (1, 2 and 3) lies more than 2 below the largest logit, as softmax takes the
// differences. Each of their terms is then below e^-2 (0.136) while the sum is at least 1 (the
// largest logit's term is exp(0)), so no share reaches 0.3, under the lowest threshold of the fade
// (0.35): each plane fades to exactly 0. A pixel with a logit that is not finite gives 0 either way.
bool planesAreZero(const float* logits) {
    float m = -1e30f;
    for (std::size_t k = 0; k < kSegmentClasses; ++k)
        m = std::max(m, logits[k]);
    if (!(m > -1e30f))
        return false; // no logit above softmax's floor: left to it
    return logits[1] - m < -2.0f && logits[2] - m < -2.0f && logits[3] - m < -2.0f;
}
static_assert(kSegmentClasses == 6 && ((kHeadClasses | kFaceSkinClasses | kAnySkinClasses) == 0b1110));

// The 3 x 3 minimum of a 256 x 256 plane (outside the grid counts as 0), rows then columns.
std::vector<float> erode(const std::vector<float>& values) {
    constexpr std::size_t side = kSegmentSide;
    std::vector<float> across(kSegmentPixels, 0.0f), out(kSegmentPixels, 0.0f);
    for (std::size_t r = 0; r < side; ++r) {
        const float* in = &values[r * side];
        float* row = &across[r * side];
        for (std::size_t c = 1; c + 1 < side; ++c)
            row[c] = std::min({in[c - 1], in[c], in[c + 1]});
    }
    for (std::size_t r = 1; r + 1 < side; ++r)
        for (std::size_t c = 1; c + 1 < side; ++c)
            out[r * side + c] =
                std::min({across[(r - 1) * side + c], across[r * side + c], across[(r + 1) * side + c]});
    return out; // the outer ring keeps 0: a neighbour outside the grid counts as 0
}

bool finiteBox(const Box4& b) {
    return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
}

} // namespace

float semanticHead(const float* logits) {
    return classShare(logits, kHeadClasses, 0.35f);
}
float semanticSkin(const float* logits) {
    return classShare(logits, kFaceSkinClasses, 0.7f);
}
float semanticAnySkin(const float* logits) {
    return classShare(logits, kAnySkinClasses, 0.7f);
}

std::vector<float> conservativeMap(const float* logits, SemanticFunction function) {
    std::vector<float> values(kSegmentPixels);
    for (std::size_t p = 0; p < kSegmentPixels; ++p)
        values[p] = function(logits + p * kSegmentClasses);
    return erode(values);
}

std::uint64_t intersectSemanticAtlas(std::vector<std::uint8_t>& mask, std::uint32_t n, const std::vector<float>& map,
                                     const Box4& frameBox, std::uint32_t W, std::uint32_t H, const Box4& tileBox,
                                     std::array<std::uint32_t, 2> rows, std::array<std::uint32_t, 2> columns) {
    const auto bad = [] { return std::invalid_argument("face_semantic_crop"); };
    if (n == 0 || W == 0 || H == 0 || map.size() != kSegmentPixels)
        throw bad();
    if (mask.size() != static_cast<std::size_t>(n) * n * 4)
        throw bad();
    if (!finiteBox(frameBox) || !(frameBox[2] > 0.0f) || !(frameBox[3] > 0.0f))
        throw bad();
    if (!finiteBox(tileBox) || tileBox[0] < 0.0f || tileBox[1] < 0.0f || tileBox[2] < 1.0f || tileBox[3] < 1.0f ||
        tileBox[0] + tileBox[2] > 256.0f || tileBox[1] + tileBox[3] > 256.0f)
        throw bad();

    std::uint64_t removed = 0;
    const float fw = static_cast<float>(W), fh = static_cast<float>(H), fn = static_cast<float>(n);
    const std::uint32_t i0 = rows[0], i1 = std::min(rows[1], n), c0 = columns[0], c1 = std::min(columns[1], n);
    if (i0 >= i1 || c0 >= c1)
        return 0;
    // Where each texel column and row falls in the tile (the same arithmetic per texel as before).
    struct Axis {
        bool inside;
        std::size_t low, high;
        float f;
    };
    const auto axis = [](float t, float start, float length) {
        Axis a{t >= start && t <= start + length - 1.0f, 0, 0, 0.0f};
        if (a.inside) {
            a.low = static_cast<std::size_t>(t);
            a.high = std::min<std::size_t>(a.low + 1, 255);
            a.f = t - static_cast<float>(a.low);
        }
        return a;
    };
    std::vector<Axis> across(c1 - c0), down(i1 - i0);
    for (std::uint32_t c = c0; c < c1; ++c) {
        const float X = (static_cast<float>(c) + 0.5f) * fw / fn;
        across[c - c0] = axis((X - frameBox[0]) * tileBox[2] / frameBox[2] + tileBox[0] - 0.5f, tileBox[0], tileBox[2]);
    }
    for (std::uint32_t i = i0; i < i1; ++i) {
        const float Y = (static_cast<float>(i) + 0.5f) * fh / fn;
        down[i - i0] = axis((Y - frameBox[1]) * tileBox[3] / frameBox[3] + tileBox[1] - 0.5f, tileBox[1], tileBox[3]);
    }
    for (std::uint32_t i = i0; i < i1; ++i) {
        const Axis& r = down[i - i0];
        for (std::uint32_t c = c0; c < c1; ++c) {
            std::uint8_t* px = &mask[(static_cast<std::size_t>(i) * n + c) * 4];
            if (px[0] == 0 && px[1] == 0 && px[2] == 0)
                continue;
            const Axis& q = across[c - c0];
            float w = 0.0f;
            if (q.inside && r.inside) {
                w = (1.0f - r.f) * ((1.0f - q.f) * map[r.low * 256 + q.low] + q.f * map[r.low * 256 + q.high]) +
                    r.f * ((1.0f - q.f) * map[r.high * 256 + q.low] + q.f * map[r.high * 256 + q.high]);
                w = std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 0.0f;
            }
            const bool hadRed = px[0] != 0;
            for (int k = 0; k < 3; ++k)
                px[k] = static_cast<std::uint8_t>(roundNonNegative(static_cast<float>(px[k]) * w));
            if (hadRed && w < 0.5f)
                ++removed;
        }
    }
    return removed;
}

AtlasLayout atlasLayout(std::span<const Box4> centreBoxes, std::uint32_t frameWidth, std::uint32_t frameHeight) {
    AtlasLayout layout;
    const std::size_t count = centreBoxes.size();
    if (count == 0)
        return layout;
    const std::size_t g = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    const std::size_t tile = 256 / g;
    const float longSide = static_cast<float>(std::max(frameWidth, frameHeight));
    for (std::size_t k = 0; k < count; ++k) {
        const Box4& b = centreBoxes[k]; // cx, cy, w, h
        const float column = static_cast<float>(k % g), row = static_cast<float>(k / g);
        const float t = static_cast<float>(tile);
        layout.tileBoxes.push_back({column * t + 2.0f, row * t + 2.0f, t - 4.0f, t - 4.0f});
        const float f = std::min(b[2], b[3]) * 256.0f / longSide >= 24.0f ? 2.2f : 3.2f;
        const float s = std::max(b[2], b[3]) * f;
        layout.sourceBoxes.push_back({b[0] - 0.5f * s, b[1] - 0.42f * s, s, s});
    }
    return layout;
}

void fillSegmentInput(std::span<float> tensor, const FaceInput& input, std::span<const Box4> sourceBoxes,
                      std::span<const Box4> tileBoxes) {
    validateFaceInput(input);
    std::fill(tensor.begin(), tensor.end(), 0.0f);
    const std::size_t count = std::min(sourceBoxes.size(), tileBoxes.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Box4& s = sourceBoxes[i];
        const Box4& t = tileBoxes[i];
        const int y0 = std::max(0, static_cast<int>(t[1])), y1 = std::min(256, static_cast<int>(t[1] + t[3]));
        const int x0 = std::max(0, static_cast<int>(t[0])), x1 = std::min(256, static_cast<int>(t[0] + t[2]));
        std::vector<SampleAxis> across;
        for (int x = x0; x < x1; ++x)
            across.push_back(
                sampleAxis((static_cast<float>(x) - t[0] + 0.5f) * s[2] / t[2] + s[0] - 0.5f, input.width));
        for (int y = y0; y < y1; ++y) {
            const SampleAxis down =
                sampleAxis((static_cast<float>(y) - t[1] + 0.5f) * s[3] / t[3] + s[1] - 0.5f, input.height);
            for (int x = x0; x < x1; ++x) {
                const std::array<float, 3> rgb = sample(input, across[static_cast<std::size_t>(x - x0)], down);
                const std::size_t at = (static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)) * 3;
                if (at + 2 >= tensor.size())
                    continue;
                tensor[at] = rgb[0] / 255.0f;
                tensor[at + 1] = rgb[1] / 255.0f;
                tensor[at + 2] = rgb[2] / 255.0f;
            }
        }
    }
}

SkinMaps decodeSkinMaps(std::span<const std::int64_t> shape, std::span<const float> logits) {
    const bool shaped = shape.size() == 4 && shape[0] == 1 && shape[1] == 256 && shape[2] == 256 && shape[3] == 6;
    if (!shaped || logits.size() != kSegmentPixels * kSegmentClasses)
        throw std::runtime_error("face_semantic_shape");
    // One softmax per pixel for the three planes (the same values as one per plane), none where the
    // planes are plainly 0.
    SkinMaps maps;
    maps.head.resize(kSegmentPixels);
    std::vector<float> skin(kSegmentPixels, 0.0f), anySkin(kSegmentPixels, 0.0f);
    Softmax terms;
    for (std::size_t p = 0; p < kSegmentPixels; ++p) {
        if (planesAreZero(logits.data() + p * kSegmentClasses)) {
            maps.head[p] = 0.0f; // background, clothes and the like: most of a frame
            continue;
        }
        if (!softmax(logits.data() + p * kSegmentClasses, terms)) {
            maps.head[p] = 0.0f;
            continue;
        }
        maps.head[p] = fadedShare(terms, kHeadClasses, 0.35f);
        skin[p] = fadedShare(terms, kFaceSkinClasses, 0.7f);
        anySkin[p] = fadedShare(terms, kAnySkinClasses, 0.7f);
    }
    maps.skin = erode(skin);
    maps.anySkin = erode(anySkin);
    return maps;
}

} // namespace orvane::face_detail
