// The per-face shaping computation on the synthetic face: the tables it rests on, what an
// untouched face yields, where each item moves the picture, side and yaw rules, bad meshes, and a
// randomised check that the grid never folds.
#include "shaping/head_frame.h"
#include "shaping_test_support.h"
#include "synthetic_face.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using face_shape::Pt;
using namespace shaping_test;

constexpr double kW = 1280, kH = 720;

// Runs computeFace with the frame and the 64-cell grid held fixed. The defaults stand for full
// gain, a face seen straight on and no refine rows, so each test names just what it varies.
face_shape::Result compute(const std::vector<double>& lm, const face_shape::Values& v, double gain = 1.0,
                           double yaw = 0.0, const std::vector<face_shape::RefineEntry>* refine = nullptr) {
    return face_shape::computeFace(lm, v, gain, yaw, kW, kH, 64, refine);
}

TEST(ShapingTables, HalvesAndRefinePointSet) {
    using namespace face_shape;
    ASSERT_EQ(kOval.size(), 36u);
    EXPECT_TRUE(std::equal(kHalfA.begin(), kHalfA.end(), kOval.begin()));
    EXPECT_EQ(kHalfB[0], 10);
    // The second half walks the outline backwards: entry 1 is kOval[35], entry 2 is kOval[34].
    // Entry 0 would need index 36, past the end, and is therefore checked by value above.
    for (size_t i = 1; i < kHalfB.size(); ++i)
        EXPECT_EQ(kHalfB[i], kOval[36 - i]) << i;
    const auto& pts = refinePts();
    ASSERT_EQ(pts.size(), 126u);
    EXPECT_EQ(pts[0], 10);
    EXPECT_EQ(pts[1], 338);
    EXPECT_EQ(pts[124], 40);
    EXPECT_EQ(pts[125], 185);
    // A set drops duplicates, so an equal size proves that no point is listed twice.
    EXPECT_EQ(std::set<int32_t>(pts.begin(), pts.end()).size(), 126u);
    const Result none;
    EXPECT_EQ(none.refineScale, 1.0);
    EXPECT_EQ(none.n, 0);
    EXPECT_FALSE(none.hasWarp);
    EXPECT_TRUE(none.dx.empty() && none.ring.empty() && none.color.empty());
}

TEST(ShapingAmounts, WholeFaceValueTakesTheLargerSide) {
    struct Case {
        // Inputs first, then the expected results: side is the right half, leftSide the left half,
        // whole the value used for the full face. With 0.8 / 0.2 at gain 0.5 the halves are 0.4
        // and 0.1, and the whole is 0.4. The larger side is picked by magnitude and keeps its
        // sign, so 0 / -0.4 gives -0.4; on the tie 0.3 / -0.3 the left side wins. An amount of 2.0
        // is cut to 1.
        double left, right, gain, side, whole, leftSide;
    };
    const Case cases[] = {
        {0.3, 0.3, 1.0, 0.3, 0.3, 0.3},    {0.0, -0.4, 1.0, -0.4, -0.4, 0.0}, {0.3, -0.3, 1.0, -0.3, 0.3, 0.3},
        {0.6, -0.8, 1.0, -0.8, -0.8, 0.6}, {0.8, 0.2, 0.5, 0.1, 0.4, 0.4},    {2.0, 0.0, 1.0, 0.0, 1.0, 1.0},
        {0.5, 0.5, 0.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " / " << c.right << " x " << c.gain);
        face_shape::detail::HeadFrame f;
        ASSERT_TRUE(face_shape::detail::buildHeadFrame(orvane::test::syntheticFace(640, 360, 300),
                                                       item(face_shape::kThin, c.left, c.right), c.gain, 0.0, f));
        // The second argument picks the half by its sign: positive reads the right amount,
        // negative the left.
        EXPECT_DOUBLE_EQ(f.vs(face_shape::kThin, 1.0), c.side);
        EXPECT_DOUBLE_EQ(f.vs(face_shape::kThin, -1.0), c.leftSide);
        EXPECT_DOUBLE_EQ(f.v(face_shape::kThin), c.whole);
    }
}

