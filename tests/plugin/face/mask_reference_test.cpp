// The mask merge against its plain form: every texel of the face's rectangle worked out from the
// full distances to every outline, with no skipping. The merge skips rows, edges and runs it can
// tell make no difference; the images must come out byte for byte the same. The protection
// likewise against its plain texel-by-texel form.
#include "face/face_masks.h"
#include "face/mask_merge.h"

#include "mesh_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {
namespace {

using face_detail::SharedPlanes;
using face_detail::TexelRect;

// Side of the square mask in texels. Mesh coordinates are normalised and get multiplied by it.
constexpr std::uint32_t S = 640;

template <std::size_t N>
using Outline = std::array<std::uint16_t, N>;

// Landmark indices in order round the closed outline. The order matters, since neighbours in the
// list, and the last with the first, form the edges that the distance is measured to.
constexpr Outline<16> kEye1 = {33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246};
constexpr Outline<16> kEye2 = {263, 249, 390, 373, 374, 380, 381, 382, 362, 398, 384, 385, 386, 387, 388, 466};
constexpr Outline<20> kOuterLips = {61,  146, 91,  181, 84,  17, 314, 405, 321, 375,
                                    291, 409, 270, 269, 267, 0,  37,  39,  40,  185};
constexpr Outline<20> kInnerLips = {78,  95,  88,  178, 87,  14, 317, 402, 318, 324,
                                    308, 415, 310, 311, 312, 13, 82,  81,  80,  191};
constexpr Outline<10> kBrow1 = {46, 53, 52, 65, 55, 107, 66, 105, 63, 70};
constexpr Outline<10> kBrow2 = {276, 283, 282, 295, 285, 336, 296, 334, 293, 300};
// The first nine landmarks are one edge of the eye outline and the last five one edge of the brow,
// so the loop encloses the skin between eye and brow.
constexpr Outline<14> kLid1 = {33, 246, 161, 160, 159, 158, 157, 173, 133, 55, 65, 52, 53, 46};
constexpr Outline<14> kLid2 = {263, 466, 388, 387, 386, 385, 384, 398, 362, 285, 295, 282, 283, 276};
constexpr Outline<18> kSurround1 = {130, 25,  110, 24,  23,  22,  26,  112, 243,
                                    245, 128, 121, 120, 119, 118, 117, 111, 143};
constexpr Outline<18> kSurround2 = {359, 255, 339, 254, 253, 252, 256, 341, 463,
                                    465, 357, 350, 349, 348, 347, 346, 340, 372};

// The cubic 3t² - 2t³ on a clamped t, flat at both ends: 0.25 gives 0.15625 and 0.5 gives 0.5.
// Since it returns exactly 0 for t at or below 0, the callers can use that as their test for
// skipping a texel.
float smooth(float t) {
    const float c = std::clamp(t, 0.0f, 1.0f);
    return c * c * (3.0f - 2.0f * c);
}

// Rounds halves up, so 0.5 becomes 127.5 and then 128. Input must not be negative, since only the
// upper end is capped and the cast would wrap. A different rounding here would break the byte
// comparison.
std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::min(255L, std::lround(255.0f * v)));
}

// Bytes can only rise, so overlapping contributions may come in any order and a zero erases
// nothing.
void maxInto(std::uint8_t& byte, std::uint8_t value) {
    byte = std::max(byte, value);
}

// Signed distance (positive inside, even-odd rule) from (px, py) to the closed outline, in texels.
template <std::size_t N>
float distance(const Mesh& mesh, const Outline<N>& outline, float px, float py) {
    std::array<float, N> x{}, y{};
    for (std::size_t k = 0; k < N; ++k) {
        x[k] = mesh[outline[k]].x * static_cast<float>(S);
        y[k] = mesh[outline[k]].y * static_cast<float>(S);
    }
    float best = std::numeric_limits<float>::infinity();
    bool inside = false;
    // j starts at the last point, so the first pass handles the edge that closes the outline.
    for (std::size_t i = 0, j = N - 1; i < N; j = i++) {
        const float dx = x[i] - x[j], dy = y[i] - y[j];
        // The floor keeps the division finite when two neighbouring points coincide; t is then 0
        // and the distance is taken to that point.
        const float inverse = 1.0f / std::max(dx * dx + dy * dy, 1e-8f);
        // The position of the nearest point along the edge, clamped so that beyond an end the
        // distance is to the corner and not to the endless line.
        const float t = std::clamp(((px - x[j]) * dx + (py - y[j]) * dy) * inverse, 0.0f, 1.0f);
        const float ex = x[j] + t * dx - px, ey = y[j] + t * dy - py;
        best = std::min(best, ex * ex + ey * ey);
        // Only edges whose ends lie on different sides of py get to the division, so y[i] - y[j]
        // is not zero there. Each crossing to the right of the point flips the state, which is why
        // an outline that crosses itself has outside areas within it.
        if ((y[j] > py) != (y[i] > py) && px < (x[i] - x[j]) * (py - y[j]) / (y[i] - y[j]) + x[j])
            inside = !inside;
    }
    const float d = std::sqrt(best);
    return inside ? d : -d;
}

