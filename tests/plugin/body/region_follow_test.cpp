// The region of interest between frames: a still person keeps one crop, a moving one is followed.
#include "body/region_follow.h"

#include "body/shape_ramps.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace body_shape {
namespace {

// The two auxiliary points that make a region (the inverse of regionFromPoints).
std::array<V2, 2> pointsOf(const Region& r) {
    const float half = r.size / 2.5f;
    return {r.centre, r.centre + V2{half * std::sin(r.angle), -half * std::cos(r.angle)}};
}

Region shifted(const Region& r, float dx) {
    return {{r.centre.x + dx, r.centre.y}, r.size, r.angle};
}

// A model on a still person at x = 300 whose answer leans 30 % of the way towards the crop it is
// given, as a real landmark model's answer shifts with its crop; on one crop it answers the same
// every frame.
std::array<V2, 2> answerOn(const Region& crop) {
    return pointsOf(Region{{300 + 0.3f * (crop.centre.x - 300), crop.centre.y}, crop.size, crop.angle});
}

TEST(RegionFollow, AStillPersonKeepsOneCropAtEveryPace) {
    for (const double gap : {1.0 / 30, 0.25, 0.4, 0.7}) {
        RegionFollow follow;
        // A detection 10 % of the size beside the person.
        follow.restart(Region{{400, 400}, 1000, 0.05f});
        int moves = 0;
        double lastMove = 0;
        for (double t = 0; t < 60; t += gap)
            if (follow.answer(t, answerOn(follow.region()))) {
                ++moves;
                lastMove = t;
            }
        // The detection's crop is refined in its first answers; then nothing moves for a minute.
        EXPECT_LE(moves, 3) << "one answer every " << gap << " s";
        EXPECT_LE(lastMove, 3 * gap) << "one answer every " << gap << " s";
        EXPECT_NEAR(follow.region().centre.x, 300, 0.02f * 1000);
    }
}

TEST(RegionFollow, APersonWhoMovesIsFollowed) {
    for (const double gap : {1.0 / 30, 0.4}) {
        // Walks 60 pixels a second for three seconds, then stands.
        RegionFollow follow;
        const Region start{{300, 400}, 1000, 0};
        follow.restart(start);
        const auto truth = [&](double t) { return shifted(start, static_cast<float>(60 * std::min(t, 3.0))); };
        for (double t = 0; t < 3; t += gap)
            follow.answer(t, pointsOf(truth(t)));
        EXPECT_GT(follow.region().centre.x, 300 + 0.5f * 180) << "one answer every " << gap << " s";
        for (double t = 3; t < 10; t += gap)
            follow.answer(t, pointsOf(truth(t)));
        EXPECT_NEAR(follow.region().centre.x, 480, 0.02f * 1000) << "one answer every " << gap << " s";

        // One step of 5 % of the crop to the side, answered the same from then on.
        const Region stepped = shifted(follow.region(), 50);
        bool moved = false;
        for (double t = 10; t < 11; t += gap)
            moved = follow.answer(t, pointsOf(stepped)) || moved;
        EXPECT_TRUE(moved) << "one answer every " << gap << " s";
        EXPECT_NEAR(follow.region().centre.x, stepped.centre.x, 0.02f * 1000);
    }
}

TEST(RegionFollow, ARestartForgetsTheSmoothingAndAPlacedRegionKeepsIt) {
    RegionFollow follow;
    follow.restart(Region{{960, 400}, 1000, 0});
    follow.answer(0, pointsOf(Region{{960, 400}, 1000, 0}));

    // A region placed from outside keeps the smoothed points: an answer 10 % away moves it only
    // part of the way there.
    follow.place(Region{{600, 400}, 1000, 0});
    EXPECT_TRUE(follow.answer(0.1, pointsOf(Region{{700, 400}, 1000, 0})));
    EXPECT_GT(follow.region().centre.x, 710);

    // A new detection: its first answer is taken whole.
    follow.restart(Region{{600, 400}, 1000, 0});
    EXPECT_TRUE(follow.answer(0.2, pointsOf(Region{{700, 400}, 1000, 0})));
    EXPECT_NEAR(follow.region().centre.x, 700, 0.01f);
}

} // namespace
} // namespace body_shape
