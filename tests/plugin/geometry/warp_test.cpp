// Warp control points, field construction, hulls and polygon distances, and the combination of
// overlapping faces' fields.
#include "geometry/warp_field.h"

#include "geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace smooth_face {
namespace {

// Keeps x and y of each landmark, widened from float to double without loss, so tests can compare
// against exact pixel positions.
Points pointsOf(const orvane::geometry::Landmarks& mesh) {
    Points p{};
    for (std::size_t k = 0; k < kPoints; ++k)
        p[k] = {double{mesh[k][0]}, double{mesh[k][1]}};
    return p;
}

// Longest shift, in pixels, among the controls in the half-open range [begin, end). The callers
// use 0..24 for jaw side A and 24..48 for side B; an empty range gives 0.
double maxShift(const Controls& c, std::size_t begin, std::size_t end) {
    double m = 0.0;
    for (std::size_t k = begin; k < end; ++k)
        m = std::max(m, std::hypot(c.shifts[k][0], c.shifts[k][1]));
    return m;
}

TEST(Resample, EvenlyByArcLength) {
    std::vector<double> f;
    const auto r = resample({{0, 0}, {2, 0}}, 3, &f);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1], (Vec2{1.0, 0.0}));
    EXPECT_EQ(f, (std::vector<double>{0.0, 0.5, 1.0}));
    // A polyline of zero length has no arc to divide by: each sample is the shared point and each
    // fraction 0. The request for no samples further down returns an empty list.
    const auto same = resample({{3, 4}, {3, 4}, {3, 4}}, 4, &f);
    for (const Vec2& p : same)
        EXPECT_EQ(p, (Vec2{3.0, 4.0}));
    EXPECT_EQ(f, (std::vector<double>(4, 0.0)));
    EXPECT_TRUE(resample({{0, 0}, {1, 1}}, 0, &f).empty());
}

TEST(FaceControls, JawSidesArePushedTowardTheMidlineLessOnTheTurnedSide) {
    const Points p = pointsOf(orvane::test::syntheticMesh(500, 400, 200));
    const Controls frontal = faceControls(p, 0.0);
    EXPECT_EQ(frontal.ring.size(), 72u);
    EXPECT_EQ(frontal.width, 200.0);
    // Side A (landmark 454, right in the picture) moves left, side B right; ends are not moved.
    EXPECT_EQ(frontal.shifts[0], (Vec2{0.0, 0.0}));
    EXPECT_LT(frontal.shifts[11][0], 0.0);
    EXPECT_GT(frontal.shifts[24 + 11][0], 0.0);
    // The strongest push is 6.5 % of the face width, 13 pixels here. The tolerance is there
    // because the controls are discrete and need not hit the peak exactly.
    EXPECT_NEAR(maxShift(frontal, 0, 24), 0.065 * 200.0, 0.2);
    EXPECT_NEAR(maxShift(frontal, 0, 24), maxShift(frontal, 24, 48), 1e-9);
    // The sign of the yaw selects the side that fades: at +30 degrees side A has lost its whole
    // push while side B keeps all of it. At -16.5 degrees side B is the fading one and keeps half,
    // about 6.5 of 13 pixels.
    const Controls turned = faceControls(p, 30.0);
    EXPECT_EQ(maxShift(turned, 0, 24), 0.0);
    EXPECT_NEAR(maxShift(turned, 24, 48), maxShift(frontal, 24, 48), 1e-9);
    const Controls half = faceControls(p, -16.5);
    EXPECT_NEAR(maxShift(half, 24, 48), 0.5 * maxShift(frontal, 24, 48), 1e-9);
}

TEST(FaceControls, RollTurnsEveryControlWithTheFace) {
    const Points upright = pointsOf(orvane::test::syntheticMesh(500, 400, 200));
    const Points rolled = pointsOf(orvane::test::syntheticMesh(500, 400, 200, std::acos(-1.0) / 2.0));
    const Controls a = faceControls(upright, 0.0), b = faceControls(rolled, 0.0);
    ASSERT_EQ(a.points.size(), b.points.size());
    const Vec2 m = {500.0, 400.0}; // the synthetic face turns about its placement point
    for (std::size_t k = 0; k < a.points.size(); ++k) {
        // A quarter turn: (x, y) -> (-y, x) around that point.
        EXPECT_NEAR(b.points[k][0], m[0] - (a.points[k][1] - m[1]), 1e-3);
        EXPECT_NEAR(b.points[k][1], m[1] + (a.points[k][0] - m[0]), 1e-3);
        // Shifts are directions, so they turn without the centre m that the positions need: (x, y)
        // becomes (-y, x). The tolerance covers landmarks that are stored as floats.
        EXPECT_NEAR(b.shifts[k][0], -a.shifts[k][1], 1e-3);
        EXPECT_NEAR(b.shifts[k][1], a.shifts[k][0], 1e-3);
    }
}