// The merge in its plain form.
TexelRect plainMerge(FaceResult& scratch, std::vector<std::uint8_t>& P, const Mesh& A, const Mesh& B,
                     SharedPlanes& planes, std::uint8_t level, float movement) {
    const auto side = static_cast<float>(S);
    // B, the measured mesh, alone sets the rectangle and the scale; A, the tracked one, only takes
    // part in the distances below.
    float minX = std::numeric_limits<float>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (const MeshPoint& p : B) {
        minX = std::min(minX, p.x * side);
        maxX = std::max(maxX, p.x * side);
        minY = std::min(minY, p.y * side);
        maxY = std::max(maxY, p.y * side);
    }
    const float w = maxX - minX, h = maxY - minY;
    // Margin around the face, growing with its longer side and the movement: 320 texels and a
    // movement of 0.04 give 320 * 0.065 = 20.8. It is at least 1 texel, which also keeps the
    // divisor M + wi positive.
    const float M = std::max(std::max(w, h) * (movement + 0.025f), 1.0f);
    const auto texel = [](float v) { return static_cast<std::int32_t>(std::clamp(v, 0.0f, static_cast<float>(S))); };
    // Rounded outwards, then clamped to the image, with the right and bottom ends excluded. A face
    // wholly outside collapses to an empty rectangle, and the merge returns it without having
    // written a texel.
    const TexelRect rect = {texel(std::floor(minX - M)), texel(std::floor(minY - M)), texel(std::ceil(maxX + M)),
                            texel(std::ceil(maxY + M))};
    if (rect[1] >= rect[3] || rect[0] >= rect[2])
        return rect;
    // Unit for the soft edges, 1/256 of the shorter side, so that they scale with the face. At 256
    // texels u is 1 and the widths are 1.5, 5, 3, 2, 9 and 1; small faces fall back to the lower
    // bounds of 0.5 or 0.75 texel.
    const float u = std::max(std::min(w, h), 1.0f) / 256.0f;
    const float m1 = std::max(1.5f * u, 0.5f), m2 = std::max(5.0f * u, 0.75f), e = std::max(3.0f * u, 0.5f);
    const float w2 = std::max(2.0f * u, 0.5f), wi = std::max(9.0f * u, 0.75f), wr = std::max(u, 0.5f);
    for (std::int32_t y = rect[1]; y < rect[3]; ++y)
        for (std::int32_t x = rect[0]; x < rect[2]; ++x) {
            // Distances are taken from the texel's centre.
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const std::size_t i = static_cast<std::size_t>(y) * S + static_cast<std::size_t>(x);
            const float dB = distance(B, face_detail::kFaceOval, px, py);
            // Rises from 0 at M texels outside the oval to 1 at wi inside it. With M = 20 and wi =
            // 9, the outline itself gets 20 / 29, which smooths to about 0.77.
            const float s1 = smooth((M + dB) / (M + wi));
            if (s1 <= 0.0f)
                continue;
            maxInto(P[i], toByte(s1));
            // Assigned, not raised to a maximum, so the latest merge sets the level. It is written
            // wherever s1 is above 0, even where the byte of s1 rounds to 0.
            scratch.mask[4 * i + 3] = level;
            if (dB <= 0.0f)
                continue;
            const float dA = distance(A, face_detail::kFaceOval, px, py);
            // The smaller distance counts, so a texel must lie inside both the measured and the
            // tracked oval to go on.
            const float s2 = smooth(std::min(dB, dA) / wi);
            if (s2 <= 0.0f)
                continue;
            planes.interior[i] = 1;
            float Ep = 0.0f, Lp = 0.0f, Bp = 0.0f, F = 0.0f;
            for (const Mesh* m : {&A, &B})
                for (const float d : {distance(*m, kEye1, px, py), distance(*m, kEye2, px, py)}) {
                    // Full protection starts 0.85 texel outside the outline and fades to 0 over
                    // another m2 texels: with m2 = 5 it ends 5.85 texels out. Taking the maximum
                    // over both meshes covers the eye where it was tracked and where it was
                    // measured.
                    Ep = std::max(Ep, smooth((d + 0.85f + m2) / m2));
                    // F gathers eyes, lips, brows and lids alike, all with the width m1, while the
                    // other values each use their own feature's width.
                    F = std::max(F, smooth((d + 0.85f + m1) / m1));
                }
            const float lipA = distance(A, kOuterLips, px, py), lipB = distance(B, kOuterLips, px, py);
            for (const float d : {lipA, lipB}) {
                Lp = std::max(Lp, smooth((d + 0.85f + e) / e));
                F = std::max(F, smooth((d + 0.85f + m1) / m1));
            }
            for (const Mesh* m : {&A, &B})
                for (const float d : {distance(*m, kBrow1, px, py), distance(*m, kBrow2, px, py)}) {
                    Bp = std::max(Bp, smooth((d + 0.85f + e) / e));
                    F = std::max(F, smooth((d + 0.85f + m1) / m1));
                }
            float Kp = 0.0f;
            for (const Mesh* m : {&A, &B})
                for (const float d : {distance(*m, kLid1, px, py), distance(*m, kLid2, px, py)}) {
                    Kp = std::max(Kp, smooth((d + 0.85f + e) / e));
                    F = std::max(F, smooth((d + 0.85f + m1) / m1));
                }
            // 0 at or outside either lip outline, and 1 from w2 texels inside both.
            const float Li = std::clamp(std::min(lipA, lipB) / w2, 0.0f, 1.0f);
            maxInto(planes.protect[i], toByte(std::max({Ep, Lp, Bp, Kp})));
            maxInto(planes.second[i], toByte(F));
            // The factors multiply, so one full protection removes the skin, and partial ones add
            // up: Ep and Lp of 0.5 with s2 = 1 and no others leave 0.25, stored as 64.
            maxInto(scratch.mask[4 * i], toByte(s2 * (1.0f - Ep) * (1.0f - Lp) * (1.0f - Bp) * (1.0f - Kp)));
            // The region image is optional; without it the mask and planes are already complete at
            // this point.
            if (scratch.regions.empty())
                continue;
            // The two rings are summed, so the total is capped at 1 before it is scaled.
            const float V = std::min(
                smooth(distance(B, kSurround1, px, py) / wi) + smooth(distance(B, kSurround2, px, py) / wi), 1.0f);
            maxInto(scratch.regions[4 * i + 1], toByte((1.0f - Ep) * V * s2));
            // Measured on A, the tracked mesh, unlike the eye surrounds just above, which use B.
            // The merge has to make the same choice to match.
            maxInto(scratch.regions[4 * i + 2], toByte(smooth(distance(A, kInnerLips, px, py) / wr)));
            maxInto(scratch.regions[4 * i + 3], toByte(std::max({smooth(Li) * s2, Bp, Ep})));
        }
    return rect;
}

