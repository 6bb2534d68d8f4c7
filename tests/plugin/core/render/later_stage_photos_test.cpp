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

// A photo between black bars: the picture's first and last columns and rows hold [left, right) x
// [top, bottom), everything else is bar.
struct Framed {
    Picture picture;
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t top = 0;
    uint32_t bottom = 0;

    bool inBar(uint32_t x, uint32_t y) const { return x < left || x >= right || y < top || y >= bottom; }
    // Pixels from a picture pixel to the nearest bar (the largest value without bars).
    uint32_t barDistance(uint32_t x, uint32_t y) const {
        uint32_t d = ~0u;
        if (left > 0)
            d = std::min(d, x - left);
        if (right < picture.width)
            d = std::min(d, right - 1 - x);
        if (top > 0)
            d = std::min(d, y - top);
        if (bottom < picture.height)
            d = std::min(d, bottom - 1 - y);
        return d;
    }
};

Framed framed(const orvane::FaceInput& fitted, uint32_t width, uint32_t height) {
    Framed p;
    p.picture = Picture::filled(width, height, 0, 0, 0);
    p.left = (width - fitted.width) / 2;
    p.right = p.left + fitted.width;
    p.top = (height - fitted.height) / 2;
    p.bottom = p.top + fitted.height;
    for (uint32_t y = 0; y < fitted.height; ++y)
        for (uint32_t x = 0; x < fitted.width; ++x)
            std::copy_n(fitted.pixels.data() + (size_t(y) * fitted.width + x) * 4, 4,
                        p.picture.at(p.left + x, p.top + y));
    return p;
}

// The photo fitted into a 16:9 frame `height` pixels high between bars at its sides.
Framed pillarbox(const orvane::FaceInput& photo, uint32_t height) {
    const orvane::FaceInput fitted = fitWithin(photo, height);
    return framed(fitted, height * 16 / 9, height);
}

// The photo as wide as the frame, with bars `bar` pixels high above and below it.
Framed barsAboveAndBelow(const orvane::FaceInput& photo, uint32_t longSide, uint32_t bar) {
    const orvane::FaceInput fitted = fitWithin(photo, longSide);
    return framed(fitted, fitted.width, fitted.height + 2 * bar);
}

// How a body warp changed a framed picture over the frames it reshaped the body in.
struct FramedWarp {
    int frames = 0;   // frames in which the body was reshaped
    int body = 0;     // the largest change anywhere
    int bars = 0;     // the largest change in the bars
    int away = 0;     // the largest change in the picture more than a shoulder's width beside the body
    int darkened = 0; // picture pixels turned bar-black
    std::array<uint32_t, 4> darkenedBox{~0u, ~0u, 0, 0}; // their bounds: least x and y, largest x and y
    Picture last;
};

// Whether the picture itself (not its bars) is bar-black within a few pixels of (x, y): there a
// warp that moves the background beside the body by a pixel or two draws that dark picture, and
// no bar needs to have been pulled in.
bool darkPictureNear(const Framed& framing, uint32_t x, uint32_t y) {
    constexpr int kReach = 3;
    const Picture& picture = framing.picture;
    for (int dy = -kReach; dy <= kReach; ++dy)
        for (int dx = -kReach; dx <= kReach; ++dx) {
            const int px = int(x) + dx, py = int(y) + dy;
            if (px < 0 || py < 0 || px >= int(picture.width) || py >= int(picture.height) ||
                framing.inBar(uint32_t(px), uint32_t(py)))
                continue;
            const uint8_t* near = picture.at(uint32_t(px), uint32_t(py));
            if (std::max({near[0], near[1], near[2]}) < 3)
                return true;
        }
    return false;
}

