// Float affine warp with its 32 x 32 weight table, the chunked pairwise sum and the torso sharpness.

#include "body/multi_person/landmark_math.h"

#include "body/multi_person/image_resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace body_multi {
namespace {

using FloatTable = std::array<std::array<float, 4>, 32 * 32>;

// Entry i * 32 + j holds the blend weights for a vertical fraction i / 32 and a horizontal
// fraction j / 32, in the order top left, top right, bottom left, bottom right. For i = 8 and j =
// 16 they are 0.375, 0.375, 0.125, 0.125; each entry adds up to 1.
const FloatTable& floatTable() {
    static const FloatTable table = [] {
        FloatTable t{};
        for (int i = 0; i < 32; ++i) {
            for (int j = 0; j < 32; ++j) {
                const float a = static_cast<float>(i) / 32.0f;
                const float c = static_cast<float>(j) / 32.0f;
                t[static_cast<std::size_t>(i * 32 + j)] = {(1.0f - a) * (1.0f - c), (1.0f - a) * c, a * (1.0f - c),
                                                           a * c};
            }
        }
        return t;
    }();
    return table;
}

// Adds up blocks of 8192 values, each summed pairwise, in order from the first. 10000 values
// become a block of 8192 plus one of 1808. The block size fixes the order of float additions, so
// changing it can change the last bits of the result.
float chunkedSum(const std::vector<float>& values) {
    // Negative zero is the start value that changes nothing: starting from +0 would turn a sum of
    // negative zeros into +0.
    float total = -0.0f;
    for (std::size_t at = 0; at < values.size(); at += 8192) {
        const std::size_t n = std::min<std::size_t>(8192, values.size() - at);
        total += npPairwiseF(values.data() + at, n);
    }
    return total;
}

} // namespace

// Runs a tiny warp so that the static table gets built; later calls do nothing.
void warmUpFloatWarp() {
    static std::once_flag once;
    std::call_once(once, [] {
        const float src[4] = {0, 0, 0, 0};
        const double identity[6] = {1, 0, 0, 0, 1, 0};
        (void)warpAffineLinear(src, 2, 2, identity, 2, 2, true);
    });
}

float npPairwiseF(const float* v, std::size_t n) {
    if (n < 8) {
        float s = -0.0f;
        for (std::size_t i = 0; i < n; ++i)
            s += v[i];
        return s;
    }
    if (n <= 128) {
        // Eight running sums each take every eighth value. They are then joined in a fixed tree,
        // and the up to seven leftover values are added one at a time. Float addition is not
        // associative, so regrouping any of this changes the result.
        float r[8];
        std::copy_n(v, 8, r);
        std::size_t i = 8;
        for (; i + 8 <= n; i += 8)
            for (std::size_t k = 0; k < 8; ++k)
                r[k] += v[i + k];
        float s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i)
            s += v[i];
        return s;
    }
    // The left half is rounded down to a multiple of eight so that its blocks stay whole: 200
    // values split into 96 and 104.
    const std::size_t split = (n / 2) / 8 * 8;
    return npPairwiseF(v, split) + npPairwiseF(v + split, n - split);
}

std::vector<float> warpAffineLinear(std::span<const float> src, int srcWidth, int srcHeight, const double* m,
                                    int dstWidth, int dstHeight, bool inverse) {
    std::vector<float> out(
        static_cast<std::size_t>(std::max(dstWidth, 0)) * static_cast<std::size_t>(std::max(dstHeight, 0)), 0.0f);
    // An unusable source gives a black image of the requested size, not an empty one, so callers
    // can still index every output pixel.
    if (srcWidth < 1 || srcHeight < 1 ||
        src.size() < static_cast<std::size_t>(srcWidth) * static_cast<std::size_t>(srcHeight))
        return out;
    double map[6];
    if (inverse)
        std::copy_n(m, 6, map);
    else
        mr::invertAffine(m, map);
    const FloatTable& table = floatTable();
    std::vector<long> dx(static_cast<std::size_t>(std::max(dstWidth, 0)));
    std::vector<long> dy(dx.size());
    for (int x = 0; x < dstWidth; ++x) {
        // Coordinates are fixed point with 10 fraction bits. The x part is computed once per
        // column here and the y part once per row below; each is rounded on its own before they
        // are added.
        dx[static_cast<std::size_t>(x)] = std::lrint(map[0] * x * 1024);
        dy[static_cast<std::size_t>(x)] = std::lrint(map[3] * x * 1024);
    }
    const auto value = [&](long x, long y) {
        return (x >= 0 && x < srcWidth && y >= 0 && y < srcHeight)
                   ? src[static_cast<std::size_t>(y) * static_cast<std::size_t>(srcWidth) + static_cast<std::size_t>(x)]
                   : 0.0f;
    };
    for (int y = 0; y < dstHeight; ++y) {
        const long bx = std::lrint((map[1] * y + map[2]) * 1024);
        const long by = std::lrint((map[4] * y + map[5]) * 1024);
        float* row = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(dstWidth);
        for (int x = 0; x < dstWidth; ++x) {
            // One table step of 1/32 is 32 units, so adding 16 rounds to the nearest step.
            // Coordinate 2.49 becomes 2550, then 2566, which gives pixel 2 and fraction 16 / 32.
            const long X = dx[static_cast<std::size_t>(x)] + bx + 16;
            const long Y = dy[static_cast<std::size_t>(x)] + by + 16;
            // The shift rounds down for negative values too, so a point just left of the image
            // gets x0 = -1 and still blends with column 0.
            const long x0 = X >> 10;
            const long y0 = Y >> 10;
            // All four neighbours lie outside, so the pixel keeps the 0 it was created with.
            if (x0 >= srcWidth || x0 + 1 < 0 || y0 >= srcHeight || y0 + 1 < 0)
                continue;
            const auto& w = table[static_cast<std::size_t>(((Y >> 5) & 31) * 32 + ((X >> 5) & 31))];
            // The order top right, top left, bottom left, bottom right and the single rounding of
            // each fused step determine the last bits of the output.
            const float tr = value(x0 + 1, y0) * w[1];
            const float withTl = std::fmaf(value(x0, y0), w[0], tr);
            const float withBl = std::fmaf(value(x0, y0 + 1), w[2], withTl);
            row[x] = std::fmaf(value(x0 + 1, y0 + 1), w[3], withBl);
        }
    }
    return out;
}

