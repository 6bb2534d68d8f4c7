// The three byte resamplers of the multi-person models: area tables, 2 x 2 means, bilinear taps in
// 11-bit fixed point and the affine warp with its 32 x 32 weight table.

#include "body/multi_person/image_resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace body_multi::mr {
namespace {

// Byte offset of pixel (x, y) in an RGB plane `width` wide.
std::size_t rgbAt(long x, long y, long width) {
    // The factors are widened before multiplying so that large pictures do not overflow an int.
    // Negative coordinates would wrap to huge offsets, so callers must pass positions inside the
    // plane.
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
}

std::size_t pixelCount(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Buffers may be larger than needed but not smaller. The dimensions are tested first, so
// pixelCount does not see a negative one, and each resampler calls this before it touches a pixel.
void checkSizes(std::size_t srcBytes, int srcWidth, int srcHeight, int dstWidth, int dstHeight, std::size_t dstBytes) {
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1 ||
        srcBytes < pixelCount(srcWidth, srcHeight) * 3 || dstBytes < pixelCount(dstWidth, dstHeight) * 3)
        throw std::invalid_argument("resample: sizes do not match the buffers");
}

// The warp weights: per 1/32 fraction of row and column, the four neighbour weights summing to 32768.
using WarpTable = std::array<std::array<std::int32_t, 4>, 32 * 32>;

const WarpTable& warpTable() {
    // Built once, on first use; the language makes the initialisation of a local static safe
    // across threads.
    static const WarpTable table = [] {
        WarpTable t{};
        for (int i = 0; i < 32; ++i) {
            for (int j = 0; j < 32; ++j) {
                const float a = static_cast<float>(i) / 32.0f;
                const float c = static_cast<float>(j) / 32.0f;
                // The order is top left, top right, bottom left, bottom right, which warpRgb
                // relies on. For i = 8 and j = 16 the weights are 12288, 12288, 4096 and 4096. The
                // products are whole numbers for every pair, so rounding cannot disturb the sum of
                // 32768.
                t[static_cast<std::size_t>(i * 32 + j)] = {
                    static_cast<std::int32_t>(std::lrintf((1.0f - c) * (1.0f - a) * 32768.0f)),
                    static_cast<std::int32_t>(std::lrintf(c * (1.0f - a) * 32768.0f)),
                    static_cast<std::int32_t>(std::lrintf((1.0f - c) * a * 32768.0f)),
                    static_cast<std::int32_t>(std::lrintf(a * c * 32768.0f))};
            }
        }
        return t;
    }();
    return table;
}

// Two source positions on one axis and the weight of i1 in 2048ths; i0 gets the remaining 2048 -
// a.
struct Tap {
    int i0 = 0;
    int i1 = 0;
    std::int32_t a = 0;
};

std::vector<Tap> linearTaps(int srcSize, int dstSize) {
    std::vector<Tap> taps(static_cast<std::size_t>(dstSize));
    const double ratio = static_cast<double>(srcSize) / dstSize;
    for (int x = 0; x < dstSize; ++x) {
        // Maps pixel centres to pixel centres. Going from 4 to 8 pixels, x = 1 lands at 0.25 and
        // gives i0 = 0, i1 = 1 and a = 512.
        const double fx = ratio * (x + 0.5) - 0.5;
        const double f = std::floor(fx);
        Tap& t = taps[static_cast<std::size_t>(x)];
        t.i0 = static_cast<int>(std::min(std::max(f, 0.0), static_cast<double>(srcSize - 1)));
        t.i1 = std::min(t.i0 + 1, srcSize - 1);
        // Beyond the first or last source pixel the weight is 0, so that border pixel is repeated
        // instead of blended.
        t.a = (f >= 0 && f < srcSize - 1) ? static_cast<std::int32_t>(std::lrint((fx - f) * 2048)) : 0;
    }
    return taps;
}

} // namespace

// Inverts a 2 x 3 matrix stored by rows. The arrays must not overlap, because m[2] is still read
// after out[2] has been written. A matrix without an inverse gives zeros, with which warpRgb would
// fill the output from source pixel (0, 0).
void invertAffine(const double* m, double* out) {
    double d = m[0] * m[4] - m[1] * m[3];
    d = d != 0 ? 1.0 / d : 0.0;
    const double a = m[4] * d;
    const double b = -m[1] * d;
    const double e = -m[3] * d;
    const double f = m[0] * d;
    out[0] = a;
    out[1] = b;
    out[2] = -a * m[2] - b * m[5];
    out[3] = e;
    out[4] = f;
    out[5] = -e * m[2] - f * m[5];
}

