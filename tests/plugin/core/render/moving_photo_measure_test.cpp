// The moving-face measure's own decisions, on pictures and masks made up for them: which input a
// drawn frame shows when a jump and back gives the very same picture again, what counts as
// colour left where a face was, and how far from its place a look is laid.
#include "moving_photo.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

Mask box(uint32_t width, uint32_t height, int x0, int y0, int x1, int y1) {
    Mask m{width, height, std::vector<uint8_t>(size_t(width) * height, 0)};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            m.on[size_t(y) * width + size_t(x)] = 1;
    return m;
}

Mask joined(const Mask& a, const Mask& b) {
    Mask out = a;
    for (size_t i = 0; i < out.on.size(); ++i)
        out.on[i] = a.on[i] | b.on[i];
    return out;
}

TEST(MovingFacesMeasure, ARepeatedPictureIsTheCopyGivenAfterTheLastOneDrawn) {
    const Picture still = Picture::filled(21, 21, 100, 100, 100), jumped = Picture::filled(21, 21, 160, 160, 160);
    // Still, still, jumped, jumped, back, back: the same two pictures given again.
    std::vector<GivenInput> shown;
    for (const Picture* p : {&still, &still, &jumped, &jumped, &still, &still})
        shown.push_back({*p, {}, double(shown.size()), shown.size() + 1});
    Picture drawn = still; // with a little of a look on it
    std::fill_n(drawn.rgba.begin(), 40, uint8_t{200});
    struct Case {
        const char* what;
        const Picture& drawn;
        uint64_t previous;
        uint64_t expected;
    };
    const Case cases[] = {
        {"back after the jump: not the still picture of before it", drawn, 4, 5},
        {"the jumped picture after the still one", jumped, 2, 3},
        {"drawn again after the newest copy", drawn, 6, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drawnInput(shown, c.drawn, c.previous).number, c.expected) << c.what;
}

TEST(MovingFacesMeasure, ColourLeftBehindIsTheFacesColourNotTheWarpOfTheBodies) {
    constexpr uint32_t kW = 80, kH = 24;
    // Lip colour on a face and a body warp's changes below it; the picture then jumps 30 px right.
    const Mask lips = box(kW, kH, 10, 5, 13, 7);
    const Mask body = box(kW, kH, 6, 14, 24, 20);
    const Mask still = joined(lips, body);
    const Offset before{0, 0}, now{30, 0};
    const Mask grownNow = movedMask(still, now, 2);
    // The lips coloured where they are now; the warp of the bodies changes a few pixels more where the
    // body was (a warp near the frame's edge does not move with the picture pixel for pixel).
    const Mask drawnNow = joined(movedMask(lips, now, 0), box(kW, kH, 6, 16, 9, 18));
    const Mask lipsLeft = joined(drawnNow, lips);
    struct Case {
        const char* what;
        const Mask& look;
        const Mask& colour;
        bool leftBehind;
    };
    const Case cases[] = {
        {"the warp's changes are no colour of a face", drawnNow, lips, false},
        {"lip colour where the lips were", lipsLeft, lips, true},
        {"without the colour known apart the whole look is judged", drawnNow, still, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leftBehindShare(c.look, c.colour, movedMask(c.colour, before, 2), grownNow) > 0.05, c.leftBehind)
            << c.what;
}

TEST(MovingFacesMeasure, ABodysBandIsOffWhenItsWarpIsGoneOrOtherNotWhenAPixelOff) {
    constexpr uint32_t kW = 80, kH = 20;
    // A light body over a dark ground; the expected warp slims it by four pixels each side.
    const auto body = [](int left, int right) {
        Picture p = Picture::filled(kW, kH, 30, 30, 30);
        for (uint32_t y = 0; y < kH; ++y)
            for (int x = left; x < right; ++x)
                p.at(uint32_t(x), y)[1] = 220;
        return p;
    };
    const Picture input = body(20, 40), expected = body(24, 36);
    const Mask band = box(kW, kH, 16, 0, 43, kH - 1);
    struct Case {
        const char* what;
        Picture drawn;
        bool off;
    };
    const Case cases[] = {
        {"the same warp", expected, false},
        {"the warp a pixel further", body(25, 35), false},
        {"no warp (dropped, or drawn where the body was)", body(20, 40), true},
        {"slimmed twice as much", body(28, 32), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bandDifference(input, c.drawn, expected, band) > kBodyOff, c.off) << c.what;
}

TEST(MovingFacesMeasure, PlacementIsWhereTheLookLiesNotWhatItCovers) {
    constexpr uint32_t kW = 120, kH = 60;
    // A face with hair beside it on its left; the picture has moved 20 px right.
    const Mask face = box(kW, kH, 40, 10, 70, 45);
    const Mask hair = box(kW, kH, 25, 20, 39, 50);
    const Mask still = joined(face, hair);
    const Offset now{20, 0};
    struct Case {
        const char* what;
        Mask drawn;
        double placement;
    };
    const Case cases[] = {
        {"the still look moved into place", movedMask(still, now, 0), 0.0},
        {"in place without the hair another analysis left out (its centroid 7 px right)", movedMask(face, now, 0), 0.0},
        {"in place with more beside the neck", joined(movedMask(still, now, 0), box(kW, kH, 30, 50, 44, 56)), 0.0},
        {"5 px behind the motion", movedMask(still, {15, 0}, 0), 5.0},
        {"3 px right and 4 px low", movedMask(still, {23, 4}, 0), 5.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(placementError(c.drawn, still, now), c.placement) << c.what;
}

TEST(MovingFacesMeasure, AFaceRegionTheTopEdgeCutsReachesItAndAZoomOutRepeatsIt) {
    constexpr uint32_t kW = 60, kH = 40;
    // Hair changed from the second row down (the smoothing fades over the frame's top row), and a
    // face region kept clear of the edges.
    const Mask cut = regionOf(box(kW, kH, 20, 1, 39, 30));
    const Mask clear = regionOf(box(kW, kH, 20, 5, 39, 30));
    struct Case {
        const char* what;
        Mask region;
        int x, y;
        bool on;
    };
    const Case cases[] = {
        {"a region one row below the top edge reaches it", cut, 30, 0, true},
        {"a region five rows below it does not", clear, 30, 2, false},
        // Zoomed out by a tenth about the centre, the picture repeats its top row over the first
        // rows: so does the moved region.
        {"the repeated top rows of a zoom out", movedMask(cut, {0, 0, 0.9}, 0), 30, 0, true},
        {"beside the region the zoom out repeats nothing", movedMask(cut, {0, 0, 0.9}, 0), 5, 0, false},
        {"the whole-pixel move repeats the edge column it uncovers", movedMask(box(kW, kH, 0, 10, 3, 12), {5, 0}, 0), 2, 11, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.region.at(c.x, c.y), c.on) << c.what;
}

} // namespace
} // namespace orvane::test
