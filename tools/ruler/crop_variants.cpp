// Light, focus, sharpening, noise, block-coding loss and shift of an aligned recognition crop.

#include "crop_variants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace orvane::ruler {

namespace {

// Planes are stored row by row, so the value at (x, y) sits at y * kSide + x. The side has to stay
// a multiple of 8, because blockCoded steps over the plane in whole 8 x 8 blocks and would run
// past its end otherwise.
constexpr int kSide = rr::kCropSide;
using Plane = std::vector<double>; // kSide x kSide values of one channel

double clampByte(double v) {
    return std::clamp(v, 0.0, 255.0);
}

// Separable Gaussian blur with the border repeated.
Plane blurred(const Plane& in, double sigma) {
    // Three sigmas each side hold nearly all of the bell's weight. Sigma 1 gives radius 3 and a
    // kernel of 7 values; sigma 0.5 gives radius 2. Sigma must be above 0, since it is divided by
    // below.
    const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[static_cast<size_t>(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
    // With weights that sum to 1 a flat area keeps its level; the cut-off tails would otherwise
    // darken it.
    for (double& k : kernel)
        k /= sum;
    const auto at = [](int v) { return std::clamp(v, 0, kSide - 1); };
    Plane across(in.size()), out(in.size());
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            double v = 0.0;
            for (int i = -radius; i <= radius; ++i)
                v += kernel[static_cast<size_t>(i + radius)] * in[static_cast<size_t>(y * kSide + at(x + i))];
            across[static_cast<size_t>(y * kSide + x)] = v;
        }
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            double v = 0.0;
            for (int i = -radius; i <= radius; ++i)
                v += kernel[static_cast<size_t>(i + radius)] * across[static_cast<size_t>(at(y + i) * kSide + x)];
            out[static_cast<size_t>(y * kSide + x)] = v;
        }
    return out;
}

// The standard luminance and chrominance quantisation tables of baseline block coding.
constexpr std::array<int, 64> kLumaTable{16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                         14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                         18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChromaTable{17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                           24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Each 8 x 8 block through the discrete cosine transform, quantised at the quality's table, and back.
void blockCoded(Plane& plane, const std::array<int, 64>& table, int quality) {
    // Quality must be at least 1, as it divides here. Quality 20 gives scale 250, 50 gives 100
    // (the tables as they stand) and 70 gives 60, so the first luminance step of 16 becomes 40, 16
    // and 10.
    const double scale = quality < 50 ? 5000.0 / quality : 200.0 - 2.0 * quality;
    std::array<double, 64> step{};
    for (size_t i = 0; i < 64; ++i)
        step[i] = std::max(1.0, std::floor((table[i] * scale + 50.0) / 100.0));
    // The factors sqrt(1/8) and 1/2 make the eight cosine rows orthonormal, so the same table
    // serves the transform and its inverse without further scaling.
    std::array<double, 64> basis{}; // basis[u * 8 + x]
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            basis[static_cast<size_t>(u * 8 + x)] =
                (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0);
    for (int by = 0; by < kSide; by += 8)
        for (int bx = 0; bx < kSide; bx += 8) {
            std::array<double, 64> block{}, coeff{};
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    block[static_cast<size_t>(y * 8 + x)] = plane[static_cast<size_t>((by + y) * kSide + bx + x)] - 128.0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    double c = 0.0;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            c += basis[static_cast<size_t>(v * 8 + y)] * basis[static_cast<size_t>(u * 8 + x)] *
                                 block[static_cast<size_t>(y * 8 + x)];
                    const size_t i = static_cast<size_t>(v * 8 + u);
                    // Rounding to a multiple of the step is where the loss happens. With a step of
                    // 40, a coefficient of 19 becomes 0 and one of 21 becomes 40.
                    coeff[i] = std::round(c / step[i]) * step[i];
                }
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    double p = 0.0;
                    for (int v = 0; v < 8; ++v)
                        for (int u = 0; u < 8; ++u)
                            p += basis[static_cast<size_t>(v * 8 + y)] * basis[static_cast<size_t>(u * 8 + x)] *
                                 coeff[static_cast<size_t>(v * 8 + u)];
                    // Left unclamped, so the result may lie slightly outside 0..255; the caller
                    // clamps after converting back to RGB.
                    plane[static_cast<size_t>((by + y) * kSide + bx + x)] = p + 128.0;
                }
        }
}

// The plane seen `factor` times smaller (area averages) and enlarged back (bilinear).
Plane resampled(const Plane& in, double factor) {
    // Factor 3 gives 21 pixels a side and factor 1.5 gives 43. At least 2 are kept because the
    // enlargement reads a pixel and its right and lower neighbours.
    const int small = std::max(2, static_cast<int>(std::lround(kSide / factor)));
    const double step = double(kSide) / small;
    Plane little(static_cast<size_t>(small * small), 0.0);
    for (int y = 0; y < small; ++y)
        for (int x = 0; x < small; ++x) {
            // Neighbouring cells share their edges, so source pixels are neither skipped nor
            // counted twice when shrinking. With 21 cells the step is about 3.05: cell 0 covers
            // columns 0 to 2 and the last one columns 60 to 63.
            const int x0 = static_cast<int>(x * step), x1 = std::max(x0 + 1, static_cast<int>((x + 1) * step));
            const int y0 = static_cast<int>(y * step), y1 = std::max(y0 + 1, static_cast<int>((y + 1) * step));
            double sum = 0.0;
            for (int v = y0; v < y1; ++v)
                for (int u = x0; u < x1; ++u)
                    sum += in[static_cast<size_t>(v * kSide + u)];
            little[static_cast<size_t>(y * small + x)] = sum / double((y1 - y0) * (x1 - x0));
        }
    Plane out(in.size());
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Pixel centres are mapped to pixel centres, hence the two halves. The upper limit
            // lies just under small - 1 so that x0 + 1 stays inside: for 21 pixels sx ends at
            // 19.999, which reads columns 19 and 20.
            const double sx = std::clamp((x + 0.5) / step - 0.5, 0.0, small - 1.001);
            const double sy = std::clamp((y + 0.5) / step - 0.5, 0.0, small - 1.001);
            const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            const double fx = sx - x0, fy = sy - y0;
            const auto at = [&](int u, int v) { return little[static_cast<size_t>(v * small + u)]; };
            out[static_cast<size_t>(y * kSide + x)] = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                                                     (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
        }
    return out;
}

} // namespace

