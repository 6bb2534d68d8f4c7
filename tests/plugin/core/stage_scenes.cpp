/*
 * Fills the main effect's values with made-up bodies, faces and makeup, so that the later stages
 * can be drawn without any real analysis. Positions and amplitudes derive from the frame's width
 * and height, so one scene fits any frame size that is large enough. Each setter writes its own
 * group of values, but setFaceShaping and setShapeColour share face_shape_on. growFaceWarps
 * changes rectangles, axes and fields already in place, so it has to run after the slimming and
 * shaping setters. turnOnEveryLaterStage combines all the setters except that one.
 */
#include "stage_scenes.h"

#include <algorithm>
#include <cmath>

namespace orvane::test {

namespace {

using effect::float4;
using effect::Texture;

// Calls texel once for each place with whole-number coordinates. Callers that pack several blocks
// into one texture find the block with a division and the place inside it with the remainder.
template <class F>
Texture textureOf(uint32_t width, uint32_t height, F texel) {
    Texture t = Texture::filled(width, height, {});
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            t.at(x, y) = texel(x, y);
    return t;
}

// Rounds to the nearest of the 256 levels an 8-bit channel can hold, so a float texture carries
// the same values as a byte one: 0.5 becomes 128/255, about 0.502. Values outside 0 to 1 are
// clamped first.
float byteOf(float v) {
    return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
}

// A smooth, uneven displacement field over one 64 x 64 block, amplitude in pixels.
float4 fieldCell(uint32_t block, uint32_t x, uint32_t y, float amplitude) {
    // Dividing by 63 puts the first and last texel at exactly 0 and 1, where bump is practically
    // zero. The displacement thus fades out at the block's border and leaves no step there. The
    // wave changes with the block number, so reading the wrong block gives a different picture.
    const float u = static_cast<float>(x) / 63.0f;
    const float v = static_cast<float>(y) / 63.0f;
    const float bump = std::sin(3.14159f * u) * std::sin(3.14159f * v);
    const float k = static_cast<float>(block) + 1.0f;
    return {amplitude * bump * std::cos(2.1f * k * u + v), amplitude * bump * std::sin(1.7f * v * k - u), 0.0f, 0.0f};
}

// An ellipse's soft inside (1 inside, 0 outside) at (u, v) in 0..1 block units.
float blob(float u, float v, float cu, float cv, float ru, float rv) {
    // d is 1 on the ellipse itself. The result is 1 up to d = 0.8, 0.5 on the ellipse and 0 from d
    // = 1.2 outwards. Both radii must be non-zero.
    const float d = std::sqrt((u - cu) * (u - cu) / (ru * ru) + (v - cv) * (v - cv) / (rv * rv));
    return std::clamp((1.2f - d) / 0.4f, 0.0f, 1.0f);
}

// The shorter side is the measure, so sizes stay within the frame in portrait and landscape alike.
float scaleOf(uint32_t width, uint32_t height) {
    return static_cast<float>(std::min(width, height));
}

} // namespace

// Lays out one upright body from the shoulder width s. For a 200 x 100 frame s is 28, the neck
// lies at (100, 28) and the first point of arm_l at (120.16, 49). The strengths in amount, amount3
// and arm are not set here; fullBody adds them.
body_shape::BodyWarpValues bodyAt(uint32_t width, uint32_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float s = 0.28f * scaleOf(width, height); // shoulder width
    const float cx = 0.5f * w;
    const float neckY = 0.28f * h;
    body_shape::BodyWarpValues b;
    b.neck = {cx, neckY, 0.0f, 1.0f};
    b.scale = {s, 1.7f, 1.0f, 1.0f};
    b.head = {cx, neckY - 0.25f * s, cx, neckY - 0.35f * s};
    b.head_axis = {0.28f * s, 0.36f * s, 0.0f, 1.0f};
    b.wpos = {0.52f, 0.47f, 0.38f, 0.46f};
    b.wneg = {0.50f, 0.45f, 0.36f, 0.44f};
    b.amount2 = {0.0f, 1.0f, w, h};   // content down to the frame's bottom
    b.bounds = {0.0f, w, 0.0f, 0.0f}; // and from its top
    // Left shoulder on the frame's right (the +across side); arms hanging beside the torso, elbows out.
    b.arm_l = {cx + 0.72f * s, neckY + 0.75f * s, cx + 0.70f * s, neckY + 1.35f * s};
    // Not an exact mirror of the left arm, so mixing up the two sides changes the values.
    b.arm_r = {cx - 0.74f * s, neckY + 0.72f * s, cx - 0.66f * s, neckY + 1.30f * s};
    b.shoulders = {cx + 0.5f * s, neckY + 0.08f * s, cx - 0.5f * s, neckY + 0.08f * s};
    return b;
}

body_shape::BodyWarpValues fullBody(uint32_t width, uint32_t height) {
    body_shape::BodyWarpValues b = bodyAt(width, height);
    // Taken back from the finished values instead of being computed again, so both functions stay
    // in step when the layout in bodyAt changes.
    const float s = b.scale.x;
    const float cx = b.neck.x;
    const float neckY = b.neck.y;
    b.amount = {0.9f, 0.8f, 0.5f, 0.6f};
    // Sets x alone: y and the frame size in z and w come from bodyAt, and the right-hand bound
    // further down is computed from z.
    b.amount2.x = 0.7f;
    // Left upper and fore arm fully gated, right forearm at half.
    b.amount3 = {0.3f, -0.4f, 0.8f, 1.0f + 31.0f + 31.0f * 32.0f + 16.0f * 32768.0f};
    b.arm = {0.8f, 0.6f, -0.5f, 0.7f};
    b.bust = {cx, neckY, 0.0f, 1.0f};
    b.bust2 = {1.0f, 0.0f, s, 0.45f * 0.8f};
    b.bust3 = {b.arm_l.x, b.arm_l.y, b.arm_l.z, b.arm_l.w};
    b.bust4 = {b.arm_r.x, b.arm_r.y, b.arm_r.z, b.arm_r.w};
    // Starts from the second point of each arm and moves it 0.05 s towards the middle, hence the
    // opposite signs, and 0.15 s down.
    b.bust5 = {b.arm_l.z - 0.05f * s, b.arm_l.w + 0.15f * s, b.arm_r.z + 0.05f * s, b.arm_r.w + 0.15f * s};
    b.bust6 = {0.9f, 0.6f, 0.12f, 2.0f};
    b.hip = {2.0f, 0.0f, 0.0f, 0.0f};
    b.hip_hand = {1.75f, 0.8f, 1.9f, 0.5f};
    b.hip_span = {0.40f, 0.62f, 0.38f, 0.60f};
    // A picture-in-picture border on the right.
    b.bounds = {0.0f, b.amount2.z * 0.92f, 0.2f, 0.0f};
    return b;
}

void setMultiPersonField(effect::MainEffectValues& v, uint32_t width, uint32_t height) {
    // Analysis image at half size; cells every 4 analysis pixels.
    const uint32_t gw = (width / 2 + 3) / 4 + 1;
    // Rounds up to whole cells and adds the closing node. A height of 100 gives 50 analysis
    // pixels, 13 cells and 14 nodes, which reach to 52. Width and height must be at least 2, or
    // the division by gw - 1 or gh - 1 below would be by zero.
    const uint32_t gh = (height / 2 + 3) / 4 + 1;
    const float amplitude = 0.04f * scaleOf(width, height);
    v.body_multi = {1.0f, static_cast<float>(gw), static_cast<float>(gh), 0.7f};
    // The factor 0.5 matches the half-size analysis image from which the grid size was computed.
    v.body_multi_map = {0.5f, 0.5f, 0.0f, 0.0f};
    v.body_multi_field = textureOf(gw, gh, [&](uint32_t x, uint32_t y) {
        const float u = static_cast<float>(x) / static_cast<float>(gw - 1);
        const float t = static_cast<float>(y) / static_cast<float>(gh - 1);
        return float4{amplitude * std::sin(5.0f * u + 2.0f * t), amplitude * std::cos(4.0f * t - u), 0.0f, 0.0f};
    });
}

void setFaceSlimming(effect::MainEffectValues& v, uint32_t width, uint32_t height, float faces) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float amplitude = 0.05f * scaleOf(width, height);
    // Every block holds a field, so a count that lets too many in shows.
    v.face_slim_field =
        textureOf(384, 64, [&](uint32_t x, uint32_t y) { return fieldCell(x / 64, x % 64, y, amplitude); });
    // The face count goes in unchecked as a float. Three rectangles are filled in whatever it
    // says, so with a count of 2 the third is present but must have no effect.
    v.face_slim = {0.8f, faces, 0.0f, 0.0f};
    // Two opposite corners in frame pixels; growFaceWarps takes z - x as the width.
    v.face_slim_r[0] = {0.2f * w, 0.15f * h, 0.62f * w, 0.8f * h};
    v.face_slim_r[1] = {0.5f * w, 0.3f * h, 0.95f * w, 0.95f * h};
    v.face_slim_r[2] = {0.0f, 0.0f, 0.5f * w, 0.5f * h};
}

