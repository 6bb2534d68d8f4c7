// The forehead patch against its plain form: every texel of the blurred oval's rectangle worked out
// on its own, through atlasLookup, in the order the conditions are written. The patch interpolates
// atlas rows once per row and works four texels at a time; its values and runs must come out the
// same, byte for byte.
#include "face/face_masks.h"
#include "face/face_zones.h"
#include "face/forehead_rows.h"
#include "face/rounding.h"

#include "mesh_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace orvane {
namespace {

using face_detail::ForeheadPatch;
using face_detail::ZoneFace;
using test::drawnFace;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

ForeheadPatch plainPatch(std::uint32_t side, const face_detail::SharedPlanes& planes, const std::vector<float>& head,
                         const ZoneFace& face, std::uint32_t W, std::uint32_t H) {
    const face_detail::ForeheadOval oval = face_detail::foreheadOval(side, *face.landmarks, W, H);
    ForeheadPatch patch;
    if (oval.x0 >= oval.x1 || oval.y0 >= oval.y1)
        return patch;
    patch = {oval.x0, oval.y0, oval.x1, oval.y1, std::vector<std::uint8_t>(oval.blurred.size(), 0), face.level, {}};
    const auto rw = static_cast<std::size_t>(oval.x1 - oval.x0);
    const float fw = static_cast<float>(W) / static_cast<float>(side), fh = static_cast<float>(H) / static_cast<float>(side);
    for (std::int32_t y = oval.y0; y < oval.y1; ++y)
        for (std::int32_t x = oval.x0; x < oval.x1; ++x) {
            const std::size_t k = static_cast<std::size_t>(y - oval.y0) * rw + static_cast<std::size_t>(x - oval.x0);
            const float t = std::clamp(2.0f * (oval.blurred[k] - 0.5f), 0.0f, 1.0f);
            const float e = t * t * (3.0f - 2.0f * t);
            if (!(e > 0.0f))
                continue;
            const float m = 1.0f - static_cast<float>(planes.protect[static_cast<std::size_t>(y) * side +
                                                                      static_cast<std::size_t>(x)]) /
                                       255.0f;
            if (!(m > 0.0f))
                continue;
            float h = 0.0f;
            if (!face_detail::atlasLookup(head, face.crop, face.cell, (static_cast<float>(x) + 0.5f) * fw,
                                          (static_cast<float>(y) + 0.5f) * fh, h))
                continue;
            if (!std::isfinite(h) || !(h > 0.0f))
                continue;
            const long value = std::lroundf(e * m * std::min(h, 1.0f) * 255.0f);
            if (value == 0)
                continue;
            patch.values[k] = static_cast<std::uint8_t>(std::min(value, 255L));
            if (!patch.runs.empty() && patch.runs.back().y == y && patch.runs.back().to == x)
                ++patch.runs.back().to;
            else
                patch.runs.push_back({y, x, x + 1});
        }
    return patch;
}

Mesh rolled(Mesh mesh, float cx, float cy, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    for (MeshPoint& p : mesh)
        p = {cx + (p.x - cx) * c - (p.y - cy) * s, cy + (p.x - cx) * s + (p.y - cy) * c};
    return mesh;
}

FaceTrack trackOf(const Mesh& mesh) {
    FaceTrack t;
    t.mesh = mesh;
    t.confidence = 0.9f;
    return t;
}

TEST(ForeheadReference, ThePatchEqualsItsPlainFormByteForByte) {
    // A head plane of smooth values with steps, spots above 1, below 0, not a number and infinite;
    // crops and cells that leave some of the patch outside the cell; the protection as merged, and
    // a protect plane of every value.
    std::vector<float> head(65536);
    for (std::size_t i = 0; i < head.size(); ++i)
        head[i] = 0.5f + 0.7f * std::sin(static_cast<float>(i % 256) * 0.17f) * std::cos(static_cast<float>(i / 256) * 0.09f);
    for (std::size_t i = 0; i < head.size(); i += 97)
        head[i] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? kInf : -2.0f);
    const struct {
        const char* name;
        Mesh mesh;
        std::uint32_t W, H;
        Box4 crop, cell;
    } cases[] = {
        {"upright, whole frame", drawnFace(0.5f, 0.45f, 0.4f), 1280, 1280, {0, 0, 1280, 1280}, {0, 0, 256, 256}},
        {"rolled, crop of a wide frame", rolled(drawnFace(0.45f, 0.5f, 0.35f), 0.45f, 0.5f, 0.5f), 1280, 720,
         {300, 60, 620, 620}, {128, 0, 128, 128}},
        {"upside down, tight cell", rolled(drawnFace(0.5f, 0.5f, 0.3f), 0.5f, 0.5f, 3.1f), 1280, 720,
         {450, 150, 380, 380}, {0, 128, 128, 128}},
        {"over the corner", drawnFace(0.93f, 0.1f, 0.5f), 1280, 720, {900, 0, 500, 500}, {128, 128, 128, 128}},
        {"small", drawnFace(0.3f, 0.6f, 0.06f), 1920, 1080, {500, 560, 140, 140}, {0, 0, 64, 64}},
    };
    for (const auto& c : cases) {
        const std::vector<FaceTrack> tracks = {trackOf(c.mesh)};
        FaceResult merged;
        face_detail::FaceImagePool pool;
        face_detail::FaceMaskPass pass = face_detail::mergeFaces(merged, tracks, tracks, {}, 2, c.W, c.H, pool);
        const ZoneFace zone{&tracks[0].mesh, pass.levels[0], c.crop, c.cell};
        for (const bool graded : {false, true}) {
            if (graded)
                for (std::size_t i = 0; i < pass.planes.protect.size(); ++i)
                    pass.planes.protect[i] = static_cast<std::uint8_t>((i * 7 + i / 640) % 256);
            const ForeheadPatch plain = plainPatch(merged.maskSize, pass.planes, head, zone, c.W, c.H);
            const std::vector<ForeheadPatch> made =
                face_detail::foreheadPatches(merged.maskSize, pass.planes, head, {zone}, c.W, c.H);
            ASSERT_EQ(made.size(), 1u) << c.name;
            const ForeheadPatch& patch = made[0];
            EXPECT_FALSE(plain.runs.empty()) << c.name;
            EXPECT_EQ(std::tie(patch.x0, patch.y0, patch.x1, patch.y1, patch.level),
                      std::tie(plain.x0, plain.y0, plain.x1, plain.y1, plain.level))
                << c.name;
            EXPECT_TRUE(patch.values == plain.values) << c.name << (graded ? ", graded protection" : "");
            ASSERT_EQ(patch.runs.size(), plain.runs.size()) << c.name;
            for (std::size_t k = 0; k < patch.runs.size(); ++k)
                EXPECT_EQ(std::tie(patch.runs[k].y, patch.runs[k].from, patch.runs[k].to),
                          std::tie(plain.runs[k].y, plain.runs[k].from, plain.runs[k].to))
                    << c.name << " run " << k;
        }
    }
}

