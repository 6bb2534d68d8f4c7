// The part of a face mask grid that face beauty can draw from.
#include "core/render/draw/mask_coverage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvane {

namespace {

// A part reaches a texel and a half before its first column and two and a half after its last:
// parts this many empty columns apart or more reach no texel in common.
constexpr std::uint32_t kPartsApart = 4;
constexpr std::uint32_t kNoRow = UINT32_MAX;

// Which bytes of a texel weigh, as bit masks over the texel's bytes as they lie in memory, whatever
// the machine's byte order.
struct Channels {
    std::uint32_t texel = 0;
    std::uint64_t pair = 0; // two texels
};

Channels channels(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    const std::uint8_t bytes[8] = {red, green, blue, alpha, red, green, blue, alpha};
    Channels c;
    std::memcpy(&c.texel, bytes, sizeof c.texel);
    std::memcpy(&c.pair, bytes, sizeof c.pair);
    return c;
}

// Of the mask only the red (face region) channel weighs: the feature (green) and neck (blue)
// channels weigh a pixel only where red does (beauty's face weight is red times its gates, the neck
// weight is scaled by red), so a texel of those alone never changes a pixel; its alpha is the face's
// size. Every channel of the region map weighs.
Channels maskChannels() {
    return channels(0xFF, 0x00, 0x00, 0x00);
}

Channels regionChannels() {
    return channels(0xFF, 0xFF, 0xFF, 0xFF);
}

// The rows in which each column holds a texel that weighs: the first and the last.
struct ColumnRows {
    std::uint32_t top = kNoRow;
    std::uint32_t bottom = 0;

    bool used() const noexcept { return top != kNoRow; }
};

// Widens each column's rows by the texels of one side x side grid that weigh. Rows in which nothing
// weighs (most of a whole-frame mask) are passed over two texels at a time.
void addColumns(std::vector<ColumnRows>& columns, std::span<const std::uint8_t> grid, std::uint32_t side,
                const Channels& weigh) {
    const size_t rowBytes = size_t{side} * 4u;
    for (std::uint32_t y = 0; y < side; ++y) {
        const std::uint8_t* row = grid.data() + rowBytes * y;
        std::uint64_t any = 0;
        size_t b = 0;
        for (; b + 8 <= rowBytes; b += 8) {
            std::uint64_t pair;
            std::memcpy(&pair, row + b, sizeof pair);
            any |= pair & weigh.pair;
        }
        for (; b < rowBytes; b += 4) {
            std::uint32_t texel;
            std::memcpy(&texel, row + b, sizeof texel);
            any |= texel & weigh.texel;
        }
        if (any == 0)
            continue;
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint32_t texel;
            std::memcpy(&texel, row + size_t{x} * 4u, sizeof texel);
            if ((texel & weigh.texel) == 0)
                continue;
            ColumnRows& c = columns[x];
            c.top = std::min(c.top, y);
            c.bottom = std::max(c.bottom, y);
        }
    }
}

// Texels first..last of a side of n reach uv (first - 1.5) / n to (last + 2.5) / n, clamped.
std::pair<float, float> reach(std::uint32_t first, std::uint32_t last, std::uint32_t n) {
    const double size = n;
    const double lo = std::clamp((double(first) - 1.5) / size, 0.0, 1.0);
    const double hi = std::clamp((double(last) + 2.5) / size, 0.0, 1.0);
    return {static_cast<float>(lo), static_cast<float>(hi - lo)};
}

// The reach of the texels that weigh in columns from..to-1 (at least one of them used).
Box4 partOf(const std::vector<ColumnRows>& columns, std::uint32_t from, std::uint32_t to, std::uint32_t side) {
    std::uint32_t left = kNoRow, right = 0, top = kNoRow, bottom = 0;
    for (std::uint32_t x = from; x < to; ++x) {
        const ColumnRows& c = columns[x];
        if (!c.used())
            continue;
        left = std::min(left, x);
        right = x;
        top = std::min(top, c.top);
        bottom = std::max(bottom, c.bottom);
    }
    const auto [x, w] = reach(left, right, side);
    const auto [y, h] = reach(top, bottom, side);
    return Box4{x, y, w, h};
}

} // namespace

std::optional<MaskCoverage> maskCoverageParts(std::span<const std::uint8_t> mask,
                                              std::span<const std::uint8_t> regions, std::uint32_t side) {
    const size_t bytes = size_t{side} * side * 4u;
    if (side == 0 || mask.size() != bytes)
        return std::nullopt;
    // Scanned on the render thread whenever a result is bound: the columns' storage stays with it.
    thread_local std::vector<ColumnRows> columns;
    columns.assign(side, ColumnRows{});
    addColumns(columns, mask, side, maskChannels());
    if (regions.size() == bytes)
        addColumns(columns, regions, side, regionChannels());
    const auto used = [&](std::uint32_t x) { return columns[x].used(); };
    std::uint32_t first = 0;
    while (first < side && !used(first))
        ++first;
    if (first == side)
        return MaskCoverage{};
    std::uint32_t last = side - 1;
    while (!used(last))
        --last;
    // The widest run of empty columns between the first and the last used one.
    std::uint32_t gapStart = 0, gapLength = 0;
    for (std::uint32_t x = first; x <= last;) {
        std::uint32_t end = x;
        while (end <= last && !used(end))
            ++end;
        if (end - x > gapLength) {
            gapStart = x;
            gapLength = end - x;
        }
        x = end + 1;
    }
    MaskCoverage coverage;
    if (gapLength < kPartsApart) {
        coverage.first = partOf(columns, first, last + 1, side);
        return coverage;
    }
    coverage.first = partOf(columns, first, gapStart, side);
    coverage.second = partOf(columns, gapStart + gapLength, last + 1, side);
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
