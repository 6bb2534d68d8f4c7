// The colour difference the output tolerance is measured in: CIEDE2000 against the published test
// pairs of Sharma, Wu and Dalal (2005), CIELAB of sRGB against known values, and the spread over
// two pictures.
#include "effect_reference/colour_difference.h"
#include "effect_reference/colour_helpers.h"

#include <gtest/gtest.h>

namespace {

using orvane::effect::ciede2000;
using orvane::effect::Lab;

struct Pair {
    Lab first;
    Lab second;
    // Expected result, rounded to four decimals, which sets the tolerance the test can ask for.
    double difference;
};

// Table 1 of the paper: every pair, including those across the hue wrap and the blue rotation.
constexpr Pair kSharmaPairs[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

// The tolerance of 0.00005 is half a unit in the fourth decimal, so a result has to agree with the
// listed value to its last digit. Each pair is also run swapped, because a hue difference or mean
// hue taken on the wrong side of the wrap can show in one order only.
TEST(ColourDifference, MatchesThePublishedPairsBothWaysRound) {
    for (size_t i = 0; i < std::size(kSharmaPairs); ++i) {
        const Pair& p = kSharmaPairs[i];
        // Counted from one, so a failure names the row by its place in the table.
        SCOPED_TRACE("pair " + std::to_string(i + 1));
        // Pairs 10 and 11 show how sharp the hue wrap is: b of the second colour goes from 0.0010
        // to 0.0011 and the difference jumps from 7.1792 to 7.2195, as the hue gap passes 180
        // degrees and the mean hue flips to the opposite side.
        EXPECT_NEAR(ciede2000(p.first, p.second), p.difference, 0.00005);
        EXPECT_NEAR(ciede2000(p.second, p.first), p.difference, 0.00005);
    }
    // Compared exactly: equal colours must not leave a rounding remainder.
    EXPECT_EQ(ciede2000({40.0, 10.0, -20.0}, {40.0, 10.0, -20.0}), 0.0);
}

// Greys must land on a = b = 0, which holds only if the white point matches the RGB matrix, and
// the primaries exercise that matrix one column at a time. Mid-grey exercises the transfer curve:
// 0.5 decodes to about 0.2140, whose cube root 0.5982 gives 116 * 0.5982 - 16, or about 53.39.
TEST(ColourDifference, LabOfSrgbMatchesKnownColours) {
    struct Known {
        orvane::effect::float3 srgb;
        Lab lab;
    };
    const Known known[] = {
        {{1.0f, 1.0f, 1.0f}, {100.0, 0.0, 0.0}},          {{0.0f, 0.0f, 0.0f}, {0.0, 0.0, 0.0}},
        {{1.0f, 0.0f, 0.0f}, {53.2408, 80.0925, 67.2032}}, {{0.0f, 1.0f, 0.0f}, {87.7347, -86.1827, 83.1793}},
        {{0.0f, 0.0f, 1.0f}, {32.2970, 79.1875, -107.8602}},
        {{0.5f, 0.5f, 0.5f}, {53.3890, 0.0, 0.0}},
    };
    for (const Known& k : known) {
        const Lab lab = orvane::effect::labOfSrgb(k.srgb);
        EXPECT_NEAR(lab.l, k.lab.l, 0.01);
        // a and b are scaled differences of cube roots, with larger factors than l has, so the
        // same small error in the matrix shows more in them; hence the wider tolerance.
        EXPECT_NEAR(lab.a, k.lab.a, 0.02);
        EXPECT_NEAR(lab.b, k.lab.b, 0.02);
    }
}

TEST(ColourDifference, SpreadFindsTheWorstPixelAndThePercentile) {
    using orvane::effect::Texture;
    // The size matters to the percentile: 2000 pixels less one transparent leave 1999, of which
    // 1997 are equal, so the 99.9% point falls just past the equal ones.
    Texture reference = Texture::filled(100, 20, {0.2f, 0.2f, 0.2f, 1.0f});
    Texture drawn = reference;
    // Two pixels in two thousand differ, one of them more; a transparent pixel counts for nothing.
    drawn.at(3, 4) = {0.2f, 0.25f, 0.2f, 1.0f};
    drawn.at(7, 9) = {0.2f, 0.35f, 0.2f, 1.0f};
    // Transparent in the drawn picture only. If it counted, this strong red would be the worst
    // pixel and move worstX and worstY to 9, 9.
    drawn.at(9, 9) = {0.9f, 0.0f, 0.0f, 0.0f};
    const auto spread = orvane::effect::differenceSpread(drawn, reference);
    EXPECT_EQ(spread.pixels, 1999u);
    EXPECT_EQ(spread.worstX, 7u);
    EXPECT_EQ(spread.worstY, 9u);
    EXPECT_GT(spread.worst, 5.0);
    EXPECT_GT(spread.percentile999, 0.5) << "the second-worst of 1999 pixels sits at the 99.9th percentile";
    // Strictly less, so the percentile cannot simply be the maximum: it has to pick the pixel at
    // 3, 4 and not the one at 7, 9.
    EXPECT_LT(spread.percentile999, spread.worst);
}

} // namespace
