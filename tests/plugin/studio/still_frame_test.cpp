/*
 * Checks the initial state of a preview frame and how rotatePreview handles quarter turns, whole
 * turns and bad sizes. numbered labels each pixel with its index and order reads the labels back,
 * so a rotation appears as a permutation of small numbers that can be compared directly.
 */
#include "studio/frame/still_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A frame whose pixel n has all four bytes equal to n.
Frame numbered(uint32_t width, uint32_t height) {
    Frame frame;
    frame.requestId = 42;
    frame.rotation = 3;
    frame.width = width;
    frame.height = height;
    // The cast wraps above 255, so labels are distinct only in pictures of at most 256 pixels.
    for (uint32_t n = 0; n < width * height; ++n)
        frame.pixels.insert(frame.pixels.end(), 4, static_cast<uint8_t>(n));
    frame.facesReady = true;
    frame.faces.push_back({7, 0.5f, std::vector<float>(kStillFaceLandmarkValues, 0.25f)});
    return frame;
}

std::vector<int> order(const Frame& frame) {
    std::vector<int> numbers;
    for (size_t i = 0; i < frame.pixels.size(); i += 4)
        numbers.push_back(frame.pixels[i]);
    return numbers;
}

} // namespace

TEST(StillFrame, FreshFrameHasUnknownRotationAndNoFaces) {
    const Frame frame;
    EXPECT_EQ(frame.rotation, -1);
    EXPECT_FALSE(frame.facesReady);
    EXPECT_TRUE(frame.faces.empty());
}

TEST(StillFrame, QuarterTurnsMoveWholePixels) {
    const Frame frame = numbered(3, 2);
    struct Case {
        int turns;
        uint32_t width;
        std::vector<int> pixels;
    };
    // The source rows are 0 1 2 and 3 4 5. One turn is clockwise: the left column, read upwards,
    // becomes the top row 3 0. Turns count modulo four, so 5 acts as 1 and -1 as 3.
    const Case cases[] = {
        {1, 2, {3, 0, 4, 1, 5, 2}}, {2, 3, {5, 4, 3, 2, 1, 0}},  {3, 2, {2, 5, 1, 4, 0, 3}},
        {5, 2, {3, 0, 4, 1, 5, 2}}, {-1, 2, {2, 5, 1, 4, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        const Frame turned = rotatePreview(frame, c.turns);
        EXPECT_EQ(turned.width, c.width);
        EXPECT_EQ(turned.height, 6 / c.width);
        EXPECT_EQ(order(turned), c.pixels);
        EXPECT_EQ(turned.requestId, 42u);
        EXPECT_EQ(turned.rotation, 3);
        // A real turn drops the face results, while a whole turn keeps them.
        EXPECT_FALSE(turned.facesReady);
        EXPECT_TRUE(turned.faces.empty());
    }
}

TEST(StillFrame, WholeTurnsCopyEverything) {
    const Frame frame = numbered(3, 2);
    for (int turns : {0, 4}) {
        const Frame copy = rotatePreview(frame, turns);
        EXPECT_EQ(copy.pixels, frame.pixels);
        EXPECT_TRUE(copy.facesReady);
        ASSERT_EQ(copy.faces.size(), 1u);
        EXPECT_EQ(copy.faces[0].id, 7u);
        EXPECT_EQ(copy.faces[0].landmarks, frame.faces[0].landmarks);
    }
    const Frame single = rotatePreview(numbered(1, 1), 1);
    EXPECT_EQ(single.width, 1u);
    EXPECT_EQ(order(single), std::vector<int>{0});
}

TEST(StillFrame, InvalidSizesAreRefused) {
    // Each frame breaks one rule: 15 bytes where 2 by 2 needs 16, a side of 1601 with a buffer of
    // matching length, and a zero width whose empty buffer agrees with its size.
    Frame shortPicture = numbered(2, 2);
    shortPicture.pixels.pop_back();
    Frame tooWide;
    tooWide.width = 1601;
    tooWide.height = 1;
    tooWide.pixels.resize(1601 * 4);
    Frame empty;
    empty.width = 0;
    empty.height = 5;
    for (const Frame* frame : {&shortPicture, &tooWide, &empty})
        EXPECT_THAT([&] { rotatePreview(*frame, 1); }, ::testing::ThrowsMessage<std::runtime_error>("取色帧尺寸无效"));
    // A side of exactly 1600 is still accepted.
    Frame largest;
    largest.width = largest.height = 1600;
    largest.pixels.assign(size_t(1600) * 1600 * 4, 9);
    EXPECT_EQ(rotatePreview(largest, 1).pixels.size(), largest.pixels.size());
}
