/*
 * Builds synthetic pictures, and the face analysis inputs that go with them, from fixed formulas
 * of texel position, so one size gives the same texels on each run. A pixel index becomes a frame
 * uv, the uv is tested against a handful of ellipses for a colour or a mask strength, and the
 * nonlinear colour is turned into premultiplied linear light for the picture. faceSceneOf derives
 * picture, reference frame, masks and tone map from one face layout; zoomedFaceScene then replaces
 * the picture, tone map and motion field. The neighbour tone map and the mask spreading start from
 * values that already hold such a scene.
 */
#include "effect_scenes.h"

#include "effect_reference/colour_helpers.h"

#include <array>
#include <cmath>

namespace orvane::test {

using effect::float2;
using effect::float3;
using effect::float4;
using effect::Texture;

namespace {

// Deterministic detail in -1..1 per pixel.
float grain(uint32_t x, uint32_t y) {
    // Unsigned arithmetic wraps by definition, so the hash gives the same detail on any platform.
    // Pixel (0, 0) hashes to 0 and so has grain -1.
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 16 bits run from 0 to 65535; dividing by 32767.5 gives 0 to 2, and taking one off
    // centres the range on zero.
    return static_cast<float>(h & 0xffffu) / 32767.5f - 1.0f;
}

float4 premultipliedLinear(float3 nonlinear, float alpha) {
    // Decoding comes before the multiplication by alpha, because scaling the nonlinear value would
    // give another colour. Alpha itself is stored as it is.
    return effect::withW(effect::toLinear(nonlinear) * alpha, alpha);
}

// Inside an ellipse: 1 at the centre falling to 0 at the rim, negative outside.
float ellipse(float2 p, float2 centre, float2 radius) {
    const float dx = (p.x - centre.x) / radius.x;
    const float dy = (p.y - centre.y) / radius.y;
    // The fall is quadratic: halfway to the rim gives 0.75, and twice the radius gives -3. Neither
    // radius may be zero.
    return 1.0f - (dx * dx + dy * dy);
}

float2 uvOf(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Half a pixel is added to reach the texel's centre: with w = 4 the columns lie at 0.125,
    // 0.375, 0.625 and 0.875.
    return {(static_cast<float>(x) + 0.5f) / static_cast<float>(w),
            (static_cast<float>(y) + 0.5f) / static_cast<float>(h)};
}

// The face's layout in frame uv.
const float2 kFaceCentre{0.5f, 0.42f};
const float2 kFaceRadius{0.22f, 0.28f};
const float2 kEyes[2] = {{0.41f, 0.36f}, {0.59f, 0.36f}};
const float2 kEyeRadius{0.05f, 0.03f};
const float2 kLips{0.5f, 0.56f};
const float2 kLipRadius{0.08f, 0.03f};
const float2 kTeethRadius{0.04f, 0.012f};
const float2 kShine{0.5f, 0.24f};
const float3 kSkin{0.86f, 0.66f, 0.55f};
const float3 kNeckSkin{0.82f, 0.63f, 0.49f};

bool inNeck(float2 p) {
    // The neck starts at 0.62, above the chin at 0.70. In that overlap faceColourAt and maskTexel
    // both let the face win.
    return p.x > 0.42f && p.x < 0.58f && p.y > 0.62f;
}

// The face's colour at p with `depth` of fine detail on its skin.
float3 faceColourAt(float2 p, float depth) {
    float3 c = effect::float3{0.33f, 0.42f, 0.55f} + (p.x - 0.5f) * 0.2f;
    // Layers are painted back to front, each later test overwriting the colour so far, so the
    // order of the tests decides what shows.
    if (inNeck(p))
        c = kNeckSkin + depth;
    if (ellipse(p, kFaceCentre, kFaceRadius) > 0.0f) {
        c = kSkin + depth;
        // The shine, eyes, lips and teeth replace the colour outright, so they carry none of the
        // detail in `depth`.
        if (ellipse(p, kShine, {0.05f, 0.03f}) > 0.0f)
            c = {0.97f, 0.91f, 0.86f};
        for (const float2& eye : kEyes) {
            if (ellipse(p, eye, kEyeRadius) > 0.0f)
                c = {0.9f, 0.9f, 0.88f};
            if (ellipse(p, eye, {0.02f, 0.025f}) > 0.0f)
                c = {0.2f, 0.14f, 0.12f};
        }
        if (ellipse(p, kLips, kLipRadius) > 0.0f)
            c = {0.75f, 0.3f, 0.35f};
        // The teeth ellipse shares the lips' centre and lies inside them, so it has to be tested
        // after them to show.
        if (ellipse(p, kLips, kTeethRadius) > 0.0f)
            c = {0.9f, 0.84f, 0.66f};
        // Blemishes: small dark spots on the cheeks.
        if (ellipse(p, {0.36f, 0.47f}, {0.012f, 0.012f}) > 0.0f || ellipse(p, {0.63f, 0.45f}, {0.01f, 0.01f}) > 0.0f)
            c = c - 0.09f;
    }
    return effect::saturate(c);
}

float3 faceColour(float2 p, uint32_t x, uint32_t y) {
    return faceColourAt(p, grain(x, y) * 0.02f);
}

// Detail that is a smooth function of the face's own uv (pores of 1/90 of the frame, a coarser
// unevenness of 1/25), so that a grown face shows the same detail grown.
float smoothPores(float2 p) {
    constexpr float kTwoPi = 6.2831853f;
    return 0.015f * std::sin(kTwoPi * 90.0f * p.x) * std::sin(kTwoPi * 90.0f * p.y + 1.3f) +
           0.012f * std::sin(kTwoPi * 25.0f * p.x + 0.4f) * std::sin(kTwoPi * 25.0f * p.y);
}

// The face's colour around the analysed point q, its edges softened over `soft` (uv of the analysed
// frame) so that a picture of it at any zoom samples the same soft face.
float3 softFaceColour(float2 q, float soft) {
    constexpr int kTaps = 4;
    float3 sum{};
    for (int j = 0; j < kTaps; ++j)
        for (int i = 0; i < kTaps; ++i) {
            // The taps sit at -0.375, -0.125, 0.125 and 0.375 of `soft` on each axis. Their mean
            // offset is zero, so softening does not move the face.
            const float2 at = q + float2{(static_cast<float>(i) + 0.5f) / kTaps - 0.5f,
                                         (static_cast<float>(j) + 0.5f) / kTaps - 0.5f} *
                                      soft;
            sum += faceColourAt(at, smoothPores(at));
        }
    return sum / static_cast<float>(kTaps * kTaps);
}

// Where the point drawn at p was analysed, for a face grown by `zoom` about its centre.
float2 analysedPoint(float2 p, float zoom) {
    // This is the inverse of the growth: with zoom 2 the point at x = 0.7 was analysed at 0.5 +
    // 0.2 / 2 = 0.6. The zoom must not be zero.
    return kFaceCentre + (p - kFaceCentre) / zoom;
}

// Mask grid texel: R face region (neck share below), G feature zone, B exposed skin, A face width.
float4 maskTexel(float2 p, float faceWidth) {
    const float face = ellipse(p, kFaceCentre, kFaceRadius);
    // The factor makes the strength full wherever the ellipse value is 0.25 or more, which leaves
    // a soft band along the rim.
    float r = effect::saturate(face * 4.0f);
    // The neck's share applies only where the face gives nothing. It falls from 0.3 at y = 0.62 to
    // zero at y = 0.995.
    if (r <= 0.0f && inNeck(p))
        r = std::max(0.0f, 0.3f - (p.y - 0.62f) * 0.8f);
    float g = 0.0f;
    for (const float2& eye : kEyes)
        g = std::max(g, effect::saturate(ellipse(p, eye, kEyeRadius * 1.6f) * 2.0f));
    g = std::max(g, effect::saturate(ellipse(p, kLips, kLipRadius * 1.5f) * 2.0f));
    // The limit of -0.6 takes in points up to about 1.26 face radii from the centre, so exposed
    // skin reaches past the oval's rim.
    const float b = (inNeck(p) || face > -0.6f) ? 1.0f : 0.0f;
    return {r, g, b, faceWidth};
}

// Each region's strength is its ellipse value times three, clamped, so it is full from a third
// upwards and zero from the rim outwards. Where two eyes could claim a texel the larger strength
// counts.
float4 regionTexel(float2 p) {
    const float forehead = effect::saturate(ellipse(p, {0.5f, 0.2f}, {0.18f, 0.07f}) * 3.0f);
    float underEye = 0.0f;
    for (const float2& eye : kEyes)
        underEye = std::max(underEye, effect::saturate(ellipse(p, {eye.x, eye.y + 0.05f}, {0.05f, 0.02f}) * 3.0f));
    const float mouth = effect::saturate(ellipse(p, kLips, kTeethRadius * 1.3f) * 3.0f);
    float features = effect::saturate(ellipse(p, kLips, kLipRadius) * 3.0f);
    for (const float2& eye : kEyes)
        features = std::max(features, effect::saturate(ellipse(p, eye, kEyeRadius * 1.2f) * 3.0f));
    return {forehead, underEye, mouth, features};
}

} // namespace

Texture colourSweep(uint32_t width, uint32_t height) {
    Texture t = Texture::filled(width, height, {});
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const float2 p = uvOf(x, y, width, height);
            // Zero saturation makes this strip grey at any hue, while its lightness still varies
            // with height and grain.
            const bool grey = p.y > 0.45f && p.y < 0.52f;
            const float saturation = grey ? 0.0f : 0.35f + 0.5f * p.y;
            const float lightness = effect::saturate(0.12f + 0.78f * p.y + grain(x, y) * 0.03f);
            const float3 c = effect::hslToRgb({p.x, saturation, lightness});
            // Hard-edged alpha patches in the top fifth. At alpha 0 the premultiplied texel is
            // zero in all four channels.
            float alpha = 1.0f;
            if (p.x > 0.8f && p.x < 0.9f && p.y < 0.2f)
                alpha = 0.0f;
            else if (p.x > 0.6f && p.x < 0.7f && p.y < 0.2f)
                alpha = 0.5f;
            t.at(x, y) = premultipliedLinear(c, alpha);
        }
    return t;
}

