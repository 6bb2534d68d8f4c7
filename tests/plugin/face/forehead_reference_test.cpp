// The forehead patch against its plain form: the pushed oval filled and blurred with float running
// sums one row and one column at a time, then every texel of its rectangle worked out on its own,
// through atlasLookup, in the order the conditions are written. The patch blurs across rows by
// counts, down columns four at a time, interpolates atlas rows once per row and works four texels
// at a time; its values and runs must come out the same, byte for byte.
#include "face/face_masks.h"
#include "face/face_zones.h"
#include "face/forehead_rows.h"
#include "face/rounding.h"

#include "mesh_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace orvane {
namespace {

using face_detail::ForeheadPatch;
using face_detail::ZoneFace;
using test::drawnFace;

// The head values use these as bad input, and infinity also seeds the searches for the oval's
// bounds.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The oval pushed out, filled and blurred, texel by texel with float running sums.
face_detail::ForeheadOval plainOval(std::uint32_t side, const Mesh& mesh, std::uint32_t width, std::uint32_t height) {
    struct Point {
        double x = 0.0, y = 0.0;
    };
    const double W = width, H = height, fs = side;
    const auto pixel = [&](std::size_t k) { return Point{double{mesh[k].x} * W, double{mesh[k].y} * H}; };
    const Point e1 = pixel(33), e2 = pixel(263), l1 = pixel(13), l2 = pixel(14);
    // The vector from the midpoint of points 13 and 14 to that of 33 and 263 gives the face's own
    // up direction, so the push below follows a rolled or upside-down face.
    const Point v = {(e1.x + e2.x) / 2 - (l1.x + l2.x) / 2, (e1.y + e2.y) / 2 - (l1.y + l2.y) / 2};
    const double vl = std::hypot(v.x, v.y);
    // Written as a negated comparison so that a length that is not a number also ends in an empty
    // oval. The size check below does the same.
    if (!(vl >= 0.001))
        return {};
    const Point u = {v.x / vl, v.y / vl};
    const Point top = pixel(10), chin = pixel(152), left = pixel(234), right = pixel(454);
    const double fh = std::hypot(top.x - chin.x, top.y - chin.y), fw = std::hypot(left.x - right.x, left.y - right.y);
    if (!(fh >= 4.0) || !(fw >= 4.0))
        return {};
    std::array<Point, 36> P{}, Q{};
    Point c{};
    for (std::size_t j = 0; j < 36; ++j) {
        P[j] = pixel(face_detail::kFaceOval[j]);
        c.x += P[j].x / 36.0;
        c.y += P[j].y / 36.0;
    }
    double minX = kInf, minY = kInf, maxX = -kInf, maxY = -kInf;
    for (std::size_t j = 0; j < 36; ++j) {
        const Point d = {P[j].x - c.x, P[j].y - c.y};
        // The floor avoids a division by zero for a point that sits on the centroid.
        const double dist = std::max(std::hypot(d.x, d.y), 0.001);
        const double cosA = (d.x * u.x + d.y * u.y) / dist, sinA = std::abs(d.x * u.y - d.y * u.x) / dist;
        // The push is strongest towards the top. With fh = 200 and fw = 150, a point straight up
        // moves (0.27 + 0.03) x 200 = 60 px, one straight sideways 6 + 9 = 15 px and one straight
        // down 6 px.
        const double push = (std::pow(std::max(cosA, 0.0), 1.5) * 0.27 + 0.03) * fh + sinA * 0.06 * fw;
        // The push happens in frame pixels, along the ray from the centroid. Only then is the
        // point scaled to the square plane, with separate factors for x and y, so a wide frame
        // does not distort the push.
        Q[j] = {(P[j].x + push * d.x / dist) * fs / W, (P[j].y + push * d.y / dist) * fs / H};
        minX = std::min(minX, Q[j].x);
        maxX = std::max(maxX, Q[j].x);
        minY = std::min(minY, Q[j].y);
        maxY = std::max(maxY, Q[j].y);
    }
    const auto s = static_cast<std::int32_t>(side);
    const auto clampTo = [s](double value) {
        // The range is checked before the cast, because casting a double that does not fit an
        // integer is undefined. A value that is not a number becomes 0.
        return !(value > 0.0) ? 0 : (value >= s ? s : static_cast<std::int32_t>(value));
    };
    // The blur radius follows the face width in plane texels: fw = 400 in a 1280 px frame with
    // side 640 gives 400 x 640 / 1280 x 0.02 = 4, a window of 9 texels. It is at least 1.
    const std::int32_t f =
        std::max(1, static_cast<std::int32_t>(std::lround(std::max(fw * fs / std::max(W, H) * 0.02, 1.0))));
    // The rectangle is widened by the blur radius so that the soft edge fits inside it, then
    // clamped to the plane. The upper bounds are exclusive, and a face wholly outside leaves an
    // empty rectangle.
    face_detail::ForeheadOval oval{clampTo(std::floor(minX) - f), clampTo(std::floor(minY) - f),
                                   clampTo(std::ceil(maxX) + f), clampTo(std::ceil(maxY) + f), {}};
    if (oval.x0 >= oval.x1 || oval.y0 >= oval.y1)
        return {};
    const std::int32_t rw = oval.x1 - oval.x0, rh = oval.y1 - oval.y0;
    const auto at = [rw](std::int32_t x, std::int32_t y) { return static_cast<std::size_t>(y * rw + x); };
    std::vector<float> fill(static_cast<std::size_t>(rw * rh), 0.0f), rows(fill.size(), 0.0f);
    for (std::int32_t y = oval.y0; y < oval.y1; ++y) {
        const double yc = y + 0.5;
        std::vector<double> crossings;
        // An edge counts when its ends lie on different sides of the row centre. The one-sided
        // comparison counts a vertex lying on the row consistently, so crossings come in pairs,
        // and a level edge is skipped before it could divide by zero.
        for (std::size_t j = 0, k = 35; j < 36; k = j++)
            if ((yc < Q[j].y) != (yc < Q[k].y))
                crossings.push_back(Q[k].x + (Q[j].x - Q[k].x) * (yc - Q[k].y) / (Q[j].y - Q[k].y));
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t p = 0; p + 1 < crossings.size(); p += 2)
            for (double x = std::max<double>(std::ceil(crossings[p] - 0.5), oval.x0);
                 x <= std::min<double>(std::floor(crossings[p + 1] - 0.5), oval.x1 - 1); x += 1.0)
                fill[at(static_cast<std::int32_t>(x) - oval.x0, y - oval.y0)] = 1.0f;
    }
    // The divisor stays the full window even at the rectangle's border, so texels beyond it count
    // as zero.
    const float norm = 1.0f / static_cast<float>(2 * f + 1);
    for (std::int32_t y = 0; y < rh; ++y) {
        float sum = 0.0f;
        // The sum starts with the first f texels; each step then adds the one entering at x + f
        // and drops the one leaving at x - f - 1. With f = 1, texel 0 sums texels 0 and 1, and
        // texel 2 adds texel 3 and drops texel 0.
        for (std::int32_t x = 0; x < std::min(f, rw); ++x)
            sum += fill[at(x, y)];
        for (std::int32_t x = 0; x < rw; ++x) {
            if (x + f < rw)
                sum += fill[at(x + f, y)];
            if (x - f - 1 >= 0)
                sum -= fill[at(x - f - 1, y)];
            rows[at(x, y)] = sum * norm;
        }
    }
    oval.blurred.assign(fill.size(), 0.0f);
    for (std::int32_t x = 0; x < rw; ++x) {
        // Unlike the 0 and 1 of the fill, these inputs are rounded fractions, so rounding builds
        // up down the column. Adding before subtracting is part of the result, and changing that
        // order could break the exact comparison.
        float sum = 0.0f;
        for (std::int32_t y = 0; y < std::min(f, rh); ++y)
            sum += rows[at(x, y)];
        for (std::int32_t y = 0; y < rh; ++y) {
            if (y + f < rh)
                sum += rows[at(x, y + f)];
            if (y - f - 1 >= 0)
                sum -= rows[at(x, y - f - 1)];
            oval.blurred[at(x, y)] = sum * norm;
        }
    }
    return oval;
}

