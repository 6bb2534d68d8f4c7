// Colour-shape distances, hit tests and blur, and the rasterised masks of one face.
#include "shaping/head_frame.h"
#include "shaping/shape_distance.h"
#include "shaping_test_support.h"
#include "synthetic_face.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using face_shape::ColorShape;
using namespace face_shape::detail;
using namespace shaping_test;

// Builds a one-point circle shape. The defaults give an unblurred, full-strength shape on channel
// E, so its edge can be worked out from the radius alone.
ColorShape circle(double x, double y, double radius, char channel = 'E', double blur = 0.0, double amount = 1.0) {
    ColorShape s;
    s.channel = channel;
    s.kind = face_shape::Circle;
    s.pts = {{x, y}};
    s.radius = radius;
    s.blur = blur;
    s.amount = amount;
    return s;
}

// Builds a polygon from its corners. Blur is not set and keeps the default of ColorShape.
ColorShape polygon(std::vector<face_shape::Pt> pts, char channel, double amount = 1.0) {
    ColorShape s;
    s.channel = channel;
    s.kind = face_shape::Polygon;
    s.pts = std::move(pts);
    s.amount = amount;
    return s;
}

TEST(ShapeDistance, SignedDistanceAndHitPerKind) {
    ColorShape ellipse;
    ellipse.kind = face_shape::Ellipse;
    ellipse.pts = {{0, 0}};
    ellipse.rx = 4;
    ellipse.ry = 2;
    ColorShape line;
    line.kind = face_shape::Polyline;
    line.pts = {{0, 0}, {10, 0}};
    // Narrower than a pixel on purpose. The expected distances show a half width of 0.5 in use
    // instead of 0.2: one pixel away gives 1 - 0.5 = 0.5, and 0.2 away gives -0.3.
    line.width = 0.4;
    const ColorShape twoPoint = polygon({{0, 0}, {1, 1}}, 'E');
    const ColorShape square = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 'E');
    ColorShape onePointLine = line;
    onePointLine.pts = {{0, 0}};
    struct Case {
        const char* name;
        // Held by reference, so the shapes are named locals that outlive the table.
        const ColorShape& shape;
        double x, y, sd;
        bool hit;
    };
    const ColorShape c3 = circle(0, 0, 3);
    // A point is hit while its distance is strictly below 0.5: 0.4 and 0.49 count, 0.5 and 0.6 do
    // not. The ellipse value is scaled, not a true distance: at x = 8 it is (8 / 4 - 1) * 2 = 2,
    // though the rim is 4 away. A polygon of two points has no area and reports 1e9, so it is
    // never hit.
    const Case cases[] = {
        {"circle outside", c3, 5, 0, 2, false},
        {"circle centre", c3, 0, 0, -3, true},
        {"circle rim in", c3, 3.4, 0, 0.4, true},
        {"circle rim out", c3, 3.6, 0, 0.6, false},
        {"ellipse x end", ellipse, 4, 0, 0, true},
        {"ellipse y end", ellipse, 0, 2, 0, true},
        {"ellipse far", ellipse, 8, 0, 2, false},
        {"thin line", line, 5, 1, 0.5, false},
        {"line inside", line, 5, 0.2, -0.3, true},
        {"two-point polygon", twoPoint, 0, 0, 1e9, false},
        {"square edge + 0.5", square, 10.5, 5, 0.5, false},
        {"square edge + 0.49", square, 10.49, 5, 0.49, true},
        {"square inside", square, 5, 5, -5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(shapeSD(c.shape, c.x, c.y, 1, 0), c.sd, 1e-9);
        EXPECT_EQ(shapeHit(c.shape, c.x, c.y, 1, 0), c.hit);
    }
    // A polyline needs two points to form a segment, so a single one is not hit even at its own
    // position.
    EXPECT_FALSE(shapeHit(onePointLine, 0, 0, 1, 0));
}