effect::MainEffectValues neutralValues(uint32_t width, uint32_t height) {
    effect::MainEffectValues v;
    v.studio_pixel_size = {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)};
    return v;
}

Texture curveTables() {
    Texture lut = Texture::filled(1024, 2, {});
    for (uint32_t i = 0; i < 1024; ++i) {
        // Dividing by 1023 puts the first and last entries at exactly 0 and 1.
        const float x = static_cast<float>(i) / 1023.0f;
        const float master = std::pow(x, 0.8f);
        // The sine moves 0.25 to 0.37 and 0.75 to 0.63. The slope stays above about 0.24, so the
        // curve never turns back.
        const float luminance = x + 0.12f * std::sin(2.0f * 3.14159265f * x);
        const float red = std::pow(x, 0.9f);
        const float green = std::pow(x, 1.1f);
        const float blue = 0.05f + 0.9f * x;
        lut.at(i, 0) = {master, effect::saturate(luminance), red, green};
        lut.at(i, 1) = {blue, 0.0f, 0.0f, 0.0f};
    }
    return lut;
}

Texture colourGrid() {
    constexpr uint32_t kLevels = 64;
    constexpr uint32_t kSide = 512;
    Texture grid = Texture::filled(kSide, kSide, {});
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            // Blue counts the 64-pixel tiles, eight to a row. Pixel (130, 70) is in tile 2 + 8 *
            // 1, so blue is level 10, red 130 % 64 = 2 and green 70 % 64 = 6.
            const uint32_t blue = (x / kLevels) + (kSide / kLevels) * (y / kLevels);
            const float3 c{static_cast<float>(x % kLevels) / (kLevels - 1),
                           static_cast<float>(y % kLevels) / (kLevels - 1), static_cast<float>(blue) / (kLevels - 1)};
            grid.at(x, y) = effect::withW(effect::toLinear(c), 1.0f);
        }
    return grid;
}

