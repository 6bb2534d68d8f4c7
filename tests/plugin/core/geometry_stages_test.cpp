// Face slimming and shaping values and blocks from a face geometry result: counts, strengths, the
// six-face limit, blocks in their places, and results that must not be drawn.
#include "core/render/uploads/geometry_stages.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

// One 64 by 64 grid with two floats per cell. Each value is the base plus its own index, so a
// value found in a packed block tells which face and cell it came from.
std::vector<float> grid(float base) {
    std::vector<float> g(64 * 64 * 2);
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = base + static_cast<float>(i);
    return g;
}

// Builds a result whose faces can be told apart: slimming grids start at 1000 times the face
// number, shaping grids at -1000 times it, and the two masks are filled with 10 and 100 plus the
// number. The frame size has to match the one in frame(), or the result is rejected.
SmoothFaceResult resultWith(size_t slimFaces, size_t shapeFaces) {
    SmoothFaceResult r;
    r.width = kWidth;
    r.height = kHeight;
    for (size_t k = 0; k < slimFaces; ++k)
        r.grids.push_back({{float(k), 1, 2, 3}, grid(1000.0f * float(k))});
    for (size_t k = 0; k < shapeFaces; ++k) {
        ShapeFaceGrid s;
        s.origin = {float(k), 5, 1, 0};
        s.axes = {0.01f, 0, 0, 0.01f};
        s.grid = grid(-1000.0f * float(k));
        s.maskRect = {1, 2, 3, float(k)};
        s.featureMask.assign(128 * 128 * 4, static_cast<uint8_t>(10 + k));
        s.toneMask.assign(128 * 128 * 4, static_cast<uint8_t>(100 + k));
        r.shapes.push_back(std::move(s));
    }
    return r;
}

GeometryStageFrame frame(float slimStrength = 0.5f) {
    GeometryStageFrame f;
    f.width = kWidth;
    f.height = kHeight;
    f.fade = 0.8f;
    f.portraitWeight = 0.5f;
    f.slimStrength = slimStrength;
    f.slimming = true;
    f.shaping = true;
    return f;
}

TEST(GeometryStages, SixFacesAtMostWithTheirBlocksInPlace) {
    const SmoothFaceResult r = resultWith(7, 7);
    LaterStageValues v;
    const GeometryStages b = geometryStages(&r, frame(), v);
    // Seven faces go in and six are counted. The strength is fade times portrait weight times the
    // user's slimming: 0.8 * 0.5 * 0.5 = 0.2.
    EXPECT_EQ(v.faceSlim, (Param4{0.8f * 0.5f * 0.5f, 6, 0, 0}));
    EXPECT_EQ(v.faceSlimRects[5], (Param4{5, 1, 2, 3}));
    // Shaping takes only fade and portrait weight, 0.4, without the slimming strength; y counts
    // grids and z counts masks.
    EXPECT_EQ(v.faceShapeOn, (Param4{0.8f * 0.5f, 6, 6, 0}));
    EXPECT_EQ(v.faceShapeOrigins[2], (Param4{2, 5, 1, 0}));
    EXPECT_EQ(v.faceShapeMaskRects[4], (Param4{1, 2, 3, 4}));
    // Six grids of 64 lie side by side, which makes the block 384 texels wide with four floats
    // each.
    ASSERT_EQ(b.slimField.size(), size_t(384) * 64 * 4);
    // Face 2's cell (row 3, column 7) at texel (64 * 2 + 7, 3).
    const float* texel = b.slimField.data() + (3 * 384 + 2 * 64 + 7) * 4;
    // Cell (7, 3) starts at float (3 * 64 + 7) * 2 = 398 of its grid, so face 2 gives 2398 here
    // and 2399 in the next channel.
    EXPECT_EQ(texel[0], 2000.0f + float((3 * 64 + 7) * 2));
    EXPECT_EQ(texel[1], 2000.0f + float((3 * 64 + 7) * 2 + 1));
    // With the grid's analysed width (its rectangle 2 - 2 wide, read as one pixel): a face drawn
    // larger since is moved by as much more.
    EXPECT_EQ(texel[2], 1.0f);
    EXPECT_EQ(texel[3], 0.0f);
    ASSERT_EQ(b.shapeField.size(), size_t(384) * 64 * 4);
    // The shaping grid spans 1 / 0.01 pixels along its first axis.
    EXPECT_FLOAT_EQ(b.shapeField[(3 * 384 + 2 * 64 + 7) * 4 + 2], 100.0f);
    // Six masks of 128 side by side make 768 texels; the feature masks fill the upper 128 rows and
    // the tone masks the lower 128.
    ASSERT_EQ(b.shapeMasks.size(), size_t(768) * 256 * 4);
    EXPECT_EQ(b.shapeMasks[(5 * 768 + 3 * 128) * 4], 13);          // face 3's first mask
    EXPECT_EQ(b.shapeMasks[((128 + 5) * 768 + 3 * 128) * 4], 103); // and its second
}