TEST(ShapeDistance, BlurPassesAndTheirWeights) {
    std::vector<float> img(41 * 3, 0.0f);
    // One lit pixel in the middle row, at column 20, so the blurred image shows the filter weights
    // themselves.
    img[41 + 20] = 1.0f;
    auto same = img;
    gaussBlur(same, 41, 3, 0.3, 0.3);
    // A sigma of 0.3 is too small to blur, so both passes must be skipped and the image stay bit
    // for bit the same.
    EXPECT_EQ(same, img);

    auto rows = img;
    gaussBlur(rows, 41, 3, 1.0, 0.3);
    int spread = 0;
    for (int x = 0; x < 41; ++x)
        spread += rows[static_cast<size_t>(41 + x)] > 0.0f;
    // Three pixels on each side plus the centre make seven.
    EXPECT_EQ(spread, 7); // radius 3
    // The pixel directly above the lit one stays black, so the vertical pass did not run.
    EXPECT_EQ(rows[20], 0.0f);

    auto wide = img;
    gaussBlur(wide, 41, 3, 1.9, 0.0);
    double sum = 0.0;
    spread = 0;
    for (int x = 0; x < 41; ++x) {
        sum += static_cast<double>(wide[static_cast<size_t>(41 + x)]);
        spread += wide[static_cast<size_t>(41 + x)] > 0.0f;
    }
    // Radius 6: six pixels on each side plus the centre.
    EXPECT_EQ(spread, 13);
    // The weights add up to 1, so blurring neither brightens nor darkens a shape that stays clear
    // of the border.
    EXPECT_NEAR(sum, 1.0, 1e-5);

    std::vector<float> edge(41, 0.0f);
    edge[0] = 1.0f;
    gaussBlur(edge, 41, 1, 1.9, 0.0);
    // With the lit pixel at the border, the weights that fall outside the image are lost and not
    // made up for, so the total drops.
    EXPECT_LT(std::accumulate(edge.begin(), edge.end(), 0.0), 0.9);

    std::vector<float> box(101, 0.0f);
    box[50] = 1.0f;
    gaussBlur(box, 101, 1, 4.0, 0.0);
    EXPECT_NEAR(std::accumulate(box.begin(), box.end(), 0.0), 1.0, 1e-5);
    // The result has to fall off from the centre. One flat average wide enough to cover both
    // pixels would make them equal.
    EXPECT_GT(box[50], box[45]);
}

// Wraps shapes in a result that has just a ring, a 128 px square from 10 to 138. No face is
// computed, so the expected masks can be worked out by hand.
face_shape::Result withShapes(std::vector<ColorShape> shapes) {
    face_shape::Result r;
    r.ring = {{10, 10}, {138, 10}, {138, 138}, {10, 138}};
    r.color = std::move(shapes);
    return r;
}

// Reads one byte of a mask: 128 cells to a row and four interleaved bytes to a cell, with channel
// running from 0 to 3.
std::uint8_t at(const std::vector<std::uint8_t>& img, int x, int y, int channel) {
    return img[static_cast<size_t>((y * 128 + x) * 4 + channel)];
}

TEST(RegionMasks, ExclusionOnlyUsesTheRingBox) {
    const auto m = face_shape::rasterMasks(withShapes({polygon({{20, 20}, {60, 20}, {60, 60}}, 'X')}), 1280, 720);
    ASSERT_TRUE(m.valid);
    // The triangle starts at 20, but the rectangle starts at 10 and is 128 wide like the ring: an
    // exclusion shape alone does not set the rectangle.
    EXPECT_EQ(m.x, 10);
    EXPECT_EQ(m.w, 128);
    for (size_t i = 0; i < m.featureMask.size(); ++i) {
        // Every fourth byte is the alpha and stays at 255; the three colour bytes are empty
        // because nothing but an exclusion was drawn.
        ASSERT_EQ(m.featureMask[i], i % 4 == 3 ? 255 : 0);
        ASSERT_EQ(m.toneMask[i], i % 4 == 3 ? 255 : 0);
    }
    // With neither shapes nor a ring there is no rectangle to draw in.
    EXPECT_FALSE(face_shape::rasterMasks(face_shape::Result{}, 1280, 720).valid);
}

TEST(RegionMasks, SmallCircleIsAntiAliasedInSixteenths) {
    // A 3 px circle at (64, 64); the rectangle is grown to 128 px so cells are one pixel.
    auto r = withShapes({circle(64, 64, 3)});
    double x, y, w, h;
    face_shape::maskRect(r, 1280, 720, x, y, w, h);
    // The left edge is the centre minus the radius minus a margin of 2 px, which is 59.
    EXPECT_DOUBLE_EQ(x, 64 - 3 - 2);
    // Force one-pixel cells with a wide, invisible companion shape.
    r.color.push_back(circle(64 + 61, 64 + 61, 1, 'E', 0, 0));
    r.color.push_back(circle(64 - 61, 64 - 61, 1, 'E', 0, 0));
    face_shape::maskRect(r, 1280, 720, x, y, w, h);
    ASSERT_DOUBLE_EQ(w, 128.0);
    const auto m = face_shape::rasterMasks(r, 1280, 720);
    for (int cy = 0; cy < 128; ++cy)
        for (int cx = 0; cx < 128; ++cx) {
            const double d = std::hypot(x + cx + 0.5 - 64, y + cy + 0.5 - 64);
            const int v = at(m.featureMask, cx, cy, 0);
            // The hit limit puts the rim at 3 + 0.5 px. A one-pixel cell reaches at most 0.7071 px
            // from its centre to a corner, so beyond 0.71 from the rim a cell is fully outside or
            // fully inside.
            if (d > 3.5 + 0.71)
                ASSERT_EQ(v, 0) << cx << "," << cy;
            else if (d < 3.5 - 0.71)
                ASSERT_EQ(v, 255) << cx << "," << cy;
            else {
                bool sixteenth = false; // edge cells hold whole sixteenths
                // Each sixteenth is rounded to the nearest byte: k = 8 gives 127.5 + 0.5 = 128.
                for (int k = 0; k <= 16; ++k)
                    sixteenth = sixteenth || v == static_cast<int>(k * 255.0 / 16.0 + 0.5);
                ASSERT_TRUE(sixteenth) << v;
            }
        }
}