// All values come from one generator in sequence, so adding, removing or reordering a draw changes
// what the same seed yields from there on.
std::vector<CropVariant> cropVariantList(int32_t count, uint32_t seed) {
    std::vector<CropVariant> list;
    std::mt19937 random(seed);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    for (int32_t i = 0; i < count; ++i) {
        CropVariant v;
        v.gain = uniform(0.75, 1.25);
        v.lift = uniform(-20.0, 20.0);
        v.gamma = uniform(0.7, 1.4);
        v.contrast = uniform(0.7, 1.3);
        for (double& c : v.cast)
            c = uniform(0.9, 1.1);
        v.saturation = uniform(0.6, 1.4);
        // The index picks the kind of damage, not the generator, so the five kinds are evenly
        // spread: a count of 10 gives two of each.
        switch (i % 5) {
        case 0: v.blur = uniform(0.5, 1.3); break;
        case 1: v.sharpen = uniform(0.5, 1.5); break;
        case 2: v.noise = uniform(2.0, 7.0); break;
        // The cast drops the fraction, giving whole qualities from 20 to 69.
        case 3: v.quality = static_cast<int32_t>(uniform(20.0, 70.0)); break;
        default: v.shrink = uniform(1.5, 3.0); break;
        }
        // About half the variants take this branch. Rounding gives shifts from -2 to 2, with the
        // two ends half as likely as the values between, and both may still come out 0.
        if (uniform(0.0, 1.0) < 0.5) {
            v.shiftX = static_cast<int32_t>(std::lround(uniform(-2.0, 2.0)));
            v.shiftY = static_cast<int32_t>(std::lround(uniform(-2.0, 2.0)));
        }
        v.noiseSeed = static_cast<uint32_t>(random());
        list.push_back(v);
    }
    return list;
}

