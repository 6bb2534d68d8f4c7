// Makeup tiles on the real faces of the photos beside the project, found by the real models:
// lipstick lands on the lips and not on the teeth or the chin, blush on the cheeks and not on the
// nose or forehead, brow colour on the brows, and nothing outside the face. Skipped without them.
// With ORVANE_MAKEUP_PICTURES set to a folder, each photo is also written there with its tiles
// roughly applied, for looking at.
#include "geometry/makeup/makeup_tile.h"
#include "geometry/smooth_face_worker.h"

#include "face_test_support.h"
#include "geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace orvane {
namespace {

struct Point {
    double x, y;
};

Point landmark(const StillFaceLm& face, int i) {
    return {face.points[2 * static_cast<std::size_t>(i)], face.points[2 * static_cast<std::size_t>(i) + 1]};
}
Point mix(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Byte `channel` of the tile texel covering picture point p; `half` 0 top, 1 bottom.
int texel(const MakeupFaceTile& tile, Point p, int half, int channel) {
    const double x0 = tile.tileX, y0 = tile.tileY, side = tile.tileSize;
    const auto c = static_cast<std::size_t>(std::clamp(std::floor((p.x - x0) * 256.0 / side), 0.0, 255.0));
    const auto r = static_cast<std::size_t>(std::clamp(std::floor((p.y - y0) * 256.0 / side), 0.0, 255.0));
    return tile.pixels[((static_cast<std::size_t>(half) * 256 + r) * 256 + c) * 4 + static_cast<std::size_t>(channel)];
}

// The photo with the tiles' lightness change and lip gains roughly applied (for looking at only).
FaceInput applied(FaceInput photo, const SmoothFaceResult& r) {
    for (const MakeupFaceTile& tile : r.tiles)
        for (std::uint32_t y = 0; y < photo.height; ++y)
            for (std::uint32_t x = 0; x < photo.width; ++x) {
                const double x0 = tile.tileX, y0 = tile.tileY, side = tile.tileSize;
                const double u = (x + 0.5 - x0) / side, v = (y + 0.5 - y0) / side;
                if (u < 0 || v < 0 || u >= 1 || v >= 1)
                    continue;
                const Point p{x + 0.5, y + 0.5};
                const double dL = (texel(tile, p, 0, 0) - 128) * 24.0 / 127.0 * 2.55;
                const double da = (texel(tile, p, 0, 1) - 128) * 24.0 / 127.0 * 1.5;
                std::uint8_t* px = &photo.pixels[(static_cast<std::size_t>(y) * photo.width + x) * 4];
                for (int k = 0; k < 3; ++k) {
                    const double gain = std::exp((texel(tile, p, 1, 1 + k) - 128) * 0.6 / 127.0);
                    double value = px[k] * gain + dL + (k == 0 ? da : -da * 0.5);
                    px[k] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
                }
            }
    return photo;
}

TEST(MakeupPhotos, TilesLandOnTheLipsCheeksAndBrowsOfRealFaces) {
    const auto shared = test::sharedDir();
    if (!shared)
        GTEST_SKIP() << "real models and photos not present";
    const char* pictures = std::getenv("ORVANE_MAKEUP_PICTURES");
    int faces = 0;
    for (const char* name : {"laos.jpg", "woman_portrait.jpg", "model_face.jpg", "astronaut.png"}) {
        SCOPED_TRACE(name);
        const FaceInput photo = test::fitWithin(test::loadPhoto(*shared / "photos" / name), 960);
        SmoothFaceWorker worker(*shared / "models", ORVANE_TEST_ORT_PATH);
        std::array<float, 9> amounts{};
        amounts[2] = amounts[3] = amounts[7] = 100.0f; // lip, brow, blush
        worker.setMakeup(amounts);
        std::shared_ptr<const SmoothFaceResult> r;
        for (std::uint64_t n = 1; n <= 4; ++n) {
            auto in = test::frame(photo.width, photo.height, n, 10000.0 + 33.0 * static_cast<double>(n));
            in->pixels = photo.pixels;
            worker.submit(in, photo.width, photo.height);
            ASSERT_TRUE(test::waitIdle(worker, std::chrono::seconds(120)));
            r = worker.pick(n);
        }
        ASSERT_NE(r, nullptr);
        ASSERT_FALSE(r->stills.empty());
        ASSERT_EQ(r->tiles.size(), r->stills.size());
        if (pictures)
            test::savePng(applied(photo, *r), std::filesystem::path(pictures) / (std::string(name) + ".png"));
        for (const StillFaceLm& face : r->stills) {
            // The tile of this face: the one whose square holds its nose tip and is nearest in size.
            const Point nose = landmark(face, 1);
            const double width = std::hypot(landmark(face, 454).x - landmark(face, 234).x,
                                            landmark(face, 454).y - landmark(face, 234).y);
            const MakeupFaceTile* tile = nullptr;
            for (const MakeupFaceTile& t : r->tiles) {
                const double x0 = t.tileX, side = t.tileSize, tileWidth = t.faceWidth;
                if (std::fabs(tileWidth - width) < 1.0 && nose.x > x0 && nose.x < x0 + side)
                    tile = &t;
            }
            ASSERT_NE(tile, nullptr);
            ++faces;
            // Lips: the middle of the upper and lower lip get the lip gain (green lowered).
            for (const auto& [outer, inner] : {std::pair{0, 13}, std::pair{17, 14}}) {
                const Point lip = mix(landmark(face, outer), landmark(face, inner), 0.5);
                EXPECT_LT(texel(*tile, lip, 1, 2), 110) << "lip " << outer;
            }
            // The teeth (an open mouth) and the chin keep theirs.
            const double gap =
                std::hypot(landmark(face, 14).x - landmark(face, 13).x, landmark(face, 14).y - landmark(face, 13).y);
            if (gap > 0.08 * width) {
                EXPECT_GT(texel(*tile, mix(landmark(face, 13), landmark(face, 14), 0.5), 1, 2), 122) << "teeth";
            }
            EXPECT_EQ(texel(*tile, landmark(face, 152), 1, 2), 128) << "chin";
            EXPECT_EQ(texel(*tile, landmark(face, 199), 1, 2), 128) << "chin";
            // Cheeks: blush raises a (on a face turned well away, the far cheek is folded out of
            // sight, so only the near one); the nose tip and the forehead stay.
            const double turn = (nose.x - mix(landmark(face, 234), landmark(face, 454), 0.5).x) / width;
            for (const auto& [apple, side] : {std::pair{50, 116}, std::pair{280, 345}}) {
                const Point cheek = mix(landmark(face, apple), landmark(face, side), 0.3);
                const bool far = (cheek.x < nose.x) == (turn < 0.0);
                if (std::fabs(turn) < 0.15 || !far) {
                    EXPECT_GT(texel(*tile, cheek, 0, 1), 150) << "cheek " << apple;
                }
            }
            EXPECT_LT(texel(*tile, nose, 0, 1), 134) << "nose";
            EXPECT_LT(texel(*tile, landmark(face, 151), 0, 1), 134) << "forehead";
            // Brows: darker.
            for (const auto& [upper, lower] : {std::pair{105, 52}, std::pair{334, 282}}) {
                const Point brow = mix(landmark(face, upper), landmark(face, lower), 0.5);
                EXPECT_LT(texel(*tile, brow, 0, 0), 100) << "brow " << upper;
            }
            EXPECT_GT(texel(*tile, landmark(face, 151), 0, 0), 124) << "forehead";
            // Outside the face: nothing at all.
            const Point outside{double{tile->tileX} + 2.0, double{tile->tileY} + 2.0};
            EXPECT_EQ(texel(*tile, outside, 0, 3), 0);
            EXPECT_EQ(texel(*tile, outside, 0, 0), 128);
            EXPECT_EQ(texel(*tile, outside, 1, 2), 128);
        }
    }
    EXPECT_GE(faces, 5);
}

} // namespace
} // namespace orvane
