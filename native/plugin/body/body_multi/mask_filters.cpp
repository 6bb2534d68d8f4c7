// Closing and chamfer distance of binary cell images.

#include "body/body_multi/mask_filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace body_multi {

namespace {

// Closes gaps in binary images and measures how far each set pixel lies from an unset one. Closing
// is two runs of the same disc pass, a dilation and then an erosion, which test whole row spans
// through prefix counts instead of single pixels. The distance comes from a forward and a backward
// sweep over a padded copy, in integer steps of 1/65536 pixel.
constexpr std::uint32_t kOrthogonal = 62587;
constexpr std::uint32_t kDiagonal = 89738;
// Adding a step to this value leaves the signed 32-bit range, so the sweeps keep their distances
// in 64 bits.
constexpr std::uint64_t kBorder = 2147483647u;

std::size_t cells(int width, int height) {
    // Tested before the casts, which would turn a negative size into a huge count.
    if (width < 0 || height < 0)
        throw std::invalid_argument("mask_size");
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Set pixels per row prefix: prefix[y * (w + 1) + x] counts row y's set pixels in columns 0..x-1.
std::vector<int> rowPrefix(const Bin& bin) {
    const int w = bin.width;
    // The extra leading zero lets a span be counted without a special case at column 0: the row 0
    // 1 1 0 gives 0 0 1 2 2, and columns 1 to 2 hold 2 - 0 = 2 set pixels.
    std::vector<int> prefix(static_cast<std::size_t>(w + 1) * static_cast<std::size_t>(bin.height), 0);
    for (int y = 0; y < bin.height; ++y) {
        int* row = &prefix[static_cast<std::size_t>(y) * static_cast<std::size_t>(w + 1)];
        for (int x = 0; x < w; ++x)
            row[x + 1] =
                row[x] +
                (bin.data[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] != 0
                     ? 1
                     : 0);
    }
    return prefix;
}

// The disc's half width at row offset dy.
int discHalfWidth(int r, int dy) {
    // For r = 2 the half widths are 2 at offsets 0 and ±1 (1.73 rounded) and 0 at ±2.
    const double rr = static_cast<double>(r) * r;
    return static_cast<int>(std::round(std::sqrt((rr - static_cast<double>(dy) * dy) * (1.0 / rr)) * r));
}

// Dilation (`all` false: any set pixel under the disc) or erosion (`all` true: every pixel under
// the disc inside the image set).
Bin discPass(const Bin& bin, int r, bool all) {
    const std::vector<int> prefix = rowPrefix(bin);
    const int w = bin.width;
    std::vector<int> halfWidths(static_cast<std::size_t>(2 * r + 1));
    for (int dy = -r; dy <= r; ++dy)
        halfWidths[static_cast<std::size_t>(dy + r)] = discHalfWidth(r, dy);
    Bin out{bin.width, bin.height, std::vector<std::uint8_t>(bin.data.size(), 0)};
    for (int y = 0; y < bin.height; ++y) {
        for (int x = 0; x < w; ++x) {
            bool result = all;
            const int firstRow = std::max(-r, -y);
            const int lastRow = std::min(r, bin.height - 1 - y);
            // `result` starts as `all` and can flip only once, so the loop ends at the first row
            // that decides the pixel.
            for (int dy = firstRow; dy <= lastRow && result == all; ++dy) {
                const int row = y + dy;
                const int hw = halfWidths[static_cast<std::size_t>(dy + r)];
                const int from = std::max(0, x - hw);
                const int to = std::min(w - 1, x + hw);
                if (from > to)
                    continue;
                const int* p = &prefix[static_cast<std::size_t>(row) * static_cast<std::size_t>(w + 1)];
                const int set = p[to + 1] - p[from];
                // An erosion fails on the first span with an unset pixel; a dilation succeeds on
                // the first span with a set one. Spans are clipped to the image, so the full count
                // is to - from + 1, not the disc's width.
                if (all ? set != to - from + 1 : set > 0)
                    result = !all;
            }
            out.data[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                result ? 1 : 0;
        }
    }
    return out;
}

} // namespace

Bin binarise(const Grid& grid) {
    Bin bin{grid.width, grid.height, std::vector<std::uint8_t>(grid.data.size(), 0)};
    if (grid.data.size() != cells(grid.width, grid.height))
        throw std::invalid_argument("mask_size");
    for (std::size_t i = 0; i < grid.data.size(); ++i)
        bin.data[i] = grid.data[i] > 0.5f ? 1 : 0;
    return bin;
}

Bin closeMask(const Bin& bin, double s) {
    if (bin.data.size() != cells(bin.width, bin.height))
        throw std::invalid_argument("mask_size");
    // s = 20 gives 1.5 and so radius 2; s = 5 gives 0.375 and so 0, which leaves the image as it
    // is.
    const double radius = std::nearbyint(s * 0.3 * 0.25); // the default rounding: halves to even
    // Written as a negation so that a NaN radius also returns the input and never reaches the cast
    // to int.
    if (!(radius >= 1.0))
        return bin;
    // From a radius of width + height on, every row of the disc that meets the image spans the
    // whole image, so larger radii give the same result.
    const int r = static_cast<int>(std::min(radius, static_cast<double>(bin.width) + bin.height));
    // The order matters: with r = 1 the single row 1 0 1 dilates to 1 1 1 and the erosion keeps
    // it, while eroding first would clear it.
    return discPass(discPass(bin, r, false), r, true);
}

Grid distanceTransform3(const Bin& bin) {
    const std::size_t count = cells(bin.width, bin.height);
    if (bin.data.size() != count)
        throw std::invalid_argument("mask_size");
    const std::size_t pw = static_cast<std::size_t>(bin.width) + 2;
    const std::size_t ph = static_cast<std::size_t>(bin.height) + 2;
    // The padding ring lets both sweeps read every neighbour without bounds tests.
    std::vector<std::uint64_t> d(pw * ph, kBorder);
    auto at = [&](std::size_t x, std::size_t y) -> std::uint64_t& { return d[y * pw + x]; };
    for (std::size_t y = 1; y + 1 < ph; ++y) {
        for (std::size_t x = 1; x + 1 < pw; ++x) {
            if (bin.data[(y - 1) * (pw - 2) + (x - 1)] == 0) {
                at(x, y) = 0;
                continue;
            }
            // The forward sweep uses only the neighbours above and to the left, which are already
            // final for this sweep.
            at(x, y) = std::min({at(x - 1, y - 1) + kDiagonal, at(x, y - 1) + kOrthogonal, at(x + 1, y - 1) + kDiagonal,
                                 at(x - 1, y) + kOrthogonal});
        }
    }
    // The backward sweep adds the paths from below and the right. Stopping at 1 skips the ring and
    // keeps the unsigned counters from wrapping.
    for (std::size_t y = ph - 2; y >= 1; --y) {
        for (std::size_t x = pw - 2; x >= 1; --x) {
            std::uint64_t& v = at(x, y);
            // A value of at most one orthogonal step cannot improve, since each candidate adds at
            // least that much.
            if (v > kOrthogonal)
                v = std::min({v, at(x + 1, y + 1) + kDiagonal, at(x, y + 1) + kOrthogonal, at(x - 1, y + 1) + kDiagonal,
                              at(x + 1, y) + kOrthogonal});
        }
    }
    Grid out{bin.width, bin.height, std::vector<float>(count)};
    // The row 0 1 1 1 0 alone ends as 0, 0.955, 1.91, 0.955, 0.
    for (std::size_t y = 1; y + 1 < ph; ++y)
        for (std::size_t x = 1; x + 1 < pw; ++x)
            out.data[(y - 1) * (pw - 2) + (x - 1)] = static_cast<float>(static_cast<double>(at(x, y)) / 65536.0);
    return out;
}

} // namespace body_multi
