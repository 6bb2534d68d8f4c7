/*
 * Measures how far apart two pictures look. Each pair of shared texels is divided by its alpha,
 * brought to non-linear sRGB, then to CIELAB, and compared with ciede2000. differenceSpread
 * gathers the results into a worst value with its position and a 99.9% bound. Texels the caller
 * flags are counted apart, and exactGreys builds such a list of flags.
 */
#include "effect_reference/colour_difference.h"

#include "effect_reference/colour_helpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace orvane::effect {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

double linearChannel(float v) {
    return srgbToLinear(v);
}

// The two branches meet at the edge: cbrt gives 6/29, about 0.207, and the straight part gives (8
// + 16) / 116, the same, so there is no step near black.
double labCurve(double t) {
    constexpr double kEdge = 216.0 / 24389.0;
    constexpr double kSlope = 24389.0 / 27.0;
    return t > kEdge ? std::cbrt(t) : (kSlope * t + 16.0) / 116.0;
}

// Hue angle in degrees, 0..360; 0 for a colour without chroma.
double hueAngle(double b, double a) {
    if (a == 0.0 && b == 0.0)
        return 0.0;
    const double h = std::atan2(b, a) / kDegree;
    return h < 0.0 ? h + 360.0 : h;
}

double pow7(double x) {
    const double x2 = x * x;
    return x2 * x2 * x2 * x;
}

} // namespace

// Each matrix row adds up to its white value, so white comes out at x = y = z = 1 and gives L =
// 100 with a and b at 0, up to rounding.
Lab labOfSrgb(float3 nonlinear) {
    const double r = linearChannel(nonlinear.x);
    const double g = linearChannel(nonlinear.y);
    const double b = linearChannel(nonlinear.z);
    // sRGB primaries to XYZ, then relative to the D65 white.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const double fx = labCurve(x);
    const double fy = labCurve(y);
    const double fz = labCurve(z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double ciede2000(const Lab& first, const Lab& second) {
    const double c1 = std::hypot(first.a, first.b);
    const double c2 = std::hypot(second.a, second.b);
    const double cMean7 = pow7((c1 + c2) / 2.0);
    // Stretches a for weak colours: g is 0.5 for greys, about 0.146 at a mean chroma of 25 and
    // close to 0 for strong colours.
    const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + 6103515625.0))); // 25^7
    const double a1 = (1.0 + g) * first.a;
    const double a2 = (1.0 + g) * second.a;
    const double cp1 = std::hypot(a1, first.b);
    const double cp2 = std::hypot(a2, second.b);
    const double hp1 = hueAngle(first.b, a1);
    const double hp2 = hueAngle(second.b, a2);

    const double dL = second.l - first.l;
    const double dC = cp2 - cp1;
    double dh = 0.0;
    const bool chromatic = cp1 * cp2 != 0.0;
    if (chromatic) {
        dh = hp2 - hp1;
        // Takes the short way round the circle: hues 350 and 10 give -340, which becomes 20.
        if (dh > 180.0)
            dh -= 360.0;
        else if (dh < -180.0)
            dh += 360.0;
    }
    const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(dh * kDegree / 2.0);

    const double lMean = (first.l + second.l) / 2.0;
    const double cpMean = (cp1 + cp2) / 2.0;
    // A colour without chroma has hue 0, so the plain sum is then the other colour's hue and must
    // not be halved.
    double hMean = hp1 + hp2;
    if (chromatic) {
        // Keeps the mean between the two hues on their near side: 350 and 20 add up to 370, become
        // 10 and halve to 5, not 185.
        if (std::abs(hp1 - hp2) > 180.0)
            hMean += hMean < 360.0 ? 360.0 : -360.0;
        hMean /= 2.0;
    }
    const double t = 1.0 - 0.17 * std::cos((hMean - 30.0) * kDegree) + 0.24 * std::cos(2.0 * hMean * kDegree) +
                     0.32 * std::cos((3.0 * hMean + 6.0) * kDegree) - 0.20 * std::cos((4.0 * hMean - 63.0) * kDegree);
    const double rotation = 30.0 * std::exp(-std::pow((hMean - 275.0) / 25.0, 2.0));
    const double cpMean7 = pow7(cpMean);
    const double rC = 2.0 * std::sqrt(cpMean7 / (cpMean7 + 6103515625.0));
    const double l50 = (lMean - 50.0) * (lMean - 50.0);
    const double sL = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double sC = 1.0 + 0.045 * cpMean;
    const double sH = 1.0 + 0.015 * cpMean * t;
    const double rT = -std::sin(2.0 * rotation * kDegree) * rC;

    const double l = dL / sL;
    const double c = dC / sC;
    const double h = dH / sH;
    return std::sqrt(l * l + c * c + h * h + rT * c * h);
}

namespace {

// CIEDE2000 of two linear premultiplied texels as straight non-linear sRGB; negative when either is
// transparent.
double texelDifference(const float4& a, const float4& b) {
    if (a.w <= 0.000001f || b.w <= 0.000001f)
        return -1.0;
    const double difference = ciede2000(labOfSrgb(toNonlinear(a.xyz() / a.w)), labOfSrgb(toNonlinear(b.xyz() / b.w)));
    // A NaN fails each comparison, so it could miss being the worst and would break the order
    // nth_element relies on; infinity ranks it as the largest instead.
    return std::isnan(difference) ? HUGE_VAL : difference;
}

} // namespace

DifferenceSpread differenceSpread(const Texture& drawn, const Texture& reference) {
    return differenceSpread(drawn, reference, {});
}

DifferenceSpread differenceSpread(const Texture& drawn, const Texture& reference, const std::vector<bool>& leftOut) {
    DifferenceSpread spread;
    std::vector<double> differences;
    differences.reserve(drawn.texels.size());
    const uint32_t width = std::min(drawn.width, reference.width);
    const uint32_t height = std::min(drawn.height, reference.height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Flags are found by the reference's row width, so leftOut must be laid out for a
            // picture that wide. An index past its end counts as not left out.
            const size_t index = size_t(y) * reference.width + x;
            if (index < leftOut.size() && leftOut[index]) {
                ++spread.leftOut;
                continue;
            }
            const double counted = texelDifference(drawn.at(x, y), reference.at(x, y));
            if (counted < 0.0)
                continue;
            // The empty test lets the first counted texel set the position even when its
            // difference is 0.
            if (counted > spread.worst || differences.empty()) {
                spread.worst = counted;
                spread.worstX = x;
                spread.worstY = y;
            }
            differences.push_back(counted);
        }
    spread.pixels = differences.size();
    if (differences.empty())
        return spread;
    // Nearest rank, as an index from 0: 2500 differences give ceil(2497.5) - 1 = 2497, which
    // leaves two at or above it. The return above keeps size() - 1 from wrapping at 0.
    const size_t rank = std::min(differences.size() - 1,
                                 static_cast<size_t>(std::ceil(0.999 * static_cast<double>(differences.size()))) - 1);
    std::nth_element(differences.begin(), differences.begin() + static_cast<std::ptrdiff_t>(rank), differences.end());
    spread.percentile999 = differences[rank];
    return spread;
}

std::vector<bool> exactGreys(const Texture& picture) {
    std::vector<bool> grey(picture.texels.size());
    for (size_t i = 0; i < picture.texels.size(); ++i) {
        const float4& t = picture.texels[i];
        grey[i] = t.x == t.y && t.y == t.z;
    }
    return grey;
}

} // namespace orvane::effect
