// Resampling, hulls, affine fits and polygon distances of face shaping.
#include "shaping/plane_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using face_shape::Pt;

// Five samples leave four gaps, so a line of length 2 is cut every 0.5 units, while u records the
// fraction of the total covered, in steps of 0.25.
TEST(PlaneGeometry, ResamplingWalksEqualArclengthSteps) {
    const auto r = face_shape::resample({{0, 0}, {2, 0}}, 5);
    ASSERT_EQ(r.pts.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_DOUBLE_EQ(r.pts[static_cast<size_t>(k)][0], 0.5 * k);
        EXPECT_DOUBLE_EQ(r.u[static_cast<size_t>(k)], 0.25 * k);
    }
    EXPECT_DOUBLE_EQ(r.tot, 2.0);

    // The lengths 1 and 3 add up to 4, so each step is 1: sample 1 lands on the corner and sample
    // 2 one unit up the second leg.
    const auto bent = face_shape::resample({{0, 0}, {1, 0}, {1, 3}}, 5);
    EXPECT_DOUBLE_EQ(bent.tot, 4.0);
    EXPECT_NEAR(bent.pts[1][0], 1.0, 1e-12);
    EXPECT_NEAR(bent.pts[1][1], 0.0, 1e-12);
    EXPECT_NEAR(bent.pts[2][1], 1.0, 1e-12);
    EXPECT_EQ(bent.pts.back(), (Pt{1, 3}));

    // Repeated points have zero total length, yet u must still run evenly from 0 to 1 and every
    // sample must stay on the point.
    const auto still = face_shape::resample({{3, 4}, {3, 4}, {3, 4}}, 4);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(still.pts[k], (Pt{3, 4}));
        EXPECT_NEAR(still.u[k], static_cast<double>(k) / 3.0, 1e-12);
    }
}

TEST(PlaneGeometry, HullKeepsCornersOnlyFromTheLowestX) {
    // (0.5, 0.5) is interior and (0.5, 0) lies on an edge between two corners, so both drop out.
    const auto h = face_shape::hull({{1, 1}, {0, 0}, {0.5, 0.5}, {1, 0}, {0, 1}, {0.5, 0}});
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[0], (Pt{0, 0}));
    EXPECT_TRUE(face_shape::hull({{2, 2}}).empty());
    EXPECT_TRUE(face_shape::hull({}).empty());
}

TEST(PlaneGeometry, AffineFitRecoversScalingAndRefusesNoMotion) {
    std::vector<Pt> P{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.3, 0.7}};
    std::vector<Pt> D;
    for (const Pt& p : P)
        D.push_back({0.1 * p[0], 0.1 * p[1]});
    const auto fit = face_shape::fitAffine(P, D);
    ASSERT_TRUE(fit.ok);
    EXPECT_NEAR(fit.x[0], 0.1, 1e-5);
    EXPECT_NEAR(fit.x[1], 0.0, 1e-5);
    EXPECT_NEAR(fit.x[2], 0.0, 1e-5);
    EXPECT_NEAR(fit.y[1], 0.1, 1e-5);
    // A refused fit must still be usable: at() then gives zero displacement.
    const auto none = face_shape::fitAffine(P, std::vector<Pt>(P.size(), Pt{0, 0}));
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.at({5, 5}), (Pt{0, 0}));
}

TEST(PlaneGeometry, PolygonDistanceSignedAndUnsigned) {
    const std::vector<Pt> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case {
        double x, y, unsignedD, signedD;
    };
    const Case cases[] = {
        {0.25, 0.5, 0.0, -0.25},
        {2, 2, std::sqrt(2.0), std::sqrt(2.0)},
        {0.5, -1, 1.0, 1.0},
        {1, 0.5, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_NEAR(face_shape::polyDist(square, c.x, c.y, false), c.unsignedD, 1e-12);
        // Magnitude and sign are checked apart, so a point on the edge may come back as zero of
        // either sign.
        EXPECT_NEAR(std::fabs(face_shape::polyDist(square, c.x, c.y, true)), std::fabs(c.signedD), 1e-12);
        if (c.signedD < 0) {
            EXPECT_LT(face_shape::polyDist(square, c.x, c.y, true), 0.0);
        }
    }
    // Without vertices the distance is a huge constant, which reads as far outside.
    EXPECT_EQ(face_shape::polyDist({}, 0, 0, true), 1e9);
}

} // namespace