ForeheadPatch plainPatch(std::uint32_t side, const face_detail::SharedPlanes& planes, const std::vector<float>& head,
                         const ZoneFace& face, std::uint32_t W, std::uint32_t H) {
    const face_detail::ForeheadOval oval = plainOval(side, *face.landmarks, W, H);
    ForeheadPatch patch;
    if (oval.x0 >= oval.x1 || oval.y0 >= oval.y1)
        return patch;
    // The values start at zero, so a texel skipped by one of the tests below stays 0 and joins no
    // run.
    patch = {oval.x0, oval.y0, oval.x1, oval.y1, std::vector<std::uint8_t>(oval.blurred.size(), 0), face.level, {}};
    const auto rw = static_cast<std::size_t>(oval.x1 - oval.x0);
    // These turn plane texels into frame pixels, the unit in which the crop is given.
    const float fw = static_cast<float>(W) / static_cast<float>(side), fh = static_cast<float>(H) / static_cast<float>(side);
    for (std::int32_t y = oval.y0; y < oval.y1; ++y)
        for (std::int32_t x = oval.x0; x < oval.x1; ++x) {
            const std::size_t k = static_cast<std::size_t>(y - oval.y0) * rw + static_cast<std::size_t>(x - oval.x0);
            // Blurred values up to one half give nothing, and the rest are stretched to 0 to 1 and
            // smoothed: 0.625 gives t = 0.25 and e = 0.0625 x 2.5 = 0.15625.
            const float t = std::clamp(2.0f * (oval.blurred[k] - 0.5f), 0.0f, 1.0f);
            const float e = t * t * (3.0f - 2.0f * t);
            if (!(e > 0.0f))
                continue;
            // Protection works in reverse: 0 leaves the full value, 51 leaves 0.8 and 255 removes
            // the texel.
            const float m = 1.0f - static_cast<float>(planes.protect[static_cast<std::size_t>(y) * side +
                                                                      static_cast<std::size_t>(x)]) /
                                       255.0f;
            if (!(m > 0.0f))
                continue;
            float h = 0.0f;
            if (!face_detail::atlasLookup(head, face.crop, face.cell, (static_cast<float>(x) + 0.5f) * fw,
                                          (static_cast<float>(y) + 0.5f) * fh, h))
                continue;
            // This has to come before the cap at 1, which would otherwise turn an infinite head
            // value into full strength.
            if (!std::isfinite(h) || !(h > 0.0f))
                continue;
            // The product is rounded to the nearest byte, halves upwards: e = 0.5, m = 0.8 and h =
            // 1 give 102. A texel that rounds to 0 is left out of the runs, so a run holds
            // non-zero values alone.
            const long value = std::lroundf(e * m * std::min(h, 1.0f) * 255.0f);
            if (value == 0)
                continue;
            patch.values[k] = static_cast<std::uint8_t>(std::min(value, 255L));
            // A run grows while texels of the same row touch, and its end is exclusive: texels 10,
            // 11 and 13 give the runs 10 to 12 and 13 to 14.
            if (!patch.runs.empty() && patch.runs.back().y == y && patch.runs.back().to == x)
                ++patch.runs.back().to;
            else
                patch.runs.push_back({y, x, x + 1});
        }
    return patch;
}

