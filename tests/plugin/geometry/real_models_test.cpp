// The geometry worker on the real models and photos kept beside the project: a steady stream of
// one photo keeps both faces' ids and settles to landmarks that do not move at all; the photo
// shifted a few pixels per frame is followed within a frame or two; after a jump no makeup tile
// is drawn where a face was. Skipped without them.
#include "geometry/smooth_face_worker.h"

#include "face_test_support.h"
#include "geometry_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {
namespace {

// The photo scaled to long side 960 (as render stages it), shifted right by `shift` pixels (the
// uncovered columns black).
std::shared_ptr<FaceInput> staged(const FaceInput& photo, int shift, std::uint64_t frameNumber, double captureMs) {
    auto in = test::frame(photo.width, photo.height, frameNumber, captureMs);
    for (std::uint32_t y = 0; y < photo.height; ++y)
        for (std::uint32_t x = 0; x < photo.width; ++x) {
            const long from = static_cast<long>(x) - shift;
            if (from < 0 || from >= static_cast<long>(photo.width))
                continue;
            const std::size_t s = (static_cast<std::size_t>(y) * photo.width + static_cast<std::size_t>(from)) * 4;
            const std::size_t d = (static_cast<std::size_t>(y) * photo.width + x) * 4;
            std::copy_n(&photo.pixels[s], 4, &in->pixels[d]);
        }
    return in;
}

class RealGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        const auto shared = test::sharedDir();
        if (!shared)
            GTEST_SKIP() << "real models and photos not present";
        photo = test::loadPhoto(*shared / "photos" / "laos.jpg");
        ASSERT_LE(std::max(photo.width, photo.height), 960u) << "the test assumes a photo render would not shrink";
        worker = std::make_unique<SmoothFaceWorker>(*shared / "models", ORVANE_TEST_ORT_PATH);
    }

    std::shared_ptr<const SmoothFaceResult> run(int shift, std::uint64_t n) {
        worker->submit(staged(photo, shift, n, 10000.0 + 33.0 * static_cast<double>(n)), photo.width, photo.height);
        EXPECT_TRUE(test::waitIdle(*worker, std::chrono::milliseconds(10000)));
        return worker->pick(n);
    }

    FaceInput photo;
    std::unique_ptr<SmoothFaceWorker> worker;
};

TEST_F(RealGeometry, ASteadyPhotoKeepsBothFacesStill) {
    std::vector<StillFaceLm> previous;
    for (std::uint64_t n = 1; n <= 110; ++n) {
        const auto r = run(0, n);
        ASSERT_NE(r, nullptr) << "frame " << n;
        ASSERT_EQ(r->stills.size(), 2u) << "frame " << n;
        for (std::size_t i = 0; i < previous.size(); ++i) {
            EXPECT_EQ(r->stills[i].id, previous[i].id);
            if (n > 90) { // settled: the shape filter has converged (a little under three seconds)
                EXPECT_EQ(r->stills[i].points, previous[i].points) << "face " << i << " frame " << n;
            }
        }
        previous = r->stills;
    }
    EXPECT_EQ(worker->pick(110)->grids.size(), 2u);
}

TEST_F(RealGeometry, AShiftedPhotoIsFollowed) {
    for (std::uint64_t n = 1; n <= 10; ++n)
        run(0, n);
    const auto settled = worker->pick(10);
    ASSERT_EQ(settled->stills.size(), 2u);
    int shift = 0;
    std::shared_ptr<const SmoothFaceResult> r;
    for (std::uint64_t n = 11; n <= 30; ++n)
        r = run(shift += 3, n);
    ASSERT_EQ(r->stills.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(r->stills[i].id, settled->stills[i].id);
        // Landmark 1 (nose tip) moved with the photo, lagging at most two frames (6 pixels).
        const double moved = double{r->stills[i].points[2]} - double{settled->stills[i].points[2]};
        EXPECT_GT(moved, shift - 6.5) << "face " << i;
        EXPECT_LT(moved, shift + 3.0) << "face " << i;
    }
}

// The photo jumps 150 pixels sideways and back while the detector rests (frames 33 ms apart, the
// regions followed from the last frame): every makeup tile of every result lies on a face where it
// is in that frame, never where it was, and both faces have their tiles again within three frames.
TEST_F(RealGeometry, AfterAJumpNoTileStaysWhereAFaceWas) {
    std::array<float, 9> amounts{};
    amounts[2] = 100.0f; // lip
    worker->setMakeup(amounts);
    std::shared_ptr<const SmoothFaceResult> r;
    for (std::uint64_t n = 1; n <= 10; ++n)
        r = run(0, n);
    ASSERT_EQ(r->tiles.size(), 2u);
    std::vector<std::pair<double, double>> home; // the tiles' centres on the still photo
    for (const MakeupFaceTile& t : r->tiles)
        home.push_back({double{t.tileX} + 0.5 * double{t.tileSize}, double{t.tileY} + 0.5 * double{t.tileSize}});
    const double reach = 0.15 * double{r->tiles[0].tileSize};
    std::uint64_t n = 10;
    for (const int shift : {150, 0, 150, 0}) {
        int back = -1;
        for (int k = 0; k < 8; ++k) {
            r = run(shift, ++n);
            ASSERT_NE(r, nullptr);
            for (const MakeupFaceTile& t : r->tiles) {
                const double cx = double{t.tileX} + 0.5 * double{t.tileSize};
                const double cy = double{t.tileY} + 0.5 * double{t.tileSize};
                const bool onAFace = std::any_of(home.begin(), home.end(), [&](const auto& h) {
                    return std::hypot(cx - (h.first + shift), cy - h.second) < reach;
                });
                EXPECT_TRUE(onAFace) << "shift " << shift << ", frame " << k << " after the jump: a tile at " << cx
                                     << ", " << cy;
            }
            if (back < 0 && r->tiles.size() == 2)
                back = k;
        }
        EXPECT_GE(back, 0) << "shift " << shift << ": both faces' tiles come back";
        EXPECT_LE(back, 2) << "shift " << shift;
    }
}

} // namespace
} // namespace orvane