TEST(GeometryStages, SlimmingStrengthComesFromTheUserUnlessTheResultCarriesItsOwn) {
    SmoothFaceResult r = resultWith(2, 0);
    LaterStageValues v;
    const GeometryStages b = geometryStages(&r, frame(0.0f), v);
    // With a strength of zero the face count is zeroed too, so the whole value reads as off.
    EXPECT_EQ(v.faceSlim, Param4{});
    EXPECT_FALSE(b.slimField.empty()); // built, but not drawn
    r.perPerson = true;
    geometryStages(&r, frame(0.0f), v);
    // A per-person result leaves the user's strength out of the product: 0.8 * 0.5 = 0.4 even
    // though the slider is at 0.
    EXPECT_EQ(v.faceSlim, (Param4{0.8f * 0.5f, 2, 0, 0}));
}

TEST(GeometryStages, ResultsThatCannotBeDrawnLeaveEveryStageOff) {
    struct Bad {
        const char* what;
        // Lambdas without captures convert to this plain function pointer; each one damages either
        // the result or the frame, just before the call.
        void (*spoil)(SmoothFaceResult&, GeometryStageFrame&);
    };
    const Bad cases[] = {
        {"other size", [](SmoothFaceResult& r, GeometryStageFrame&) { r.width = 320; }},
        {"no fade", [](SmoothFaceResult&, GeometryStageFrame& f) { f.fade = 0.0f; }},
        {"short grids",
         [](SmoothFaceResult& r, GeometryStageFrame&) {
             // Only one grid of each kind is shortened, yet both stages must go off entirely: a
             // single grid of the wrong length rejects the whole result, including the masks that
             // are still complete.
             r.grids[1].grid.resize(100);
             r.shapes[0].grid.resize(100);
         }},
        {"not wanted",
         [](SmoothFaceResult&, GeometryStageFrame& f) {
             f.slimming = false;
             f.shaping = false;
         }},
    };
    for (const Bad& c : cases) {
        SmoothFaceResult r = resultWith(2, 2);
        GeometryStageFrame f = frame();
        c.spoil(r, f);
        LaterStageValues v;
        v.faceSlim = {9, 9, 9, 9}; // stale values are cleared
        const GeometryStages b = geometryStages(&r, f, v);
        EXPECT_EQ(v.faceSlim, Param4{}) << c.what;
        EXPECT_EQ(v.faceShapeOn, Param4{}) << c.what;
        EXPECT_TRUE(b.slimField.empty() && b.shapeField.empty() && b.shapeMasks.empty()) << c.what;
    }
    LaterStageValues v;
    // A missing result is valid input and means that no stage is drawn.
    geometryStages(nullptr, frame(), v);
    EXPECT_EQ(v.faceSlim, Param4{});
}

TEST(GeometryStages, FacesWithoutAGridOrMasksCountOnlyWhatTheyHave) {
    SmoothFaceResult r = resultWith(0, 3);
    r.shapes[2].grid.clear();        // masks only
    r.shapes[1].featureMask.clear(); // grid only
    r.shapes[1].toneMask.clear();
    LaterStageValues v;
    const GeometryStages b = geometryStages(&r, frame(), v);
    EXPECT_EQ(v.faceShapeOn.y, 2.0f);
    // Only faces 0 and 2 have masks, but z is 3: it reaches up to the last used slot, so face 2
    // keeps its place and the slot of face 1 stays zero.
    EXPECT_EQ(v.faceShapeOn.z, 3.0f);
    EXPECT_EQ(v.faceShapeOrigins[2], Param4{});
    EXPECT_EQ(v.faceShapeMaskRects[1], Param4{});
    EXPECT_EQ(v.faceSlim, Param4{});
    EXPECT_TRUE(b.slimField.empty());
}

} // namespace