void setFaceShaping(effect::MainEffectValues& v, uint32_t width, uint32_t height) {
    const float side = 0.6f * scaleOf(width, height);
    const float amplitude = 0.05f * scaleOf(width, height);
    const float angle = 0.35f;
    // The axes are a rotation divided by the grid's side, so they turn a pixel offset into a
    // fraction of the grid. In a 200 x 100 frame the side is 60 and each axis has length 1/60,
    // from which growFaceWarps gets the 60 back.
    const float ca = std::cos(angle) / side;
    const float sa = std::sin(angle) / side;
    v.face_shape_field =
        textureOf(384, 64, [&](uint32_t x, uint32_t y) { return fieldCell(x / 64 + 2, x % 64, y, amplitude); });
    v.face_shape_on.x = 0.9f;
    v.face_shape_on.y = 2.0f;
    // The 1 in z marks a face that has a grid; the second face below has 0 there.
    v.face_shape_r[0] = {0.3f * static_cast<float>(width), 0.05f * static_cast<float>(height), 1.0f, 0.0f};
    v.face_shape_a[0] = {ca, sa, -sa, ca};
    // The second face has no grid: its block must not act.
    v.face_shape_r[1] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Usable axes on purpose: only the zero in face_shape_r[1].z keeps this face out, although the
    // count in face_shape_on.y includes it.
    v.face_shape_a[1] = {1.0f / side, 0.0f, 0.0f, 1.0f / side};
}

