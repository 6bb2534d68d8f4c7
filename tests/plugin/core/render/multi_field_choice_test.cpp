// Whether the multi-person field is drawn and how strongly (age fade, single-person gate, group
// weight), what the plan statistics and the force log take from it, and the warp atlas rows the
// field and the face blocks each keep to themselves.
#include "core/render/decisions/multi_field_choice.h"
#include "core/render/uploads/warp_atlas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace orvane;

namespace {

// A field chooseField accepts: a grid with both sides above zero and nonZero set. Tests spoil one
// property at a time, so a refusal can be traced to that property.
body_multi::MultiField usableField(double time) {
    body_multi::MultiField f;
    f.width = 640;
    f.height = 360;
    f.gridWidth = 160;
    f.gridHeight = 90;
    // Four floats a cell, row after row: 160 * 90 * 4 = 57600, all zero but the first.
    f.data.assign(size_t(160) * 90 * 4, 0.0f);
    f.data[0] = 1.5f;
    // Set by hand, not worked out from data: a test can clear it while data[0] stays 1.5.
    f.nonZero = true;
    f.time = time;
    return f;
}

// Valid tags that differ only in person, so the tests can tell which ones were copied and in what
// order.
ov::line_b::PickTag tag(std::int32_t person) {
    ov::line_b::PickTag t;
    t.valid = true;
    t.person = person;
    return t;
}

} // namespace