TEST(ComputeFace, AnUntouchedFaceHasOutlinesButNoGrid) {
    const auto lm = orvane::test::syntheticFace(640, 360, 300);
    // An amount of 0.0001 has to count as zero, so that a tiny leftover value does not cost a
    // grid.
    for (const face_shape::Values& v : {face_shape::Values{}, item(face_shape::kChin, 0.0001, 0.0001)}) {
        const auto r = compute(lm, v);
        EXPECT_FALSE(r.hasWarp);
        EXPECT_EQ(r.ring.size(), 72u);
        EXPECT_EQ(r.oval.size(), 36u);
        EXPECT_TRUE(r.color.empty());
        EXPECT_EQ(r.refineScale, 1.0);
        EXPECT_NEAR(r.fw, 300.0, 1e-9);
        EXPECT_EQ(r.id, 0u);
    }
    // Ring points lie 0.2 face widths outside the outline.
    const auto r = compute(lm, {});
    // For a width of 300 the expected gap is 0.2 * 300 = 60 px. The tolerance accepts 48 to 72, as
    // the ring does not follow the outline at one exact distance.
    for (const Pt& p : r.ring)
        EXPECT_NEAR(face_shape::polyDist(r.oval, p[0], p[1], false), 60.0, 12.0);
}

TEST(ComputeFace, ZeroGainRemovesEveryAmountAndBrush) {
    const auto lm = orvane::test::syntheticFace(640, 360, 300);
    face_shape::Values all;
    all.left.fill(1.0);
    all.right.fill(1.0);
    // The refine row asks for a move of its own, apart from the items, so a gain that reached just
    // the items would still leave a grid here.
    const std::vector<face_shape::RefineEntry> refine{{33, 0.01, 0.0, 0.1, 0.5, false}};
    const auto r = compute(lm, all, 0.0, 0.0, &refine);
    EXPECT_FALSE(r.hasWarp);
    EXPECT_TRUE(r.color.empty());
}

// Where an item moves the picture: the displacement at a landmark, in the face's own axes (x
// towards point 263, y down; content moves by +D).
struct Expectation {
    const char* name;
    int item;
    // The amounts given to the item on each half; 1 and 0 show that a one-sided item leaves the
    // other half alone.
    double left, right;
    int at;      // landmark probed
    int axis;    // 0 x, 1 y
    double sign; // expected sign of the displacement there
    int still;   // a landmark that must not move (-1: none)
};