// Only grade fields are written; face inputs and the pixel size stay as the caller set them.
void turnOnEveryGradeStage(effect::MainEffectValues& v) {
    for (size_t i = 0; i < 16; ++i)
        v.band_values[i] = {0.01f, 0.1f, 0.05f, 1.0f};
    for (size_t n = 0; n < 4; ++n) {
        v.custom_target[n] = {0.25f * static_cast<float>(n), 0.5f, 0.5f, 0.0f};
        v.custom_mask[n] = {0.08f, 0.5f, 0.6f, 0.6f};
        v.custom_values[n] = {0.02f, 0.2f, 0.05f, 1.0f};
    }
    v.corrections = {0.5f, 0.0f, 0.0f, 0.0f};
    v.studio_basic = {0.1f, 0.2f, 0.05f, 0.1f};
    v.studio_balance = {0.2f, -0.1f, 0.02f, 0.8f};
    v.studio_multiply = {1.0f, 0.95f, 0.95f, 1.0f};
    v.studio_add = {0.01f, 0.0f, 0.0f, 0.0f};
    v.studio_lut = curveTables();
    v.studio_curves = {1.0f, 1.0f, 1.0f, 0.0f};
    v.global_intensity = 0.9f;
}

namespace {

// The face scene's inputs over a picture and its reference frame given by `colour` (x, y).
template <typename Colour>
FaceScene faceSceneOf(uint32_t width, uint32_t height, Colour colour) {
    FaceScene scene;
    scene.picture = Texture::filled(width, height, {});
    Texture reference = Texture::filled(width, height, {});
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // One call supplies both images, so they agree pixel by pixel: the picture holds the
            // colour as linear light, the reference keeps it nonlinear.
            const float3 c = colour(x, y);
            scene.picture.at(x, y) = premultipliedLinear(c, 1.0f);
            reference.at(x, y) = effect::withW(c, 1.0f);
        }