// The fade falls linearly over the half second after 0.5 s: at 0.75 s it is 1 - 0.25 / 0.5 = 0.5.
// The gate is one minus the smoothstep of the confidence: at 0.5 that is 1 - 0.25 * (3 - 1) = 0.5.
TEST(MultiFieldChoice, TheWeightIsAgeFadeTimesGateTimesGroupWeight) {
    const body_multi::MultiField f = usableField(10.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double t;
        float confidence;
        float group;
        float weight;
    } cases[] = {
        {"fresh, unsure tracker, full group", 10.2, 0.0f, 1.0f, 1.0f},
        {"exactly 0.5 s old", 10.5, 0.0f, 1.0f, 1.0f},
        {"0.75 s old: half faded", 10.75, 0.0f, 1.0f, 0.5f},
        {"1 s old: gone", 11.0, 0.0f, 1.0f, 0.0f},
        {"older than 1 s", 12.0, 0.0f, 1.0f, 0.0f},
        {"a field from the future counts as fresh", 9.0, 0.0f, 1.0f, 1.0f},
        {"a sure single person closes the gate", 10.2, 1.0f, 1.0f, 0.0f},
        {"half sure: smoothstep", 10.2, 0.5f, 1.0f, 0.5f},
        {"confidence above 1 is clamped", 10.2, 3.0f, 1.0f, 0.0f},
        {"confidence below 0 is clamped", 10.2, -2.0f, 1.0f, 1.0f},
        {"the group weight scales", 10.2, 0.0f, 0.25f, 0.25f},
        {"solo: no group weight", 10.2, 0.0f, 0.0f, 0.0f},
        {"an unknown time fades out", nan, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const FieldChoice choice = chooseField(&f, c.t, c.confidence, c.group);
        // Usable tells of the field itself, not of its strength: it holds even in the rows whose
        // weight is 0.
        EXPECT_TRUE(choice.usable) << c.what;
        EXPECT_NEAR(choice.weight, c.weight, 1e-5f) << c.what;
    }
}

// Where the worker answers every few hundred milliseconds (a slow renderer, a loaded machine), the
// road counts a field current for a few of those gaps: its age fade starts there.
TEST(MultiFieldChoice, AFieldIsCurrentForAsLongAsTheRoadSays) {
    const body_multi::MultiField f = usableField(10.0);
    struct Case {
        const char* what;
        double t;
        double currentFor;
        float weight;
    } cases[] = {
        {"1.2 s old, current for 1.5 s", 11.2, 1.5, 1.0f},
        {"exactly as old as it is current for", 11.5, 1.5, 1.0f},
        {"a quarter second past: half faded", 11.75, 1.5, 0.5f},
        {"half a second past: gone", 12.0, 1.5, 0.0f},
        {"current for less than 0.5 s still fades from its own limit", 10.3, 0.2, 0.8f},
    };
    // The limit moves but the fade still takes half a second: 1.75 s old against 1.5 gives 1 -
    // 0.25 / 0.5 = 0.5, and 0.3 s old against 0.2 gives 1 - 0.1 / 0.5 = 0.8.
    for (const Case& c : cases)
        EXPECT_NEAR(chooseField(&f, c.t, 0.0f, 1.0f, c.currentFor).weight, c.weight, 1e-5f) << c.what;
}

TEST(MultiFieldChoice, OnlyAFieldWithDisplacementsAndAGridIsUsable) {
    EXPECT_FALSE(chooseField(nullptr, 0.0, 0.0f, 1.0f).usable);
    body_multi::MultiField still = usableField(10.0);
    still.nonZero = false;
    body_multi::MultiField noGrid = usableField(10.0);
    // The width stays 160: one empty side is enough to refuse the grid.
    noGrid.gridHeight = 0;
    for (const body_multi::MultiField* f : {&still, &noGrid}) {
        // Age 0, an open gate and the full group weight would give 1, so the zero below comes from
        // the refusal alone.
        const FieldChoice choice = chooseField(f, 10.0, 0.0f, 1.0f);
        EXPECT_FALSE(choice.usable);
        EXPECT_EQ(choice.weight, 0.0f);
    }
}

TEST(MultiFieldChoice, ThePlanStatisticsTakeTheTagsOfSurePeopleOnly) {
    body_multi::MultiField f = usableField(0.0);
    f.tags = {tag(1), tag(2), tag(3), tag(4)};
    f.presence = {0.95f, 0.5f, 0.9f}; // the fourth tag has no score: sure
    // A leftover from an earlier call: the size of 3 below shows that sureTags replaces the list
    // instead of adding to it.
    std::vector<ov::line_b::PickTag> sure{tag(9)};
    sureTags(f, sure);
    // Stops the test here on a wrong size, as the lines below index the list.
    ASSERT_EQ(sure.size(), 3u);
    EXPECT_EQ(sure[0].person, 1);
    EXPECT_EQ(sure[1].person, 3);
    EXPECT_EQ(sure[2].person, 4);
}

TEST(MultiFieldChoice, TheForceLogCountsFramesPausesAndTheFaceRanges) {
    // The same counters go through all three calls, so the figures at the end are those of the
    // frames together.
    ov::line_b::ForceSecond force;
    ov::line_b::GateEvents gates;
    body_multi::MultiField f = usableField(0.0);
    f.faceCount = -1; // no face count yet: its range stays empty
    f.faceFrames = 4;
    noteForceFrame(f, force, gates);
    // -1 marks an empty range. The first real count has to replace it, since a plain minimum would
    // stay at -1.
    EXPECT_EQ(force.bigMin, -1);
    EXPECT_EQ(force.bigMax, -1);
    f.faceCount = 3;
    f.faceFrames = 2;
    // Set for the second frame only, hence the single gated frame below.
    f.tooMany = true;
    noteForceFrame(f, force, gates);
    f.faceCount = 5;
    f.faceFrames = 7;
    f.tooMany = false;
    noteForceFrame(f, force, gates);
    EXPECT_EQ(force.frames, 3);
    EXPECT_EQ(force.gated, 1);
    EXPECT_EQ(force.bigMin, 3);
    EXPECT_EQ(force.bigMax, 5);
    EXPECT_EQ(force.ffMin, 2);
    EXPECT_EQ(force.ffMax, 7);
}

TEST(WarpAtlasTexels, TheFaceBlocksAndTheMultiPersonGridKeepToTheirOwnRows) {
    WarpAtlasTexels atlas;
    EXPECT_FALSE(atlas.takeChanged());
    const std::vector<float> slim(size_t(kFieldBlocksWidth) * kFieldBlockSide * 4, 1.0f);
    const std::vector<float> grid(size_t(160) * 90 * 4, 2.0f);
    // The grid goes in first, so that a face block write spilling into its rows would show.
    atlas.setMultiGrid({160, 90, grid});
    atlas.setFaceBlocks({kFieldBlocksWidth, kFieldBlockSide, slim}, {});
    EXPECT_TRUE(atlas.takeChanged());
    // Asking takes the mark away: two writes were reported once, and nothing has changed since.
    EXPECT_FALSE(atlas.takeChanged());
    // The first of a texel's four floats. Rows are kWarpAtlasSide texels apart, whatever the width
    // of the block written there.
    const auto at = [&](uint32_t x, uint32_t y) { return atlas.texels()[(size_t(y) * kWarpAtlasSide + x) * 4]; };
    EXPECT_EQ(at(383, 63), 1.0f);
    EXPECT_EQ(at(0, kShapeFieldRow), 0.0f) << "an absent shaping block is zero";
    EXPECT_EQ(at(0, kMultiFieldRow), 2.0f) << "a new face block leaves the grid";
    // The grid's last cell (column 159, row 89); the next check reads the first column past its
    // right edge.
    EXPECT_EQ(at(159, kMultiFieldRow + 89), 2.0f);
    EXPECT_EQ(at(160, kMultiFieldRow), 0.0f);

    atlas.setFaceBlocks({}, {});
    atlas.setMultiGrid({1, 1, std::vector<float>{5.0f, 6.0f, 0.0f, 0.0f}});
    EXPECT_EQ(at(0, 0), 0.0f) << "empty face blocks clear their rows";
    EXPECT_EQ(at(0, kMultiFieldRow), 5.0f);
}

TEST(WarpAtlasTexels, BlocksThatDoNotFitThrowAndChangeNothing) {
    WarpAtlasTexels atlas;
    const std::vector<float> grid(size_t(160) * 90 * 4, 2.0f);
    atlas.setMultiGrid({160, 90, grid});
    // Takes the mark left by the valid grid; otherwise the check for no change after the throws
    // would fail.
    ASSERT_TRUE(atlas.takeChanged());
    // These buffers hold as many floats as their sizes call for, so only the sizes can be the
    // reason to refuse them.
    const std::vector<float> wide(size_t(385) * 10 * 4, 7.0f);
    const std::vector<float> tall(size_t(10) * 257 * 4, 7.0f);
    const std::vector<float> face(size_t(64) * 64 * 4, 7.0f);
    EXPECT_THROW(atlas.setMultiGrid({385, 10, wide}), std::invalid_argument);
    EXPECT_THROW(atlas.setMultiGrid({10, 257, tall}), std::invalid_argument);
    // 160 x 91 needs 58240 floats and the buffer holds 57600.
    EXPECT_THROW(atlas.setMultiGrid({160, 91, grid}), std::invalid_argument) << "texels short of the grid";
    EXPECT_THROW(atlas.setFaceBlocks({64, 64, face}, {}), std::invalid_argument);
    EXPECT_FALSE(atlas.takeChanged());
    // The refused blocks are filled with 7, so a 2 here is still the first grid's.
    EXPECT_EQ(atlas.texels()[(size_t(kMultiFieldRow) * kWarpAtlasSide) * 4], 2.0f);
}
