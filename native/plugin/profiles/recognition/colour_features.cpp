// Colour of the crop: the Lab transform and the lower-face occlusion score.

#include "profiles/recognition/features.h"

#include <algorithm>
#include <cmath>

namespace rr {
namespace {

double labCurve(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

} // namespace

// Masked-out pixels keep what out held, so the caller fills it first. For linear r = g = b = 1 the
// rows sum to the divisors, giving 255, 128 and 128.
void lab8(const uint8_t* pixels, double* out, size_t count, const uint8_t* mask) {
    const auto& lin = lin_tab();
    for (size_t i = 0; i < count; ++i) {
        if (mask && mask[i] == 0)
            continue;
        const double r = lin[pixels[3 * i]], g = lin[pixels[3 * i + 1]], b = lin[pixels[3 * i + 2]];
        const double X = 0.412453 * r + 0.35758 * g + 0.180423 * b;
        const double Y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
        const double Z = 0.019334 * r + 0.119193 * g + 0.950227 * b;
        const double fx = labCurve(X / 0.950456), fy = labCurve(Y), fz = labCurve(Z / 1.088754);
        out[3 * i] = (116.0 * fy - 16.0) * 2.55;
        out[3 * i + 1] = 500.0 * (fx - fy) + 128.0;
        out[3 * i + 2] = 200.0 * (fy - fz) + 128.0;
    }
}

double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty())
        return 0.0;
    const double pos = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<size_t>(std::floor(pos));
    if (i + 1 < sorted.size())
        return sorted[i] + (sorted[i + 1] - sorted[i]) * (pos - static_cast<double>(i));
    return sorted.back();
}

// The cheeks serve as the face's own colour reference; the score is the share of lower-face pixels
// that do not match it.
double occ(const double* lab) {
    std::array<std::vector<double>, 3> cheek;
    for (auto& channel : cheek)
        channel.reserve(kCheekPixels);
    for (const Patch& region : kCheekRegions)
        for (int r = region.rowBegin; r < region.rowEnd; ++r)
            for (int c = region.colBegin; c < region.colEnd; ++c)
                for (size_t ch = 0; ch < 3; ++ch)
                    cheek[ch].push_back(lab[static_cast<size_t>(r * kCropSide + c) * 3 + ch]);

    // Smallest scale per channel, so that very even cheeks do not turn tiny differences into
    // outliers.
    constexpr std::array<double, 3> floors{6.0, 3.0, 3.0};
    std::array<double, 3> median{}, scale{};
    for (size_t ch = 0; ch < 3; ++ch) {
        std::sort(cheek[ch].begin(), cheek[ch].end());
        median[ch] = quantile(cheek[ch], 0.5);
        std::vector<double> spread;
        spread.reserve(cheek[ch].size());
        for (double v : cheek[ch])
            spread.push_back(std::fabs(v - median[ch]));
        std::sort(spread.begin(), spread.end());
        scale[ch] = std::max(floors[ch], quantile(spread, 0.8));
    }

    int deviating = 0;
    for (int r = kLowerFace.rowBegin; r < kLowerFace.rowEnd; ++r)
        for (int c = kLowerFace.colBegin; c < kLowerFace.colEnd; ++c) {
            const double* px = lab + static_cast<size_t>(r * kCropSide + c) * 3;
            const double dL = px[0] - median[0], da = px[1] - median[1], db = px[2] - median[2];
            const double worst =
                std::max({std::fabs(dL) / scale[0], std::fabs(da) / scale[1], std::fabs(db) / scale[2]});
            // A pixel counts when one channel lies more than 3.5 scales from the cheek median,
            // unless it is clearly redder (da above 6). With an L scale of 6, dL = -24 is 4 scales
            // and counts.
            if (worst > 3.5 && !(da > 6.0))
                ++deviating;
        }
    return static_cast<double>(deviating) / kLowerFacePixels;
}

} // namespace rr