TEST(ForeheadReference, FourTexelsAtATimeEqualOneAtATime) {
    // Edges of every test: the oval's half, values that round at a half, protection 0 and 255,
    // columns outside the cell and head values that are not finite, not positive or above 1;
    // rows of every length, so the tail is met too.
    std::mt19937 random(15);
    const float blurredPicks[] = {0.0f, 0.5f, 0.5000001f, 0.51f, 0.6f, 0.75f, 0.99f, 1.0f, 1.3f};
    const float headPicks[] = {kNaN, kInf, -kInf, -0.1f, 0.0f, 1e-7f, 0.25f, 0.5f, 1.0f, 1.5f,
                               std::numeric_limits<float>::max()};
    for (std::size_t count = 0; count <= 67; ++count)
        for (int round = 0; round < 40; ++round) {
            std::vector<float> blurred(count), top(count), bottom(count);
            std::vector<std::uint8_t> protect(count), fast(count, 7);
            std::vector<std::uint32_t> inside(count);
            const float rowWeight = round % 5 == 0 ? 0.0f : std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            for (std::size_t k = 0; k < count; ++k) {
                const auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
                blurred[k] = random() % 2 ? pick(blurredPicks) : std::uniform_real_distribution<float>(0.4f, 1.0f)(random);
                top[k] = random() % 3 ? std::uniform_real_distribution<float>(-0.2f, 1.2f)(random) : pick(headPicks);
                bottom[k] = random() % 3 ? std::uniform_real_distribution<float>(-0.2f, 1.2f)(random) : pick(headPicks);
                protect[k] = static_cast<std::uint8_t>(random() % 4 == 0 ? (random() % 2) * 255 : random() % 256);
                inside[k] = random() % 8 == 0 ? 0u : ~0u;
            }
            face_detail::foreheadRowValues(blurred.data(), protect.data(), inside.data(), top.data(), bottom.data(),
                                           rowWeight, count, fast.data());
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_EQ(fast[k], face_detail::foreheadValue(blurred[k], protect[k], inside[k] != 0, top[k],
                                                              bottom[k], rowWeight))
                    << "count " << count << " texel " << k << " blurred " << blurred[k] << " top " << top[k]
                    << " bottom " << bottom[k] << " weight " << rowWeight;
        }
    // Values that round at exactly a half: e = m = 1 and h = (n + 0.5) / 255.
    for (int n = 0; n < 255; ++n) {
        const float h = (static_cast<float>(n) + 0.5f) / 255.0f;
        std::uint8_t out[4] = {};
        const float blurred[4] = {1, 1, 1, 1}, head[4] = {h, h, h, h};
        const std::uint8_t protect[4] = {};
        const std::uint32_t inside[4] = {~0u, ~0u, ~0u, ~0u};
        face_detail::foreheadRowValues(blurred, protect, inside, head, head, 0.0f, 4, out);
        EXPECT_EQ(out[0], std::min(std::lroundf(h * 255.0f), 255L)) << n;
    }
}

} // namespace
} // namespace orvane
