// The face region of a face frame and the technique the frame is drawn with.
#include "core/render/draw/draw_region.h"

#include "core/render/decisions/later_technique.h"
#include "core/render/effect/later_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace orvane;

namespace {

// A motion field of `texels` texels, every one shifted by (dx, dy) in uv.
std::vector<float> uniformMotion(size_t texels, float dx, float dy) {
    // Each texel takes four floats, so texel n has its x shift at index 4n and its y shift at 4n +
    // 1.
    std::vector<float> field;
    for (size_t i = 0; i < texels; ++i)
        field.insert(field.end(), {dx, dy, 0.0f, 0.0f});
    return field;
}

} // namespace

TEST(FaceDrawRegion, CoversTheMovedMaskRectangleOnWholePixels) {
    // The rectangle is left, top, width and height in uv, while the expected region is left, top,
    // right and bottom in pixels, with right and bottom exclusive.
    struct Case {
        const char* name;
        Box4 rect;
        std::vector<float> motion;
        PixelRect expected;
    };
    // Index 0 is the x shift of the first texel and index 5 the y shift of the second. On 128 x 64
    // they are 8 pixels left and 8 down, so the left edge goes from 31 to 23 and the bottom from
    // 49 to 57, while the other edges keep the unmoved texels' place.
    std::vector<float> mixed = uniformMotion(4, 0.0f, 0.0f);
    mixed[0] = -0.0625f; // one texel left, another down
    mixed[5] = 0.125f;
    // On 128 x 64 the first rectangle spans 32 to 96 across and 32 to 48 down, and one pixel more
    // on each side gives 31, 31, 97, 49. Edges between pixels go outwards first: 0.26 is pixel
    // 33.28, so 33 and then 32, and 0.76 is 97.28, so 98 and then 99. A uniform shift moves both
    // edges, since the smallest and the largest shift are equal.
    const Case cases[] = {
        {"no motion field", {0.25f, 0.5f, 0.5f, 0.25f}, {}, {31, 31, 97, 49}},
        {"still field", {0.25f, 0.5f, 0.5f, 0.25f}, uniformMotion(1024, 0.0f, 0.0f), {31, 31, 97, 49}},
        {"moved right and up", {0.25f, 0.5f, 0.5f, 0.25f}, uniformMotion(1024, 0.125f, -0.125f), {47, 23, 113, 41}},
        {"every texel's shift counts", {0.25f, 0.5f, 0.5f, 0.25f}, mixed, {23, 31, 97, 57}},
        {"between pixels", {0.26f, 0.5f, 0.5f, 0.25f}, {}, {32, 31, 99, 49}},
        {"clamped to the frame", {-0.25f, 0.875f, 0.5f, 0.5f}, {}, {0, 55, 33, 64}},
        {"outside the frame", {1.5f, 0.25f, 0.25f, 0.25f}, {}, {128, 15, 128, 33}},
        {"no area", {0.2f, 0.2f, 0.0f, 0.5f}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto region = faceDrawRegion(c.rect, c.motion, 128, 64);
        // A region without pixels is still a known one. Outside the frame or without area the
        // result has a value that covers nothing, unlike the unknown region in the next test.
        ASSERT_TRUE(region.has_value());
        EXPECT_EQ(*region, c.expected) << region->left << " " << region->top << " " << region->right << " "
                                       << region->bottom;
    }
}

TEST(FaceDrawRegion, NonFiniteValuesGiveNoRegion) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(faceDrawRegion({nan, 0.1f, 0.5f, 0.5f}, {}, 100, 64).has_value());
    EXPECT_FALSE(faceDrawRegion({0.1f, 0.1f, inf, 0.5f}, {}, 100, 64).has_value());
    std::vector<float> motion = uniformMotion(16, 0.0f, 0.0f);
    // The y shift of the third texel: one bad value in the field is enough to make the region
    // unknown.
    motion[9] = nan;
    EXPECT_FALSE(faceDrawRegion({0.1f, 0.1f, 0.5f, 0.5f}, motion, 100, 64).has_value());
}