// Lists for each output pixel the source pixels it covers and their shares. From 5 to 2 pixels,
// with scale 2.5, output 0 takes pixels 0, 1 and 2 with 0.4, 0.4 and 0.2, and output 1 takes
// pixels 2, 3 and 4 with 0.2, 0.4 and 0.4.
AreaTab computeAreaTab(int srcSize, int dstSize, double scale) {
    AreaTab tabs(static_cast<std::size_t>(std::max(dstSize, 0)));
    for (int i = 0; i < dstSize; ++i) {
        auto& list = tabs[static_cast<std::size_t>(i)];
        const double f1 = i * scale;
        const double f2 = f1 + scale;
        // Near the far edge the cell is cut to what is left of the source, so the shares are still
        // taken of the real width.
        const double cell = std::min(scale, srcSize - f1);
        const int s2 = static_cast<int>(std::min(static_cast<double>(srcSize - 1), std::floor(f2)));
        const int s1 = std::min(s2, static_cast<int>(std::ceil(f1)));
        // Overlaps of up to a thousandth of a pixel are treated as rounding noise and get no
        // entry.
        if (s1 - f1 > 0.001)
            list.emplace_back(s1 - 1, static_cast<float>((s1 - f1) / cell));
        for (int s = s1; s < s2; ++s)
            list.emplace_back(s, static_cast<float>(1.0 / cell));
        if (f2 - s2 > 0.001)
            list.emplace_back(s2, static_cast<float>(std::min(std::min(f2 - s2, 1.0), cell) / cell));
    }
    return tabs;
}

void resizeAreaRgb(std::span<const std::uint8_t> src, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                   std::span<std::uint8_t> dst) {
    checkSizes(src.size(), srcWidth, srcHeight, dstWidth, dstHeight, dst.size());
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        std::copy_n(src.begin(), pixelCount(srcWidth, srcHeight) * 3, dst.begin());
        return;
    }
    const auto at = [&](int x, int y, int c) {
        return static_cast<int>(src[rgbAt(x, y, srcWidth) + static_cast<std::size_t>(c)]);
    };
    // Exact halving uses whole numbers; the added 2 rounds to nearest with halves going up, so 10,
    // 11, 11, 11 sum to 43 and give 45 >> 2 = 11.
    if (srcWidth == 2 * dstWidth && srcHeight == 2 * dstHeight) {
        for (int y = 0; y < dstHeight; ++y)
            for (int x = 0; x < dstWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    dst[rgbAt(x, y, dstWidth) + static_cast<std::size_t>(c)] =
                        static_cast<std::uint8_t>((at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) +
                                                   at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c) + 2) >>
                                                  2);
        return;
    }
    // The scale is formed as the inverse of a ratio; dividing the sizes directly can differ in the
    // last bit and so shift a table entry.
    const AreaTab columns = computeAreaTab(srcWidth, dstWidth, 1.0 / (static_cast<double>(dstWidth) / srcWidth));
    const AreaTab rows = computeAreaTab(srcHeight, dstHeight, 1.0 / (static_cast<double>(dstHeight) / srcHeight));
    // Row by row: every output value takes its source rows in table order, each row's inner sum
    // over the columns fused in table order, exactly as per pixel, but reading source rows once.
    std::vector<float> totals(static_cast<std::size_t>(dstWidth) * 3);
    for (int y = 0; y < dstHeight; ++y) {
        std::fill(totals.begin(), totals.end(), 0.0f);
        for (const auto& [sy, wy] : rows[static_cast<std::size_t>(y)]) {
            const std::uint8_t* row = src.data() + rgbAt(0, sy, srcWidth);
            for (int x = 0; x < dstWidth; ++x) {
                float inner[3] = {0.0f, 0.0f, 0.0f};
                for (const auto& [sx, wx] : columns[static_cast<std::size_t>(x)]) {
                    const std::uint8_t* px = row + static_cast<std::size_t>(sx) * 3;
                    for (std::size_t c = 0; c < 3; ++c)
                        inner[c] = std::fmaf(static_cast<float>(px[c]), wx, inner[c]);
                }
                float* total = totals.data() + static_cast<std::size_t>(x) * 3;
                for (std::size_t c = 0; c < 3; ++c) {
                    // The product is rounded by itself before the addition, unlike the fused
                    // column sum above. Exchanging the two forms can change the low bits and with
                    // them an output byte.
                    const float product = inner[c] * wy;
                    total[c] = total[c] + product;
                }
            }
        }
        std::uint8_t* out = dst.data() + rgbAt(0, y, dstWidth);
        // Rounding comes before the clamp, so a total slightly above 255 through float error still
        // fits a byte.
        for (std::size_t i = 0; i < totals.size(); ++i)
            out[i] = static_cast<std::uint8_t>(std::clamp(std::lrintf(totals[i]), 0L, 255L));
    }
}

