/*
 * Retouches the faces in a picture one pixel at a time. apply looks up the motion shift, the skin
 * tone and the masks, turns them into a weight, and blends a graded and smoothed colour over the
 * globally styled base by that weight. Under-eye, teeth and clarity corrections are then added by
 * their own regions. Masks, tone and reference are read where the point was analysed, while
 * picture taps are read where it is drawn. A FaceBeauty holds only references, so the pixel
 * context must outlive it.
 */
#include "effect_reference/face_beauty.h"

#include "effect_reference/colour_helpers.h"
#include "effect_reference/looks.h"

#include <array>

namespace orvane::effect {

namespace {

float ss(float e0, float e1, float x) {
    return studioSmoothstep(e0, e1, x);
}

// Equal channels each hold a third of the sum, so the distance from this point serves as chroma.
const float2 kGrey{0.3333f, 0.3333f};

// The eight ring offsets of a radius: axial, then diagonal.
std::array<float2, 8> ringOffsets(float2 radius) {
    // About 1 / sqrt(2), which puts the diagonal taps as far out as the axial ones: a radius of 10
    // gives 7.07 on each axis.
    const float2 dg = radius * 0.7071f;
    return {{{radius.x, 0.0f},
             {-radius.x, 0.0f},
             {0.0f, radius.y},
             {0.0f, -radius.y},
             dg,
             -dg,
             {dg.x, -dg.y},
             {-dg.x, dg.y}}};
}

// Red and green shares of the sum, so brightness drops out. The small term keeps black from
// dividing by zero; black gives (0, 0), not grey.
float2 rgOf(float3 c) {
    const float sum = c.x + c.y + c.z + 0.000001f;
    return {c.x / sum, c.y / sum};
}

// Face lookups for one frame's values.
class FaceBeauty {
public:
    explicit FaceBeauty(const PixelContext& px) : px_(px), v_(px.values) {}

    float3 apply(float3 inColour, float2 uv, float4 corrIn, float4 styleIn) const;
    friend float orvane::effect::faceSkinGate(const MainEffectValues& values, float3 rgb, float4 tone);

private:
    // The longer side in pixels: a pixel size of 1/1920 by 1/1080 gives 1920.
    float longEdge() const {
        return 1.0f / std::max(std::min(v_.studio_pixel_size.x, v_.studio_pixel_size.y), 0.000001f);
    }
    float validWeight() const { return saturate(v_.face_valid); }
    // Without a valid tone the skin tests give 0, so the blend weight in apply and the under-eye
    // step vanish; teeth and clarity do not ask for it.
    bool toneValid() const { return v_.face_tone_b.w >= 0.5f; }
    float low() const { return v_.face_tone_b.y; }
    float high() const { return v_.face_tone_b.z; }

    // The motion field at uv: shift (xy), not trusted (z), grown since analysed (w, the zoom less one).
    float4 motionAt(float2 uv) const { return v_.face_valid > 0.0f ? v_.face_motion.sample(uv) : float4{}; }
    // The lower bound of 0.1 keeps 1 / zoom finite where uniformDetail derives the tap growth.
    static float zoomOf(float4 motion) { return std::max(1.0f + motion.w, 0.1f); }
    // A tap's own shift: the mask is read where the tap's point was analysed.
    static float2 tapShift(float2 shift, float2 offset, float grow) { return shift + offset * grow; }
    float2 maskUv(float2 uv, float2 shift) const {
        return (uv - shift - v_.face_rect.xy()) / max(v_.face_rect.zw(), float2{0.000001f, 0.000001f});
    }
    // Gives 0 beyond the face rectangle, so whatever the sampler returns past its border cannot
    // count. An empty rectangle is refused as well, since maskUv would stretch it by its tiny
    // divisor.
    float inside(float2 m) const {
        if (v_.face_valid <= 0.0f || v_.face_rect.z <= 0.0f || v_.face_rect.w <= 0.0f)
            return 0.0f;
        return (m.x < 0.0f || m.x > 1.0f || m.y < 0.0f || m.y > 1.0f) ? 0.0f : 1.0f;
    }
    float4 maskAt(float2 uv, float2 shift) const {
        const float2 m = maskUv(uv, shift);
        return saturate(v_.face_mask.sample(m)) * inside(m);
    }
    // The validity weight is already included here, unlike in maskAt, whose callers multiply it in
    // when they use x as a weight.
    float4 regionsAt(float2 uv, float2 shift) const {
        const float2 m = maskUv(uv, shift);
        return saturate(v_.face_regions.sample(m)) * inside(m) * validWeight();
    }
    // The mask's w is a width relative to the long edge: 0.2 on 1920 pixels at zoom 1.25 gives
    // 480. It is read without the rectangle test or clamping of maskAt.
    float widthPixels(float2 uv, float2 shift, float zoom) const {
        return v_.face_mask.sample(maskUv(uv, shift)).w * longEdge() * zoom;
    }
    // The tone map is read where the point was analysed, as the masks are.
    float4 toneAt(float2 uv, float2 shift) const {
        const float4 own = v_.face_tone_map.sample(uv - shift);
        // Where the map has no tone, the frame-wide one stands in, with a brightness halfway
        // between low() and high(). In a tone, x and y are red and green shares and z is
        // brightness.
        if (own.w < 0.5f)
            return {v_.face_tone_a.x, v_.face_tone_a.y, 0.5f * (low() + high()), 0.0f};
        return own;
    }

