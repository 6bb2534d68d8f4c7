// The body channel against its plain form: the box of the non-zero texels found texel by texel, and
// every texel's dilation taken as the maximum over its whole square (clipped to the mask). The
// channel finds the box sixteen texels at a time and dilates by separable running maxima, whole
// rows at a time; the images must come out byte for byte the same.
#include "face/face_masks.h"

#include "mesh_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace orvane {
namespace {

TEST(BodyReference, TheChannelEqualsItsPlainFormByteForByte) {
    for (const std::size_t side : {std::size_t{160}, std::size_t{203}}) {
        FaceResult merged;
        merged.maskSize = static_cast<std::uint32_t>(side);
        FaceTrack track;
        track.mesh = test::drawnFace(0.45f, 0.4f, 0.45f);
        track.confidence = 0.9f;
        const std::vector<FaceTrack> tracks = {track};
        face_detail::FaceImagePool pool;
        const face_detail::FaceMaskPass pass = face_detail::mergeFaces(merged, tracks, tracks, {}, 2, 1280, 720, pool);
        // Blobs of body skin of every value, one touching the mask's edge.
        std::mt19937 random(static_cast<unsigned>(side));
        std::vector<std::uint8_t> sampled(side * side, 0);
        for (int blob = 0; blob < 6; ++blob) {
            const std::size_t cx = blob == 0 ? side - 3 : random() % side, cy = random() % side;
            const std::size_t radius = 3 + random() % 12;
            for (std::size_t y = cy > radius ? cy - radius : 0; y < std::min(side, cy + radius); ++y)
                for (std::size_t x = cx > radius ? cx - radius : 0; x < std::min(side, cx + radius); ++x)
                    sampled[y * side + x] = static_cast<std::uint8_t>(1 + random() % 255);
        }
        const face_detail::BodyChannel made = face_detail::makeBodyChannel(pass, side, sampled, {&tracks[0].mesh});

        std::vector<std::uint8_t> undilated = sampled;
        const Box4 b = meshBounds(tracks[0].mesh);
        const float fs = static_cast<float>(side);
        const auto texel = [&](float v) { return static_cast<std::size_t>(std::clamp(v, 0.0f, fs)); };
        for (std::size_t y = texel(std::floor(b[1] * fs)); y < texel(std::ceil((b[1] + b[3]) * fs)); ++y)
            for (std::size_t x = texel(std::floor(b[0] * fs)); x < texel(std::ceil((b[0] + b[2]) * fs)); ++x)
                if (pass.planes.interior[y * side + x] != 0)
                    undilated[y * side + x] = 255;
        std::size_t minX = side, minY = side, maxX = 0, maxY = 0;
        for (std::size_t y = 0; y < side; ++y)
            for (std::size_t x = 0; x < side; ++x)
                if (undilated[y * side + x] != 0) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        const auto r = static_cast<std::size_t>(std::clamp(static_cast<int>(std::lroundf(0.08f * b[2] * fs)), 2, 24));
        std::vector<std::uint8_t> dilated(side * side, 0);
        for (std::size_t y = 0; y < side; ++y)
            for (std::size_t x = 0; x < side; ++x)
                for (std::size_t v = y > r ? y - r : 0; v < std::min(side, y + r + 1); ++v)
                    for (std::size_t u = x > r ? x - r : 0; u < std::min(side, x + r + 1); ++u)
                        dilated[y * side + x] = std::max(dilated[y * side + x], undilated[v * side + u]);

        EXPECT_TRUE(made.undilated == undilated) << side;
        EXPECT_EQ(made.box, (std::array<std::size_t, 4>{minX, minY, maxX + 1, maxY + 1})) << side;
        EXPECT_TRUE(made.dilated == dilated) << side;
    }
}

} // namespace
} // namespace orvane