double sharp(std::span<const std::uint8_t> rgb, int width, int height, const std::vector<Pt>& pts) {
    if (pts.size() < 25 || width < 1 || height < 1 ||
        rgb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
        return 0;
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    for (int i : {11, 12, 23, 24}) {
        const Pt& p = pts[static_cast<std::size_t>(i)];
        // NaN or infinity must stop here, because the box below is converted to integers.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return 0;
        lx = std::min(lx, p.x);
        ly = std::min(ly, p.y);
        hx = std::max(hx, p.x);
        hy = std::max(hy, p.y);
    }
    // Truncation towards zero, with the values first kept inside int range.
    const auto toInt = [](double v) { return static_cast<long long>(std::clamp(v, -1e9, 1e9)); };
    const long long minX = toInt(lx), minY = toInt(ly), maxX = toInt(hx), maxY = toInt(hy);
    // The lower edge is inclusive and the upper one exclusive. In a 640 wide image, x from 100.7
    // to 180.2 gives columns 100 to 180, so W is 81. A box wholly outside shrinks to one column or
    // row and is rejected by the size test.
    const long long x0 = std::clamp<long long>(minX, 0, width - 1);
    const long long x1 = maxX < 0 ? 1 : std::min<long long>(width, maxX + 1);
    const long long y0 = std::clamp<long long>(minY, 0, height - 1);
    const long long y1 = maxY < 0 ? 1 : std::min<long long>(height, maxY + 1);
    const long long W = x1 - x0;
    const long long H = y1 - y0;
    if (W <= 3 || H <= 3)
        return 0;
    std::vector<int> g(static_cast<std::size_t>(W * H));
    for (long long y = 0; y < H; ++y) {
        for (long long x = 0; x < W; ++x) {
            const std::uint8_t* p = rgb.data() + ((y0 + y) * width + (x0 + x)) * 3;
            // The weights add up to 32768, so the shift by 15 keeps grey levels unchanged, and
            // 16384 rounds to nearest.
            g[static_cast<std::size_t>(y * W + x)] = (9798 * p[0] + 19235 * p[1] + 3735 * p[2] + 16384) >> 15;
        }
    }
    // Reflects around the edge pixel without repeating it: -1 reads 1 and n reads n - 2. This
    // covers one step outside, which is all the Laplacian needs.
    const auto mirror = [](long long i, long long n) { return i < 0 ? 1 : (i >= n ? n - 2 : i); };
    const auto at = [&](long long y, long long x) {
        return g[static_cast<std::size_t>(mirror(y, H) * W + mirror(x, W))];
    };
    std::vector<float> lap(g.size());
    for (long long y = 0; y < H; ++y)
        for (long long x = 0; x < W; ++x)
            lap[static_cast<std::size_t>(y * W + x)] =
                static_cast<float>(at(y - 1, x) + at(y, x - 1) + at(y, x + 1) + at(y + 1, x) - 4 * at(y, x));
    const double n = static_cast<double>(lap.size());
    // The sum is in float, the division in double, and the mean is rounded back to float before it
    // is subtracted.
    const float mean = static_cast<float>(static_cast<double>(chunkedSum(lap)) / n);
    // The buffer is reused for the squared deviations, whose mean, divided by n and not n - 1, is
    // the result.
    for (float& v : lap) {
        const float d = v - mean;
        v = d * d;
    }
    return static_cast<double>(static_cast<float>(static_cast<double>(chunkedSum(lap)) / n));
}

} // namespace body_multi