namespace {

// Every texel of block k of a 384 x 64 face field keeps `width` in its third channel.
void keepWidth(Texture& field, uint32_t k, float width) {
    // The second limit on x keeps a field narrower than six blocks from being written past its
    // edge.
    for (uint32_t y = 0; y < field.height; ++y)
        for (uint32_t x = 64 * k; x < 64 * (k + 1) && x < field.width; ++x)
            field.at(x, y).z = width;
}

} // namespace

// Enlarges the face warps about centre while the fields remember the size from before. With zoom 2
// about x = 100, a rectangle from 40 to 124 becomes -20 to 148, and its block keeps the old width
// of 84. Call it once per scene, since a second call would store the enlarged widths, and never
// with a zoom of 0.
void growFaceWarps(effect::MainEffectValues& v, float zoom, effect::float2 centre) {
    const auto grown = [&](float x, float y) { return centre + (effect::float2{x, y} - centre) * zoom; };
    for (uint32_t k = 0; k < 6; ++k) {
        float4& r = v.face_slim_r[k];
        // Has to come before r is overwritten, because the original width is needed. Unused
        // rectangles have width 0 and are stored as 1.
        if (!v.face_slim_field.empty())
            keepWidth(v.face_slim_field, k, std::max(r.z - r.x, 1.0f));
        const effect::float2 a = grown(r.x, r.y), b = grown(r.z, r.w);
        r = {a.x, a.y, b.x, b.y};
        float4& o = v.face_shape_r[k];
        float4& axes = v.face_shape_a[k];
        const float axis = std::hypot(axes.x, axes.y);
        // The axis length is the inverse of the grid's side. Faces without axes have length 0 and
        // are skipped, which avoids dividing by zero.
        if (!v.face_shape_field.empty() && axis > 0.0f)
            keepWidth(v.face_shape_field, k, 1.0f / axis);
        const effect::float2 origin = grown(o.x, o.y);
        o = {origin.x, origin.y, o.z, o.w};
        // Axes are inverse lengths, so growing the grid means dividing them: a side of 60 with
        // zoom 2 becomes 120.
        axes = {axes.x / zoom, axes.y / zoom, axes.z / zoom, axes.w / zoom};
    }
}

void setShapeColour(effect::MainEffectValues& v, uint32_t width, uint32_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Six blocks of 128 texels side by side, in two rows that hold different masks. In the lower
    // row the second mask moves by 0.02 with each block, so blocks can be told apart.
    v.face_shape_mask = textureOf(768, 256, [&](uint32_t x, uint32_t y) {
        const float u = static_cast<float>(x % 128) / 127.0f;
        const float t = static_cast<float>(y % 128) / 127.0f;
        const bool upper = y < 128;
        const float k = static_cast<float>(x / 128);
        if (upper)
            return float4{byteOf(blob(u, t, 0.35f, 0.35f, 0.25f, 0.15f)), byteOf(blob(u, t, 0.38f, 0.35f, 0.1f, 0.1f)),
                          byteOf(blob(u, t, 0.5f, 0.75f, 0.25f, 0.08f)), 0.0f};
        return float4{byteOf(blob(u, t, 0.5f, 0.5f, 0.06f, 0.25f)),
                      byteOf(blob(u, t, 0.42f + 0.02f * k, 0.5f, 0.05f, 0.25f)),
                      byteOf(blob(u, t, 0.5f, 0.45f, 0.08f, 0.12f)), 0.0f};
    });
    // Raises the shared strength only if it is lower and leaves y alone, so the warp set by
    // setFaceShaping stays as it was. The count for the colour masks goes separately into z.
    v.face_shape_on.x = std::max(v.face_shape_on.x, 0.9f);
    v.face_shape_on.z = 2.0f;
    v.face_shape_m[0] = {0.1f * w, 0.05f * h, 0.7f * w, 0.95f * h};
    v.face_shape_m[1] = {0.45f * w, 0.2f * h, 0.9f * w, 0.9f * h};
}