// A blank set of output images: one byte per texel in the planes, four in the mask and regions.
// Each form of the merge gets its own set, since both write by raising what is already there.
struct Images {
    FaceResult scratch;
    std::vector<std::uint8_t> plane = std::vector<std::uint8_t>(S * S, 0);
    SharedPlanes planes{std::vector<std::uint8_t>(S * S, 0), std::vector<std::uint8_t>(S* S, 0),
                        std::vector<std::uint8_t>(S* S, 0)};
    Images() {
        scratch.mask.assign(S * S * 4, 0);
        scratch.regions.assign(S * S * 4, 0);
    }
};

// The face turned by `degrees` about its centre and moved by (dx, dy) (normalised).
Mesh moved(const Mesh& mesh, float cx, float cy, float degrees, float dx = 0.0f, float dy = 0.0f) {
    const float a = degrees * static_cast<float>(M_PI) / 180.0f, c = std::cos(a), s = std::sin(a);
    Mesh out = mesh;
    // The braces build the whole new point before it is assigned, so the second coordinate still
    // reads the old p.x.
    for (MeshPoint& p : out)
        p = {cx + dx + (p.x - cx) * c - (p.y - cy) * s, cy + dy + (p.x - cx) * s + (p.y - cy) * c};
    return out;
}

TEST(MaskMergeReference, TheMergeEqualsItsPlainFormByteForByte) {
    struct Case {
        const char* name;
        Mesh tracked, measured;
        float movement;
    };
    Mesh face = test::drawnFace(0.5f, 0.5f, 0.5f);
    // Eye surrounds: rings around the eyes (landmark order as the merge reads them).
    for (const auto& [ids, ex] :
         {std::pair{kSurround1, 0.5f - 0.125f * 0.5f}, std::pair{kSurround2, 0.5f + 0.125f * 0.5f}})
        for (std::size_t k = 0; k < ids.size(); ++k) {
            // 18 points, 20 degrees apart.
            const float a = 2.0f * static_cast<float>(M_PI) * static_cast<float>(k) / static_cast<float>(ids.size());
            face[ids[k]] = {ex + 0.043f * std::cos(a), 0.5f - 0.039f + 0.027f * std::sin(a)};
        }
    const Mesh small = test::drawnFace(0.2f, 0.3f, 0.06f);
    const Mesh scribbled = test::plausibleMesh(0.4f, 0.6f, 0.4f); // outlines that cross themselves
    // Tracked and measured meshes differ in some cases, because only then do the distances to A
    // and B disagree; the others stress rotation, small size, clipping at the image edge and the
    // even-odd rule.
    const std::vector<Case> cases = {
        {"large upright", face, face, 0.0f},
        {"tracked a little behind", moved(face, 0.5f, 0.5f, 3.0f, 0.004f, -0.003f), face, 0.04f},
        {"rolled 60 degrees", moved(face, 0.5f, 0.5f, 60.0f), moved(face, 0.5f, 0.5f, 58.0f), 0.0f},
        {"upside down", moved(face, 0.5f, 0.5f, 180.0f), moved(face, 0.5f, 0.5f, 180.0f), 0.1f},
        {"small", small, small, 0.0f},
        {"over the edge", moved(face, 0.5f, 0.5f, 20.0f, 0.4f, 0.3f), moved(face, 0.5f, 0.5f, 20.0f, 0.4f, 0.3f),
         0.02f},
        {"crossing outlines", scribbled, moved(scribbled, 0.4f, 0.6f, 7.0f), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceTrack tracked, measured;
        tracked.mesh = c.tracked;
        measured.mesh = c.measured;
        Images fast, plain;
        // The merge under test gets row bands while the plain form is one simple loop, so
        // splitting the work must not change a byte.
        face_detail::RowBands bands(3);
        const TexelRect got =
            face_detail::mergeMask(fast.scratch, fast.plane, tracked, measured, fast.planes, 9, c.movement, &bands);
        const TexelRect want =
            plainMerge(plain.scratch, plain.plane, c.tracked, c.measured, plain.planes, 9, c.movement);
        EXPECT_EQ(got, want);
        // Guards against a hollow pass in which both forms leave everything blank.
        EXPECT_GT(std::count_if(plain.plane.begin(), plain.plane.end(), [](std::uint8_t v) { return v != 0; }), 0);
        EXPECT_TRUE(fast.scratch.mask == plain.scratch.mask);
        EXPECT_TRUE(fast.scratch.regions == plain.scratch.regions);
        EXPECT_TRUE(fast.plane == plain.plane);
        EXPECT_TRUE(fast.planes.protect == plain.planes.protect);
        EXPECT_TRUE(fast.planes.second == plain.planes.second);
        EXPECT_TRUE(fast.planes.interior == plain.planes.interior);
    }
}

// The protection in its plain form: every face's skin capped by the protect plane, the faces with
// skin left kept and united into the result's images.
std::vector<std::size_t> plainProtect(face_detail::FaceMaskPass& pass, const std::vector<FaceTrack>& tracks,
                                      FaceResult& result) {
    // Indices into the tracks, in ascending order.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < pass.faceMasks.size() && i < tracks.size(); ++i) {
        const TexelRect& r = pass.rects[i];
        std::vector<std::uint8_t>& A = pass.faceMasks[i];
        bool any = false;
        for (std::int32_t y = r[1]; y < r[3]; ++y)
            for (std::int32_t x = r[0]; x < r[2]; ++x) {
                const std::size_t t = static_cast<std::size_t>(y) * S + static_cast<std::size_t>(x);
                // The most skin that protection leaves: a protect value of 200 caps it at 55, and
                // 255 removes it.
                const auto e = static_cast<std::uint8_t>(255 - pass.planes.protect[t]);
                A[4 * t] = std::min(A[4 * t], e);
                A[4 * t + 2] = std::min(A[4 * t + 2], e);
                // Only channel 0 decides whether a face is kept, though channel 2 is capped too.
                any = any || A[4 * t] != 0;
            }
        if (any)
            kept.push_back(i);
    }
    // A second pass, so a dropped face adds nothing to the result: neither its plane nor its level
    // nor its regions.
    for (const std::size_t i : kept) {
        const TexelRect& r = pass.rects[i];
        for (std::int32_t y = r[1]; y < r[3]; ++y)
            for (std::int32_t x = r[0]; x < r[2]; ++x) {
                const std::size_t t = static_cast<std::size_t>(y) * S + static_cast<std::size_t>(x);
                std::uint8_t* m = &result.mask[4 * t];
                m[0] = std::max(m[0], pass.facePlanes[i][t]);
                // The mean of both planes, rounded up: 200 and 101 give 302 / 2 = 151. The sum is
                // computed as int, so it may pass 255, and the largest result, 511 / 2 = 255,
                // still fits the byte.
                m[1] =
                    std::max(m[1], static_cast<std::uint8_t>((pass.planes.protect[t] + pass.planes.second[t] + 1) / 2));
                m[3] = std::max(m[3], pass.faceMasks[i][4 * t + 3]);
                for (std::size_t k = 0; k < 4; ++k)
                    result.regions[4 * t + k] = std::max(result.regions[4 * t + k], pass.faceRegions[i][4 * t + k]);
            }
    }
    return kept;
}

