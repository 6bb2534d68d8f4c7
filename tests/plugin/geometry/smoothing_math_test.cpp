// The One Euro filter, the similarity fit and its eigen solver.
#include "geometry/one_euro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace smooth_face {
namespace {

TEST(OneEuro, FirstSamplePassesThroughWithZeroDerivatives) {
    OneEuro f(3.0, 200.0, 10.0, 1, 3);
    EXPECT_EQ(f(1.0, {1.0, 2.0, 3.0}), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(f.deriv, (std::vector<double>{0.0, 0.0, 0.0}));
}

// A repeated timestamp would divide by zero, so the interval is floored at 0.0001 s. Here a is
// about 0.000628: the derivative becomes about 6.28, and with a zero second argument that speed
// cannot raise the cutoff, so the value moves by a alone.
TEST(OneEuro, SamplesAtTheSameTimeUseTheSmallestInterval) {
    OneEuro f(1.0, 0.0, 1.0, 1, 1);
    f(2.0, {0.0});
    f(2.0, {1.0});
    // Derivative: alpha(1 Hz, 0.0001 s) x (1 / 0.0001).
    const double a = 1.0 / (1.0 + (1.0 / (2.0 * std::numbers::pi)) / 0.0001);
    EXPECT_NEAR(f.deriv[0], a * 10000.0, 1e-9);
    EXPECT_NEAR(f.value[0], a, 1e-12);
}

TEST(OneEuro, OneGroupGivesEveryValueItsOwnSpeedAndGroupsShareOne) {
    OneEuro single(1.0, 100.0, 1.0, 1, 2);
    single(0.0, {0.0, 0.0});
    single(0.1, {1.0, 0.0});
    OneEuro still(1.0, 100.0, 1.0, 1, 2);
    still(0.0, {0.0, 0.0});
    still(0.1, {0.0, 0.0});
    EXPECT_GT(single.value[0], 0.0);
    EXPECT_EQ(single.value[1], 0.0); // the other value's cutoff did not rise (and it did not move)

    // Shared speed: a jump in x alone raises the cutoff of y too, so a small y step follows faster.
    OneEuro grouped(1.0, 100.0, 1.0, 2, 2);
    grouped(0.0, {0.0, 0.0, 0.0, 0.0});
    // Four values in groups of two: both second members step by 0.1, so only the 10.0 beside the
    // first of them can make the results differ.
    grouped(0.1, {10.0, 0.1, 0.0, 0.1});
    EXPECT_GT(grouped.value[1], grouped.value[3]);
}

// With no groups the value keeps its first sample, 0.0, although 1.0 came in.
TEST(OneEuro, NoGroupsUpdatesDerivativesOnly) {
    OneEuro f(1.0, 1.0, 1.0, 0, 1);
    f(0.0, {0.0});
    f(0.1, {1.0});
    EXPECT_EQ(f.value[0], 0.0);
    EXPECT_GT(f.deriv[0], 0.0);
}

TEST(SimilarityFit, RecoversScaleRotationAndShift) {
    std::vector<std::array<double, 3>> a = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 1, 1}, {-2, 0.5, 0.25}};
    std::vector<std::array<double, 3>> b;
    // For example (1, 0, 0) maps to (5, -1, 1). The expected rotation is listed row by row, its
    // first row giving x' = -y.
    for (const auto& p : a)
        b.push_back({2.0 * -p[1] + 5.0, 2.0 * p[0] - 3.0, 2.0 * p[2] + 1.0}); // 90 deg about z
    const Similarity s = absoluteOrientation(a, b);
    EXPECT_NEAR(s.scale, 2.0, 1e-9);
    const std::array<double, 9> rot = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_NEAR(s.rotation[k], rot[k], 1e-9);
    EXPECT_NEAR(s.translation[0], 5.0, 1e-9);
    EXPECT_NEAR(s.translation[1], -3.0, 1e-9);
    EXPECT_NEAR(s.translation[2], 1.0, 1e-9);
}

TEST(SimilarityFit, CoincidentSourcePointsGiveIdentityAndZeroScale) {
    const std::vector<std::array<double, 3>> a(4, {1.0, 1.0, 1.0});
    const std::vector<std::array<double, 3>> b = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 4}};
    const Similarity s = absoluteOrientation(a, b);
    // Coincident sources have no spread to scale. At scale 0 the source drops out and the
    // translation is the centroid of b, (1, 1, 1).
    EXPECT_EQ(s.scale, 0.0);
    EXPECT_EQ(s.rotation, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(s.translation, (std::array<double, 3>{1.0, 1.0, 1.0}));
}

TEST(TopEigen, DiagonalMatricesNeedNoRotation) {
    // The value 5 stands at indices 1 and 3; the first of equal eigenvalues wins.
    EXPECT_EQ(topEigen4({{{1, 0, 0, 0}, {0, 5, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 5}}}),
              (std::array<double, 4>{0, 1, 0, 0}));
    // The upper block has eigenvalues 3 and 1. The sign of an eigenvector is arbitrary, hence the
    // absolute values.
    const auto v = topEigen4({{{2, 1, 0, 0}, {1, 2, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}});
    EXPECT_NEAR(std::fabs(v[0]), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(std::fabs(v[1]), std::sqrt(0.5), 1e-12);
}

} // namespace
} // namespace smooth_face