void resizeLinearRgb(std::span<const std::uint8_t> src, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                     std::span<std::uint8_t> dst) {
    checkSizes(src.size(), srcWidth, srcHeight, dstWidth, dstHeight, dst.size());
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        std::copy_n(src.begin(), pixelCount(srcWidth, srcHeight) * 3, dst.begin());
        return;
    }
    // Taps depend on one axis only, so they are worked out once per column and once per row and
    // not for each pixel.
    const std::vector<Tap> xs = linearTaps(srcWidth, dstWidth);
    const std::vector<Tap> ys = linearTaps(srcHeight, dstHeight);
    for (int y = 0; y < dstHeight; ++y) {
        const Tap& ty = ys[static_cast<std::size_t>(y)];
        const std::uint8_t* r0 = src.data() + rgbAt(0, ty.i0, srcWidth);
        const std::uint8_t* r1 = src.data() + rgbAt(0, ty.i1, srcWidth);
        std::uint8_t* out = dst.data() + rgbAt(0, y, dstWidth);
        for (int x = 0; x < dstWidth; ++x) {
            const Tap& tx = xs[static_cast<std::size_t>(x)];
            // The four weights sum to 2048 x 2048, or 2 to the 22nd, which the shift by 22 below
            // takes out again, with 1 << 21 as the rounding half. Even at 255 the sum stays within
            // 32 bits. With tx.a = 512 and ty.a = 0, neighbours 100 and 200 give 125.
            const std::int32_t wTL = (2048 - tx.a) * (2048 - ty.a);
            const std::int32_t wTR = tx.a * (2048 - ty.a);
            const std::int32_t wBL = (2048 - tx.a) * ty.a;
            const std::int32_t wBR = tx.a * ty.a;
            for (int c = 0; c < 3; ++c) {
                const std::int32_t v = (wTL * r0[tx.i0 * 3 + c] + wTR * r0[tx.i1 * 3 + c] + wBL * r1[tx.i0 * 3 + c] +
                                        wBR * r1[tx.i1 * 3 + c] + (1 << 21)) >>
                                       22;
                out[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
}

void warpRgb(std::span<const std::uint8_t> src, int srcWidth, int srcHeight, const double* m, bool inverse,
             int dstWidth, int dstHeight, std::span<std::uint8_t> dst) {
    checkSizes(src.size(), srcWidth, srcHeight, dstWidth, dstHeight, dst.size());
    double map[6];
    // The loop needs a map from output to source; with inverse set, m already is one.
    if (inverse)
        std::copy_n(m, 6, map);
    else
        invertAffine(m, map);
    const WarpTable& wt = warpTable();
    std::vector<long> dx(static_cast<std::size_t>(dstWidth));
    std::vector<long> dy(static_cast<std::size_t>(dstWidth));
    for (int x = 0; x < dstWidth; ++x) {
        // Positions are kept in 1/1024 pixel. The column part is the same for every row, so it is
        // computed once and the inner loop only adds.
        dx[static_cast<std::size_t>(x)] = std::lrint(map[0] * x * 1024);
        dy[static_cast<std::size_t>(x)] = std::lrint(map[3] * x * 1024);
    }
    for (int y = 0; y < dstHeight; ++y) {
        const long bx = std::lrint(std::fma(map[1], y, map[2]) * 1024);
        const long by = std::lrint(std::fma(map[4], y, map[5]) * 1024);
        std::uint8_t* out = dst.data() + rgbAt(0, y, dstWidth);
        for (int x = 0; x < dstWidth; ++x) {
            // Adding 16 rounds to the nearest 1/32 pixel, which is 32 units. A source position of
            // 2.5 becomes 2576: the shift by 10 gives pixel 2, and the shift by 5 with the mask
            // gives fraction 16.
            const long X = dx[static_cast<std::size_t>(x)] + bx + 16;
            const long Y = dy[static_cast<std::size_t>(x)] + by + 16;
            // The shift rounds down for negative values too: -0.5 becomes -496 and then pixel -1,
            // whose right neighbour 0 still contributes.
            const long x0 = X >> 10;
            const long y0 = Y >> 10;
            std::uint8_t* px = out + x * 3;
            // Skips a pixel only when its whole 2 x 2 neighbourhood lies outside the source.
            if (x0 >= srcWidth || x0 + 1 < 0 || y0 >= srcHeight || y0 + 1 < 0) {
                px[0] = px[1] = px[2] = 0;
                continue;
            }
            const auto& w = wt[static_cast<std::size_t>(((Y >> 5) & 31) * 32 + ((X >> 5) & 31))];
            const bool left = x0 >= 0;
            const bool right = x0 + 1 < srcWidth;
            const bool top = y0 >= 0;
            const bool bottom = y0 + 1 < srcHeight;
            const auto sample = [&](long sx, long sy) { return src.data() + rgbAt(sx, sy, srcWidth); };
            for (int c = 0; c < 3; ++c) {
                std::int32_t s = 0;
                // Neighbours outside the source add nothing, so the border blends into black: half
                // a pixel past the left edge, a source value of 200 gives 100. The four flags also
                // keep sample from being called with a position outside the plane.
                if (top && left)
                    s += sample(x0, y0)[c] * w[0];
                if (top && right)
                    s += sample(x0 + 1, y0)[c] * w[1];
                if (bottom && left)
                    s += sample(x0, y0 + 1)[c] * w[2];
                if (bottom && right)
                    s += sample(x0 + 1, y0 + 1)[c] * w[3];
                // Adding 16384, half of 32768, rounds to nearest before the weight scale is
                // shifted out.
                px[c] = static_cast<std::uint8_t>(std::min((s + 16384) >> 15, 255));
            }
        }
    }
}

} // namespace body_multi::mr
