// The part of a face mask grid that face beauty can draw from.
#include "core/render/draw/mask_coverage.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

// The red (face region) channel of a little-endian RGBA8 word: the feature (green) and neck (blue)
// channels weigh a pixel only where red does (beauty's face weight is red times its gates, the neck
// weight is scaled by red), so a texel of those alone never changes a pixel.
constexpr std::uint32_t kMaskWeights = 0x000000FFu;
constexpr std::uint32_t kEveryChannel = 0xFFFFFFFFu;
// A part reaches a texel and a half before its first column and two and a half after its last:
// parts this many empty columns apart or more reach no texel in common.
constexpr std::uint32_t kPartsApart = 4;

struct TexelBounds {
    std::uint32_t left = UINT32_MAX;
    std::uint32_t top = UINT32_MAX;
    std::uint32_t right = 0; // last texel, inclusive
    std::uint32_t bottom = 0;

    bool empty() const noexcept { return left == UINT32_MAX; }
};

std::uint32_t texelWord(const std::uint8_t* texel) {
    // The channel order in memory is red, green, blue, alpha whatever the machine's byte order.
    return std::uint32_t{texel[0]} | std::uint32_t{texel[1]} << 8 | std::uint32_t{texel[2]} << 16 |
           std::uint32_t{texel[3]} << 24;
}

// Widens bounds by the texels of one grid, in columns from..to-1, whose channels under `channels`
// are not all zero.
void addTexels(TexelBounds& bounds, std::span<const std::uint8_t> grid, std::uint32_t side, std::uint32_t channels,
               std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t y = 0; y < side; ++y) {
        const std::uint8_t* row = grid.data() + size_t{y} * side * 4u;
        std::uint32_t first = from;
        while (first < to && (texelWord(row + size_t{first} * 4u) & channels) == 0)
            ++first;
        if (first == to)
            continue;
        std::uint32_t last = to - 1;
        while (last > first && (texelWord(row + size_t{last} * 4u) & channels) == 0)
            --last;
        bounds.left = std::min(bounds.left, first);
        bounds.right = std::max(bounds.right, last);
        bounds.top = std::min(bounds.top, y);
        bounds.bottom = std::max(bounds.bottom, y);
    }
}

// Marks the columns of one grid holding a texel whose channels under `channels` are not all zero.
void markColumns(std::vector<bool>& used, std::span<const std::uint8_t> grid, std::uint32_t side,
                 std::uint32_t channels) {
    for (std::uint32_t y = 0; y < side; ++y) {
        const std::uint8_t* row = grid.data() + size_t{y} * side * 4u;
        for (std::uint32_t x = 0; x < side; ++x)
            if ((texelWord(row + size_t{x} * 4u) & channels) != 0)
                used[x] = true;
    }
}

// Texels first..last of a side of n reach uv (first - 1.5) / n to (last + 2.5) / n, clamped.
std::pair<float, float> reach(std::uint32_t first, std::uint32_t last, std::uint32_t n) {
    const double size = n;
    const double lo = std::clamp((double(first) - 1.5) / size, 0.0, 1.0);
    const double hi = std::clamp((double(last) + 2.5) / size, 0.0, 1.0);
    return {static_cast<float>(lo), static_cast<float>(hi - lo)};
}

} // namespace

std::optional<MaskCoverage> maskCoverageParts(std::span<const std::uint8_t> mask,
                                              std::span<const std::uint8_t> regions, std::uint32_t side) {
    const size_t bytes = size_t{side} * side * 4u;
    if (side == 0 || mask.size() != bytes)
        return std::nullopt;
    const bool withRegions = regions.size() == bytes;
    std::vector<bool> used(side, false);
    markColumns(used, mask, side, kMaskWeights);
    if (withRegions)
        markColumns(used, regions, side, kEveryChannel);
    const auto firstUsed = std::find(used.begin(), used.end(), true);
    if (firstUsed == used.end())
        return MaskCoverage{};
    // The widest run of empty columns between the first and the last used one.
    const auto lastUsed = std::find(used.rbegin(), used.rend(), true);
    const auto first = static_cast<std::uint32_t>(firstUsed - used.begin());
    const auto last = static_cast<std::uint32_t>(side - 1 - (lastUsed - used.rbegin()));
    std::uint32_t gapStart = 0, gapLength = 0;
    for (std::uint32_t x = first; x <= last;) {
        std::uint32_t end = x;
        while (end <= last && !used[end])
            ++end;
        if (end - x > gapLength) {
            gapStart = x;
            gapLength = end - x;
        }
        x = end + 1;
    }
    const auto part = [&](std::uint32_t from, std::uint32_t to) {
        TexelBounds bounds;
        addTexels(bounds, mask, side, kMaskWeights, from, to);
        if (withRegions)
            addTexels(bounds, regions, side, kEveryChannel, from, to);
        const auto [x, w] = reach(bounds.left, bounds.right, side);
        const auto [y, h] = reach(bounds.top, bounds.bottom, side);
        return Box4{x, y, w, h};
    };
    MaskCoverage coverage;
    if (gapLength < kPartsApart) {
        coverage.first = part(first, last + 1);
        return coverage;
    }
    coverage.first = part(first, gapStart);
    coverage.second = part(gapStart + gapLength, last + 1);
    return coverage;
}

std::optional<Box4> maskCoverage(std::span<const std::uint8_t> mask, std::span<const std::uint8_t> regions,
                                 std::uint32_t side) {
    const std::optional<MaskCoverage> parts = maskCoverageParts(mask, regions, side);
    if (!parts)
        return std::nullopt;
    return parts->hull();
}

std::optional<MaskCoverage> maskCoverageParts(const FaceResult& result) {
    return maskCoverageParts(result.mask, result.regions, result.maskSize);
}

Box4 MaskCoverage::hull() const {
    if (!second)
        return first;
    const Box4& a = first;
    const Box4& b = *second;
    const float left = std::min(a[0], b[0]);
    const float top = std::min(a[1], b[1]);
    const float right = std::max(a[0] + a[2], b[0] + b[2]);
    const float bottom = std::max(a[1] + a[3], b[1] + b[3]);
    return Box4{left, top, right - left, bottom - top};
}

Box4 coveredMaskRect(const Box4& maskRect, const std::optional<Box4>& coverage) {
    if (!coverage)
        return maskRect;
    const Box4& c = *coverage;
    return Box4{maskRect[0] + c[0] * maskRect[2], maskRect[1] + c[1] * maskRect[3], c[2] * maskRect[2],
                c[3] * maskRect[3]};
}

} // namespace orvane