TEST(RegionMasks, ChannelsSaturateAndExclusionClearsToneOnly) {
    const std::vector<face_shape::Pt> box{{20, 20}, {100, 20}, {100, 100}, {20, 100}};
    // The two E amounts add up to 1.3 and must stop at 255 instead of wrapping round. The X
    // polygon covers the same box, so it clears the tone channel H but must leave E alone.
    auto r = withShapes({polygon(box, 'E', 0.7), polygon(box, 'E', 0.6), polygon(box, 'H', 1.0), polygon(box, 'X')});
    const auto m = face_shape::rasterMasks(r, 1280, 720);
    ASSERT_TRUE(m.valid);
    // Turns the frame position (60, 60), the middle of the box, into a cell index: the offset from
    // the mask's corner divided by the size of a cell.
    const int cx = static_cast<int>((60 - m.x) / (m.w / 128)), cy = static_cast<int>((60 - m.y) / (m.h / 128));
    EXPECT_EQ(at(m.featureMask, cx, cy, 0), 255);
    EXPECT_EQ(at(m.toneMask, cx, cy, 0), 0);
    EXPECT_EQ(at(m.featureMask, cx, cy, 3), 255);

    // Checks the rounding: 0.5 * 255 = 127.5 becomes 128, and an amount of 1 / 255 must survive as
    // 1. The box is the same as above, so the cell index still fits.
    auto half = withShapes({polygon(box, 'T', 0.5), polygon(box, 'S', 1.0 / 255.0)});
    const auto mh = face_shape::rasterMasks(half, 1280, 720);
    EXPECT_EQ(at(mh.featureMask, cx, cy, 2), 128);
    EXPECT_EQ(at(mh.toneMask, cx, cy, 1), 1);
}

TEST(RegionMasks, TwoThreadSplitGivesTheSameMasks) {
    // Two eye-white circles fix the rectangle; five large shapes of other channels make the job
    // big enough for the second thread. Each channel must match a three-shape (one-thread) run.
    const std::vector<ColorShape> frame{circle(100, 100, 60, 'E', 1.0, 0.4), circle(1000, 700, 60, 'E', 1.0, 0.4)};
    const char channels[] = "ITHSF";
    std::vector<ColorShape> all = frame;
    for (int k = 0; k < 5; ++k)
        all.push_back(circle(300 + 80 * k, 300 + 50 * k, 90 + 10 * k, channels[k], 3.0 + k, 0.8));
    const auto parallel = face_shape::rasterMasks(withShapes(all), 1280, 720);
    ASSERT_TRUE(parallel.valid);
    const std::pair<const std::vector<std::uint8_t>*, int> planes[] = {{&parallel.featureMask, 1},
                                                                       {&parallel.featureMask, 2},
                                                                       {&parallel.toneMask, 0},
                                                                       {&parallel.toneMask, 1},
                                                                       {&parallel.toneMask, 2}};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(channels[k]);
        std::vector<ColorShape> three = frame;
        // The first two entries of all are the frame circles, so the shape for channel k is at 2 +
        // k.
        three.push_back(all[static_cast<size_t>(2 + k)]);
        const auto serial = face_shape::rasterMasks(withShapes(three), 1280, 720);
        // Comparing cell by cell makes sense only while both runs use the same rectangle.
        ASSERT_EQ(serial.x, parallel.x);
        ASSERT_EQ(serial.w, parallel.w);
        const bool feature = planes[k].first == &parallel.featureMask;
        const auto& mine = feature ? serial.featureMask : serial.toneMask;
        for (size_t c = 0; c < 128 * 128; ++c) {
            ASSERT_EQ((*planes[k].first)[c * 4 + static_cast<size_t>(planes[k].second)],
                      mine[c * 4 + static_cast<size_t>(planes[k].second)])
                << c;
            // The frame circles are drawn in both runs, so their channel has to agree each time
            // too.
            ASSERT_EQ(parallel.featureMask[c * 4], serial.featureMask[c * 4]) << c;
        }
    }
}

