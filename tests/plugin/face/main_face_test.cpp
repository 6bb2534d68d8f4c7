/*
 * Checks how one main face is chosen among the detected boxes and kept over time. The static match
 * finds the box that continues a known one; pick carries state from call to call, so its calls
 * must be read in time order, with seconds as the last argument. soloPick then chooses a box from
 * a status that may be out of date.
 */
#include "face/presence.h"

#include <gtest/gtest.h>

namespace ov_live {
namespace {

// Box starts at its corner, while the tests think in centres.
Box square(float cx, float cy, float size) {
    return {cx - size / 2, cy - size / 2, size, size};
}

TEST(MainFaceMatch, NearestMatchingBoxEarlierOnTies) {
    EXPECT_EQ(MainFace::match({}, square(100, 100, 50)), -1);
    EXPECT_EQ(MainFace::match({square(90, 100, 50), square(110, 100, 50)}, square(100, 100, 50)), 0);
    EXPECT_EQ(MainFace::match({square(300, 100, 50), square(105, 100, 50)}, square(100, 100, 50)), 1);
    // 19 / 50 is 0.38.
    EXPECT_EQ(MainFace::match({square(100, 100, 19)}, square(100, 100, 50)), -1); // smaller than 0.4
    EXPECT_EQ(MainFace::match({Box{100, 100, 0, 0}}, square(100, 100, 0)), -1);
}

TEST(MainFacePick, HeldFaceGraceAndChallenger) {
    MainFace main;
    EXPECT_EQ(main.pick({square(100, 100, 100)}, 0.0), 0);
    // Lost for a moment: held without being reported.
    EXPECT_EQ(main.pick({}, 0.125), -1);
    EXPECT_TRUE(main.valid);
    // A face exactly 1.25 times larger starts a challenge and takes over after 1.0 s.
    const std::vector<Box> both = {square(100, 100, 100), square(400, 100, 125)};
    // The challenge starts here at 0.25, so 1.125 is 0.875 s in and 1.25 exactly 1.0 s. These
    // times are exact in binary, so the limit can be hit precisely.
    EXPECT_EQ(main.pick(both, 0.25), 0);
    EXPECT_TRUE(main.challenging);
    EXPECT_EQ(main.pick(both, 1.125), 0);
    EXPECT_EQ(main.pick(both, 1.25), 1);
    EXPECT_FALSE(main.challenging);
}

TEST(MainFacePick, SlightlySmallerChallengerNeverStartsAndJumpsRestart) {
    MainFace main;
    main.pick({square(100, 100, 100)}, 0.0);
    EXPECT_EQ(main.pick({square(100, 100, 100), square(400, 100, 124.9f)}, 0.1), 0);
    EXPECT_FALSE(main.challenging);
    main.pick({square(100, 100, 100), square(400, 100, 130)}, 0.2);
    // At 1.5 the first challenge would be 1.3 s old, but the restarted one is just 0.5 s old; it
    // wins at 2.0.
    main.pick({square(100, 100, 100), square(700, 400, 130)}, 1.0); // jumped far: restarts
    EXPECT_EQ(main.pick({square(100, 100, 100), square(700, 400, 130)}, 1.5), 0);
    EXPECT_EQ(main.pick({square(100, 100, 100), square(700, 400, 130)}, 2.0), 1);
}

TEST(MainFacePick, RemembersTheLostSizeForTenSeconds) {
    MainFace main;
    main.pick({square(100, 100, 200)}, 0.0);
    // 79 is 0.395 of the lost size 200 and must wait out the ten seconds; 80, exactly 0.4, is
    // taken at once below.
    EXPECT_EQ(main.pick({square(600, 100, 79)}, 1.0), -1);
    EXPECT_EQ(main.pick({square(600, 100, 79)}, 9.9), -1);
    EXPECT_EQ(main.pick({square(600, 100, 79)}, 10.0), 0);
    MainFace other;
    other.pick({square(100, 100, 200)}, 0.0);
    EXPECT_EQ(other.pick({square(600, 100, 80)}, 0.6), 0);
}

TEST(SoloPick, StaleStatusTakesTheLargestBox) {
    SoloStatus stale;
    stale.hasMain = true;
    stale.mainBox = square(100, 100, 50);
    stale.faceCount = 1;
    EXPECT_EQ(soloPick({square(100, 100, 50), square(400, 100, 80)}, stale), 1);
    EXPECT_EQ(soloPick({Box{0, 0, 0, 0}}, stale), -1);
    SoloStatus fresh = stale;
    fresh.fresh = true;
    // Now the main box decides: the box 5 pixels away wins over the larger one.
    EXPECT_EQ(soloPick({square(400, 100, 80), square(105, 100, 50)}, fresh), 1);
    fresh.hasMain = false;
    EXPECT_EQ(soloPick({square(400, 100, 80)}, fresh), -1);
}

} // namespace
} // namespace ov_live
