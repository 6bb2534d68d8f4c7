// The real models on the real photos beside the project, through the filter in the headless OBS:
// lip makeup shows inside the makeup tiles of the face geometry worker and nowhere else, and body
// slimming reshapes the body and leaves the picture's far corners alone. Skipped without ../shared.
#include "shared_photos.h"

#include "geometry/smooth_face_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kLongSide = 640;

int pixelChange(const Picture& a, const Picture& b, uint32_t x, uint32_t y) {
    int d = 0;
    for (size_t k = 0; k < 3; ++k)
        d = std::max(d, std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k])));
    return d;
}

class LaterStagePhotos : public ::testing::Test {
protected:
    void SetUp() override {
        shared_ = loadWithSharedModels("face_mesh.onnx", ORVANE_TEST_ORT_PATH);
        if (!shared_)
            GTEST_SKIP() << "no real models beside the project";
    }
    void TearDown() override { forgetSharedModels(); }

    Picture photo(const char* name) const {
        return toPicture(fitWithin(loadPhoto(*shared_ / "photos" / name), kLongSide));
    }

    std::optional<std::filesystem::path> shared_;
};

} // namespace

TEST_F(LaterStagePhotos, LipMakeupStaysInsideTheFaceTiles) {
    const Picture picture = photo("woman_portrait.jpg");
    FilteredPicture f(picture, {{"makeup_lip", 100}});
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    int inside = 0, outside = 0;
    size_t tiles = 0;
    while (std::chrono::steady_clock::now() < deadline && inside <= 20) {
        const Picture drawn = f.render();
        std::this_thread::sleep_for(20ms);
        orvane::SmoothFaceWorker* geometry = f.object().smoothFaceWorker.get();
        const auto result = geometry ? geometry->pick(orvane::kNewestFrame) : nullptr;
        if (!result || result->tiles.empty())
            continue;
        tiles = result->tiles.size();
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x) {
                bool inTile = false;
                for (const orvane::MakeupFaceTile& t : result->tiles)
                    inTile = inTile || (float(x) >= t.tileX - 2 && float(x) < t.tileX + t.tileSize + 2 &&
                                        float(y) >= t.tileY - 2 && float(y) < t.tileY + t.tileSize + 2);
                int& worst = inTile ? inside : outside;
                worst = std::max(worst, pixelChange(picture, drawn, x, y));
            }
    }
    std::printf("lip makeup: %zu tiles, largest change inside %d, outside %d\n", tiles, inside, outside);
    ASSERT_GT(tiles, 0u) << "the geometry worker made makeup tiles";
    EXPECT_GT(inside, 20) << "the lips are coloured";
    EXPECT_LE(outside, 2) << "nothing changes outside the tiles";
}

TEST_F(LaterStagePhotos, BodySlimmingReshapesTheBodyAndNotTheCorners) {
    if (!std::filesystem::exists(*shared_ / "models" / "body_pose_landmarks_full.onnx"))
        GTEST_SKIP() << "no body models beside the project";
    const Picture picture = photo("astronaut.png");
    FilteredPicture f(picture, {{"body_slim_enabled", 1}, {"body_slim_strength", 100}});
    ASSERT_NE(f.object().bodyWorker, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    int changed = 0, corners = 0;
    const uint32_t corner = picture.width / 10;
    Picture drawn;
    while (std::chrono::steady_clock::now() < deadline && changed <= 20) {
        drawn = f.render();
        std::this_thread::sleep_for(20ms);
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x) {
                const bool inCorner = y < corner && (x < corner || x >= picture.width - corner);
                int& worst = inCorner ? corners : changed;
                worst = std::max(worst, pixelChange(picture, drawn, x, y));
            }
    }
    const auto observation = f.object().bodyWorker->latest();
    std::printf("body slimming: observation score %.2f status %d; largest change %d, in the top corners %d\n",
                observation ? double(observation->score) : -1.0, observation ? observation->status : -1, changed,
                corners);
    if (const char* dir = std::getenv("ORVANE_TEST_SAVE")) {
        orvane::FaceInput out;
        out.width = drawn.width;
        out.height = drawn.height;
        out.pixels = drawn.rgba;
        savePng(out, std::filesystem::path(dir) / "body_slimming.png");
    }
    EXPECT_GT(changed, 20) << "the body is reshaped";
    EXPECT_LE(corners, 2) << "the top corners stay";
}