    effect::MainEffectValues& v = scene.values;
    v = neutralValues(width, height);
    v.face_valid = 1.0f;
    v.face_rect = {0.22f, 0.08f, 0.56f, 0.9f};
    // The oval's width is measured against the longer side of the frame: 0.44 at 1920 x 1080, but
    // 0.44 * 1080 / 1920 = 0.2475 at 1080 x 1920.
    const float faceWidth =
        2.0f * kFaceRadius.x * static_cast<float>(width) / static_cast<float>(std::max(width, height));
    constexpr uint32_t kGrid = 48;
    v.face_mask = Texture::filled(kGrid, kGrid, {});
    v.face_regions = Texture::filled(kGrid, kGrid, {});
    for (uint32_t j = 0; j < kGrid; ++j)
        for (uint32_t i = 0; i < kGrid; ++i) {
            const float2 g = uvOf(i, j, kGrid, kGrid);
            // Mask cells divide face_rect, not the frame, so the cell's own uv is scaled by the
            // rectangle's size and shifted by its corner before the face is evaluated.
            const float2 p{v.face_rect.x + g.x * v.face_rect.z, v.face_rect.y + g.y * v.face_rect.w};
            v.face_mask.at(i, j) = maskTexel(p, faceWidth);
            v.face_regions.at(i, j) = regionTexel(p);
        }
    v.face_reference = reference;

    const float sum = kSkin.x + kSkin.y + kSkin.z;
    // Dividing by the sum removes brightness: 0.86 / 2.07 is about 0.415 for red and 0.66 / 2.07
    // about 0.319 for green.
    const float2 rg{kSkin.x / sum, kSkin.y / sum};
    v.face_tone_a = {rg.x, rg.y, 4000.0f, 0.0f};
    v.face_tone_b = {4000.0f, 0.55f, 0.85f, 1.0f};
    // Unlike the masks, this map covers the whole frame. Cells outside 1.2 face radii stay zero,
    // alpha included.
    v.face_tone_map = Texture::filled(32, 32, {});
    for (uint32_t j = 0; j < 32; ++j)
        for (uint32_t i = 0; i < 32; ++i)
            if (ellipse(uvOf(i, j, 32, 32), kFaceCentre, kFaceRadius * 1.2f) > 0.0f)
                v.face_tone_map.at(i, j) = {rg.x + 0.004f, rg.y - 0.002f, 0.69f, 1.0f};
    v.face_motion = Texture::filled(32, 32, {});
    return scene;
}

} // namespace

FaceScene faceScene(uint32_t width, uint32_t height) {
    return faceSceneOf(width, height,
                       [&](uint32_t x, uint32_t y) { return faceColour(uvOf(x, y, width, height), x, y); });
}

