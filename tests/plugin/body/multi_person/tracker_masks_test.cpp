// The masks that hide other people: grown unions with the own body cut out, the known-people union
// with a free disc, the keypoint box and the raster helpers.

#include "body/multi_person/tracker_masks.h"
#include "scripted_people.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace body_multi;
using body_multi::test::Person;
using body_multi::test::ScriptedModels;
using body_multi::test::standing;

// Each entry of the result belongs to the track at the same position and is built from the masks
// of the other tracks. A lone person has nobody to hide, so its flag is false and its entry is an
// empty vector rather than a frame of zeros.
TEST(OtherMasks, OnePersonOrOnlyOneMaskLeavesEntriesEmpty) {
    ScriptedModels models(320, 240);
    Person a = standing(0, 80, 30, 60);
    Person b = standing(0, 240, 30, 60);
    const auto maskA = models.quarterMask(a);
    std::vector<bool> has;
    auto masks = otherMasks({MaskTrack{&maskA, a.points()}}, 240, 320, has, 0.12);
    EXPECT_EQ(has, (std::vector<bool>{false}));
    EXPECT_TRUE(masks[0].empty());

    // The first track has a mask but its neighbour brings none, so its entry stays empty; the
    // second has no mask of its own and still gets a full frame-sized entry from the first.
    masks = otherMasks({MaskTrack{&maskA, a.points()}, MaskTrack{nullptr, b.points()}}, 240, 320, has, 0.12);
    EXPECT_EQ(has, (std::vector<bool>{false, true}));
    ASSERT_EQ(masks[1].size(), 320u * 240u);
    EXPECT_EQ(masks[1][static_cast<std::size_t>(100 * 320 + 80)], 1);  // the other person is hidden
    EXPECT_EQ(masks[1][static_cast<std::size_t>(100 * 320 + 240)], 0); // the own body never is
}

// The rectangles span columns 78 to 162 and 128 to 212, so they share 128 to 162. Column 205
// belongs to the neighbour alone, while column 120 is the own body's centre line. Pixels are
// indexed as row x 320 + column.
TEST(OtherMasks, OwnBodyIsCutOutOfAnOverlappingNeighbour) {
    ScriptedModels models(320, 240);
    Person a = standing(0, 120, 30, 60);
    Person b = standing(0, 170, 30, 60);
    const auto maskA = models.quarterMask(a);
    const auto maskB = models.quarterMask(b);
    std::vector<bool> has;
    const auto masks = otherMasks({MaskTrack{&maskA, a.points()}, MaskTrack{&maskB, b.points()}}, 240, 320, has, 0.12);
    EXPECT_EQ(has, (std::vector<bool>{true, true}));
    // Person a's view: b's far side hidden, a's own shoulder clear.
    EXPECT_EQ(masks[0][static_cast<std::size_t>(80 * 320 + 205)], 1);
    EXPECT_EQ(masks[0][static_cast<std::size_t>(70 * 320 + 120)], 0);
}

TEST(MaskKnown, UnionWithAFreeDiscAroundTheKeptPoint) {
    ScriptedModels models(320, 240);
    Person a = standing(0, 120, 30, 60);
    const auto maskA = models.quarterMask(a);
    const auto all = maskKnown({MaskTrack{&maskA, a.points()}}, 240, 320, nullptr);
    EXPECT_EQ(all[static_cast<std::size_t>(60 * 320 + 120)], 1);
    const Keep keep{120, 60, 12};
    const auto kept = maskKnown({MaskTrack{&maskA, a.points()}}, 240, 320, &keep);
    EXPECT_EQ(kept[static_cast<std::size_t>(60 * 320 + 120)], 0);
    // This pixel lies on the same body 60 rows below the kept point, so the disc must clear its
    // surroundings and not the whole person.
    EXPECT_EQ(kept[static_cast<std::size_t>(120 * 320 + 120)], 1);
    // A track without a mask adds nothing, yet the result keeps the full frame size, unlike the
    // empty entries of otherMasks.
    EXPECT_EQ(maskKnown({MaskTrack{nullptr, a.points()}}, 240, 320, nullptr), std::vector<std::uint8_t>(320 * 240, 0));
}

TEST(KpBox, UsesVisiblePointsOnlyWhenAtLeastFour) {
    Person a = standing(0, 100, 50, 100);
    const auto pts = a.points();
    std::vector<double> vis(33, 0.0);
    // Three visible points are one too few, so visibility is ignored and the box equals the one
    // made without it. The fourth, set below, narrows the box to the torso.
    vis[11] = vis[12] = vis[23] = 0.9;
    const auto all = kpBox(pts, &vis);
    EXPECT_EQ(all, kpBox(pts, nullptr));
    vis[24] = 0.9;
    const auto torso = kpBox(pts, &vis);
    // The torso runs from the shoulders at row 100 to the hips at row 220, so its height of 120
    // gives a margin of 18. Sideways only 0.3 of that is added: 50 - 5.4 = 44.6 on the left.
    const double e = 0.15 * 120;
    EXPECT_DOUBLE_EQ(torso[0], 50 - 0.3 * e);
    EXPECT_DOUBLE_EQ(torso[1], 100 - e);
    EXPECT_DOUBLE_EQ(torso[3], 220 + e);
}

TEST(Raster, CircleDilationAndNearestScaling) {
    std::vector<std::uint8_t> grid(25, 0);
    fillCircle(grid, 5, 5, 2, 2, 0, 1);
    EXPECT_EQ(std::accumulate(grid.begin(), grid.end(), 0), 1);
    EXPECT_EQ(grid[12], 1);
    // A negative radius must draw nothing; one cell painted with 7 would change the sum, whereas
    // radius 0 above still paints its centre cell.
    fillCircle(grid, 5, 5, 2, 2, -1, 7);
    EXPECT_EQ(std::accumulate(grid.begin(), grid.end(), 0), 1);

    const auto grown = dilateRect(grid, 5, 5, 1);
    EXPECT_EQ(std::accumulate(grown.begin(), grown.end(), 0), 9);
    EXPECT_EQ(dilateRect({}, 0, 3, 1).size(), 0u);

    // Scaling by 4 spreads the last cell over columns 636 to 639 and rows 356 to 359, so pixel
    // (635, 355) already belongs to the diagonal neighbour and stays 0.
    std::vector<std::uint8_t> cells(160 * 90, 0);
    cells[89 * 160 + 159] = 1;
    const auto full = resizeNearest(cells, 160, 90, 640, 360);
    EXPECT_EQ(full[359 * 640 + 639], 1);
    EXPECT_EQ(full[355 * 640 + 635], 0);
}