TEST(ComputeFace, EachItemMovesItsOwnRegionTheWayItSays) {
    using namespace face_shape;
    // Signs follow the face's x axis, so inwards is +1 on the left half and -1 on the right: thin
    // moves point 172 by +x and point 397 by -x. On the y axis +1 is downwards. For the one-sided
    // rows the still landmark is mostly the mirror point of the one probed.
    const Expectation cases[] = {
        {"chin lengthens the chin", kChin, 1, 1, 152, 1, +1, 168},
        {"chin -1 shortens it", kChin, -1, -1, 152, 1, -1, 168},
        {"small pulls the chin up", kSmall, 1, 1, 152, 1, -1, -1},
        {"thin left pulls the left jaw in", kThin, 1, 0, 172, 0, +1, 397},
        {"thin right pulls the right jaw in", kThin, 0, 1, 397, 0, -1, 172},
        {"narrow pulls the left cheek in", kNarrow, 1, 1, 234, 0, +1, 1},
        {"vface left", kVface, 1, 0, 150, 0, +1, 379},
        {"jawbone right", kJawbone, 0, 1, 288, 0, -1, 58},
        {"cheekbone left", kCheekbone, 1, 0, 234, 0, +1, 454},
        {"forehead widens the left forehead", kForehead, 1, 1, 54, 0, -1, 152},
        {"short lifts the chin", kShort, 1, 1, 152, 1, -1, -1},
        {"lower lengthens the lower face", kLower, 1, 1, 152, 1, +1, 168},
        {"hairline lowers the hairline", kHairline, -1, -1, 10, 1, +1, 152},
        {"bigeye grows the left eye outwards", kBigeye, 1, 0, 33, 0, -1, 263},
        {"eyedist moves the right eye out", kEyedist, 0, 1, 473, 0, +1, 468},
        {"eyeheight raises the left eye", kEyeheight, 1, 0, 468, 1, -1, 473},
        {"nosethin narrows the left wing", kNosethin, 1, 1, 98, 0, +1, 468},
        {"nosethin -1 widens it", kNosethin, -1, -1, 98, 0, -1, 468},
        {"noseheight lifts the nose", kNoseheight, 1, 1, 4, 1, -1, 152},
        {"mouthheight lifts the mouth", kMouthheight, 1, 1, 17, 1, -1, 468},
        {"mouthsize widens the mouth", kMouthsize, 1, 1, 291, 0, +1, 468},
        {"smile lifts the left corner", kSmile, 1, 0, 61, 1, -1, 291},
        {"smilelip lifts the right corner", kSmilelip, 0, 1, 291, 1, -1, 61},
        {"browheight lifts the left brow", kBrowheight, 1, 0, 105, 1, -1, 334},
        {"browdist moves the right brow out", kBrowdist, 0, 1, 334, 0, +1, 105},
        {"lowerlid lowers the left lid", kLowerlid, 1, 0, 145, 1, +1, 374},
        {"tipup lifts the tip", kTipup, 1, 1, 1, 1, -1, 152},
    };
    // The table is run upright and tilted by 0.4 rad. The same signs must hold both times, since
    // shiftAt is given the roll and reports the shift along the face's axes.
    for (const double roll : {0.0, 0.4}) {
        const auto lm = orvane::test::syntheticFace(640, 360, 300, roll);
        for (const Expectation& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", roll " << roll);
            const auto r = compute(lm, item(c.item, c.left, c.right));
            ASSERT_TRUE(r.hasWarp);
            ASSERT_EQ(r.n, 64);
            ASSERT_EQ(r.dx.size(), 4096u);
            const Pt d = shiftAt(r, landmark(lm, c.at), roll);
            // Multiplying by the expected sign makes a shift the wrong way negative, so one
            // comparison checks both the direction and a minimum size of 0.3 px.
            EXPECT_GT(d[static_cast<size_t>(c.axis)] * c.sign, 0.3) << d[0] << ", " << d[1];
            if (c.still >= 0) {
                const Pt s = shiftAt(r, landmark(lm, c.still), roll);
                // Here the full length counts, so a sideways slip fails as well as one along the
                // probed axis.
                EXPECT_LT(std::hypot(s[0], s[1]), 0.3) << s[0] << ", " << s[1];
            }
            // A determinant of zero or less would mean that neighbouring cells collapse or swap
            // over, which shows as a fold in the picture.
            EXPECT_GT(minDet(r), 0.0);
        }
    }
}

TEST(ComputeFace, NothingMovesOnOrOutsideTheRing) {
    const auto lm = orvane::test::syntheticFace(640, 360, 300, -0.3);
    face_shape::Values all;
    all.left.fill(1.0);
    all.right.fill(-0.7);
    // Both rows sit on the face outline and have their limit switched off, which puts the most
    // pressure on the still border.
    const std::vector<face_shape::RefineEntry> refine{{234, -0.02, 0.0, 0.3, 0.5, true},
                                                      {10, 0.0, -0.05, 0.4, 0.3, true}};
    const auto r = compute(lm, all, 1.0, 0.0, &refine);
    ASSERT_TRUE(r.hasWarp);
    int outside = 0;
    for (int j = 0; j < r.n; ++j)
        for (int i = 0; i < r.n; ++i) {
            const Pt c = cellCentre(r, i, j);
            // A negative signed distance means inside the ring, where cells may move. Cells on the
            // ring or beyond it go on to the checks.
            if (face_shape::polyDist(r.ring, c[0], c[1], true) < 0.0)
                continue;
            ++outside;
            const size_t q = static_cast<size_t>(j * r.n + i);
            // The comparison is exact, so even a faint leak past the ring fails.
            EXPECT_EQ(r.dx[q], 0.0f) << i << "," << j;
            EXPECT_EQ(r.dy[q], 0.0f) << i << "," << j;
        }
    // More than 1000 of the 4096 cells must lie outside, or the loop would have checked too little
    // to mean anything.
    EXPECT_GT(outside, 1000);
}

