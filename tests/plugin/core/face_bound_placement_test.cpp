#include "core/render/draw/draw_region.h"
#include "core/render/draw/warp_reach.h"
#include "core/render/uploads/face_bound_placement.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

constexpr uint32_t kW = 640, kH = 360;

// Two faces with a makeup tile, a slimming grid and a shaping grid with colour masks each.
struct TwoFaces {
    SmoothFaceResult result;
    LaterStageValues values;

    TwoFaces() {
        result.width = kW;
        result.height = kH;
        result.shapes.resize(2);
        result.shapes[0].box = {100, 80, 200, 200};
        result.shapes[1].box = {400, 100, 480, 200};
        values.makeupEps = {0, 0, 2, 1};
        values.makeupRects[0] = {90, 70, 120, 100};
        values.makeupRects[1] = {390, 90, 100, 80};
        values.faceSlim = {1, 2, 0, 0};
        values.faceSlimRects[0] = {95, 75, 205, 205};
        values.faceSlimRects[1] = {395, 95, 485, 205};
        values.faceShapeOn = {1, 2, 2, 0};
        values.faceShapeOrigins[0] = {100, 80, 1, 0};
        values.faceShapeOrigins[1] = {400, 100, 1, 0};
        values.faceShapeAxes[0] = {0.01f, 0, 0, 0.01f};
        values.faceShapeAxes[1] = {0.0125f, 0, 0, 0.01f};
        values.faceShapeMaskRects[0] = {100, 80, 200, 200};
        values.faceShapeMaskRects[1] = {400, 100, 480, 200};
    }
};

TEST(FaceBoundPlacement, EachValueFollowsItsFaceAndAnUntrustedFaceLosesThem) {
    TwoFaces two;
    FaceBoundFaces faces;
    faceBoundFaces(two.result, two.values, kW, kH, faces);
    ASSERT_EQ(faces.boxes.size(), 6u) << "a tile, a slimming and a shaping box for each face";
    ASSERT_EQ(faces.slots.size(), 6u);
    EXPECT_EQ(faces.slots[0].kind, FaceBound::MakeupTile);
    // The tile's face: its width (100) around the tile's centre (150, 130).
    EXPECT_FLOAT_EQ(faces.boxes[0][0] * kW, 100.0f);
    EXPECT_FLOAT_EQ(faces.boxes[0][1] * kH, 80.0f);
    EXPECT_FLOAT_EQ(faces.boxes[0][2] * kW, 100.0f);
    EXPECT_FLOAT_EQ(faces.boxes[0][3] * kH, 100.0f);
    EXPECT_EQ(faces.slots[5].kind, FaceBound::Shaping);
    EXPECT_EQ(faces.slots[5].face, 1u);
    EXPECT_FLOAT_EQ(faces.boxes[5][2] * kW, 80.0f);

    // The first face moved 16 px right and 9 px down; the second jumped.
    std::vector<face_motion::Placement> placed(6);
    for (size_t i = 0; i < faces.slots.size(); ++i)
        placed[i] = faces.slots[i].face == 0 ? face_motion::Placement{{16.0f / kW, 9.0f / kH}, true}
                                             : face_motion::Placement{{0.2f, 0.0f}, false};
    const LaterStageValues before = two.values;
    placeFaceBound(faces, placed, kW, kH, two.values);
    const LaterStageValues& v = two.values;
    EXPECT_EQ(v.makeupRects[0], (Param4{106, 79, 120, 100}));
    EXPECT_EQ(v.faceSlimRects[0], (Param4{111, 84, 221, 214}));
    EXPECT_EQ(v.faceShapeOrigins[0], (Param4{116, 89, 1, 0}));
    EXPECT_EQ(v.faceShapeMaskRects[0], (Param4{116, 89, 216, 209}));
    EXPECT_EQ(v.faceShapeAxes[0], before.faceShapeAxes[0]) << "the grid keeps its size";

    EXPECT_EQ(v.makeupRects[1], Param4{}) << "no tile for the face that jumped";
    EXPECT_EQ(v.faceSlimRects[1], kNoSlimRect);
    EXPECT_LT(v.faceShapeOrigins[1].z, 0.5f) << "its shaping grid is off";
    EXPECT_EQ(v.faceShapeMaskRects[1], Param4{});
    EXPECT_EQ(v.makeupEps, before.makeupEps) << "the counts stay: the first face still draws";

    // What the draw regions and the warp's reach read follows: only the first face, where it is now.
    const std::optional<SourceBox> reach = faceWarpReach(v);
    ASSERT_TRUE(reach);
    EXPECT_DOUBLE_EQ(reach->left, 111.0);
    EXPECT_DOUBLE_EQ(reach->right, 221.0);
    const std::optional<PixelRect> tiles = makeupTileRegion(v, kW, kH);
    ASSERT_TRUE(tiles);
    EXPECT_LE(tiles->left, 106u);
    EXPECT_GE(tiles->left, 104u);
    EXPECT_LE(tiles->right, 227u);
}

void expectNear(const Param4& got, const Param4& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-3f) << what;
}

TEST(FaceBoundPlacement, AZoomedFaceGrowsItsValuesAboutItsCentre) {
    TwoFaces two;
    FaceBoundFaces faces;
    faceBoundFaces(two.result, two.values, kW, kH, faces);
    ASSERT_EQ(faces.slots.size(), 6u);
    // The first face grew by a fifth where it stood; the second stayed as it was.
    std::vector<face_motion::Placement> placed(6);
    for (size_t i = 0; i < faces.slots.size(); ++i)
        placed[i] = faces.slots[i].face == 0 ? face_motion::Placement{{0, 0}, true, 1.2f} : face_motion::Placement{};
    const LaterStageValues before = two.values;
    placeFaceBound(faces, placed, kW, kH, two.values);
    const LaterStageValues& v = two.values;
    // The tile about its face's centre (150, 130), its side and face width grown.
    expectNear(v.makeupRects[0], {78, 58, 144, 120}, "tile");
    // The slimming rectangle and the shaping box about their own centres (150, 140).
    expectNear(v.faceSlimRects[0], {84, 62, 216, 218}, "slimming");
    expectNear(v.faceShapeOrigins[0], {90, 68, 1, 0}, "shaping origin");
    expectNear(v.faceShapeMaskRects[0], {90, 68, 210, 212}, "shape colour masks");
    // The grid is read over the grown face: its axes (per pixel) shrink by the zoom.
    expectNear(v.faceShapeAxes[0], {0.01f / 1.2f, 0, 0, 0.01f / 1.2f}, "shaping axes");
    for (const auto& [got, want] : {std::pair{v.makeupRects[1], before.makeupRects[1]},
                                    std::pair{v.faceSlimRects[1], before.faceSlimRects[1]},
                                    std::pair{v.faceShapeOrigins[1], before.faceShapeOrigins[1]},
                                    std::pair{v.faceShapeAxes[1], before.faceShapeAxes[1]},
                                    std::pair{v.faceShapeMaskRects[1], before.faceShapeMaskRects[1]}})
        EXPECT_EQ(got, want) << "the second face is untouched";
}

TEST(FaceBoundPlacement, NothingDrawnNothingPlaced) {
    TwoFaces two;
    two.values = {};
    FaceBoundFaces faces;
    faceBoundFaces(two.result, two.values, kW, kH, faces);
    EXPECT_TRUE(faces.boxes.empty()) << "no stage draws: no face is measured";
    faceBoundFaces(two.result, TwoFaces().values, 0, 0, faces);
    EXPECT_TRUE(faces.boxes.empty()) << "no frame size";
}

} // namespace
} // namespace orvane
