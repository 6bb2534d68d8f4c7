/*
 * Checks that a frame turned by quarter turns and the results found on it can be brought back to
 * the source frame. rotateInput makes the turned copy, and restoreSourceFrame then rewrites a
 * result in place, given the same source and the same number of turns. The test frames store each
 * pixel's own coordinates in its bytes, so a turned pixel tells where it came from without
 * repeating the rotation formula in the test.
 */
#include "face/quarter_turn.h"

#include <gtest/gtest.h>

namespace orvane::face_detail {
namespace {

// Channels 0 and 1 hold the low bytes of x and y, channels 2 and 3 the high bytes, since 640 and
// 360 do not fit in one byte: x = 300 is stored as 44 and 1. The other fields are set to
// non-default values so that a copied field can be told from a cleared one.
FaceInput numbered(std::uint32_t w, std::uint32_t h) {
    FaceInput in;
    in.width = w;
    in.height = h;
    in.generation = 7;
    in.frameNumber = 9;
    in.soloStamp = 3;
    in.liveSolo = true;
    in.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &in.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x >> 8);
            p[3] = static_cast<std::uint8_t>(y >> 8);
        }
    return in;
}

TEST(RotateInput, TurnsClockwiseAndCopiesTheKey) {
    const FaceInput in = numbered(640, 360);
    const FaceInput q1 = rotateInput(in, 1);
    EXPECT_EQ(q1.width, 360u);
    EXPECT_EQ(q1.height, 640u);
    EXPECT_EQ(q1.generation, 7u);
    EXPECT_EQ(q1.frameNumber, 0u);
    EXPECT_EQ(q1.soloStamp, 0u);
    EXPECT_FALSE(q1.liveSolo);
    // Top-left of the turned frame is the source's bottom-left pixel (0, 359).
    EXPECT_EQ(q1.pixels[0], 0);
    EXPECT_EQ(q1.pixels[1], 359 & 0xff);
    EXPECT_EQ(q1.pixels[3], 359 >> 8);
    // Turns count modulo four: 4 and 8 give the source pixels back, and 5 equals 1.
    EXPECT_EQ(rotateInput(in, 4).pixels, in.pixels);
    EXPECT_EQ(rotateInput(in, 8).pixels, in.pixels);
    EXPECT_EQ(rotateInput(in, 5).pixels, q1.pixels);
}

TEST(RestoreSourceFrame, MapsPointsAndBoxesBack) {
    const FaceInput source = numbered(640, 360);
    FaceResult r;
    r.mesh[0] = {0.2f, 0.7f};
    r.boxes.push_back({10, 20, 30, 40});
    r.reference = {1, 2, 3};
    restoreSourceFrame(r, source, 1);
    // Undoing one turn gives x = old y and y = 1 - old x, so (0.2, 0.7) becomes (0.7, 0.8).
    EXPECT_FLOAT_EQ(r.mesh[0].x, 0.7f);
    EXPECT_FLOAT_EQ(r.mesh[0].y, 0.8f);
    // Boxes are in pixels of the turned frame, which is 360 wide. The new y is 360 - 10 - 30 =
    // 320, measured from the box's far edge, and width and height swap.
    EXPECT_EQ(r.boxes[0], (Box4{20, 320, 40, 30}));
    EXPECT_EQ(r.width, 640u);
    EXPECT_EQ(r.quarterTurns, 1u);
    EXPECT_EQ(r.reference, source.pixels);
}

TEST(RestoreSourceFrame, GivesMasksTheSourceFrameNumber) {
    // The turned copy carries no frame number: a result that reached the masks gets the source's
    // back, so the motion history can find the frame its masks describe.
    FaceInput source = numbered(64, 48);
    source.frameNumber = 31;
    const FaceInput turned = rotateInput(source, 3);
    ASSERT_EQ(turned.frameNumber, 0u);
    for (const bool complete : {true, false}) {
        FaceResult r;
        r.complete = complete;
        r.maskFrame = turned.frameNumber;
        restoreSourceFrame(r, source, 3);
        // An incomplete result keeps frame number 0, so it claims no masks for the source frame.
        EXPECT_EQ(r.maskFrame, complete ? 31u : 0u);
    }
}

TEST(RestoreSourceFrame, RoundTripsPixelCentresForEveryTurn) {
    const FaceInput source = numbered(64, 48);
    for (unsigned q = 0; q < 4; ++q) {
        const FaceInput turned = rotateInput(source, q);
        FaceResult r;
        FaceTrack t;
        // Point at the turned frame's pixel (5, 7): where does that pixel come from in the source?
        t.mesh[0] = {(5.0f + 0.5f) / static_cast<float>(turned.width),
                     (7.0f + 0.5f) / static_cast<float>(turned.height)};
        r.tracks.push_back(t);
        restoreSourceFrame(r, source, q);
        const std::uint8_t* px = &turned.pixels[(7u * turned.width + 5u) * 4u];
        const float sx = static_cast<float>(px[0] + 256 * px[2]) + 0.5f,
                    sy = static_cast<float>(px[1] + 256 * px[3]) + 0.5f;
        // For one turn the copy is 48 x 64 and its pixel (5, 7) came from source pixel (7, 42), so
        // the restored point must be (7.5, 42.5).
        EXPECT_NEAR(r.tracks[0].mesh[0].x * 64.0f, sx, 1e-3) << q;
        EXPECT_NEAR(r.tracks[0].mesh[0].y * 48.0f, sy, 1e-3) << q;
    }
}

TEST(RestoreSourceFrame, TurnsMasksCellByCell) {
    const FaceInput source = numbered(32, 32);
    FaceResult r;
    r.maskSize = 2;
    // Each cell takes four bytes, and the pairs name row then column, so cell (i, j) starts at
    // byte (i * 2 + j) * 4.
    r.mask = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}; // cells (0,0)=1 (0,1)=2 (1,0)=3 (1,1)=4
    restoreSourceFrame(r, source, 1);
    // New (i, j) takes old (j, n-1-i): (0,0)<-(0,1)=2, (0,1)<-(1,1)=4, (1,0)<-(0,0)=1, (1,1)<-(1,0)=3.
    EXPECT_EQ(r.mask[0], 2);
    EXPECT_EQ(r.mask[4], 4);
    EXPECT_EQ(r.mask[8], 1);
    EXPECT_EQ(r.mask[12], 3);
}

} // namespace
} // namespace orvane::face_detail