Mesh rolled(Mesh mesh, float cx, float cy, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    // Both coordinates are computed from the old point before the assignment. The turn is made in
    // fractions of the frame, not in pixels, so on a 1280 x 720 frame the outline is stretched as
    // well as turned.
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
    // As 97 leaves a remainder of 1 when divided by 3, the spots take turns: index 0 is not a
    // number, 97 is infinite, 194 is -2, and so on.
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
        const face_detail::ForeheadOval plainBlur = plainOval(640, c.mesh, c.W, c.H);
        const face_detail::ForeheadOval blur = face_detail::foreheadOval(640, c.mesh, c.W, c.H);
        // Two empty ovals would compare equal, so this makes sure the case really draws something.
        // The check for runs further down does the same for the patch.
        EXPECT_FALSE(plainBlur.blurred.empty()) << c.name;
        EXPECT_EQ(std::tie(blur.x0, blur.y0, blur.x1, blur.y1),
                  std::tie(plainBlur.x0, plainBlur.y0, plainBlur.x1, plainBlur.y1))
            << c.name;
        // The floats are compared exactly, with no tolerance; the blur has to round the same way
        // at each step.
        EXPECT_TRUE(blur.blurred == plainBlur.blurred) << c.name;
        const std::vector<FaceTrack> tracks = {trackOf(c.mesh)};
        FaceResult merged;
        face_detail::FaceImagePool pool;
        face_detail::FaceMaskPass pass = face_detail::mergeFaces(merged, tracks, tracks, {}, 2, c.W, c.H, pool);
        const ZoneFace zone{&tracks[0].mesh, pass.levels[0], c.crop, c.cell};
        // The merged protection goes first because the graded round overwrites the plane in place.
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
            // The sizes must agree before the loop, which indexes both lists with the same
            // position.
            ASSERT_EQ(patch.runs.size(), plain.runs.size()) << c.name;
            for (std::size_t k = 0; k < patch.runs.size(); ++k)
                EXPECT_EQ(std::tie(patch.runs[k].y, patch.runs[k].from, patch.runs[k].to),
                          std::tie(plain.runs[k].y, plain.runs[k].from, plain.runs[k].to))
                    << c.name << " run " << k;
        }
    }
}

