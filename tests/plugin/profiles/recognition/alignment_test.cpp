// Face alignment and the pose gate: identity alignment, supersampling, clamping at the border,
// refused meshes, and the gate's size, pitch, yaw and confidence limits.

#include "profiles/recognition/alignment.h"

#include "profiles/recognition/feature_tables.h"
#include "recognition_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvane::test::frontalMesh;

// A mesh whose five alignment points sit on the template positions (shifted by dx).
std::vector<float> templateMesh(double dx = 0.0) {
    // Points not placed below stay at the origin, so the alignment result depends on the named
    // ones alone.
    std::vector<float> mesh(rr::kMeshPoints * 3, 0.0f);
    const auto put = [&](int k, double x, double y) {
        mesh[static_cast<size_t>(k) * 3] = static_cast<float>(x + dx);
        mesh[static_cast<size_t>(k) * 3 + 1] = static_cast<float>(y);
    };
    // The sixteen points of one eye share a single position, so averaging them, or some of them,
    // lands exactly on the template eye.
    for (int k : {33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246})
        put(k, 21.88, 29.542857);
    for (int k : {362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398})
        put(k, 42.017143, 29.428571);
    // Points 1, 61 and 291 complete the five. The coordinates are pixels of the 64 x 64 crop.
    put(1, 32.017143, 40.994286);
    put(61, 23.742857, 52.782857);
    put(291, 40.417143, 52.685714);
    return mesh;
}

// 7919 is 239 modulo 256, an odd step, so 256 bytes in a row are all different and a crop shifted
// by even one pixel cannot match.
std::vector<uint8_t> patternImage(int w, int h) {
    std::vector<uint8_t> image(static_cast<size_t>(w * h * 3));
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 7919) % 256);
    return image;
}

TEST(Alignment, TemplatePointsGiveTheImageItself) {
    const std::vector<uint8_t> image = patternImage(64, 64);
    std::vector<uint8_t> crop(rr::kCropBytes);
    // The arguments are image, width, height, bytes per row, mesh, scale and output. The mesh
    // already sits on the template, so the solved transform must be the identity, closely enough
    // that no byte changes in rounding.
    ASSERT_TRUE(rr::align_face(image.data(), 64, 64, 64 * 3, templateMesh().data(), 1.0, crop.data()));
    EXPECT_EQ(crop, image);
}

TEST(Alignment, SmallScalesSupersample) {
    std::vector<uint8_t> checker(64 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int ch = 0; ch < 3; ++ch)
                checker[static_cast<size_t>((y * 64 + x) * 3 + ch)] = (x + y) % 2 ? 255 : 0;
    std::vector<uint8_t> crop(rr::kCropBytes);
    // The sample count comes from the inverse of the scale, 1 / 0.4 = 2.5, and std::round takes
    // halves away from zero, hence 3.
    ASSERT_TRUE(rr::align_face(checker.data(), 64, 64, 64 * 3, templateMesh().data(), 0.4, crop.data()));
    // k = round(2.5) = 3: the 3 x 3 neighbourhood of (30, 30) holds four bright pixels.
    EXPECT_EQ(crop[(30 * 64 + 30) * 3], static_cast<uint8_t>(std::round(4 * 255.0 / 9)));
    // Here x + y is odd, so the centre and its four diagonal neighbours are bright: 5 * 255 / 9
    // rounds to 142, against 113 for the dark centre above.
    EXPECT_EQ(crop[(30 * 64 + 31) * 3], static_cast<uint8_t>(std::round(5 * 255.0 / 9)));
    ASSERT_TRUE(rr::align_face(checker.data(), 64, 64, 64 * 3, templateMesh().data(), 2.0, crop.data()));
    // One sample per pixel; only the clamp at 62.999 on the last row and column mixes in a neighbour.
    for (size_t i = 0; i < crop.size(); ++i)
        if (i / 3 % 64 < 63 && i / 3 / 64 < 63) {
            // i / 3 is the pixel index, so i / 3 % 64 is its column and i / 3 / 64 its row.
            ASSERT_EQ(crop[i], checker[i]) << "pixel " << i / 3;
        }
}

TEST(Alignment, FacesAtTheBorderRepeatTheBorderPixels) {
    const std::vector<uint8_t> image = patternImage(64, 64);
    std::vector<uint8_t> crop(rr::kCropBytes);
    // With the mesh 40 pixels to the left, crop column c reads image column c - 40. Columns 0 to
    // 39 therefore fall at -40 to -1, outside the image, and must all repeat column 0 of their
    // row.
    ASSERT_TRUE(rr::align_face(image.data(), 64, 64, 64 * 3, templateMesh(-40.0).data(), 1.0, crop.data()));
    for (int row = 0; row < 64; row += 9)
        for (int col = 0; col <= 39; ++col)
            ASSERT_EQ(crop[static_cast<size_t>((row * 64 + col) * 3)], image[static_cast<size_t>(row * 64 * 3)])
                << row << "," << col;
}