Texture zoomMotion(float zoom) {
    Texture field = Texture::filled(32, 32, {});
    for (uint32_t j = 0; j < 32; ++j)
        for (uint32_t i = 0; i < 32; ++i) {
            const float2 p = uvOf(i, j, 32, 32);
            // For zoom 2 and x = 0.7 the shift is 0.7 - 0.6 = 0.1. It grows with distance from the
            // face's centre and vanishes there.
            const float2 shift = p - analysedPoint(p, zoom);
            field.at(i, j) = {shift.x, shift.y, 0.0f, zoom - 1.0f};
        }
    return field;
}

FaceScene zoomedFaceScene(uint32_t side, float zoom) {
    // The softening is five pixels wide in the analysed frame; because it is applied at the
    // analysed point, it appears `zoom` times wider in the picture.
    const float soft = 5.0f / static_cast<float>(side);
    // The scene is first built ungrown, which fixes the masks and reference at the analysed face.
    // Only the picture is then redrawn through analysedPoint.
    FaceScene scene =
        faceSceneOf(side, side, [&](uint32_t x, uint32_t y) { return softFaceColour(uvOf(x, y, side, side), soft); });
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const float2 q = analysedPoint(uvOf(x, y, side, side), zoom);
            scene.picture.at(x, y) = premultipliedLinear(softFaceColour(q, soft), 1.0f);
        }
    effect::MainEffectValues& v = scene.values;
    // One face's tone over the whole frame, as the worker measures it for a face alone.
    v.face_tone_map = Texture::filled(32, 32, v.face_tone_map.at(16, 13));
    v.face_motion = zoomMotion(zoom);
    return scene;
}

Texture toneMapBesideANeighbour(const effect::MainEffectValues& v, float2 neighbour, float4 neighbourTone) {
    // Cell (16, 13) has its centre at uv (0.516, 0.422), next to the face's centre, so it holds
    // the face's own tone.
    const float4 own = v.face_tone_map.at(16, 13);
    const float radius = 1.2f * 2.0f * kFaceRadius.x;
    Texture map = Texture::filled(32, 32, {});
    for (uint32_t j = 0; j < 32; ++j)
        for (uint32_t i = 0; i < 32; ++i) {
            const float2 c = uvOf(i, j, 32, 32);
            const auto weight = [&](float2 face) {
                // Distance is counted in units of 1.2 face widths, 0.528 of the frame. Half a unit
                // weighs about 16, one unit about 1, and the small constant keeps the weight
                // finite at a face's centre.
                const float q = effect::length(c - face) / radius;
                return 1.0f / (q * q * q * q + 0.000001f);
            };
            const float a = weight(kFaceCentre), b = weight(neighbour);
            map.at(i, j) = effect::withW((own.xyz() * a + neighbourTone.xyz() * b) / (a + b), 1.0f);
        }
    return map;
}

namespace {

// A grid resampled to side x side texels over the whole frame, laid over each of `rects` of it.
Texture overWholeFrame(const Texture& grid, std::span<const float4> rects, uint32_t side) {
    Texture spread = Texture::filled(side, side, {});
    for (uint32_t j = 0; j < side; ++j)
        for (uint32_t i = 0; i < side; ++i) {
            const float2 p = uvOf(i, j, side, side);
            // Each rectangle receives the whole grid. Where rectangles overlap the last one wins,
            // and texels in none of them stay zero.
            for (const float4& rect : rects) {
                const float2 m{(p.x - rect.x) / rect.z, (p.y - rect.y) / rect.w};
                if (m.x >= 0.0f && m.x <= 1.0f && m.y >= 0.0f && m.y <= 1.0f)
                    spread.at(i, j) = grid.sample(m);
            }
        }
    return spread;
}

} // namespace

void maskOverWholeFrame(effect::MainEffectValues& v, uint32_t side) {
    // std::array holds a copy of the rectangle, so resetting face_rect inside the call does not
    // touch `rects`.
    masksOverWholeFrame(v, side, std::array{v.face_rect});
}

// The maps are read as covering one face, so a second call with the same `rects` would shrink the
// already spread maps into them. face_rect becomes the whole frame to match the new layout.
void masksOverWholeFrame(effect::MainEffectValues& v, uint32_t side, std::span<const float4> rects) {
    v.face_mask = overWholeFrame(v.face_mask, rects, side);
    v.face_regions = overWholeFrame(v.face_regions, rects, side);
    v.face_rect = {0.0f, 0.0f, 1.0f, 1.0f};
}

} // namespace orvane::test
