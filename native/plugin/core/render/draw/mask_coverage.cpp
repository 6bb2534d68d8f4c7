// The part of a face mask grid that face beauty can draw from.
#include "core/render/draw/mask_coverage.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr std::uint32_t kMaskWeights = 0x00FFFFFFu; // red, green and blue of a little-endian RGBA8 word
constexpr std::uint32_t kEveryChannel = 0xFFFFFFFFu;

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

// Widens bounds by the texels of one grid whose channels under `channels` are not all zero.
void addTexels(TexelBounds& bounds, std::span<const std::uint8_t> grid, std::uint32_t side, std::uint32_t channels) {
    for (std::uint32_t y = 0; y < side; ++y) {
        const std::uint8_t* row = grid.data() + size_t{y} * side * 4u;
        std::uint32_t first = 0;
        while (first < side && (texelWord(row + size_t{first} * 4u) & channels) == 0)
            ++first;
        if (first == side)
            continue;
        std::uint32_t last = side - 1;
        while (last > first && (texelWord(row + size_t{last} * 4u) & channels) == 0)
            --last;
        bounds.left = std::min(bounds.left, first);
        bounds.right = std::max(bounds.right, last);
        bounds.top = std::min(bounds.top, y);
        bounds.bottom = std::max(bounds.bottom, y);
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

std::optional<Box4> maskCoverage(std::span<const std::uint8_t> mask, std::span<const std::uint8_t> regions,
                                 std::uint32_t side) {
    const size_t bytes = size_t{side} * side * 4u;
    if (side == 0 || mask.size() != bytes)
        return std::nullopt;
    TexelBounds bounds;
    addTexels(bounds, mask, side, kMaskWeights);
    if (regions.size() == bytes)
        addTexels(bounds, regions, side, kEveryChannel);
    if (bounds.empty())
        return Box4{0.0f, 0.0f, 0.0f, 0.0f};
    const auto [x, w] = reach(bounds.left, bounds.right, side);
    const auto [y, h] = reach(bounds.top, bounds.bottom, side);
    return Box4{x, y, w, h};
}

std::optional<Box4> maskCoverage(const FaceResult& result) {
    return maskCoverage(result.mask, result.regions, result.maskSize);
}

Box4 coveredMaskRect(const Box4& maskRect, const std::optional<Box4>& coverage) {
    if (!coverage)
        return maskRect;
    const Box4& c = *coverage;
    return Box4{maskRect[0] + c[0] * maskRect[2], maskRect[1] + c[1] * maskRect[3], c[2] * maskRect[2],
                c[3] * maskRect[3]};
}

} // namespace orvane