TEST(ComputeFace, FarHalfOfATurnedFaceKeepsStill) {
    const auto lm = orvane::test::syntheticFace(640, 360, 300);
    const auto v = item(face_shape::kThin, 1, 1);
    struct Case {
        double yaw;
        double leftShare, rightShare; // of the straight face's displacement
    };
    // The straight face gives the reference shifts that the shares below are multiplied by.
    const Pt straightL = shiftAt(compute(lm, v), landmark(lm, 172));
    const Pt straightR = shiftAt(compute(lm, v), landmark(lm, 397));
    // The 338 side (picture right) is the far half for positive yaw.
    const Case cases[] = {{8.0, 1.0, 1.0}, {30.0, 1.0, 0.0}, {-30.0, 0.0, 1.0}, {16.5, 1.0, 0.5}};
    // At 8 degrees both halves keep their full shift, at 16.5 the far half keeps 0.5 of it, and at
    // 30 it keeps none. The sign of the yaw decides which half is the far one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        const auto r = compute(lm, v, 1.0, c.yaw);
        // The tolerance is 5% of the straight shift. The absolute value is needed because the
        // right jaw moves towards -x, and EXPECT_NEAR needs a tolerance that is not negative.
        EXPECT_NEAR(shiftAt(r, landmark(lm, 172))[0], straightL[0] * c.leftShare, 0.05 * std::fabs(straightL[0]));
        EXPECT_NEAR(shiftAt(r, landmark(lm, 397))[0], straightR[0] * c.rightShare, 0.05 * std::fabs(straightR[0]));
    }
}