TEST(RegionMasks, FaceMasksLieOnTheirFeatures) {
    const auto lm = orvane::test::syntheticFace(640, 360, 300, 0.2);
    face_shape::Values v;
    // One item for each kind of mask checked below, at 0.8 on both sides.
    for (const int k : {face_shape::kBrighteye, face_shape::kTeeth, face_shape::kNose3d, face_shape::kHump})
        v.left[static_cast<size_t>(k)] = v.right[static_cast<size_t>(k)] = 0.8;
    const auto r = face_shape::computeFace(lm, v, 1.0, 0.0, 1280, 720, 64, nullptr);
    const auto m = face_shape::rasterMasks(r, 1280, 720);
    ASSERT_TRUE(m.valid);
    // Maps a frame position to its mask cell. The mask covers just its own rectangle, so the
    // corner is subtracted before dividing by the cell size.
    const auto cell = [&](const face_shape::Pt& p) {
        return std::pair{static_cast<int>((p[0] - m.x) / (m.w / 128)), static_cast<int>((p[1] - m.y) / (m.h / 128))};
    };
    const auto value = [&](const std::vector<std::uint8_t>& img, int point, int channel) {
        const auto [cx, cy] = cell(landmark(lm, point));
        return at(img, cx, cy, channel);
    };
    // Eye white beside the iris, iris at its centre, teeth between the lips, nose highlight on the ridge.
    const face_shape::Pt white = landmark(lm, 33);
    const face_shape::Pt iris = landmark(lm, 468);
    // A point 40% of the way from the eye corner to the iris centre, which lies on the white and
    // not yet on the iris.
    const auto [wx, wy] = cell({0.6 * white[0] + 0.4 * iris[0], 0.6 * white[1] + 0.4 * iris[1]});
    EXPECT_GT(at(m.featureMask, wx, wy, 0), 100);
    EXPECT_GT(value(m.featureMask, 468, 1), 150);
    EXPECT_GT(value(m.featureMask, 473, 1), 150);
    const auto [tx, ty] = cell(face_shape::detail::mid(landmark(lm, 13), landmark(lm, 14)));
    EXPECT_GT(at(m.featureMask, tx, ty, 2), 100);
    EXPECT_GT(value(m.toneMask, 195, 0), 100);
    // Nothing on the chin or the cheeks; the hump flattening on the bridge.
    EXPECT_EQ(value(m.featureMask, 152, 0) + value(m.featureMask, 152, 1) + value(m.featureMask, 152, 2), 0);
    EXPECT_EQ(value(m.toneMask, 205, 0), 0);
    EXPECT_GT(value(m.toneMask, 197, 2), 100);
    // The eye exclusion keeps tone changes off the eyes.
    EXPECT_EQ(value(m.toneMask, 468, 0) + value(m.toneMask, 468, 1), 0);
}

TEST(ColourShapes, ItemsMakeTheirShapesInOrder) {
    const auto lm = orvane::test::syntheticFace(640, 360, 300);
    struct Case {
        const char* name;
        int item;
        double amount;
        const char* channels;
    };
    const Case cases[] = {
        {"brighteye", face_shape::kBrighteye, 0.5, "EIEI"},
        {"nose3d", face_shape::kNose3d, 0.5, "HSSXX"},
        {"root", face_shape::kRoot, 0.5, "HSSXX"},
        {"hump", face_shape::kHump, 0.5, "XXF"},
        {"teeth", face_shape::kTeeth, 0.5, "T"},
        {"nasolabial", face_shape::kNasolabial, 0.5, "HHXXX"},
        {"negative brighteye", face_shape::kBrighteye, -0.5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = face_shape::computeFace(lm, item(c.item, c.amount, c.amount), 1.0, 0.0, 1280, 720, 64, nullptr);
        std::string got;
        for (const auto& s : r.color)
            got += s.channel;
        EXPECT_EQ(got, c.channels);
    }
    // A turned face loses the far nasolabial line.
    const auto turned =
        face_shape::computeFace(lm, item(face_shape::kNasolabial, 1, 1), 1.0, 30.0, 1280, 720, 64, nullptr);
    std::string got;
    for (const auto& s : turned.color)
        got += s.channel;
    // Straight on, the item gave HHXXX. At 30 degrees one H is gone, while all three exclusions
    // stay.
    EXPECT_EQ(got, "HXXX");
}

} // namespace