TEST(FaceFrameDraw, PicksTheFaceTwinTheGradeOrTheWholeRoad) {
    // 50 x 32 pixels are 1600 of 6400. The larger one covers 5200 of them, past the share up to
    // which drawing a region apart is chosen.
    const PixelRect quarter{10, 10, 60, 42}; // a quarter of 100 x 64
    const PixelRect mostOfIt{0, 0, 100, 52}; // 81 %
    struct Case {
        const char* name;
        std::string_view grade;
        std::optional<PixelRect> region;
        std::string_view technique;
    };
    // An unknown or too large region falls back to the main technique, which needs no region. An
    // empty one means there is no face to draw, so the grade's own technique is enough.
    const Case cases[] = {
        {"a face", "GradeKSBL", quarter, "FaceKSBL"},
        {"a face, grade unchanged", "Copy", quarter, "FaceCopy"},
        {"no grade tables", kMainTechnique, quarter, kMainTechnique},
        {"region unknown", "GradeK", std::nullopt, kMainTechnique},
        {"region too large", "GradeK", mostOfIt, kMainTechnique},
        {"empty region", "GradeB", PixelRect{}, "GradeB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(faceFrameDraw(c.grade, c.region, 100, 64).technique, c.technique);
    }
    const FaceFrameDraw draw = faceFrameDraw("GradeK", quarter, 100, 64);
    // The region is handed over in uv, so pixel 10 of 100 becomes 0.1 and pixel 42 of 64 becomes
    // 42/64. Width and height stay in pixels.
    EXPECT_EQ(draw.region, (Param4{0.1f, 10.0f / 64.0f, 0.6f, 42.0f / 64.0f}));
    EXPECT_EQ(draw.width, 100.0f);
    EXPECT_EQ(draw.height, 64.0f);
}

namespace {

// Makeup values with tiles (left, top, side in source pixels) for the first `count` slots.
LaterStageValues tiles(std::initializer_list<Param4> rects, float count) {
    // The count is separate from the list so that a test can supply more tiles than are in use, or
    // a count that is not a number. The list must fit in makeupRects.
    LaterStageValues later;
    later.makeupCtl = {1.0f, 1.0f, 0.0f, 1.0f};
    later.makeupEps = {0.01f, 0.02f, count, 1.0f};
    size_t k = 0;
    for (const Param4& r : rects)
        later.makeupRects[k++] = r;
    return later;
}

} // namespace

TEST(MakeupTileRegion, CoversTheCountedTilesOnWholePixels) {
    struct Case {
        const char* name;
        LaterStageValues later;
        PixelRect expected;
    };
    // The third value is the side both across and down: a tile at 20, 10 with side 30 ends at 50,
    // 40, and one pixel more on each side gives 19, 9, 51, 41. The fourth value does not change
    // the region. Two tiles give the one rectangle around both, so the second raises the top to 4
    // and moves the right edge to 81.
    const Case cases[] = {
        {"one tile", tiles({{20.0f, 10.0f, 30.0f, 12.0f}}, 1.0f), {19, 9, 51, 41}},
        {"between pixels", tiles({{20.5f, 10.25f, 30.0f, 12.0f}}, 1.0f), {19, 9, 52, 42}},
        {"two tiles joined", tiles({{20.0f, 10.0f, 30.0f, 12.0f}, {60.0f, 5.0f, 20.0f, 8.0f}}, 2.0f), {19, 4, 81, 41}},
        {"a tile beyond the count",
         tiles({{20.0f, 10.0f, 30.0f, 12.0f}, {60.0f, 5.0f, 20.0f, 8.0f}}, 1.0f),
         {19, 9, 51, 41}},
        {"a tile under eight pixels is never drawn", tiles({{20.0f, 10.0f, 7.5f, 7.0f}}, 1.0f), {}},
        {"no tiles", tiles({}, 0.0f), {}},
        {"clamped to the frame", tiles({{-10.0f, 50.0f, 30.0f, 12.0f}}, 1.0f), {0, 49, 21, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto region = makeupTileRegion(c.later, 100, 64);
        ASSERT_TRUE(region.has_value());
        EXPECT_EQ(*region, c.expected);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A bad position and a bad count both make the region unknown, which is different from having
    // no tiles.
    EXPECT_FALSE(makeupTileRegion(tiles({{nan, 10.0f, 30.0f, 12.0f}}, 1.0f), 100, 64).has_value());
    EXPECT_FALSE(makeupTileRegion(tiles({{20.0f, 10.0f, 30.0f, 12.0f}}, nan), 100, 64).has_value());
}

TEST(LaterFrameDraw, PicksTheTwoPassTwinOrTheTechniqueItself) {
    const LaterStageValues small = tiles({{20.0f, 10.0f, 30.0f, 12.0f}}, 1.0f);
    // The side of 100 also goes down, past the frame's 64 rows, so this tile covers the whole
    // frame.
    const LaterStageValues large = tiles({{0.0f, 0.0f, 100.0f, 12.0f}}, 1.0f);
    const LaterStageValues none = tiles({}, 0.0f);
    LaterStageValues slimming;
    slimming.faceSlim = {1.0f, 1.0f, 0.0f, 0.0f};
    // Unlike a makeup tile this is left, top, right and bottom. Two pixels are added on each side,
    // so it reaches from 58, 18 to 82, 52.
    slimming.faceSlimRects[0] = {60.0f, 20.0f, 80.0f, 50.0f};
    LaterStageValues slimmingAndTiles = small;
    slimmingAndTiles.faceSlim = slimming.faceSlim;
    slimmingAndTiles.faceSlimRects = slimming.faceSlimRects;
    LaterStageValues multiPerson = slimming;
    // Stands for a warp whose reach cannot be told from these values, so the technique has to stay
    // in one pass.
    multiPerson.bodyMulti.x = 1.0f;
    struct Case {
        const char* name;
        std::string_view technique;
        const LaterStageValues& later;
        std::string_view expected;
    };
    // Makeup alone takes the Tiles twin, and a technique with a warp takes the Region twin. The
    // small tile covers 32 x 32 pixels, 16 % of the frame; with the slimming grid the joined
    // region is 63 x 43, about 42 %. A name that is no later technique comes back unchanged.
    const Case cases[] = {
        {"makeup", "LaterMBare", small, "LaterMBareTiles"},
        {"shape colour and makeup", "LaterCM", small, "LaterCMTiles"},
        {"makeup with a warp", "LaterWM", slimmingAndTiles, "LaterWMRegion"},
        {"face warps alone", "LaterF", slimming, "LaterFRegion"},
        {"multi-person field: reach unknown", "LaterW", multiPerson, "LaterW"},
        {"a grade technique", "GradeK", small, "GradeK"},
        {"tiles over most of the frame", "LaterM", large, "LaterM"},
        {"no tiles: the first pass alone", "LaterM", none, "LaterMTiles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(laterFrameDraw(c.technique, c.later, 100, 64).technique, c.expected);
    }
    const FaceFrameDraw draw = laterFrameDraw("LaterM", small, 100, 64);
    EXPECT_EQ(draw.region, (Param4{0.19f, 9.0f / 64.0f, 0.51f, 41.0f / 64.0f}));
    EXPECT_EQ(draw.width, 100.0f);
    // No tiles give an empty region rather than an unknown one, so the twin is still chosen
    // although there is nothing to draw in full.
    EXPECT_EQ(laterFrameDraw("LaterM", none, 100, 64).region, Param4{});
    // The first pass alone still draws the frame around the (empty) region at the frame's size.
    EXPECT_EQ(laterFrameDraw("LaterM", none, 100, 64).width, 100.0f);
    EXPECT_EQ(laterFrameDraw("LaterM", none, 100, 64).height, 64.0f);
    // The warp's region and the tiles' together, each with its pixels to spare.
    EXPECT_EQ(laterDrawRegion(slimmingAndTiles, PixelRect{}, 100, 64), (PixelRect{19, 9, 82, 52}));
}

TEST(LaterFaceFrameDraw, AddsTheFaceRegionToTheWarps) {
    LaterStageValues slimming;
    slimming.faceSlim = {1.0f, 1.0f, 0.0f, 0.0f};
    slimming.faceSlimRects[0] = {60.0f, 20.0f, 80.0f, 50.0f};
    const PixelRect face{10, 10, 30, 30};
    // Left and top come from the face, right and bottom from the slimming grid with its two
    // pixels. The result is 72 x 42, about 47 % of the frame.
    EXPECT_EQ(laterDrawRegion(slimming, face, 100, 64), (PixelRect{10, 10, 82, 52}));
    struct Case {
        const char* name;
        std::string_view technique;
        std::optional<PixelRect> face;
        std::string_view expected;
    };
    // The face and the warps share one region, so a face that is unknown rules out the twin even
    // though the warp's reach is known. The last face covers 94 % of the frame by itself. The main
    // technique stays as it is here because the second argument names no twin for it.
    const Case cases[] = {
        {"face and warps", "LaterFaceW", face, "LaterFaceWRegion"},
        {"face and the body warp alone", "LaterFaceBBare", face, "LaterFaceBBareRegion"},
        {"face warps alone", "LaterFaceFBare", face, "LaterFaceFBareRegion"},
        {"face region unknown", "LaterFaceW", std::nullopt, "LaterFaceW"},
        {"whole road without a twin", kMainTechnique, face, kMainTechnique},
        {"together too large", "LaterFaceW", PixelRect{0, 0, 100, 60}, "LaterFaceW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(laterFaceFrameDraw(c.technique, {}, c.face, slimming, 100, 64).technique, c.expected);
    }
    // With the body warp the face's region widens by its longest shift (0.2 of a 20-pixel body
    // scale, one pixel more, then two to spare), and takes in the slimming grid.
    LaterStageValues body = slimming;
    body.body.amount2.y = 1.0f;
    body.body.scale.x = 20.0f;
    // The face's left and top go from 10 to 2. Right and bottom remain the slimming grid's 82 and
    // 52, which the widened face does not reach. That is 80 x 50 pixels, 62.5 % of the frame,
    // still few enough for the twin.
    EXPECT_EQ(laterFaceDrawRegion(body, face, 100, 64), (PixelRect{2, 2, 82, 52}));
    EXPECT_EQ(laterFaceFrameDraw("LaterFaceW", {}, face, body, 100, 64).technique, "LaterFaceWRegion");
    // The multi-person field makes the reach unknown again, whatever the other values say.
    body.bodyMulti.x = 1.0f;
    EXPECT_FALSE(laterFaceDrawRegion(body, face, 100, 64).has_value());
}

TEST(LaterFaceFrameDraw, ShapeColourAndTheWholeRoadDrawInFullOnlyWhereTheyReach) {
    const PixelRect face{10, 10, 30, 30};
    LaterStageValues colour;
    // The third value is the number of masks in use. With two, the full-frame mask at index 2 must
    // be ignored, or the region would become the whole frame.
    colour.faceShapeOn = {1.0f, 0.0f, 2.0f, 0.0f};
    colour.faceShapeMaskRects[0] = {40.2f, 12.0f, 50.7f, 20.0f};
    colour.faceShapeMaskRects[1] = {60.0f, 30.0f, 60.2f, 40.0f}; // under half a pixel wide: never inside
    colour.faceShapeMaskRects[2] = {0.0f, 0.0f, 100.0f, 64.0f};  // past the masks in use
    // The first mask goes outwards to whole pixels and then one further: 40.2 becomes 40 and 39,
    // 50.7 becomes 51 and 52. The narrow second mask would have moved the right edge past 60.
    EXPECT_EQ(shapeColourRegion(colour, 100, 64), (PixelRect{39, 11, 52, 21}));
    // The mask reaches further right than the face and the face further on the other sides, so the
    // region takes 52 from the mask and the rest from the face.
    EXPECT_EQ(laterDrawRegion(colour, face, 100, 64), (PixelRect{10, 10, 52, 30}));
    EXPECT_EQ(shapeColourRegion(LaterStageValues{}, 100, 64), PixelRect{});
    // Without a face, shape colour alone draws over its masks.
    const FaceFrameDraw masks = laterFrameDraw("LaterC", colour, 100, 64);
    EXPECT_EQ(masks.technique, "LaterCTiles");
    EXPECT_EQ(masks.region, (Param4{0.39f, 11.0f / 64.0f, 0.52f, 21.0f / 64.0f}));

    LaterStageValues makeupAndColour = tiles({{20.0f, 40.0f, 10.0f, 10.0f}}, 1.0f);
    makeupAndColour.faceShapeOn = colour.faceShapeOn;
    makeupAndColour.faceShapeMaskRects = colour.faceShapeMaskRects;
    // The tile at 20, 40 with side 10 ends at 50 and adds its one pixel, which moves the bottom to
    // 51.
    EXPECT_EQ(laterDrawRegion(makeupAndColour, face, 100, 64), (PixelRect{10, 10, 52, 51}));

    const GradeStages graded{true, false, false, false};
    // The name follows the stages that are on: makeup adds an M, and having no grade stage adds
    // Bare. With no later stage there is no such twin and the name is empty.
    EXPECT_EQ(drawRegionTechnique(laterStageSet(colour), graded), "DrawRegion");
    EXPECT_EQ(drawRegionTechnique(laterStageSet(makeupAndColour), GradeStages{}), "DrawMBareRegion");
    EXPECT_EQ(drawRegionTechnique(LaterStageSet{}, graded), "");

    struct Case {
        const char* name;
        LaterStageValues later;
        std::optional<PixelRect> face;
        std::string_view twin;
        std::string_view expected;
    };
    // Copies of the same makeup and colour, each with one thing changed, so a different technique
    // below comes from that change alone.
    LaterStageValues body = makeupAndColour;
    body.body.amount2.y = 1.0f;
    body.body.scale.x = 20.0f;
    LaterStageValues field = makeupAndColour;
    field.bodyMulti.x = 1.0f;
    LaterStageValues nan = colour;
    nan.faceShapeMaskRects[0].w = std::numeric_limits<float>::quiet_NaN();
    // The twin has to match the body warp in both directions: B in its name with the warp on, no B
    // with it off. Any mismatch, unknown region or too large region goes back to the main
    // technique, which draws the frame whole.
    const Case cases[] = {
        {"face, makeup and shape colour", makeupAndColour, face, "DrawMRegion", "DrawMRegion"},
        {"face region unknown", makeupAndColour, std::nullopt, "DrawMRegion", kMainTechnique},
        {"body warp with its own twin", body, face, "DrawBMRegion", "DrawBMRegion"},
        {"body warp with a twin that leaves it out", body, face, "DrawMRegion", kMainTechnique},
        {"a twin for a body warp that is off", makeupAndColour, face, "DrawBMRegion", kMainTechnique},
        {"multi-person field: its shifts are not held here", field, face, "DrawBMRegion", kMainTechnique},
        {"a mask that is not a number", nan, face, "DrawMRegion", kMainTechnique},
        {"together too large", makeupAndColour, PixelRect{0, 0, 100, 60}, "DrawMRegion", kMainTechnique},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(laterFaceFrameDraw(kMainTechnique, c.twin, c.face, c.later, 100, 64).technique, c.expected);
    }
    // With the body warp the face, the tile and the mask widen by its longest shift (0.2 of a
    // 20-pixel body scale, one pixel more, then two to spare); its reach is drawn apart.
    EXPECT_EQ(wholeRoadDrawRegion(body, face, 100, 64), (PixelRect{2, 2, 60, 59}));
    const FaceFrameDraw bodyDraw = laterFaceFrameDraw(kMainTechnique, "DrawBMRegion", face, body, 100, 64);
    // The warp's own reach goes out as the second region, and is asked for by the twin's name. A
    // twin without the body warp gets an empty one even while the warp is on.
    EXPECT_EQ(bodyDraw.second, laterFaceSecondRegion("DrawBMRegion", body, 100, 64));
    EXPECT_EQ(laterFaceSecondRegion("DrawMRegion", body, 100, 64), Param4{});
    const FaceFrameDraw draw = laterFaceFrameDraw(kMainTechnique, "DrawRegion", face, colour, 100, 64);
    EXPECT_EQ(draw.region, (Param4{0.1f, 10.0f / 64.0f, 0.52f, 30.0f / 64.0f}));
}

// Two faces apart: the face twin draws each region in its own pass while together they take at most
// three quarters of the frame, however far apart they lie.
TEST(FaceFrameDraw, TwoFacesApartDrawTheirOwnRegions) {
    // Each region has 40 x 30 pixels, together 2400 of 6400 or 37.5 %. A single rectangle around
    // both would be too large for the twin, so this fails if the areas are measured by their hull.
    const FaceRegions corners{{0, 0, 40, 30}, {60, 34, 100, 64}}; // their hull is the whole frame
    const FaceFrameDraw draw = faceFrameDraw("GradeKS", std::optional<FaceRegions>(corners), 100, 64);
    EXPECT_EQ(draw.technique, "FaceKS");
    EXPECT_EQ(draw.region, (Param4{0.0f, 0.0f, 0.4f, 30.0f / 64.0f}));
    EXPECT_EQ(draw.second, (Param4{0.6f, 34.0f / 64.0f, 1.0f, 1.0f}));
    EXPECT_EQ(draw.width, 100.0f);
    struct Case {
        const char* name;
        std::string_view grade;
        std::optional<FaceRegions> regions;
        std::string_view technique;
    };
    // The two large regions have 3200 and 2500 pixels, 89 % of the frame, although neither is too
    // large alone. With one face the second region is empty and the twin is the same as for two.
    const Case cases[] = {
        {"no grade tables", kMainTechnique, corners, kMainTechnique},
        {"together too large", "GradeK", FaceRegions{{0, 0, 50, 64}, {50, 0, 100, 50}}, kMainTechnique},
        {"unknown", "GradeK", std::nullopt, kMainTechnique},
        {"one face", "GradeK", FaceRegions{{10, 10, 60, 42}, {}}, "FaceK"},
        {"no face", "GradeB", FaceRegions{}, "GradeB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaceFrameDraw got = faceFrameDraw(c.grade, c.regions, 100, 64);
        EXPECT_EQ(got.technique, c.technique);
        // Holds for the fallbacks too: a technique that draws no second region must not be given
        // one.
        EXPECT_EQ(got.second, Param4{});
    }
}

// A frame with the single-person body warp and no drawn face: the body warp's own technique takes
// its Region twin over the pixels the warp can move while they are few, and stays one pass while
// they take most of the frame or the multi-person field is on.
TEST(LaterFrameDraw, TheBodyWarpAloneDrawsInFullOnlyWhereItReaches) {
    // The lengths grow with `scale` and the body stands at `x`, so one set of values gives a small
    // body in a wide frame or a large one in a narrow frame. `width` has to be the frame width
    // passed to the call under test, as the values carry it themselves.
    const auto bodyOf = [](float scale, float x, float width) {
        LaterStageValues later;
        body_shape::BodyWarpValues& b = later.body;
        b.neck = {x, 0.3f * scale, 0.0f, 1.0f};
        b.scale = {scale, 1.7f, 1.0f, 1.0f};
        b.head = {x, 0.05f * scale, x, -0.05f * scale};
        b.head_axis = {0.28f * scale, 0.36f * scale, 0.0f, 1.0f};
        b.wpos = {0.52f, 0.47f, 0.38f, 0.46f};
        b.wneg = {0.50f, 0.45f, 0.36f, 0.44f};
        b.amount = {1.0f, 0.5f, 0.0f, 0.0f};
        b.amount2 = {0.0f, 1.0f, width, 64.0f};
        b.bounds = {0.0f, width, 0.0f, 0.0f};
        return later;
    };
    const LaterStageValues small = bodyOf(10.0f, 200.0f, 400.0f);
    const FaceFrameDraw draw = laterFrameDraw("LaterBBare", small, 400, 64);
    EXPECT_EQ(draw.technique, "LaterBBareRegion");
    const std::optional<PixelRect> region = laterFrameRegion(small, 400, 64);
    ASSERT_TRUE(region.has_value());
    // The exact pixels depend on the warp's formula, so the test asks for less: the region lies on
    // both sides of the body at 200 and takes under a quarter of the frame.
    EXPECT_LT(region->left, 200u);
    EXPECT_GT(region->right, 200u);
    EXPECT_LT(double(region->area()), 0.25 * 400.0 * 64.0);
    // The expected uv is worked out in float, like the values it is compared with, because
    // EXPECT_EQ adds no tolerance.
    const auto at = [](uint32_t pixel, float side) { return static_cast<float>(pixel) / side; };
    EXPECT_EQ(draw.region, (Param4{at(region->left, 400.0f), at(region->top, 64.0f), at(region->right, 400.0f),
                                   at(region->bottom, 64.0f)}));
    // Three times the scale in a frame a tenth as wide: the warp can move most of the pixels, so a
    // pass of its own for the rest would gain nothing.
    EXPECT_EQ(laterFrameDraw("LaterB", bodyOf(30.0f, 20.0f, 40.0f), 40, 64).technique, "LaterB");
    LaterStageValues withField = small;
    withField.bodyMulti.x = 1.0f;
    EXPECT_EQ(laterFrameDraw("LaterW", withField, 400, 64).technique, "LaterW");
    LaterStageValues unbounded = small;
    // One value that is not a number leaves the warp without a bound, so the technique keeps to
    // one pass over the whole frame.
    unbounded.body.neck.z = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(laterFrameDraw("LaterBBare", unbounded, 400, 64).technique, "LaterBBare");
}

// A drawn face with the single-person body warp: the twin's second region is the pixels the
// body warp can move (where its middle pass warps), the whole frame when the values give no bound,
// and no other technique gets one.
TEST(LaterFaceFrameDraw, TheBodyWarpAloneWarpsOnlyWhereItReaches) {
    LaterStageValues later;
    // The same values as a body of scale 10 at 200 in the test above, written out: 0.3 times 10
    // gives the 3 in neck, 0.28 times 10 the 2.8 in head_axis.
    body_shape::BodyWarpValues& b = later.body;
    b.neck = {200.0f, 3.0f, 0.0f, 1.0f};
    b.scale = {10.0f, 1.7f, 1.0f, 1.0f};
    b.head = {200.0f, 0.5f, 200.0f, -0.5f};
    b.head_axis = {2.8f, 3.6f, 0.0f, 1.0f};
    b.wpos = {0.52f, 0.47f, 0.38f, 0.46f};
    b.wneg = {0.50f, 0.45f, 0.36f, 0.44f};
    b.amount = {1.0f, 0.5f, 0.0f, 0.0f};
    b.amount2 = {0.0f, 1.0f, 400.0f, 64.0f};
    b.bounds = {0.0f, 400.0f, 0.0f, 0.0f};
    const PixelRect face{190, 0, 210, 12};
    // Asked without the face, so this is the reach of the warp alone. The second region must equal
    // it and not grow with the face.
    const std::optional<PixelRect> reach = laterFrameRegion(later, 400, 64);
    ASSERT_TRUE(reach.has_value());
    const auto at = [](uint32_t pixel, float side) { return static_cast<float>(pixel) / side; };
    const Param4 reachUv{at(reach->left, 400.0f), at(reach->top, 64.0f), at(reach->right, 400.0f),
                         at(reach->bottom, 64.0f)};
    // Both the B and the W names include the body warp, with or without a grade, so all four must
    // get the same second region.
    for (const std::string_view technique : {"LaterFaceB", "LaterFaceBBare", "LaterFaceW", "LaterFaceWBare"}) {
        SCOPED_TRACE(technique);
        const FaceFrameDraw draw = laterFaceFrameDraw(technique, {}, face, later, 400, 64);
        EXPECT_EQ(draw.technique, std::string(technique) + "Region");
        EXPECT_EQ(draw.second, reachUv);
        EXPECT_LT(reachUv.z - reachUv.x, 0.25f);
    }
    // The body warp is on in the values, but neither name is a face technique that applies it, so
    // no second region is given.
    EXPECT_EQ(laterFaceFrameDraw("LaterFaceFBare", {}, face, later, 400, 64).second, Param4{});
    EXPECT_EQ(laterFaceSecondRegion("LaterBRegion", later, 400, 64), Param4{});
    LaterStageValues unbounded = later;
    unbounded.body.neck.z = std::numeric_limits<float>::quiet_NaN();
    // Here an unknown reach widens the second region to the whole frame instead of leaving it
    // empty, since an empty one would leave the warp undrawn.
    EXPECT_EQ(laterFaceSecondRegion("LaterFaceBRegion", unbounded, 400, 64), (Param4{0.0f, 0.0f, 1.0f, 1.0f}));
}