void setMakeup(effect::MainEffectValues& v, uint32_t width, uint32_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Three cubes: a warm cream outside faces, a lighter cream inside, a contrast filter.
    v.makeup_lut = textureOf(1089, 99, [&](uint32_t x, uint32_t y) {
        // Each cube is laid out flat as 33 slices of 33 x 33: red runs within a slice, green runs
        // down and blue picks the slice. The texel at x = 1088, y = 40 is in the second cube with
        // red 1, green 7/32 and blue 1.
        const float r = static_cast<float>(x % 33) / 32.0f;
        const float g = static_cast<float>(y % 33) / 32.0f;
        const float b = static_cast<float>(x / 33) / 32.0f;
        switch (y / 33) {
        case 0:
            return float4{byteOf(r * 0.95f + 0.04f), byteOf(g * 0.97f + 0.01f), byteOf(b * 0.9f), 1.0f};
        case 1:
            return float4{byteOf(0.1f + 0.9f * r), byteOf(0.08f + 0.9f * g), byteOf(0.06f + 0.92f * b), 1.0f};
        default:
            return float4{byteOf(r * r * (3.0f - 2.0f * r)), byteOf(g * g * (3.0f - 2.0f * g)), byteOf(0.5f * (b + g)),
                          1.0f};
        }
    });
    // Two faces' tiles: Lab deltas and an inside mask above, smoothing and lipstick below.
    v.makeup_tex = textureOf(1536, 512, [&](uint32_t x, uint32_t y) {
        const float u = static_cast<float>(x % 256) / 255.0f;
        const float t = static_cast<float>(y % 256) / 255.0f;
        const uint32_t k = x / 256;
        // Columns without a face get neutral tiles: 128 stands for a delta of zero, and the inside
        // mask above and the smoothing below are 0.
        if (k > 1)
            return y < 256 ? float4{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 0.0f}
                           : float4{0.0f, 128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f};
        const float oval = blob(u, t, 0.5f, 0.5f, 0.38f, 0.45f);
        // The cheek lies at 0.3 for the first face and 0.7 for the second, so exchanged tiles
        // would show.
        const float cheeks = blob(u, t, 0.3f + 0.4f * static_cast<float>(k), 0.55f, 0.12f, 0.1f);
        const float lips = blob(u, t, 0.5f, 0.78f, 0.16f, 0.06f);
        // Deltas are stored around 128 with 24 units spread over 127 steps. A full cheek's 6 gives
        // 128 + 31.75 = 159.75, stored as 160.
        if (y < 256)
            return float4{byteOf((128.0f + 6.0f * cheeks * 127.0f / 24.0f) / 255.0f),
                          byteOf((128.0f + 9.0f * cheeks * 127.0f / 24.0f) / 255.0f),
                          byteOf((128.0f - 4.0f * cheeks * 127.0f / 24.0f) / 255.0f), byteOf(oval)};
        // Smoothing is taken away where the lips are. The lipstick deltas use a range of 0.6
        // instead of 24: -0.2 gives 128 - 42.33 = 85.67, stored as 86.
        return float4{byteOf(oval * (1.0f - lips)), byteOf((128.0f + 0.3f * lips * 127.0f / 0.6f) / 255.0f),
                      byteOf((128.0f - 0.2f * lips * 127.0f / 0.6f) / 255.0f),
                      byteOf((128.0f - 0.1f * lips * 127.0f / 0.6f) / 255.0f)};
    });
    v.makeup_ctl = {1.0f, 1.0f, 1.0f, 1.0f};
    v.makeup_soft = {0.6f, 0.05f, 0.5f, 0.04f};
    v.makeup_eps = {0.01f, 0.02f, 2.0f, 0.9f};
    v.makeup_r[0] = {0.15f * w, 0.1f * h, 0.5f * scaleOf(width, height) + 0.2f * w, 0.4f * w};
    v.makeup_r[1] = {0.45f * w, 0.25f * h, 0.45f * scaleOf(width, height), 0.3f * w};
}

// Replaces v.body as a whole, so changes a test makes to the body belong after this call. Two
// faces are slimmed although three rectangles are set.
void turnOnEveryLaterStage(effect::MainEffectValues& v, uint32_t width, uint32_t height) {
    v.body = fullBody(width, height);
    setMultiPersonField(v, width, height);
    setFaceSlimming(v, width, height, 2.0f);
    setFaceShaping(v, width, height);
    setShapeColour(v, width, height);
    setMakeup(v, width, height);
}

} // namespace orvane::test
