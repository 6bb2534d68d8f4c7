// The real models on the real photos beside the project, through the filter in the headless OBS:
// lip makeup shows inside the makeup tiles of the face geometry worker and nowhere else, and body
// slimming reshapes the body and leaves the picture's far corners alone, and on a pillarboxed
// picture leaves the bars and everything away from the body alone. Skipped without ../shared.
#include "shared_photos.h"

#include "body/body_worker.h"
#include "geometry/smooth_face_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
    saveWhenAsked(drawn, "body_slimming.png");
    EXPECT_GT(changed, 20) << "the body is reshaped";
    EXPECT_LE(corners, 2) << "the top corners stay";
}

namespace {

// A photo fitted into a 16:9 frame `height` pixels high between black bars; `left` and `right`
// are the first column of the photo and the first column of the right bar.
struct Pillarboxed {
    Picture picture;
    uint32_t left = 0;
    uint32_t right = 0;
};

Pillarboxed pillarbox(const orvane::FaceInput& photo, uint32_t height) {
    const orvane::FaceInput fitted = fitWithin(photo, height);
    Pillarboxed p;
    p.picture = Picture::filled(height * 16 / 9, height, 0, 0, 0);
    p.left = (p.picture.width - fitted.width) / 2;
    p.right = p.left + fitted.width;
    const uint32_t top = (height - fitted.height) / 2;
    for (uint32_t y = 0; y < fitted.height; ++y)
        for (uint32_t x = 0; x < fitted.width; ++x)
            std::copy_n(fitted.pixels.data() + (size_t(y) * fitted.width + x) * 4, 4,
                        p.picture.at(p.left + x, top + y));
    return p;
}

} // namespace

// Slimming a man standing in a pillarboxed frame (the flags beside him, black bars on both sides):
// his outline moves, the bars do not, no bar is pulled into the picture, and the picture more than
// a shoulder's width beside his body (his body's points as the body worker saw them) stays as it
// was.
TEST_F(LaterStagePhotos, BodySlimmingOnAPillarboxedPictureStaysBesideTheBody) {
    if (!std::filesystem::exists(*shared_ / "models" / "body_pose_landmarks_full.onnx"))
        GTEST_SKIP() << "no body models beside the project";
    const Pillarboxed framed = pillarbox(loadPhoto(*shared_ / "photos" / "obama2.jpg"), 540);
    const Picture& picture = framed.picture;
    FilteredPicture f(picture, {{"body_slim_enabled", 1}, {"body_slim_strength", 100}});
    ASSERT_NE(f.object().bodyWorker, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    int body = 0, bars = 0, away = 0, darkened = 0, frames = 0;
    Picture last;
    std::array<double, 5> extent{};
    while (std::chrono::steady_clock::now() < deadline && frames < 8) {
        const Picture drawn = f.render();
        std::this_thread::sleep_for(20ms);
        const auto observation = f.object().bodyWorker->latest();
        if (!observation || observation->status != body_shape::kStatusTracked)
            continue;
        // The body's horizontal extent from its shoulders, elbows, wrists and hips.
        float lo = 1e9f, hi = -1e9f;
        for (const int k : {11, 12, 13, 14, 15, 16, 23, 24}) {
            lo = std::min(lo, observation->points[size_t(k)].x);
            hi = std::max(hi, observation->points[size_t(k)].x);
        }
        const float span = std::abs(observation->points[11].x - observation->points[12].x);
        int changed = 0;
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x) {
                const int d = pixelChange(picture, drawn, x, y);
                changed = std::max(changed, d);
                if (x < framed.left || x >= framed.right)
                    bars = std::max(bars, d);
                else if (float(x) < lo - span || float(x) > hi + span)
                    away = std::max(away, d);
                const uint8_t* was = picture.at(x, y);
                const uint8_t* now = drawn.at(x, y);
                if (x >= framed.left && x < framed.right && std::max({was[0], was[1], was[2]}) > 40 &&
                    std::max({now[0], now[1], now[2]}) < 3)
                    ++darkened;
            }
        if (changed > 20) {
            body = std::max(body, changed);
            ++frames;
            last = drawn;
            extent = {double{lo}, double{hi}, double{span}, double{observation->walls[0]}, double{observation->walls[1]}};
        }
    }
    saveWhenAsked(last, "body_slimming_pillarboxed.png");
    std::printf("pillarboxed slimming: %d frames, largest change %d; in the bars %d, a shoulder beside the body %d; "
                "picture pixels turned bar-black %d\n",
                frames, body, bars, away, darkened);
    std::printf("body from x %.0f to %.0f, shoulder span %.0f, walls %.0f %.0f; picture from x %u to %u\n", extent[0],
                extent[1], extent[2], extent[3], extent[4], framed.left, framed.right);
    ASSERT_GT(frames, 0) << "the body is reshaped";
    EXPECT_EQ(bars, 0) << "the bars stay";
    EXPECT_EQ(darkened, 0) << "no bar is pulled into the picture";
    EXPECT_LE(away, 2) << "the picture away from the body stays";
}