// Smallest input for buildField: one control, no protected features, and a ring of two opposite
// corners, which is enough because the field's rectangle comes from the ring's bounds.
Controls singleControl(Vec2 at, Vec2 shift, double width) {
    Controls c;
    c.points = {at};
    c.shifts = {shift};
    c.width = width;
    c.ring = {{at[0] - 10, at[1] - 10}, {at[0] + 10, at[1] + 10}};
    return c;
}

// One Field is reused across the refusals, which come from a tiny weight, a tiny width, a NaN
// width, an empty ring and a rectangle clipped too narrow. NaN needs its own case because every
// ordered comparison with it is false, so a plain "width below the limit" test would let it
// through.
TEST(BuildField, RefusesFacesWithoutAField) {
    Field f;
    EXPECT_FALSE(buildField(f, singleControl({100, 100}, {1, 0}, 100), 0.0005, 1000, 1000));
    EXPECT_FALSE(buildField(f, singleControl({100, 100}, {1, 0}, 7), 0.002, 1000, 1000));
    EXPECT_FALSE(buildField(f, singleControl({100, 100}, {1, 0}, std::nan("")), 1.0, 1000, 1000));
    Controls noRing = singleControl({100, 100}, {1, 0}, 100);
    noRing.ring.clear();
    EXPECT_FALSE(buildField(f, noRing, 1.0, 1000, 1000));
    // A face almost entirely left of the frame: the clipped rectangle is 3 pixels wide.
    Controls outside = singleControl({-40, 100}, {1, 0}, 10);
    // The ring spans x = -40..0 and grows by 0.3f x 10 = 3 pixels on each side to -43..3; clipping
    // at the frame leaves 0..3.
    outside.ring = {{-40, 90}, {0, 110}};
    EXPECT_FALSE(buildField(f, outside, 1.0, 1000, 1000));
    // The clipped bounds are written to the field before it is refused, so a false return does not
    // mean the field is untouched.
    EXPECT_EQ(f.x0, 0.0);
    EXPECT_NEAR(f.x1, 3.0000001192092896, 1e-9);
}

TEST(BuildField, KernelInterpolationOfASingleControl) {
    // The ring spans 100..163 so that cells fall on whole pixels; the control sits on cell (0, 0)
    // of a rectangle grown by R = 0.3f x 210.
    Controls c;
    c.width = 210.0;
    // R is about 63, so the rectangle runs from 100 to 163 + 2R = 289 and its 64 cells lie 3
    // pixels apart. R must use the same float 0.3 as the field, or cell (0, 0) would miss the
    // control slightly.
    const double R = 0.30000001192092896 * 210.0;
    c.ring = {{100.0 + R, 100.0 + R}, {163.0 + R, 163.0 + R}};
    c.points = {{100.0, 100.0}};
    c.shifts = {{3.0, -2.0}};
    Field f;
    ASSERT_TRUE(buildField(f, c, 0.5, 2000, 2000));
    EXPECT_NEAR(f.x0, 100.0, 1e-9);
    // The grid stores the shift negated and scaled by the weight, 0.5. Even on the control itself
    // the interpolation is damped by 1.15: a shift of 3 gives -1.304 and a shift of -2 gives
    // 0.870.
    EXPECT_NEAR(f.grid[0], -3.0 / 1.15 * 0.5, 1e-6);
    EXPECT_NEAR(f.grid[1], 2.0 / 1.15 * 0.5, 1e-6);
    // The far corner lies more than R from the control in x: nothing reaches it.
    EXPECT_EQ(f.grid[(63 * 64 + 63) * 2], 0.0f);
}

TEST(BuildField, FeaturesAreProtected) {
    Controls c;
    c.width = 100.0;
    c.ring = {{100, 100}, {300, 300}};
    c.points = {{200, 200}};
    c.shifts = {{5, 0}};
    // A lip square around the control: every cell inside it is 0 whatever the shifts.
    c.lips = {{180, 180}, {220, 180}, {220, 220}, {180, 220}};
    Field f;
    ASSERT_TRUE(buildField(f, c, 1.0, 1000, 1000));
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            // 64 cells include both edges of the rectangle, hence 63 steps. The grid is stored row
            // by row with two floats per cell.
            const double x = f.x0 + j * (f.x1 - f.x0) / 63.0, y = f.y0 + i * (f.y1 - f.y0) / 63.0;
            if (x > 180 && x < 220 && y > 180 && y < 220) {
                EXPECT_EQ(f.grid[static_cast<std::size_t>((i * 64 + j) * 2)], 0.0f);
            }
        }
}