// The order is shift and light, saturation, size, blur, sharpening, noise, then block coding. Work
// is done in doubles and rounded to bytes at the end, so a default CropVariant returns the crop
// unchanged.
Crop applyCropVariant(const Crop& crop, const CropVariant& variant) {
    std::array<Plane, 3> planes;
    for (size_t c = 0; c < 3; ++c) {
        planes[c].resize(rr::kCropPixels);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // A positive shift moves the picture right or down. With shiftX = 2, columns 0, 1
                // and 2 all read source column 0.
                const int sx = std::clamp(x - variant.shiftX, 0, kSide - 1);
                const int sy = std::clamp(y - variant.shiftY, 0, kSide - 1);
                const double v = crop[static_cast<size_t>(sy * kSide + sx) * 3 + c] / 255.0;
                // Gamma acts on the 0..1 value, so black and white stay put under it and a gamma
                // above 1 darkens the tones between. The result is not clamped yet, so contrast
                // and saturation below can bring an overshoot back into range.
                const double lit = 255.0 * std::pow(v, variant.gamma) * variant.gain * variant.cast[c] + variant.lift;
                planes[c][static_cast<size_t>(y * kSide + x)] = 128.0 + (lit - 128.0) * variant.contrast;
            }
    }
    for (size_t i = 0; i < planes[0].size(); ++i) {
        // The weights sum to 1, so scaling the distance from grey leaves this brightness as it
        // was. Saturation 0 would make all three channels equal.
        const double grey = 0.299 * planes[0][i] + 0.587 * planes[1][i] + 0.114 * planes[2][i];
        for (Plane& p : planes)
            p[i] = grey + (p[i] - grey) * variant.saturation;
    }
    std::mt19937 random(variant.noiseSeed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (Plane& p : planes) {
        if (variant.shrink > 1.0)
            p = resampled(p, variant.shrink);
        if (variant.blur > 0.0)
            p = blurred(p, variant.blur);
        if (variant.sharpen > 0.0) {
            const Plane soft = blurred(p, 1.0);
            for (size_t i = 0; i < p.size(); ++i)
                p[i] += variant.sharpen * (p[i] - soft[i]);
        }
        // Clamped only after sharpening, which overshoots at edges.
        for (double& v : p)
            v = clampByte(v);
    }
    if (variant.noise > 0.0)
        for (size_t i = 0; i < planes[0].size(); ++i) {
            // This draw is shared by the three channels; each then adds its own at 0.3 of the
            // strength. Noise 5 means a shared sigma of 5 and a separate one of 1.5.
            const double n = variant.noise * gauss(random); // sensor noise mostly in brightness
            for (Plane& p : planes)
                p[i] = clampByte(p[i] + n + 0.3 * variant.noise * gauss(random));
        }
    if (variant.quality > 0) {
        std::array<Plane, 3> ycc;
        for (auto& p : ycc)
            p.resize(rr::kCropPixels);
        // The chrominance weights sum to 0, so a grey pixel lands on 128 in both planes, the level
        // blockCoded subtracts. Chrominance keeps its full resolution here.
        for (size_t i = 0; i < planes[0].size(); ++i) {
            const double r = planes[0][i], g = planes[1][i], b = planes[2][i];
            ycc[0][i] = 0.299 * r + 0.587 * g + 0.114 * b;
            ycc[1][i] = 128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b;
            ycc[2][i] = 128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b;
        }
        blockCoded(ycc[0], kLumaTable, variant.quality);
        blockCoded(ycc[1], kChromaTable, variant.quality);
        blockCoded(ycc[2], kChromaTable, variant.quality);
        for (size_t i = 0; i < planes[0].size(); ++i) {
            const double y = ycc[0][i], cb = ycc[1][i] - 128.0, cr = ycc[2][i] - 128.0;
            planes[0][i] = clampByte(y + 1.402 * cr);
            planes[1][i] = clampByte(y - 0.344136 * cb - 0.714136 * cr);
            planes[2][i] = clampByte(y + 1.772 * cb);
        }
    }
    Crop out{};
    // Values were clamped to 0..255 by every path above, so the rounded result fits a byte.
    for (size_t i = 0; i < size_t{rr::kCropPixels}; ++i)
        for (size_t c = 0; c < 3; ++c)
            out[i * 3 + c] = static_cast<uint8_t>(std::lround(planes[c][i]));
    return out;
}

} // namespace orvane::ruler
