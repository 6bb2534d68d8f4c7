// The face mesh mapped into a crop and rasterised into ring band, cheek and skin bits.
#include "diagnostics/replay/face_regions.h"

#include "replay_test_faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace orvane::replay {
namespace {

// Follows a face from normalised landmarks to labelled crop pixels. geometry turns a mesh into
// crop coordinates, and regions turns those into one byte per pixel plus a pixel count for each
// label. Track keeps the last regions so that an unchanged crop needs no new pass. Synthetic
// meshes check the path as a whole, while a hand-built square face puts pixels at known distances
// from each edge to pin the thresholds.
TEST(ReplayGeometry, MapsLandmarksOntoCropPixelCentres) {
    Mesh mesh{};
    mesh[10] = {0.5f, 0.5f};
    const FaceGeometry g = geometry(mesh, Crop{0, 0, 1, 400, 400}, 1280, 720);
    // Landmark 10 is the first oval point: 0.5 * 1280 = 640. The point lies outside the 400 pixel
    // crop and is kept, not clamped.
    EXPECT_FLOAT_EQ(g.oval[0].x, 640.0f);
    EXPECT_FLOAT_EQ(g.oval[0].y, 360.0f);
    // With a step, source pixel (x + j*step) lands on crop pixel j's centre.
    mesh[10] = {(100.0f + 2 * 5 + 0.5f) / 1000.0f, (50.0f + 0.5f) / 1000.0f};
    const FaceGeometry stepped = geometry(mesh, Crop{100, 50, 2, 100, 100}, 1000, 1000);
    // The source position is 110.5: (110.5 - 100 - 0.5) / 2 + 0.5 = 5.5, the centre of crop pixel
    // 5.
    EXPECT_NEAR(stepped.oval[0].x, 5.5f, 1e-4);
    EXPECT_NEAR(stepped.oval[0].y, 0.5f, 1e-4);
}

TEST(ReplayRegions, SyntheticFaceHasEveryRegionAndKeepsTheBitRules) {
    const Mesh mesh = faceMesh(192, 170, 220, 384, 384);
    const FaceGeometry g = geometry(mesh, Crop{0, 0, 1, 384, 384}, 384, 384);
    EXPECT_NEAR(g.faceWidth, 220.0f, 1.0f);
    const Regions r = regions(g, 384, 384);
    ASSERT_EQ(r.mask.size(), 384u * 384u);
    uint64_t ring = 0, cheek = 0, skin = 0;
    for (uint8_t b : r.mask) {
        // Ring is 1, cheek 2 and skin 4. A ring pixel carries no other bit, and cheek comes
        // together with skin, so 2, 3, 5 and 7 must not appear.
        EXPECT_TRUE(b == 0 || b == 1 || b == 4 || b == 6) << int(b);
        ring += b & kRingBit ? 1 : 0;
        cheek += b & kCheekBit ? 1 : 0;
        skin += b & kSkinBit ? 1 : 0;
    }
    EXPECT_EQ(ring, r.ringPixels);
    EXPECT_EQ(cheek, r.cheekPixels);
    EXPECT_EQ(skin, r.skinPixels);
    EXPECT_GT(r.ringPixels, 500u);
    EXPECT_GT(r.cheekPixels, 2000u);
    EXPECT_GT(r.skinPixels, r.cheekPixels);
}

TEST(ReplayRegions, DegenerateFacesGiveAnEmptyMaskOfTheRightSize) {
    const auto isEmpty = [](const Regions& r, size_t size) {
        return r.mask.size() == size && r.ringPixels + r.cheekPixels + r.skinPixels == 0 &&
               std::all_of(r.mask.begin(), r.mask.end(), [](uint8_t b) { return b == 0; });
    };
    // Faces less than 24 pixels wide get no regions, and 23.9 is just below that limit.
    FaceGeometry narrow = geometry(faceMesh(50, 50, 23.9, 100, 100), Crop{0, 0, 1, 100, 100}, 100, 100);
    EXPECT_LT(narrow.faceWidth, 24.0f);
    EXPECT_TRUE(isEmpty(regions(narrow, 100, 100), 10000u));

    Mesh nan{};
    // A landmark that is not a number must not reach the mask as a pixel position, so the whole
    // face gives an empty mask.
    nan.fill({std::numeric_limits<float>::quiet_NaN(), 0.5f});
    EXPECT_TRUE(isEmpty(regions(geometry(nan, Crop{0, 0, 1, 64, 64}, 640, 480), 64, 64), 4096u));

    Mesh huge = faceMesh(50, 50, 60, 100, 100);
    for (auto& p : huge)
        p = {p.x * 1e30f, p.y * -1e30f};
    const Regions r = regions(geometry(huge, Crop{0, 0, 1, 64, 64}, 640, 480), 64, 64);
    // Coordinates this large do not fit an integer pixel index. The check asks for a mask of the
    // right size and says nothing about its content.
    EXPECT_EQ(r.mask.size(), 4096u);

    FaceGeometry sameCentre = geometry(faceMesh(50, 50, 60, 100, 100), Crop{0, 0, 1, 100, 100}, 100, 100);
    // With both centres in one place there is no direction from the eyes to the mouth to place the
    // cheeks by.
    sameCentre.mouthCentre = sameCentre.eyeCentre;
    EXPECT_TRUE(isEmpty(regions(sameCentre, 100, 100), 10000u));
    EXPECT_TRUE(isEmpty(regions(FaceGeometry{}, 0, 0), 0u));
}

// A square oval with one square feature, face width 100: pixel centres lie at whole distances.
FaceGeometry squareFace() {
    FaceGeometry g;
    // With a face width of 100, one pixel is 0.01 of it, so the limits in percent can be read as
    // pixels.
    g.faceWidth = 100;
    g.oval = {{0.5f, 0.5f}, {199.5f, 0.5f}, {199.5f, 199.5f}, {0.5f, 199.5f}};
    // The edges lie on half pixels like the pixel centres. Column 53 has its centre at 53.5,
    // exactly 3 pixels from the right edge at 50.5.
    g.features[0] = {{20.5f, 80.5f}, {50.5f, 80.5f}, {50.5f, 120.5f}, {20.5f, 120.5f}};
    g.eyeCentre = {100, 60};
    g.mouthCentre = {100, 160};
    return g;
}

TEST(ReplayRegions, BandAndOvalThresholdsAreInclusiveWhereTheRulesSay) {
    const Regions r = regions(squareFace(), 200, 200);
    const auto at = [&](int column, int row) { return int(r.mask[static_cast<size_t>(row * 200 + column)]); };
    struct Case {
        int column, row, bits;
        const char* why;
    };
    // The ring band starts above 0.01 and includes 0.03 of the face width. The oval's border works
    // the other way: column 3 has its centre at 3.5, exactly 3 pixels inside the edge at 0.5, and
    // still gets no bit.
    const Case cases[] = {
        {51, 100, 0, "1 px (0.01 fw) outside the feature: neither"},
        {52, 100, 1, "2 px: ring band"},
        {53, 100, 1, "exactly 3 px (0.03 fw): still ring band"},
        {54, 100, 4, "4 px: face skin, too near for cheek"},
        {35, 100, 0, "inside the feature"},
        {2, 30, 0, "exactly 0.02 fw inside the oval: not visited"},
        {3, 30, 0, "0.03 fw inside the oval: visited, no bit"},
        {4, 30, 4, "beyond 0.03 fw: face skin"},
        {100, 100, 6, "far from everything between mouth and eyes: cheek and skin"},
        {100, 170, 4, "below the mouth centre: skin only"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(c.column, c.row), c.bits) << c.why;
}

TEST(ReplayRegions, NoseBridgeKeepsTheCheekAway) {
    FaceGeometry g = squareFace();
    // The bridge is a line at x = 100. It removes the cheek bit within 8 percent of the face
    // width, here 8 pixels, but leaves the skin bit: column 109 has its centre 9.5 pixels away and
    // stays cheek.
    g.bridge = {{100, 70}, {100, 150}};
    const Regions r = regions(g, 200, 200);
    EXPECT_EQ(r.mask[100 * 200 + 100], 4) << "on the bridge";
    EXPECT_EQ(r.mask[100 * 200 + 109], 6) << "9.5 px beside it, outside the widened box";
    EXPECT_EQ(r.mask[100 * 200 + 107], 4) << "7 px beside it";
}

TEST(ReplayRegions, ScanWindowIsClippedToTheCrop) {
    FaceGeometry g = squareFace();
    // The oval now runs from -99.5 to 99.5 and surrounds the 50 by 50 crop. Scanning its full box
    // would index outside the mask.
    for (auto& p : g.oval)
        p = {p.x - 100, p.y - 100};
    const Regions r = regions(g, 50, 50);
    EXPECT_EQ(r.mask.size(), 2500u);
    EXPECT_GT(r.skinPixels, 0u);
}

TEST(ReplayTrack, RegionsAreCachedPerCropAndFrameSize) {
    Track t;
    t.mesh = faceMesh(100, 90, 120, 640, 480);
    const Crop crop{0, 0, 1, 200, 200};
    const Regions* first = &t.regionsFor(crop, 640, 480);
    // Copied as a value because the reference points into the track's cache, which later calls
    // refill.
    const uint64_t skin = first->skinPixels;
    // The owner of the track has to clear regionsValid when the mesh changes. The smaller face
    // would give another skin count, so an equal count proves the cached regions were used.
    t.mesh = faceMesh(100, 90, 60, 640, 480); // without clearing regionsValid the cache stays
    EXPECT_EQ(t.regionsFor(crop, 640, 480).skinPixels, skin);
    // Fills the cache from the large face under the base key, then asks for the given key with the
    // small face in place. A different skin count means the regions were computed again.
    const auto changed = [&](Crop c, uint32_t w, uint32_t h) {
        t.mesh = faceMesh(100, 90, 120, 640, 480);
        t.regionsFor(crop, 640, 480);
        t.mesh = faceMesh(100, 90, 60, 640, 480);
        return t.regionsFor(c, w, h).skinPixels != skin;
    };
    // Each call changes one part of the key by one: crop x, crop y, crop width, crop height, frame
    // width, then frame height.
    EXPECT_TRUE(changed(Crop{1, 0, 1, 200, 200}, 640, 480));
    EXPECT_TRUE(changed(Crop{0, 1, 1, 200, 200}, 640, 480));
    EXPECT_TRUE(changed(Crop{0, 0, 1, 201, 200}, 640, 480));
    EXPECT_TRUE(changed(Crop{0, 0, 1, 200, 201}, 640, 480));
    EXPECT_TRUE(changed(crop, 641, 480));
    EXPECT_TRUE(changed(crop, 640, 481));
}

} // namespace
} // namespace orvane::replay