TEST(ConvexHull, DropsInteriorAndCollinearPoints) {
    // The comparison is exact, so the starting corner and the winding are fixed too. Points all on
    // one line collapse to their two ends.
    EXPECT_EQ(convexHull({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}}),
              (std::vector<Vec2>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    EXPECT_EQ(convexHull({{0, 0}, {1, 1}, {2, 2}}), (std::vector<Vec2>{{0, 0}, {2, 2}}));
}

TEST(PolygonDistance, SignedByInsideAndOutside) {
    const std::vector<Vec2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_DOUBLE_EQ(polygonDistance({5, 5}, square), -5.0);
    EXPECT_DOUBLE_EQ(polygonDistance({13, 5}, square), 3.0);
    // An empty polygon counts as immensely far away, so a caller that fades by distance sees every
    // point as outside.
    EXPECT_EQ(polygonDistance({1, 1}, {}), 1e30);
}

// A field of the given width and ring (a square of side `side` around (cx, cy)) whose every cell
// holds (1, 1).
Field uniformField(double cx, double cy, double side, double width) {
    // The rectangle is twice as wide as the ring, so the field has cells both inside and outside
    // its own face.
    Field f;
    f.width = width;
    f.x0 = cx - side;
    f.x1 = cx + side;
    f.y0 = cy - side;
    f.y1 = cy + side;
    f.ring = {{cx - side / 2, cy - side / 2},
              {cx + side / 2, cy - side / 2},
              {cx + side / 2, cy + side / 2},
              {cx - side / 2, cy + side / 2}};
    f.grid.assign(kGridFloats, 1.0f);
    return f;
}

TEST(Combine, LaterFieldsFadeInsideEarlierFaces) {
    std::vector<Field> fields = {uniformField(400, 400, 126, 120), uniformField(300, 400, 400, 200)};
    fields[0].id = 7;
    // Combining sorts in place, so the indices change meaning here: the 120-pixel face that was
    // first is now fields[1].
    combine(fields);
    EXPECT_EQ(fields[0].width, 200.0); // widest first, unchanged
    for (const float v : fields[0].grid)
        EXPECT_EQ(v, 1.0f);
    const Field& small = fields[1];
    // Snaps a position to the nearest cell and returns that cell's distance to the wide face's
    // ring with its x value. Distances are taken at the cell, not at the request: cells are 252 /
    // 63 = 4 pixels apart, so asking for x = 520 lands on 522, 22 pixels outside the ring.
    const auto cellAt = [&](double x, double y) {
        const int j = static_cast<int>(std::lround((x - small.x0) * 63.0 / (small.x1 - small.x0)));
        const int i = static_cast<int>(std::lround((y - small.y0) * 63.0 / (small.y1 - small.y0)));
        const double cx = small.x0 + j * (small.x1 - small.x0) / 63.0, cy = small.y0 + i * (small.y1 - small.y0) / 63.0;
        return std::pair{polygonDistance({cx, cy}, fields[0].ring),
                         small.grid[static_cast<std::size_t>((i * 64 + j) * 2)]};
    };
    // The wide face's ring is the square 100..500: u = 10 pixels, full fade 20 pixels inside.
    const auto inside = cellAt(400, 400);
    EXPECT_LT(inside.first, -20.0);
    EXPECT_EQ(inside.second, 0.0f);
    const auto outside = cellAt(520, 400);
    EXPECT_GT(outside.first, 20.0);
    EXPECT_EQ(outside.second, 1.0f);
    // On the ring the field keeps half.
    int onRing = 0;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            const double x = small.x0 + j * (small.x1 - small.x0) / 63.0,
                         y = small.y0 + i * (small.y1 - small.y0) / 63.0;
            if (std::fabs(polygonDistance({x, y}, fields[0].ring)) < 1e-9 && x >= 100 && x <= 500) {
                EXPECT_NEAR(small.grid[static_cast<std::size_t>((i * 64 + j) * 2)], 0.5f, 1e-6);
                ++onRing;
            }
        }
    (void)onRing;
}

// The rectangles, x = 150..250 and 850..950, never meet, so nothing fades. With equal widths the
// order by width must leave ties as they came, which the id shows.
TEST(Combine, FarApartOrEqualWidthsKeepTheirValuesAndOrder) {
    std::vector<Field> fields = {uniformField(200, 200, 50, 100), uniformField(900, 200, 50, 100)};
    fields[0].id = 1;
    fields[1].id = 2;
    combine(fields);
    EXPECT_EQ(fields[0].id, 1u);
    for (const Field& f : fields)
        for (const float v : f.grid)
            EXPECT_EQ(v, 1.0f);
}

TEST(FaceField, OneSyntheticFaceGetsAFieldThatMovesTheJawOnly) {
    Face face;
    face.id = 4;
    face.weight = 1.0;
    face.points = pointsOf(orvane::test::syntheticMesh(640, 360, 240));
    const auto [ok, field] = faceField(face, 1280, 720);
    ASSERT_TRUE(ok);
    EXPECT_EQ(field.id, 4u);
    EXPECT_EQ(field.grid.size(), kGridFloats);
    // The grid holds x and y in pairs, hence the step of 2. At full weight the longest
    // displacement must stay below the jaw's peak push, 0.065 x 240 = 15.6 pixels.
    double largest = 0.0;
    for (std::size_t k = 0; k < field.grid.size(); k += 2)
        largest = std::max(largest, std::hypot(double{field.grid[k]}, double{field.grid[k + 1]}));
    EXPECT_GT(largest, 1.0);
    EXPECT_LT(largest, 0.065 * 240.0);
}

} // namespace
} // namespace smooth_face