TEST(MaskMergeReference, TheProtectionEqualsItsPlainFormByteForByte) {
    // Three faces: two overlapping (one rolled), and one whose skin the protect plane covers whole
    // (it is dropped); channel 2 of the masks holds skin the cap must also lower.
    const Mesh left = test::drawnFace(0.35f, 0.45f, 0.45f);
    const Mesh right = moved(test::drawnFace(0.62f, 0.55f, 0.35f), 0.62f, 0.55f, 25.0f);
    const Mesh covered = test::drawnFace(0.15f, 0.8f, 0.2f);
    std::vector<FaceTrack> tracks(3);
    tracks[0].mesh = left;
    tracks[1].mesh = right;
    tracks[2].mesh = covered;
    FaceResult result;
    face_detail::FaceImagePool pool;
    // The same tracks serve as tracked and measured, so both ovals coincide.
    face_detail::FaceMaskPass pass = face_detail::mergeFaces(result, tracks, tracks, {}, 1, 1280, 720, pool);
    ASSERT_EQ(pass.rects.size(), 3u);
    for (std::size_t i = 0; i < pass.faceMasks.size(); ++i)
        for (std::size_t t = 0; t < std::size_t{S} * S; ++t)
            pass.faceMasks[i][4 * t + 2] = static_cast<std::uint8_t>((t * 7 + i * 31) % 256);
    // Done after the merge, which supplies the rectangle. A protect value of 255 caps the third
    // face's skin at 0 throughout.
    for (std::int32_t y = pass.rects[2][1]; y < pass.rects[2][3]; ++y)
        for (std::int32_t x = pass.rects[2][0]; x < pass.rects[2][2]; ++x)
            pass.planes.protect[static_cast<std::size_t>(y) * S + static_cast<std::size_t>(x)] = 255;
    // Both copies must be taken before protectFaces runs, as it changes the pass and the result in
    // place.
    FaceResult plainResult = result;
    face_detail::FaceMaskPass plainPass = pass;
    face_detail::RowBands bands(3);
    const std::vector<std::size_t> kept = face_detail::protectFaces(pass, tracks, result, &bands);
    const std::vector<std::size_t> plainKept = plainProtect(plainPass, tracks, plainResult);
    // The fixed expectation catches the case where both forms agree on a wrong selection.
    EXPECT_EQ(kept, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(kept, plainKept);
    EXPECT_TRUE(pass.faceMasks == plainPass.faceMasks);
    EXPECT_TRUE(result.mask == plainResult.mask);
    EXPECT_TRUE(result.regions == plainResult.regions);
}

} // namespace
} // namespace orvane