TEST(ComputeFace, ABadMeshGivesNoGridAndNoShapes) {
    const auto good = orvane::test::syntheticFace(640, 360, 300);
    face_shape::Values all;
    all.left.fill(1.0);
    all.right.fill(1.0);
    const std::vector<face_shape::RefineEntry> refine{{33, 0.01, 0.0, 0.1, 0.5, false}};
    struct Case {
        const char* name;
        std::vector<double> lm;
    };
    std::vector<Case> cases;
    // A full mesh holds 956 values, an x and a y for each of 478 points. With 955 the last point
    // has lost its y.
    cases.push_back({"too few values", std::vector<double>(good.begin(), good.begin() + 955)});
    cases.push_back({"empty", {}});
    // The mesh with some of its values replaced.
    const auto with = [&](std::initializer_list<std::pair<size_t, double>> changes) {
        // Works on a copy, so each case starts from the good mesh. Point k has its x at index 2k
        // and its y at 2k + 1, and at() throws if a test names an index outside the mesh.
        std::vector<double> lm = good;
        for (const auto& [index, value] : changes)
            lm.at(index) = value;
        return lm;
    };
    // Puts point 454 exactly on point 234. Each value is finite, but the distance between the two
    // sides is zero and cannot serve as a scale.
    cases.push_back({"zero width", with({{2 * 454, good.at(2 * 234)}, {2 * 454 + 1, good.at(2 * 234 + 1)}})});
    cases.push_back({"a NaN landmark", with({{2 * 77 + 1, std::nan("")}})});
    cases.push_back({"an infinite landmark", with({{2 * 300, std::numeric_limits<double>::infinity()}})});
    // 1e300 is a finite number, so a test for NaN and infinity alone would let it through;
    // squaring it overflows to infinity.
    cases.push_back({"a wild landmark", with({{2 * 61, 1e300}})});
    // All values are ordinary, yet the face has no extent in either direction.
    cases.push_back({"every point the same", std::vector<double>(956, 5.0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All items and a refine row are switched on, so an empty result can come from nothing but
        // the rejected mesh.
        const auto r = face_shape::computeFace(c.lm, all, 1.0, 0.0, kW, kH, 64, &refine);
        EXPECT_FALSE(r.hasWarp);
        EXPECT_TRUE(r.color.empty());
        EXPECT_TRUE(r.dx.empty());
    }
}

TEST(ComputeFace, AFarButFiniteLandmarkStaysBounded) {
    // One landmark far outside the frame (a broken mesh that is still finite).
    for (const double far : {5e4, -9e5}) {
        SCOPED_TRACE(far);
        auto lm = orvane::test::syntheticFace(640, 360, 300);
        lm[2 * 54] = far; // an outline point: it stretches the ring and the control points
        face_shape::Values all;
        all.left.fill(0.5);
        all.right.fill(0.5);
        // Whether a grid comes out is left open: if there is none, the loop below has nothing to
        // visit and the test passes. If there is one, each displacement in it must be finite.
        const auto r = compute(lm, all);
        for (size_t q = 0; q < r.dx.size(); ++q)
            ASSERT_TRUE(std::isfinite(r.dx[q]) && std::isfinite(r.dy[q]));
    }
}

TEST(ComputeFace, GridsLeaveTheFrameAndShrinkAway) {
    const face_shape::Values v = item(face_shape::kChin, 1, 1);
    struct Case {
        const char* name;
        double cx, cy, width;
        bool grid;
    };
    // The last case is centred on the frame's bottom right corner, so about a quarter of the face
    // is in view and a grid is still due. The speck is fully in view but only 1.5 px wide.
    const Case cases[] = {
        {"in view", 640, 360, 300, true},           {"far outside", -5000, 360, 300, false},
        {"below the frame", 640, 3000, 300, false}, {"a speck", 640, 360, 1.5, false},
        {"partly out", 1280, 720, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = compute(orvane::test::syntheticFace(c.cx, c.cy, c.width), v);
        EXPECT_EQ(r.hasWarp, c.grid);
        if (r.hasWarp) {
            // The box is held as x, y, width and height and must stay within the frame, even for
            // the face that is partly outside. The 1e-9 allows for rounding in the sums.
            EXPECT_GE(r.box[0], 0.0);
            EXPECT_GE(r.box[1], 0.0);
            EXPECT_LE(r.box[0] + r.box[2], kW + 1e-9);
            EXPECT_LE(r.box[1] + r.box[3], kH + 1e-9);
        }
    }
}

TEST(ComputeFace, PlacementMapsCellsBackAndForth) {
    const double roll = 0.7;
    const auto r = compute(orvane::test::syntheticFace(600, 380, 250, roll), item(face_shape::kSmall, 1, 1));
    ASSERT_TRUE(r.hasWarp);
    // Two opposite corners, a third corner and an inner cell. Pairs with i and j different, such
    // as 17 and 40, would expose swapped axes, which the diagonal ones cannot.
    for (const auto& [i, j] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{17, 40}, std::pair{63, 63}}) {
        const Pt c = cellCentre(r, i, j);
        // The first two entries of ga are the origin and the other four a 2 x 2 matrix, row by
        // row. The origin has to be subtracted before the matrix is applied.
        const double x = c[0] - r.ga[0], y = c[1] - r.ga[1];
        // A cell centre lies half a cell in, so i = 17 must map to 17.5 / 64 = 0.2734375.
        EXPECT_NEAR(r.ga[2] * x + r.ga[3] * y, (i + 0.5) / 64.0, 1e-9);
        EXPECT_NEAR(r.ga[4] * x + r.ga[5] * y, (j + 0.5) / 64.0, 1e-9);
    }
    // The grid's u edge runs along the head's x axis.
    EXPECT_NEAR(std::atan2(r.gf[3], r.gf[2]), roll, 1e-9);
}

TEST(ComputeFace, ExtremeItemCombinationsAreScaledBackBeforeTheyFold) {
    const auto lm = orvane::test::syntheticFace(640, 360, 300);
    // Each item alone keeps its full strength.
    for (int k = 0; k < face_shape::kItemCount; ++k)
        for (const double s : {1.0, -1.0}) {
            const auto r = compute(lm, item(k, s, s));
            // The scale has to be exactly 1: a single item at either end of its range must never
            // trigger the fold protection.
            EXPECT_EQ(r.shapeScale, 1.0) << k << " at " << s;
        }
    // Small and short both lift the chin: together they would fold it over the still ring.
    auto v = item(face_shape::kSmall, 1, 1);
    v.left[face_shape::kShort] = v.right[face_shape::kShort] = 1.0;
    const auto r = compute(lm, v);
    ASSERT_TRUE(r.hasWarp);
    EXPECT_LT(r.shapeScale, 1.0);
    // Scaling back stops at a smallest determinant of 0.1, with a small allowance because the grid
    // stores floats.
    EXPECT_GE(minDet(r), 0.1 - 1e-6);
    // A scale close to zero would also avoid the fold, so the chin must still rise by more than 10
    // px.
    EXPECT_LT(shiftAt(r, landmark(lm, 152))[1], -10.0); // still lifted
}

TEST(ComputeFace, RandomAmountsRefineRowsAndRollsNeverFold) {
    // The fixed seed makes a failing trial repeatable. All values come from this one generator, so
    // adding, removing or moving a draw changes every trial after it.
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> amount(-1.0, 1.0), unit(0.0, 1.0);
    const auto& points = face_shape::refinePts();
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        face_shape::Values v;
        for (int k = 0; k < face_shape::kItemCount; ++k) {
            const bool on = unit(rng) < 0.6;
            v.left[static_cast<size_t>(k)] = on ? amount(rng) : 0.0;
            // About half of the active items get the same amount on both sides, the rest an
            // independent one, so symmetric and lopsided faces are both covered.
            v.right[static_cast<size_t>(k)] =
                on ? (unit(rng) < 0.5 ? v.left[static_cast<size_t>(k)] : amount(rng)) : 0.0;
            // Trials 0, 20, 40 and so on put every item at 1, and trials 10, 30, 50 at -1. The
            // random draws above have already been made by then, so this does not shift the
            // sequence.
            if (trial % 10 == 0) { // every item at full strength
                v.left[static_cast<size_t>(k)] = trial % 20 == 0 ? 1.0 : -1.0;
                v.right[static_cast<size_t>(k)] = v.left[static_cast<size_t>(k)];
            }
        }
        std::vector<face_shape::RefineEntry> refine;
        const int rows = static_cast<int>(unit(rng) * 12);
        for (int k = 0; k < rows; ++k) {
            face_shape::RefineEntry e;
            // The product stays below 126, so the cast yields 0 to 125, the valid indices of the
            // 126 points.
            e.point = points[static_cast<size_t>(unit(rng) * 125.999)];
            e.r = 0.057 + unit(rng) * 0.343;
            e.r0 = 0.2 + unit(rng) * 0.5;
            // The longest normal move for this row: with r = 0.2 and r0 = 0.5 it is 0.45 * 0.5 *
            // 0.2 = 0.045. Rows without the limit may go up to twice that, 0.09.
            const double lim = 0.45 * (1 - e.r0) * e.r;
            e.noLimit = unit(rng) < 0.3;
            const double len = lim * (e.noLimit ? 2.0 : 1.0) * unit(rng);
            // A full turn in radians, so the move can point in any direction.
            const double a = unit(rng) * 6.283185307179586;
            e.dx = len * std::cos(a);
            e.dy = len * std::sin(a);
            refine.push_back(e);
        }
        const double roll = amount(rng) * 1.6, yaw = amount(rng) * 40.0, gain = 0.3 + 0.7 * unit(rng);
        const auto lm = orvane::test::syntheticFace(640, 360, 120 + 300 * unit(rng), roll);
        const auto r = compute(lm, v, gain, yaw, &refine);
        ASSERT_TRUE(r.hasWarp);
        for (size_t q = 0; q < r.dx.size(); ++q)
            ASSERT_TRUE(std::isfinite(r.dx[q]) && std::isfinite(r.dy[q])) << q;
        for (const auto& s : r.color)
            for (const Pt& p : s.pts)
                ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
        EXPECT_GE(r.refineScale, 0.0);
        EXPECT_LE(r.refineScale, 1.0);
        const double det = minDet(r);
        // The floor is 0.05 here, lower than the 0.1 asked of items alone, because refine rows may
        // bend the grid further.
        EXPECT_GE(det, 0.05 - 1e-6) << "folded grid";
        // The refine rows may be scaled down to nothing, but the items must keep some of their
        // strength.
        EXPECT_GT(r.shapeScale, 0.0);
        if (!refine.empty()) {
            const auto plain = compute(lm, v, gain, yaw);
            const double thr = plain.hasWarp ? std::min(0.05, 0.5 * minDet(plain)) : 0.05;
            EXPECT_GE(det, thr - 1e-6);
        }
    }
}

} // namespace
