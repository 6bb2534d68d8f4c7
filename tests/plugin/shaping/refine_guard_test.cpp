// Point-control brushes on a face: re-anchored at the point, limited, damped on the far half of a
// turned face, and held back by the fold guard and the grid's fold check.
#include "shaping/head_frame.h"
#include "shaping/shaping_stages.h"
#include "shaping_test_support.h"
#include "synthetic_face.h"

#include <gtest/gtest.h>

namespace {

using face_shape::RefineEntry;
using namespace face_shape::detail;
using namespace shaping_test;

// Builds the frame of a synthetic face. The arguments are yaw then gain, the reverse of what
// buildHeadFrame takes. EXPECT is used because ASSERT cannot appear in a function that returns a
// value.
HeadFrame frameOf(double yaw = 0.0, double gain = 1.0) {
    HeadFrame f;
    EXPECT_TRUE(buildHeadFrame(orvane::test::syntheticFace(640, 360, 300), {}, gain, yaw, f));
    return f;
}

TEST(RefineBrushes, EntriesBecomeLimitedDampedBrushes) {
    struct Case {
        const char* name;
        RefineEntry entry;
        double yaw;
        double gain;
        double expectDx; // applied offset, or NaN when the entry is dropped
    };
    const double nan = std::nan("");
    // The drag limit 0.45 * (1 - r0) * r for the brush used in the table, which gives 0.0225. An
    // offset of 0.05 is cut to that, and 0.01 passes unchanged.
    const double lim = 0.45 * 0.5 * 0.1;
    // At yaw 30 the half holding landmark 263 is the far one and its entry disappears altogether,
    // while 33 on the near half and 152 on the midline keep their full offset.
    const Case cases[] = {
        {"within its limit", {33, 0.01, 0.0, 0.1, 0.5, false}, 0.0, 1.0, 0.01},
        {"beyond its limit", {33, 0.05, 0.0, 0.1, 0.5, false}, 0.0, 1.0, lim},
        {"no limit keeps its offset", {33, 0.05, 0.0, 0.1, 0.5, true}, 0.0, 1.0, 0.05},
        {"gain halves it", {33, 0.01, 0.0, 0.1, 0.5, false}, 0.0, 0.5, 0.005},
        {"index 478 is ignored", {478, 0.01, 0.0, 0.1, 0.5, false}, 0.0, 1.0, nan},
        {"index -1 is ignored", {-1, 0.01, 0.0, 0.1, 0.5, false}, 0.0, 1.0, nan},
        {"far half of a turned face", {263, 0.01, 0.0, 0.1, 0.5, false}, 30.0, 1.0, nan},
        {"near half of a turned face", {33, 0.01, 0.0, 0.1, 0.5, false}, 30.0, 1.0, 0.01},
        {"midline of a turned face", {152, 0.01, 0.0, 0.1, 0.5, false}, 30.0, 1.0, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeadFrame f = frameOf(c.yaw, c.gain);
        const auto brushes = refineBrushes(f, {c.entry});
        // NaN marks a dropped entry and is unequal even to itself, so it has to be found with
        // isnan.
        if (std::isnan(c.expectDx)) {
            EXPECT_TRUE(brushes.empty());
            continue;
        }
        ASSERT_EQ(brushes.size(), 1u);
        EXPECT_NEAR(brushes[0].dx, c.expectDx, 1e-12);
        // A brush is stored at the landmark plus its applied offset, after limit and gain, not at
        // the landmark itself. All entries have zero dy, so y stays that of the landmark.
        const auto& c0 = f.L[static_cast<size_t>(c.entry.point)];
        EXPECT_NEAR(brushes[0].x, c0[0] + brushes[0].dx, 1e-12);
        EXPECT_NEAR(brushes[0].y, c0[1], 1e-12);
    }
}

TEST(RefineBrushes, GuardPassesOneBrushAndHoldsBackOpposedPairs) {
    // The offset is exactly this brush's limit, 0.045, and the guard must still return exactly 1.
    const RFK single{0.0, 0.0, 0.45 * 0.5 * 0.2, 0.0, 0.2, 0.5};
    EXPECT_EQ(refineGuard({single}), 1.0);
    // Two overlapping brushes at their limits pushing against each other across their rims.
    const std::vector<RFK> opposed{{0.0, 0.0, 0.0313, 0.0273, 0.1, 0.3}, {-0.0744, 0.0998, -0.0166, -0.0065, 0.1, 0.3}};
    const double s = refineGuard(opposed);
    EXPECT_LT(s, 1.0);
    EXPECT_GE(s, 0.0);
}

TEST(RefineBrushes, FieldIsASoftMaximumNotASum) {
    const RFK a{0.0, 0.0, 0.01, 0.0, 0.2, 0.5};
    // Two identical brushes at their shared centre must give 0.01 again; a sum would give 0.02.
    const auto one = brushField({a}, {0.0, 0.0});
    const auto two = brushField({a, a}, {0.0, 0.0});
    EXPECT_NEAR(one[0], 0.01, 1e-12);
    EXPECT_NEAR(two[0], 0.01, 1e-12);
    // A point 0.5 away is beyond the radius of 0.2, where the field is exactly zero and not just
    // small.
    EXPECT_EQ(brushField({a}, {0.5, 0.0})[0], 0.0);
    // The Jacobian agrees with finite differences of the field.
    const std::vector<RFK> set{a, {0.05, 0.02, -0.004, 0.006, 0.12, 0.3}};
    // Both points lie within the radii of both brushes, about 0.124 and 0.064 from the first and
    // 0.071 from the second, so the derivative of the blend is tested too.
    for (const face_shape::Pt& p : {face_shape::Pt{0.12, 0.03}, face_shape::Pt{0.04, -0.05}}) {
        const Jacobian j = brushJacobian(set, p);
        const double h = 1e-6;
        // Central differences: the first index of j is the component of the field, the second the
        // axis of the step.
        const auto fx = brushField(set, {p[0] + h, p[1]}), bx = brushField(set, {p[0] - h, p[1]});
        const auto fy = brushField(set, {p[0], p[1] + h}), by = brushField(set, {p[0], p[1] - h});
        EXPECT_NEAR(j.j00, (fx[0] - bx[0]) / (2 * h), 1e-5);
        EXPECT_NEAR(j.j01, (fy[0] - by[0]) / (2 * h), 1e-5);
        EXPECT_NEAR(j.j10, (fx[1] - bx[1]) / (2 * h), 1e-5);
        EXPECT_NEAR(j.j11, (fy[1] - by[1]) / (2 * h), 1e-5);
    }
}

TEST(RefineGrid, BrushesAloneMoveTheirPointAndKeepFullScale) {
    const auto lm = orvane::test::syntheticFace(640, 360, 300);
    const std::vector<RefineEntry> refine{{152, 0.0, 0.02, 0.2, 0.5, false}};
    const auto r = face_shape::computeFace(lm, {}, 1.0, 0.0, 1280, 720, 64, &refine);
    ASSERT_TRUE(r.hasWarp);
    EXPECT_EQ(r.refineScale, 1.0);
    // With 300 pixels as the unit, the drag of 0.02 is 6 pixels, and the cell under the point must
    // move more than half of that. Landmark 10 is out of the brush's reach and must not move at
    // all.
    EXPECT_GT(shiftAt(r, landmark(lm, 152))[1], 0.02 * 300 * 0.5);
    EXPECT_EQ(shiftAt(r, landmark(lm, 10))[1], 0.0);
}

TEST(RefineGrid, OpposedDragsAreScaledDown) {
    const auto lm = orvane::test::syntheticFace(640, 360, 300);
    // Neighbouring chin points dragged hard apart.
    const std::vector<RefineEntry> refine{{148, -0.08, 0.0, 0.3, 0.3, true}, {377, 0.08, 0.0, 0.3, 0.3, true}};
    const auto r = face_shape::computeFace(lm, {}, 1.0, 0.0, 1280, 720, 64, &refine);
    ASSERT_TRUE(r.hasWarp);
    EXPECT_LT(r.refineScale, 1.0);
    EXPECT_GE(minDet(r), 0.05 - 1e-6);
}

} // namespace
