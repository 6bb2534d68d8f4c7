// Still frames for the panel: when a face grab may be captured and the faces it carries; and how
// geometry results fade as they fall behind the picture.
#include "core/render/decisions/geometry_alignment.h"
#include "core/render/replay/still_faces.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A face whose cheeks (points 234 and 454) lie span pixels apart.
StillFaceLm face(uint64_t id, float span, float x = 100, float y = 50) {
    // Puts all the points on (x, y) and then shifts one of them, so the cheek distance is exactly
    // span and nothing else sets two faces apart but their id.
    StillFaceLm f;
    f.id = id;
    f.yaw = 0.25f;
    f.points.assign(kStillFaceLandmarkValues, 0.0f);
    for (size_t i = 0; i < kStillFaceLandmarkValues; i += 2) {
        f.points[i] = x;
        f.points[i + 1] = y;
    }
    // Values are stored as x, y pairs, so index 2 * 454 is the x of point 454. Its y stays put,
    // which keeps the distance purely horizontal.
    f.points[2 * 454] = x + span;
    return f;
}

SmoothFaceResult result(uint64_t frame, uint32_t w = 200, uint32_t h = 100) {
    SmoothFaceResult r;
    r.frameKey = frame;
    r.width = w;
    r.height = h;
    r.faceCount = 1;
    // The narrowest face is listed first and the two at 40 pixels tie, so taking simply the first
    // or the last entry as the widest would give the wrong id.
    r.stills = {face(7, 20), face(9, 40), face(11, 40)};
    return r;
}

} // namespace

// The half-strength sample at 7 frames is the midpoint of the range from 4 to 10. The newer result
// matters because an unsigned 100 - 104 would wrap to a huge lag and fade to nothing.
TEST(GeometryAlignment, ResultsFadeOutBetweenFourAndTenFramesBehind) {
    EXPECT_FLOAT_EQ(geometryLagFade(100, 104), 1.0f) << "newer than the reference";
    EXPECT_FLOAT_EQ(geometryLagFade(100, 96), 1.0f);
    EXPECT_FLOAT_EQ(geometryLagFade(100, 93), 0.5f) << "7 frames behind: half strength";
    EXPECT_FLOAT_EQ(geometryLagFade(100, 90), 0.0f);
    EXPECT_FLOAT_EQ(geometryLagFade(100, 2), 0.0f);
}

TEST(StillFrame, AFaceGrabWaitsForFacesUntilItsLastStretch) {
    // Frame 95 is the base for the lag cases below: frames 100, 101 and 102 put this result five,
    // six and seven frames behind.
    const SmoothFaceResult r = result(95);
    SmoothFaceResult faceless = r;
    faceless.faceCount = 0;
    SmoothFaceResult resized = r;
    resized.width = 100;
    struct Case {
        const char* why;
        uint64_t now, until;
        const SmoothFaceResult* result;
        uint64_t frame;
        bool ahead;
    };
    // The first three rows pass no result, so only the clock can let them go ahead. 11'800 leaves
    // exactly 1800 ms and sits on the boundary, while 13'000 leaves 3000 ms, where a fitting
    // result is required.
    const Case cases[] = {
        {"no grab requested", 10'000, 0, nullptr, 100, true},
        {"grab window over", 10'000, 9'000, nullptr, 100, true},
        {"last 1800 ms: no wait", 10'000, 11'800, nullptr, 100, true},
        {"early: no result yet", 10'000, 13'000, nullptr, 100, false},
        {"early: result with a face", 10'000, 13'000, &r, 100, true},
        {"early: six frames behind", 10'000, 13'000, &r, 101, true},
        {"early: seven frames behind", 10'000, 13'000, &r, 102, false},
        {"early: no faces", 10'000, 13'000, &faceless, 100, false},
        {"early: another size", 10'000, 13'000, &resized, 100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stillCaptureGoesAhead(c.now, c.until, c.result, 200, 100, c.frame), c.ahead) << c.why;
}

TEST(StillFrame, FacesAreNormalisedToTheFrameAndTheWidestIsFirstOnTies) {
    SmoothFaceResult r = result(5);
    // At 90 pixels this face would be the widest if it counted, so dropping one value from it
    // checks both the list and the choice of the widest.
    r.stills.push_back(face(13, 90));
    r.stills.back().points.pop_back(); // 477.5 points: skipped
    const StillFaces still = stillFacesOf(r, 200, 100);
    ASSERT_EQ(still.faces.size(), 3u);
    EXPECT_EQ(still.faces[0].id, 7u);
    EXPECT_FLOAT_EQ(still.faces[0].yaw, 0.25f);
    ASSERT_EQ(still.faces[0].landmarks.size(), kStillFaceLandmarkValues);
    // Point 0 lies at pixel (100, 50): 100 / 200 and 50 / 100 both give 0.5.
    EXPECT_FLOAT_EQ(still.faces[0].landmarks[0], 0.5f);
    EXPECT_FLOAT_EQ(still.faces[0].landmarks[1], 0.5f);
    ASSERT_TRUE(still.widest);
    EXPECT_EQ(*still.widest, 9u) << "two faces of equal width: the first listed";

    // The result was made for a 200 pixel wide picture, so against a 400 pixel wide frame none of
    // its faces are used and no widest one is named.
    const StillFaces other = stillFacesOf(r, 400, 100);
    EXPECT_TRUE(other.faces.empty());
    EXPECT_FALSE(other.widest);
}