    // Colour tests against a person's skin tone.
    float toneDistance(float3 rgb, float4 tone) const {
        // A quadratic form with three coefficients, the mixed one counted twice. The result is in
        // squared units, and the limits such as 3 and 8 in the tests below are in those units too.
        const float2 d = rgOf(rgb) - tone.xy();
        return d.x * d.x * v_.face_tone_a.z + 2.0f * d.x * d.y * v_.face_tone_a.w + d.y * d.y * v_.face_tone_b.x;
    }
    // Full from low() to high(), fading over 0.08 on either side: with low() at 0.30, a brightness
    // of 0.26 gives one half.
    float lumaBand(float y) const { return ss(low() - 0.08f, low(), y) * (1.0f - ss(high(), high() + 0.08f, y)); }
    // Drops colours that lean redder than the skin, as lips do: red up by 0.030 and green down by
    // 0.015 gives 0.045 and a weight of one half.
    float lipLean(float3 rgb, float4 tone) const {
        const float2 d = rgOf(rgb) - tone.xy();
        return 1.0f - ss(0.030f, 0.060f, d.x - d.y);
    }
    float toneWeight(float3 rgb, float4 tone) const {
        if (!toneValid())
            return 0.0f;
        return (1.0f - ss(3.0f, 8.0f, toneDistance(rgb, tone))) * lumaBand(luma709(rgb));
    }
    // Has no upper brightness limit, so bright highlights on skin can still pass, unlike in
    // toneWeight.
    float looseSkin(float3 rgb, float4 tone) const {
        if (!toneValid())
            return 0.0f;
        return (1.0f - ss(8.0f, 30.0f, toneDistance(rgb, tone))) * ss(low() - 0.08f, low(), luma709(rgb));
    }
    float featureGate(float3 rgb, float4 tone) const {
        if (!toneValid())
            return 0.0f;
        return (1.0f - ss(1.5f, 4.5f, toneDistance(rgb, tone))) * lipLean(rgb, tone) * lumaBand(luma709(rgb));
    }
    float skinGate(float3 rgb, float4 tone) const {
        if (!toneValid())
            return 0.0f;
        const float2 rg = rgOf(rgb);
        float2 d = rg - tone.xy();
        // Too little green counts more than too much: a shortfall of 0.025 is measured as 0.045
        // and already loses weight, while an equal surplus passes in full.
        if (d.y < 0.0f)
            d.y *= 1.8f;
        // A grey skin tone has no chroma of its own: the floor then only keeps exact greys out.
        const float faceChroma = std::max(length(tone.xy() - kGrey), 0.000001f);
        const float chroma = length(rg - kGrey);
        const float y = luma709(rgb);
        return ss(0.45f * faceChroma, 0.75f * faceChroma, chroma) * (1.0f - ss(0.035f, 0.070f, length(d))) *
               ss(low() - 0.20f, low() - 0.06f, y) * (1.0f - ss(high() + 0.04f, high() + 0.12f, y));
    }
    float zoneBandGate(float3 rgb, float4 tone) const { return skinGate(rgb, tone) * lipLean(rgb, tone); }
    // Lets greyer and darker colours through than skinGate does, as it has no chroma floor; apply
    // uses it for the under-eye step.
    float looseGate(float3 rgb, float4 tone) const {
        if (!toneValid())
            return 0.0f;
        const float2 d = rgOf(rgb) - tone.xy();
        const float y = luma709(rgb);
        return (1.0f - ss(0.06f, 0.12f, length(d))) * ss(low() - 0.25f, low() - 0.10f, y) *
               (1.0f - ss(high() + 0.02f, high() + 0.10f, y));
    }
    float whiteHueFloor(float4 tone) const {
        if (!toneValid())
            return -60.0f;
        const float hue = rgbToHsl({tone.x, tone.y, 1.0f - tone.x - tone.y}).x;
        // The wrap gives the signed distance from 25 degrees, less 20. A tone hue of 335 gives -50
        // - 20 = -70, while a hue of 20 gives -25 and is held at -60.
        return std::clamp((frac(hue - 25.0f / 360.0f + 0.5f) - 0.5f) * 360.0f - 20.0f, -85.0f, -60.0f);
    }
    // Scales the tone's colour to the wanted brightness; blue is what red and green leave of 1.
    // Clamping a channel can leave the result darker than asked.
    static float3 skinAt(float4 tone, float luma) {
        const float3 rgb{tone.x, tone.y, 1.0f - tone.x - tone.y};
        return saturate(rgb * luma / std::max(luma709(rgb), 0.0001f));
    }
    float lumaAt(float2 uv) const { return luma709(px_.straightAt(uv).xyz()); }