TEST(Alignment, UnusableMeshesAreRefusedWithABlackCrop) {
    const std::vector<uint8_t> image = patternImage(64, 64);
    // The fill of 9 makes the refusal visible: the crop must be overwritten with zeros and not
    // left as it was.
    std::vector<uint8_t> crop(rr::kCropBytes, 9);
    std::vector<float> nan = templateMesh();
    nan[1 * 3] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> huge = templateMesh();
    huge[61 * 3] = std::numeric_limits<float>::infinity();
    // With all points in one place there is no distance to derive a scale from, though every
    // coordinate is finite.
    std::vector<float> collapsed(rr::kMeshPoints * 3, 5.0f);
    for (const std::vector<float>* mesh : {&nan, &huge, &collapsed}) {
        EXPECT_FALSE(rr::align_face(image.data(), 64, 64, 64 * 3, mesh->data(), 1.0, crop.data()));
        EXPECT_EQ(crop, std::vector<uint8_t>(rr::kCropBytes, 0));
    }
    // A usable mesh does not help when the image is one pixel wide.
    EXPECT_FALSE(rr::align_face(image.data(), 1, 64, 3, templateMesh().data(), 1.0, crop.data()));
}

TEST(PoseGate, Limits) {
    struct Case {
        const char* what;
        double width; // outer eye corners = width / 2, cheeks = 0.8 width
        double yaw;   // nose offset in face units / 100
        double noseY; // in face units (eyes at -15, chin at 48)
        double confidence;
        double yawLimit;
        bool ok;
    };
    // Each limit is tested from both sides. Cheek distance is 0.8 of the width, so 22.0 / 0.8 =
    // 27.5 is the narrowest accepted face. Pitch is (noseY + 15) / 63, the nose's place between
    // eyes and chin; the usual 8 gives 0.365. Yaw is the nose offset over half the cheek distance,
    // 0.4. Confidence must exceed 0.85, so 0.85 itself is refused.
    const Case cases[] = {
        {"frontal", 100, 0, 8, 0.9, 0.5, true},
        {"21.9 pixels wide", 21.9 / 0.8, 0, 8, 0.9, 0.5, false},
        {"22.0 pixels wide", 22.0 / 0.8, 0, 8, 0.9, 0.5, true},
        {"confidence 0.85", 100, 0, 8, 0.85, 0.5, false},
        {"confidence just above", 100, 0, 8, 0.8501, 0.5, true},
        {"pitch 0.18", 100, 0, -15 + 0.18 * 63, 0.9, 0.5, false},
        {"pitch 0.19", 100, 0, -15 + 0.19 * 63, 0.9, 0.5, true},
        {"pitch above 0.62", 100, 0, -15 + 0.621 * 63, 0.9, 0.5, false},
        {"pitch 0.61", 100, 0, -15 + 0.61 * 63, 0.9, 0.5, true},
        {"yaw 0.49 of 0.5", 100, 0.49 * 0.4, 8, 0.9, 0.5, true},
        {"yaw 0.51 of 0.5", 100, 0.51 * 0.4, 8, 0.9, 0.5, false},
        {"yaw 0.6 of 0.7", 100, 0.6 * 0.4, 8, 0.9, 0.7, true},
        {"NaN confidence", 100, 0, 8, std::nan(""), 0.5, false},
    };
    for (const Case& c : cases) {
        std::vector<float> mesh = frontalMesh(200, 200, c.width, c.yaw);
        // Only the nose tip's height is replaced. It is given for a face 100 wide and shrinks with
        // the width: 8 becomes 2.2 at a width of 27.5.
        mesh[1 * 3 + 1] = static_cast<float>(200 + c.noseY * c.width / 100.0);
        EXPECT_EQ(rr::pose_ok(mesh.data(), c.confidence, c.yawLimit, 1.0), c.ok) << c.what;
    }
    std::vector<float> nanMesh = frontalMesh(200, 200, 100);
    nanMesh[152 * 3 + 1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(rr::pose_ok(nanMesh.data(), 0.9, 0.5, 1.0));
    // A width of 20 puts the cheeks 16 apart, below 22; with scale 2 they measure 32 and pass.
    EXPECT_FALSE(rr::pose_ok(frontalMesh(200, 200, 20).data(), 0.9, 0.5, 1.0));
    EXPECT_TRUE(rr::pose_ok(frontalMesh(200, 200, 20).data(), 0.9, 0.5, 2.0)) << "scale applies before measuring";
}

} // namespace