TEST(ForeheadReference, WritingThePatchesEqualsItsPlainForm) {
    // Two overlapping faces over a merged and protected mask, the second face's patch written over
    // the first one's: the images and the count of new texels as written texel by texel.
    std::vector<float> head(65536);
    for (std::size_t i = 0; i < head.size(); ++i)
        head[i] = 0.6f + 0.5f * std::sin(static_cast<float>(i % 256) * 0.23f + static_cast<float>(i / 256) * 0.05f);
    const std::vector<FaceTrack> tracks = {trackOf(drawnFace(0.42f, 0.45f, 0.35f)),
                                           trackOf(rolled(drawnFace(0.55f, 0.4f, 0.3f), 0.55f, 0.4f, -0.3f))};
    FaceResult merged;
    face_detail::FaceImagePool pool;
    face_detail::FaceMaskPass pass = face_detail::mergeFaces(merged, tracks, tracks, {}, 2, 1280, 1280, pool);
    // Protection works on the pass that merging filled, so it comes second, and before the patches
    // read the protect plane.
    ASSERT_EQ(face_detail::protectFaces(pass, tracks, merged).size(), 2u);
    std::vector<ZoneFace> zones;
    // The levels are 40 and 140, different on purpose here: where the faces overlap, the result
    // shows whether the higher one wins.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        zones.push_back({&tracks[i].mesh, static_cast<std::uint8_t>(40 + 100 * i), {0, 0, 1280, 1280}, {0, 0, 256, 256}});
    const std::vector<ForeheadPatch> patches =
        face_detail::foreheadPatches(merged.maskSize, pass.planes, head, zones, 1280, 1280);
    // Both forms start from copies of the same merged result, so a difference can come from the
    // writing alone.
    FaceResult plain = merged, written = merged;
    for (const ForeheadPatch& patch : patches) {
        const auto rw = static_cast<std::size_t>(patch.x1 - patch.x0);
        for (const ForeheadPatch::Run& run : patch.runs)
            for (std::int32_t x = run.from; x < run.to; ++x) {
                const std::uint8_t byte =
                    patch.values[static_cast<std::size_t>(run.y - patch.y0) * rw + static_cast<std::size_t>(x - patch.x0)];
                const std::size_t i = static_cast<std::size_t>(run.y) * plain.maskSize + static_cast<std::size_t>(x);
                // The texel is tested before it is written, because the write makes its region
                // byte non-zero. For the same reason a texel covered by both patches is counted
                // once, for the first patch.
                if (plain.regions[4 * i] == 0 && plain.mask[4 * i] == 0)
                    ++plain.zoneSkinPixels;
                // Taking the maximum means a patch can raise a stored value but not lower it,
                // whichever face is written first. The level goes into the fourth byte of the mask
                // texel.
                plain.regions[4 * i] = std::max(plain.regions[4 * i], byte);
                plain.mask[4 * i + 3] = std::max(plain.mask[4 * i + 3], patch.level);
            }
    }
    face_detail::applyForeheadPatches(written, patches);
    // Without this, two counts of zero would pass as equal.
    EXPECT_GT(plain.zoneSkinPixels, 0u);
    EXPECT_EQ(written.zoneSkinPixels, plain.zoneSkinPixels);
    EXPECT_TRUE(written.regions == plain.regions);
    EXPECT_TRUE(written.mask == plain.mask);
}