// Draws the framed picture with `settings` until the body has been reshaped in 8 frames (or three
// minutes pass), measuring each such frame against the body's points as the body worker saw them.
// Picture pixels turned bar-black are counted within `barReach` pixels of a bar (a bar pulled into
// the picture begins at its edge; farther in, a dark suit moved by the warp can be as black), and only
// where no pixel of the picture within a few pixels was as black.
FramedWarp warpFramed(const Framed& framing, const SettingValues& settings, const char* saveName,
                      uint32_t barReach = ~0u) {
    const Picture& picture = framing.picture;
    FilteredPicture f(picture, settings);
    FramedWarp out;
    EXPECT_NE(f.object().bodyWorker, nullptr);
    if (!f.object().bodyWorker)
        return out;
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    std::array<double, 3> extent{};
    while (std::chrono::steady_clock::now() < deadline && out.frames < 8) {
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
        int changed = 0, bars = 0, away = 0, darkened = 0;
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x) {
                const int d = pixelChange(picture, drawn, x, y);
                changed = std::max(changed, d);
                if (framing.inBar(x, y))
                    bars = std::max(bars, d);
                else if (float(x) < lo - span || float(x) > hi + span)
                    away = std::max(away, d);
                const uint8_t* was = picture.at(x, y);
                const uint8_t* now = drawn.at(x, y);
                const bool nearBar = framing.barDistance(x, y) < barReach;
                if (!framing.inBar(x, y) && nearBar && std::max({was[0], was[1], was[2]}) > 40 &&
                    std::max({now[0], now[1], now[2]}) < 3 && !darkPictureNear(framing, x, y)) {
                    ++darkened;
                    out.darkenedBox = {std::min(out.darkenedBox[0], x), std::min(out.darkenedBox[1], y),
                                       std::max(out.darkenedBox[2], x), std::max(out.darkenedBox[3], y)};
                }
            }
        if (changed > 20) {
            out.body = std::max(out.body, changed);
            out.bars = std::max(out.bars, bars);
            out.away = std::max(out.away, away);
            out.darkened = std::max(out.darkened, darkened);
            ++out.frames;
            out.last = drawn;
            extent = {double{lo}, double{hi}, double{span}};
        }
    }
    saveWhenAsked(out.last, saveName);
    std::printf("%s: %d frames, largest change %d; in the bars %d, a shoulder beside the body %d; picture pixels "
                "turned bar-black %d\n",
                saveName, out.frames, out.body, out.bars, out.away, out.darkened);
    std::printf("body from x %.0f to %.0f, shoulder span %.0f; picture [%u, %u) x [%u, %u)\n", extent[0], extent[1],
                extent[2], framing.left, framing.right, framing.top, framing.bottom);
    if (out.darkened > 0)
        std::printf("turned bar-black within x %u..%u, y %u..%u\n", out.darkenedBox[0], out.darkenedBox[2],
                    out.darkenedBox[1], out.darkenedBox[3]);
    return out;
}

} // namespace

// Slimming a man standing in a pillarboxed frame (the flags beside him, black bars on both sides):
// his outline moves, the bars do not, no bar is pulled into the picture, and the picture more than
// a shoulder's width beside his body (his body's points as the body worker saw them) stays as it
// was.
TEST_F(LaterStagePhotos, BodySlimmingOnAPillarboxedPictureStaysBesideTheBody) {
    if (!std::filesystem::exists(*shared_ / "models" / "body_pose_landmarks_full.onnx"))
        GTEST_SKIP() << "no body models beside the project";
    const FramedWarp w =
        warpFramed(pillarbox(loadPhoto(*shared_ / "photos" / "obama2.jpg"), 540),
                   {{"body_slim_enabled", 1}, {"body_slim_strength", 100}}, "body_slimming_pillarboxed.png");
    ASSERT_GT(w.frames, 0) << "the body is reshaped";
    EXPECT_EQ(w.bars, 0) << "the bars stay";
    EXPECT_EQ(w.darkened, 0) << "no bar is pulled into the picture";
    EXPECT_LE(w.away, 2) << "the picture away from the body stays";
}

// The same man in a letterboxed frame (bars above and below the picture), his body slimmed, his
// head made smaller and his shoulders squared, so the warp moves pixels up and down as well: the
// bars and the picture's first and last rows are the frame's edges to it, and no bar moves or is
// pulled into the picture.
TEST_F(LaterStagePhotos, BodyShapingOnALetterboxedPictureLeavesTheBars) {
    if (!std::filesystem::exists(*shared_ / "models" / "body_pose_landmarks_full.onnx"))
        GTEST_SKIP() << "no body models beside the project";
    const FramedWarp w = warpFramed(barsAboveAndBelow(loadPhoto(*shared_ / "photos" / "obama2.jpg"), 640, 48),
                                    {{"body_slim_enabled", 1},
                                     {"body_slim_strength", 100},
                                     {"small_head_enabled", 1},
                                     {"small_head_strength", 100},
                                     {"shoulder_square_enabled", 1},
                                     {"shoulder_square_strength", 100}},
                                    "body_shaping_letterboxed.png", 48);
    ASSERT_GT(w.frames, 0) << "the body is reshaped";
    EXPECT_EQ(w.bars, 0) << "the bars stay";
    EXPECT_EQ(w.darkened, 0) << "no bar is pulled into the picture";
}
