// The geometry worker's makeup stage with a scripted engine: no tiles without amounts, one tile per
// face widest first, per-person amounts with the skin mask scaled to each person's base amount,
// and amounts that are not numbers.
#include "geometry/makeup/makeup_tile.h"
#include "geometry/person_plan.h"
#include "geometry/smooth_face_worker.h"

#include "geometry_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {
namespace {

using test::SceneFace;

class MakeupStage : public ::testing::Test {
protected:
    MakeupStage() {
        SmoothFaceWorker::Seams seams;
        seams.engines = engine.factory();
        worker = std::make_unique<SmoothFaceWorker>(std::move(seams));
    }

    // Runs frames first..last of a 640 x 480 analysis frame drawn at 1280 x 960 and returns the last result.
    std::shared_ptr<const SmoothFaceResult> run(std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t n = first; n <= last; ++n) {
            worker->submit(test::frame(640, 480, n, 10000.0 + 33.0 * static_cast<double>(n)), 1280, 960);
            EXPECT_TRUE(test::waitIdle(*worker, std::chrono::seconds(60)));
        }
        return worker->pick(last);
    }

    test::ScriptedEngine engine;
    std::unique_ptr<SmoothFaceWorker> worker;
};

TEST_F(MakeupStage, TilesFollowTheAmountsWidestFaceFirst) {
    engine.setScene({SceneFace{140, 240, 90}, SceneFace{480, 240, 140}});
    auto r = run(1, 10);
    ASSERT_EQ(r->stills.size(), 2u);
    EXPECT_TRUE(r->tiles.empty()); // every amount 0

    std::array<float, 9> amounts{};
    amounts[7] = 60.0f; // blush
    worker->setMakeup(amounts);
    r = run(11, 12);
    ASSERT_EQ(r->tiles.size(), 2u);
    EXPECT_GT(r->tiles[0].faceWidth, r->tiles[1].faceWidth);
    EXPECT_NEAR(r->tiles[0].faceWidth, 280.0f, 2.0f); // output pixels
    for (const MakeupFaceTile& tile : r->tiles) {
        EXPECT_EQ(tile.pixels.size(), makeup::kTileBytes);
        EXPECT_EQ(tile.tag.track, -1);
        EXPECT_FALSE(tile.tag.valid);
        EXPECT_GT(tile.tileSize, tile.faceWidth);
    }
    EXPECT_GE(r->makeupMs, 0.0);

    // An amount that is not a number switches its item off and makes no trouble.
    amounts[2] = std::numeric_limits<float>::quiet_NaN();
    worker->setMakeup(amounts);
    r = run(13, 14);
    EXPECT_EQ(r->tiles.size(), 2u);
}

// Where a tile's face is: the tile's centre, in output pixels.
std::pair<double, double> tileCentre(const MakeupFaceTile& tile) {
    return {double{tile.tileX} + 0.5 * double{tile.tileSize}, double{tile.tileY} + 0.5 * double{tile.tileSize}};
}

TEST_F(MakeupStage, FacesThatJumpedLeaveNoTileWhereTheyWere) {
    std::array<float, 9> amounts{};
    amounts[2] = 100.0f; // lip
    worker->setMakeup(amounts);
    engine.setScene({SceneFace{160, 120, 80}, SceneFace{480, 120, 80}});
    auto r = run(1, 10);
    ASSERT_EQ(r->tiles.size(), 2u);
    // Both jump 240 pixels down, out of reach of the regions followed from the last frame: until
    // the detector finds them again the tracker coasts the old faces, and from those no tile may be
    // drawn where the faces were.
    engine.setScene({SceneFace{160, 360, 80}, SceneFace{480, 360, 80}});
    for (std::uint64_t n = 11; n <= 20; ++n) {
        r = run(n, n);
        for (const MakeupFaceTile& tile : r->tiles)
            EXPECT_NEAR(tileCentre(tile).second, 720.0, 80.0) << "frame " << n << ": a tile where the face was";
        for (const StillFaceLm& still : r->stills)
            EXPECT_GT(still.points[2 * 1 + 1], 600.0f) << "frame " << n << ": landmarks where the face was";
    }
    ASSERT_EQ(r->tiles.size(), 2u) << "the look comes back on both faces";
    // A face that leaves draws nothing from the next frame on.
    engine.setScene({SceneFace{160, 360, 80}});
    r = run(21, 21);
    ASSERT_EQ(r->tiles.size(), 1u);
    EXPECT_NEAR(tileCentre(r->tiles[0]).first, 320.0, 80.0);
}