TEST(ForeheadReference, FourTexelsAtATimeEqualOneAtATime) {
    // Edges of every test: the oval's half, values that round at a half, protection 0 and 255,
    // columns outside the cell and head values that are not finite, not positive or above 1;
    // rows of every length, so the tail is met too.
    std::mt19937 random(15);
    // The picks sit on and just above the half where the oval begins, and 1.3 reaches the clamp at
    // the top.
    const float blurredPicks[] = {0.0f, 0.5f, 0.5000001f, 0.51f, 0.6f, 0.75f, 0.99f, 1.0f, 1.3f};
    const float headPicks[] = {kNaN, kInf, -kInf, -0.1f, 0.0f, 1e-7f, 0.25f, 0.5f, 1.0f, 1.5f,
                               std::numeric_limits<float>::max()};
    // Lengths 0 to 67 leave tails of 0 to 3 texels after the groups of four, and include rows with
    // no full group.
    for (std::size_t count = 0; count <= 67; ++count)
        for (int round = 0; round < 40; ++round) {
            std::vector<float> blurred(count), top(count), bottom(count);
            // The output starts at 7, so a texel the row function fails to write does not pass for
            // a correct 0.
            std::vector<std::uint8_t> protect(count), fast(count, 7);
            std::vector<std::uint32_t> inside(count);
            // Each fifth round uses a weight of exactly 0, the edge where one of the two head rows
            // should carry all the weight.
            const float rowWeight = round % 5 == 0 ? 0.0f : std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            for (std::size_t k = 0; k < count; ++k) {
                const auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
                blurred[k] = random() % 2 ? pick(blurredPicks) : std::uniform_real_distribution<float>(0.4f, 1.0f)(random);
                top[k] = random() % 3 ? std::uniform_real_distribution<float>(-0.2f, 1.2f)(random) : pick(headPicks);
                bottom[k] = random() % 3 ? std::uniform_real_distribution<float>(-0.2f, 1.2f)(random) : pick(headPicks);
                // One texel in four gets protection 0 or 255, the two ends that random bytes would
                // seldom hit.
                protect[k] = static_cast<std::uint8_t>(random() % 4 == 0 ? (random() % 2) * 255 : random() % 256);
                // The flag is a whole-word mask, all bits set for inside and none for outside; the
                // one-texel form takes it as a bool.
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
        // Equal head rows make the interpolated value h itself, whatever the weight.
        face_detail::foreheadRowValues(blurred, protect, inside, head, head, 0.0f, 4, out);
        // The product may land slightly to either side of the half in float, so the expected byte
        // comes from the same float expression instead of from n + 1.
        EXPECT_EQ(out[0], std::min(std::lroundf(h * 255.0f), 255L)) << n;
    }
}

} // namespace
} // namespace orvane