    float3 localColor(float2 uv, float3 c, float zoom) const;
    float currentWeight(float2 uv, float2 shift, float3 local, float4 tone, float wide) const;
    float4 textureSample(float2 uv, float3 centre, float2 shift, float4 tone, float relax) const;
    float4 ringMean(float2 uv, float2 radius, float3 centre, float2 shift, float grow, float4 tone, float relax) const;
    float3 toneMean(float2 uv, float2 radius, float3 fallback, float2 shift, float grow, float4 tone) const;
    float spotDepth(float2 uv, float2 radius, float y) const;
    float skinLevel(float2 uv, float2 radius, float4 tone, float fallback) const;
    float featureNearness(float2 uv, float2 shift, float grow, float2 zr) const;
    float3 uniformDetail(float3 inColour, float2 uv, float strength, float shine, float2 shift, float zoom,
                         float4 tone) const;
    float3 underEye(float3 inColour, float4 regions, float gate, float strength, float4 tone) const;
    float3 teeth(float3 inColour, float4 regions, float strength, float4 tone) const;
    float3 clarity(float3 inColour, float2 uv, float4 regions, float strength, float2 shift, float zoom) const;

    const PixelContext& px_;
    const MainEffectValues& v_;
};

// Mean colour around the pixel at the scale of the analysed frame (long side at most 1280), whose
// pixels a zoomed face draws larger.
float3 FaceBeauty::localColor(float2 uv, float3 c, float zoom) const {
    // The radius grows only past 1280 pixels: a long edge of 2560 at zoom 1 gives 1.5 pixels
    // instead of 0.75.
    const float2 r = v_.studio_pixel_size * 0.75f * std::max(1.0f, longEdge() / 1280.0f) * zoom;
    const float2 taps[4] = {{r.x, r.y}, {-r.x, r.y}, {r.x, -r.y}, {-r.x, -r.y}};
    // The centre counts with weight 1, so the divisor cannot be 0 even when the four taps are
    // transparent.
    float4 acc = withW(c, 1.0f);
    for (const float2& offset : taps) {
        const float4 tap = px_.straightAt(uv + offset);
        if (tap.w > 0.000001f)
            acc += withW(tap.xyz(), 1.0f);
    }
    return acc.xyz() / acc.w;
}

// How far this pixel may be treated as skin. The mask's x gives the area, and y moves from the
// open test through the guarded band into the feature itself: y = 0.75 gives zone 1 and feature
// 0.5.
float FaceBeauty::currentWeight(float2 uv, float2 shift, float3 local, float4 tone, float wide) const {
    const float4 m = maskAt(uv, shift);
    const float region = m.x * validWeight();
    if (region <= 0.0f)
        return 0.0f;
    const float4 reference = v_.face_reference.sample(uv - shift);
    if (reference.w < 0.99f)
        return 0.0f;
    // Despite its name this is 1 where the colour still matches the analysed reference and falls
    // to 0 as the largest channel difference goes from 0.035 to 0.10.
    const float motion = 1.0f - ss(0.035f, 0.10f, max3(abs(local - reference.xyz())));
    // The loose test only where the mask is the face itself; the outline pad and the neck share take
    // the person's own skin test.
    const float outer = 1.0f - ss(0.35f, 0.6f, m.x);
    const float open =
        std::max(motion * std::max((1.0f - outer) * looseSkin(local, tone), outer * wide), toneWeight(local, tone));
    const float zone = saturate(2.0f * m.y);
    const float feature = saturate(2.0f * m.y - 1.0f);
    const float strict = featureGate(local, tone);
    const float band = zoneBandGate(local, tone) * lerp(strict, 1.0f, motion);
    // Inside a feature, a colour that still matches the reference is the feature itself and gets
    // no weight. If the colour has changed, a strict skin match can bring the weight back.
    const float guarded = lerp(band, strict * (1.0f - motion), feature);
    return region * lerp(open, guarded, zone);
}

float4 FaceBeauty::textureSample(float2 uv, float3 centre, float2 shift, float4 tone, float relax) const {
    const float4 tap = px_.straightAt(uv);
    if (tap.w <= 0.000001f)
        return {};
    const float3 value = tap.xyz();
    const float4 m = maskAt(uv, shift);
    float area = m.x * validWeight();
    if (area > 0.0f) {
        const float outer = 1.0f - ss(0.35f, 0.6f, m.x);
        area *= lerp(std::max((1.0f - outer) * looseSkin(value, tone), outer * skinGate(value, tone)),
                     zoneBandGate(value, tone), saturate(2.0f * m.y));
    }
    // The region lookup can only raise the area, so it is skipped when the mask already gives
    // almost full weight.
    if (area < 0.999f)
        area = std::max(area, regionsAt(uv, shift).x * skinGate(value, tone));
    if (area <= 0.0f)
        return {};
    const float lo = lerp(0.03f, 0.06f, relax);
    const float hi = lerp(0.14f, 0.26f, relax);
    const float3 d = value - centre;
    // Distances and limits are both squared, which saves a root. With relax at 0, a tap 0.2 away
    // in one channel is dropped; with relax at 1 it still counts in part, so contrast near
    // features does not cut the ring short.
    const float edge = 1.0f - ss(lo * lo, hi * hi, dot(d, d));
    const float weight = area * tap.w * edge;
    return withW(value * weight, weight);
}

float4 FaceBeauty::ringMean(float2 uv, float2 radius, float3 centre, float2 shift, float grow, float4 tone,
                            float relax) const {
    float4 ring{};
    for (const float2& offset : ringOffsets(radius))
        ring += textureSample(uv + offset, centre, tapShift(shift, offset, grow), tone, relax);
    // The centre joins with weight 1, so the divisor is at least 1. The returned w is the mean
    // weight of the eight taps.
    return withW((centre + ring.xyz()) / (1.0f + ring.w), ring.w * 0.125f);
}

float3 FaceBeauty::toneMean(float2 uv, float2 radius, float3 fallback, float2 shift, float grow, float4 tone) const {
    float4 acc{};
    auto add = [&](float2 offset) {
        const float2 at = uv + offset;
        const float2 own = tapShift(shift, offset, grow);
        const float4 m = maskAt(at, own);
        const float3 reference = v_.face_reference.sample(at - own).xyz();
        // Averages the analysed reference, not the drawn picture, and leaves out feature zones, so
        // lips or brows do not tint the skin colour.
        const float w = m.x * validWeight() * (1.0f - saturate(2.0f * m.y)) * toneWeight(reference, tone);
        acc += withW(reference * w, w);
    };
    add({});
    for (const float2& offset : ringOffsets(radius))
        add(offset);
    // With too little skin found, the fallback is returned; uniformDetail passes the pixel's own
    // colour, which makes its chroma step zero.
    return acc.w > 0.05f ? acc.xyz() / acc.w : fallback;
}

float FaceBeauty::spotDepth(float2 uv, float2 radius, float y) const {
    float lowest = 1e30f;
    for (const float2& offset : ringOffsets(radius))
        lowest = std::min(lowest, lumaAt(uv + offset));
    // Measured against the darkest ring tap, so only a point darker than its whole ring counts. An
    // edge that is dark on one side gives 0.
    return std::max(0.0f, lowest - y);
}

float FaceBeauty::skinLevel(float2 uv, float2 radius, float4 tone, float fallback) const {
    float weighted = 0.0f;
    float gates = 0.0f;
    for (const float2& offset : ringOffsets(radius)) {
        const float4 tap = px_.straightAt(uv + offset);
        const float gate = tap.w > 0.000001f ? skinGate(tap.xyz(), tone) : 0.0f;
        weighted += gate * luma709(tap.xyz());
        gates += gate;
    }
    // Asks for more than half a tap's worth of skin out of eight; otherwise the fallback applies,
    // and the caller's own brightness then leaves no shine to remove.
    return gates > 0.5f ? weighted / gates : fallback;
}

float FaceBeauty::featureNearness(float2 uv, float2 shift, float grow, float2 zr) const {
    const float2 taps[5] = {{0.0f, 0.0f}, {zr.x, 0.0f}, {-zr.x, 0.0f}, {0.0f, zr.y}, {0.0f, -zr.y}};
    float nearness = 0.0f;
    // Takes the maximum, so a single tap on a feature is enough to loosen the edge limits in
    // textureSample.
    for (const float2& offset : taps)
        nearness = std::max(nearness, saturate(2.0f * maskAt(uv + offset, tapShift(shift, offset, grow)).y));
    return nearness;
}

float3 FaceBeauty::uniformDetail(float3 inColour, float2 uv, float strength, float shine, float2 shift, float zoom,
                                 float4 tone) const {
    if (strength <= 0.0f && shine <= 0.0f)
        return {};
    const float l = studioRgbToHsl(inColour).z;
    const float guard = ss(0.06f, 0.18f, l);
    const float k = saturate(strength) * guard * (1.0f - ss(0.90f, 0.985f, l));
    // The drawn face's radii: the analysed width grown by the zoom since.
    const float2 unit = v_.studio_pixel_size * std::max(widthPixels(uv, shift, zoom), 40.0f);
    // Share of a tap's offset that is due to zoom: at zoom 1.25 it is 0.2, so a tap 10 pixels away
    // is looked up 8 pixels away in the analysed frame.
    const float grow = 1.0f - 1.0f / zoom;
    // Keeps the smoothing rings of small faces off the centre: a 40 pixel width times 0.008 would
    // be just 0.32 pixels.
    const float2 floorRadius = v_.studio_pixel_size * 1.5f;
    const float y = luma709(inColour);
    float3 result = inColour;

    if (k > 0.0f) {
        const float relax = featureNearness(uv, shift, grow, unit * 0.02f);
        const float4 nearMean = ringMean(uv, max(unit * 0.008f, floorRadius), inColour, shift, grow, tone, relax);
        const float4 midMean = ringMean(uv, max(unit * 0.025f, floorRadius), inColour, shift, grow, tone, relax);
        const float4 farMean = ringMean(uv, max(unit * 0.06f, floorRadius), inColour, shift, grow, tone, relax);
        // The three shares add up to 1, and each is scaled by the skin its ring found, so a ring
        // that mostly misses skin hardly pulls the mean.
        const float wn = 0.25f * nearMean.w;
        const float wm = 0.40f * midMean.w;
        const float wf = 0.35f * farMean.w;
        const float wsum = wn + wm + wf;
        const float blendY =
            wsum > 0.0001f
                ? (wn * luma709(nearMean.xyz()) + wm * luma709(midMean.xyz()) + wf * luma709(farMean.xyz())) /
                      std::max(wsum, 0.0001f)
                : y;
        // Luma toward the edge-aware multi-scale mean; a tenth of the fine detail always stays.
        result += splat3((blendY - y) * 0.9f * k);
        // Blemishes lifted; very dark points such as moles stay.
        const float spot = std::max(spotDepth(uv, max(unit * 0.02f, floorRadius), y),
                                    spotDepth(uv, max(unit * 0.035f, floorRadius), y));
        // The lift fades in from 0.015 to 0.05 and out from 0.18 to 0.30. A spot 0.10 darker than
        // its ring is raised by 0.085 at full k.
        result += splat3(spot * ss(0.015f, 0.05f, spot) * (1.0f - ss(0.18f, 0.30f, spot)) * 0.85f * k);
        // Chroma toward the wide skin colour.
        const float3 toneRgb = toneMean(uv, unit * 0.07f, inColour, shift, grow, tone);
        // Each colour has its own brightness taken off first, and the luma weights add up to 1, so
        // this changes chroma without undoing the brightness steps above.
        result += ((toneRgb - luma709(toneRgb)) - (inColour - y)) * 0.75f * k;
    }

    if (shine > 0.0f) {
        const float level = skinLevel(uv, unit * 0.07f, tone, y);
        const float excess = y - level - 0.012f;
        const float chroma = length(rgOf(inColour) - kGrey);
        // A falling step: the paler the pixel is against the skin tone, the more it counts as
        // shine. At 0.9 of the tone's chroma it is one half.
        const float white = ss(1.05f, 0.75f, chroma / std::max(length(tone.xy() - kGrey), 0.005f));
        const float amount = saturate(shine) * ss(0.0f, 0.03f, excess) * white * guard;
        // Aims at the surrounding skin level plus 15% of the excess, so some highlight remains: an
        // excess of 0.20 keeps 0.03.
        result = lerp(result, skinAt(tone, level + 0.012f + 0.15f * std::max(excess, 0.0f)), amount);
    }
    // Returns a change to add, not a colour; underEye, teeth and clarity do the same.
    return result - inColour;
}

float3 FaceBeauty::underEye(float3 inColour, float4 regions, float gate, float strength, float4 tone) const {
    const float w = regions.y * gate * saturate(strength);
    if (w <= 0.0f)
        return {};
    const float y = luma709(inColour);
    // With tone brightness 0.6, a pixel at 0.4 and w = 1, the gap of 0.2 is capped, so the pixel
    // rises to 0.52. Pixels brighter than the tone are not lifted.
    const float lift = std::min(std::max(tone.z - y, 0.0f), 0.12f) * w;
    return lerp(inColour + lift, skinAt(tone, y + lift), 0.6f * w) - inColour;
}

float3 FaceBeauty::teeth(float3 inColour, float4 regions, float strength, float4 tone) const {
    const float w = regions.z * saturate(strength);
    if (w <= 0.0f)
        return {};
    const float y = luma709(inColour);
    const float red = (inColour.x - inColour.y) / (inColour.x + inColour.y + inColour.z + 0.000001f);
    // Reddish pixels such as gums and lips drop out, and so do those clearly darker than the skin,
    // such as the inside of the mouth.
    const float a = w * (1.0f - ss(0.05f, 0.10f, red)) * ss(tone.z - 0.10f, tone.z + 0.02f, y);
    // Blue missing against the mean of red and green: (0.8, 0.8, 0.6) gives 0.2, which raises blue
    // by 0.08 at full weight before the small brightening.
    const float yellow = std::max(0.0f, 0.5f * (inColour.x + inColour.y) - inColour.z);
    return saturate(inColour + float3{-0.08f, -0.02f, 0.40f} * (yellow * a) + 0.035f * a * (1.0f - y)) - inColour;
}

float3 FaceBeauty::clarity(float3 inColour, float2 uv, float4 regions, float strength, float2 shift, float zoom) const {
    const float w = regions.w * saturate(strength);
    if (w <= 0.0f)
        return {};
    const float2 r = v_.studio_pixel_size * std::max(1.0f, widthPixels(uv, shift, zoom) * 0.004f);
    const float blur = (lumaAt(uv + float2{r.x, 0.0f}) + lumaAt(uv - float2{r.x, 0.0f}) +
                        lumaAt(uv + float2{0.0f, r.y}) + lumaAt(uv - float2{0.0f, r.y})) *
                       0.25f;
    // The difference from the four neighbours sharpens the region; the limit of 0.07 either way
    // keeps strong edges from growing halos.
    return splat3(std::clamp((luma709(inColour) - blur) * 1.1f * w, -0.07f, 0.07f));
}

float3 FaceBeauty::apply(float3 inColour, float2 uv, float4 corrIn, float4 styleIn) const {
    float4 corr = corrIn;
    float4 style = styleIn;
    float4 extras = v_.beauty_extras;
    const float4 motion = motionAt(uv);
    const float2 shift = motion.xy();
    const float zoom = zoomOf(motion);
    if (v_.lb_beauty.x > 0.5f) {
        // Per-person values, read where the point was analysed; the look mode is read from its cell,
        // never interpolated.
        const float2 analysed = uv - shift;
        const float4 la = v_.lb_beauty_a.sample(analysed);
        const float4 lc = v_.lb_beauty_c.sample(analysed);
        // Picks the cell of a 32 by 32 grid, clamped below because the shift can carry the point
        // outside 0..1.
        const float2 cell = floor(analysed * 32.0f);
        const float mode = v_.lb_beauty_c
                               .load(static_cast<int>(std::clamp(cell.x, 0.0f, 31.0f)),
                                     static_cast<int>(std::clamp(cell.y, 0.0f, 31.0f)))
                               .x;
        // The first correction and the last style value stay those of the caller; the others come
        // from the person at this point.
        corr = {corr.x, la.x, la.y, la.z};
        style = {std::floor(mode + 0.5f), la.w, lc.y, style.w};
        extras = v_.lb_beauty_b.sample(analysed);
    }

    const float3 globalBase = applyStudioStyles(inColour, {corr.x, 0.0f, 0.0f, 0.0f}, {});
    const float e = std::max(std::max(extras.x, extras.y), std::max(extras.z, extras.w));
    // Past this return face_valid is above 0. Leaving early also saves the mask, tone and ring
    // lookups when nothing is set for faces.
    if ((corr.y == 0.0f && corr.z == 0.0f && style.y == 0.0f && e <= 0.0f) || v_.face_valid <= 0.0f)
        return globalBase;

    const float4 tone = toneAt(uv, shift);
    const float3 local = localColor(uv, inColour, zoom);
    const float4 regions = regionsAt(uv, shift);
    const float4 m = maskAt(uv, shift);
    const float gate = skinGate(local, tone);
    const float face = std::max(currentWeight(uv, shift, local, tone, gate), regions.x * gate);
    // Body skin may match either the tone at this point or the frame-wide one. skinGate reads only
    // x and y, so the zeros are unused.
    const float pooledGate = skinGate(local, {v_.face_tone_a.x, v_.face_tone_a.y, 0.0f, 0.0f});
    const float body = validWeight() * m.z * std::max(gate, pooledGate) * saturate(m.x / 0.30f);
    const float weight = std::max(face, body);

    float3 result = globalBase;
    if (weight > 0.0f) {
        float3 source = inColour;
        // The part of the weight that the body adds beyond the face; it is graded but gets no
        // smoothing.
        const float bodyOnly = saturate(body - face);
        if (bodyOnly > 0.0f && corr.z > 0.0f)
            source = lerp(inColour, skinAt(tone, luma709(inColour)), 0.4f * saturate(corr.z) * bodyOnly);
        const float hueFloor = lerp(whiteHueFloor(tone), -60.0f, saturate(std::max(saturate(2.0f * m.y), bodyOnly)));
        const float3 graded = applyStudioStylesMasked(source, corr, style, lerp(local, source, bodyOnly), hueFloor);
        result = lerp(globalBase, graded, weight);
        // The detail change is clamped on top of the graded colour and taken back to a difference,
        // so scaling by face cannot bring in out-of-range values.
        if (face > 0.0f)
            result +=
                face * (saturate(graded + uniformDetail(inColour, uv, corr.z, extras.x, shift, zoom, tone)) - graded);
    }
    if (e <= 0.0f)
        return result;
    // The three corrections are worked out from the incoming colour and go by their own regions,
    // so they also apply where the skin weight is 0.
    return saturate(result + underEye(inColour, regions, looseGate(local, tone), extras.y, tone) +
                    teeth(inColour, regions, extras.z, tone) + clarity(inColour, uv, regions, extras.w, shift, zoom));
}

} // namespace

float faceSkinGate(const MainEffectValues& values, float3 rgb, float4 tone) {
    const Texture none;
    // The temporaries live until the full expression ends, which is long enough for the references
    // held. skinGate takes no picture taps, so an empty texture will do.
    return FaceBeauty(PixelContext{values, none}).skinGate(rgb, tone);
}

float3 applyFaceBeauty(const PixelContext& px, float3 inColour, float2 uv, float4 corrections, float4 style) {
    return FaceBeauty(px).apply(inColour, uv, corrections, style);
}

} // namespace orvane::effect