ov::line_b::SlotApply person(std::int32_t id, float cx, float base, float blush) {
    ov::line_b::SlotApply slot;
    slot.person = id;
    slot.track = 100 + id;
    slot.box = {cx - 0.15f, 0.45f, 0.3f, 0.55f};
    slot.anchor = {cx, 0.5f};
    slot.params.makeup[2 + 4] = base;
    slot.params.makeup[2 + 5] = blush;
    return slot;
}

// The bottom plane's red bytes (the skin mask) of a tile.
std::vector<int> skinMask(const MakeupFaceTile& tile) {
    std::vector<int> out;
    for (std::size_t i = makeup::kTileBytes / 2; i < tile.pixels.size(); i += 4)
        out.push_back(tile.pixels[i]);
    return out;
}

TEST_F(MakeupStage, EachPersonGetsOwnAmountsAndSkinMaskStrength) {
    // Two faces of the same size: their unscaled skin masks are the same.
    engine.setScene({SceneFace{160, 240, 120}, SceneFace{480, 240, 120}});
    auto plan = std::make_shared<ov::line_b::ApplyFrame>();
    plan->active = true;
    plan->slots = {person(1, 0.25f, 50.0f, 40.0f), person(2, 0.75f, 100.0f, 0.0f)};
    worker->setShapeOverrides(plan);
    auto r = run(1, 10); // the worker's own amounts are all 0: the plan alone switches makeup on
    ASSERT_EQ(r->tiles.size(), 2u);
    const MakeupFaceTile* first = nullptr;
    const MakeupFaceTile* second = nullptr;
    for (const MakeupFaceTile& tile : r->tiles) {
        EXPECT_TRUE(tile.tag.valid);
        EXPECT_TRUE(tile.tag.matched);
        (tile.tag.person == 1 ? first : second) = &tile;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->tag.person, 2);

    const auto& t = makeup::data().tuning;
    const float f =
        makeup::blendStages({t[6], t[7], t[8], t[9]}, 50.0f) / makeup::blendStages({t[6], t[7], t[8], t[9]}, 100.0f);
    const std::vector<int> full = skinMask(*second), scaled = skinMask(*first);
    ASSERT_EQ(full.size(), scaled.size());
    int nonZero = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        ASSERT_NEAR(scaled[i], std::floor(static_cast<float>(full[i]) * f + 0.5f), 1) << i;
        nonZero += full[i] > 0;
    }
    EXPECT_GT(nonZero, 1000);
    // Each face's colour comes from its own person's amounts: the two faces have the same shape,
    // so their colour planes differ only through the amounts.
    const std::vector<std::uint8_t> topA(first->pixels.begin(), first->pixels.begin() + makeup::kTileBytes / 2);
    const std::vector<std::uint8_t> topB(second->pixels.begin(), second->pixels.begin() + makeup::kTileBytes / 2);
    EXPECT_NE(topA, topB);

    // Nobody has a base amount: every matched face's skin mask is 0; amounts that are not numbers
    // are off.
    auto noBase = std::make_shared<ov::line_b::ApplyFrame>(*plan);
    noBase->slots[0].params.makeup[6] = std::numeric_limits<float>::quiet_NaN();
    noBase->slots[1].params.makeup[6] = 0.0f;
    worker->setShapeOverrides(noBase);
    r = run(11, 12);
    ASSERT_EQ(r->tiles.size(), 2u);
    for (const MakeupFaceTile& tile : r->tiles)
        for (const int v : skinMask(tile))
            ASSERT_EQ(v, 0);
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

TEST_F(MakeupStage, EveryTrackedFaceGetsATileWidestFirst) {
    // Seven faces in the picture; the worker follows at most six, and every one gets a tile.
    std::vector<SceneFace> scene;
    for (int i = 0; i < 7; ++i) // widths 40 .. 70 analysis pixels, in a row
        scene.push_back(SceneFace{45.0 + 90.0 * i, 240.0, 40.0 + 5.0 * i});
    engine.setScene(scene);
    std::array<float, 9> amounts{};
    amounts[2] = 50.0f;
    worker->setMakeup(amounts);
    const auto r = run(1, 12);
    std::vector<float> widths;
    for (const StillFaceLm& face : r->stills)
        widths.push_back(std::hypot(face.points[2 * 454] - face.points[2 * 234],
                                    face.points[2 * 454 + 1] - face.points[2 * 234 + 1]));
    std::sort(widths.rbegin(), widths.rend());
    ASSERT_EQ(widths.size(), 6u);
    ASSERT_EQ(r->tiles.size(), 6u);
    for (std::size_t i = 0; i < r->tiles.size(); ++i)
        EXPECT_NEAR(r->tiles[i].faceWidth, widths[i], 0.01f) << i;
}

} // namespace
} // namespace orvane
