/*
 * Computes how far from a source point the output pixel there samples its input, so a shift away
 * from the body axis narrows the picture and one toward it widens. displacement is the entry: it
 * puts the point into the body frame, across u and down v, sums row, hip, shoulder and arm shifts
 * there, then adds bust and head in pixels. The helpers are pure functions that keep no state.
 * Order matters: the arm-keep rule replaces the row shift, so the hip follows it, and the edge
 * fade needs the limited length.
 */
#pragma once
// The body warp's displacement field, step by step (included by body_displacement.h, which holds
// the values and constants): the body outline slimming and waist, the arm-keep rule, the two hip
// lobes with the hand block, shoulders, arms, the guarded bust, head protection and small head,
// the overall limit and the fading at the frame and content edges.

#include "body/body_displacement.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace body_shape {

namespace warp_detail {

inline WarpPoint add(WarpPoint a, WarpPoint b) {
    return {a.x + b.x, a.y + b.y};
}
inline WarpPoint sub(WarpPoint a, WarpPoint b) {
    return {a.x - b.x, a.y - b.y};
}
inline WarpPoint scaled(WarpPoint a, float k) {
    return {a.x * k, a.y * k};
}
inline float dot(WarpPoint a, WarpPoint b) {
    return a.x * b.x + a.y * b.y;
}
inline float length(WarpPoint a) {
    return std::sqrt(dot(a, a));
}
inline float sq(float x) {
    return x * x;
}
inline float sign(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}
inline float saturate(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; // NaN gives 0
}
// Cubic smoothstep from a to b (a falling step when b < a; a plain step when they are equal).
inline float ramp(float a, float b, float x) {
    if (a == b)
        return x >= a ? 1.0f : 0.0f;
    const float t = saturate((x - a) / (b - a));
    return t * t * (3.0f - 2.0f * t);
}
inline WarpPoint xy(WarpQuad q) {
    return {q.x, q.y};
}
inline WarpPoint zw(WarpQuad q) {
    return {q.z, q.w};
}

// Shoulder to chest, chest to waist, waist to hip.
inline float widthAt(float v, WarpQuad w, float L) {
    // The chest row is fixed while the waist and hip rows scale with L: for L = 2 the half-widths
    // are met at rows 0.42, 1.34 and 2.
    const float vc = 0.42f;
    const float vw = 0.67f * L;
    if (v < vc)
        return w.x + (w.y - w.x) * ramp(0.12f, vc, v);
    if (v < vw)
        return w.y + (w.z - w.y) * ramp(vc, vw, v);
    return w.z + (w.w - w.z) * ramp(vw, L, v);
}

inline float hipProfile(float v, float L) {
    return std::exp(-sq((v - (L + 0.10f)) / (0.16f * L)));
}

// Slimming and waist of the row at v (positive pulls in, negative pushes out), with the hip's
// widening bump while the two-lobe hip is off.
inline float rowAmount(float v, const BodyWarpValues& b, float L, float fade) {
    const float sp = ramp(0.05f, 0.45f, v) * (1.0f - ramp(L + 0.35f, L + 1.0f, v));
    const float wp = std::exp(-sq((v - 0.67f * L) / (0.2f * L)));
    const float hipT = b.hip.x > 0.0f ? 0.0f : b.amount3.z * kHipGain * hipProfile(v, L);
    const float raw = b.amount.x * kSlimGain * sp + b.amount.y * kWaistGain * wp - hipT;
    // Full slimming and waist at the waist row with L = 2 give 0.12 + 0.15 = 0.27, cut to 0.24.
    // Widening may pass 0.10 when the hip bump alone is larger.
    return std::min(std::max(raw, -std::max(kRowMin, hipT)), kRowMax) * fade;
}

struct Segment {
    WarpPoint a, b;
    float r0, r1; // arm radius at a and at b
    float gate;
};

struct Closest {
    WarpPoint point;
    float t;
};

inline Closest closestOn(WarpPoint q, WarpPoint a, WarpPoint b) {
    const WarpPoint ab = sub(b, a);
    const float t = std::clamp(dot(sub(q, a), ab) / std::max(dot(ab, ab), 1e-6f), 0.0f, 1.0f);
    return {add(a, scaled(ab, t)), t};
}

struct Frame {
    WarpPoint n, dn, ac;
    float s, L, fade;
};

// Left upper, left fore, right upper, right fore.
inline std::array<Segment, 4> armSegments(const BodyWarpValues& b) {
    const std::array<float, 4> g = armKeepGates(b.amount3.w);
    return {Segment{xy(b.shoulders), xy(b.arm_l), 0.15f, 0.12f, g[0]},
            Segment{xy(b.arm_l), zw(b.arm_l), 0.11f, 0.075f, g[1]},
            Segment{zw(b.shoulders), xy(b.arm_r), 0.15f, 0.12f, g[2]},
            Segment{xy(b.arm_r), zw(b.arm_r), 0.11f, 0.075f, g[3]}};
}

struct Membership {
    float m = 0.0f;    // the largest membership
    float vArm = 0.0f; // membership-weighted body row of the arms' middle lines
};

inline Membership keepMember(WarpPoint q, const std::array<Segment, 4>& segments, const Frame& f) {
    Membership out;
    float weight = 0.0f;
    float rows = 0.0f;
    for (const Segment& seg : segments) {
        if (!(seg.gate > 0.0f))
            continue;
        const Closest c = closestOn(q, seg.a, seg.b);
        const float R = seg.r0 + (seg.r1 - seg.r0) * c.t;
        const float m = seg.gate * (1.0f - ramp(kEArmIn * R, kEArmOut * R, length(sub(q, c.point)) / f.s));
        out.m = std::max(out.m, m);
        weight += m;
        rows += m * dot(sub(c.point, f.n), f.dn) / f.s;
    }
    out.vArm = weight > 1e-6f ? rows / weight : 0.0f;
    return out;
}

// Spares the 32-sample walk of armKeepShift. The margin, 3.2 * 0.15 = 0.48, is the reach of the
// thickest arm end, so a rejected row has no membership and the plain row shift gives the same
// result.
inline bool keepRow(float v, const std::array<Segment, 4>& segments, const Frame& f) {
    const float margin = kEArmOut * 0.15f;
    for (const Segment& seg : segments) {
        if (!(seg.gate > 0.0f))
            continue;
        const float va = dot(sub(seg.a, f.n), f.dn) / f.s;
        const float vb = dot(sub(seg.b, f.n), f.dn) / f.s;
        if (v > std::min(va, vb) - margin && v < std::max(va, vb) + margin)
            return true;
    }
    return false;
}

// The across shift of the arm-keep rule: a point inside an arm takes the slimming of the arm's
// row, and the fall-off outside the body advances only over the path outside the arms.
inline float armKeepShift(float u, float v, const WarpQuad& w4, const BodyWarpValues& b, const Frame& f,
                          const std::array<Segment, 4>& segments, WarpPoint p) {
    const Membership here = keepMember(p, segments, f);
    // A point fully inside an arm goes 0.6 of the way to the arm's row: v = 1.0 and vArm = 0.5
    // give ve = 0.7.
    const float ve = v + kEArmFollow * here.m * (here.vArm - v);
    const float ce = rowAmount(ve, b, f.L, f.fade);
    const float wve = widthAt(ve, w4, f.L);
    const float e0 = wve * (1.0f - ce);
    const float e1 = std::max(wve + kNearBand, e0 + kFallOffK * wve * std::abs(ce));
    const float au = std::abs(u);
    if (au <= e0)
        return sign(u) * au * ce / (1.0f - ce);
    const float len = au - e0;
    const WarpPoint base = add(f.n, scaled(f.dn, v * f.s));
    float outside = 0.0f;
    // Samples the row at 32 midpoints from the outline to the point and adds up the part outside
    // the arms. With len = 0.4 and half of it inside an arm, fr is 0.2, so the fade pauses across
    // the arm.
    for (int k = 0; k < 32; ++k) {
        const float across = sign(u) * (e0 + len * (static_cast<float>(k) + 0.5f) / 32.0f) * f.s;
        outside += 1.0f - keepMember(add(base, scaled(f.ac, across)), segments, f).m;
    }
    const float fr = len / 32.0f * outside;
    return sign(u) * e0 * ce / (1.0f - ce) * (1.0f - ramp(0.0f, e1 - e0, fr));
}

// Outward push in body scales: it rises from the axis to the outline, holds its peak a * w up to
// the widened outline top, then falls off over B.
inline float hipLobeMag(float x, float wv, float hp, float k, float fade, float c) {
    const float a0 = k * kHipGain * hp * fade;
    // Widening already done by the row, a negative c, comes off the hip's share: a0 = 0.18, c =
    // -0.06 and fade 1 leave a = 0.12, so the two together stay at 0.18.
    const float a = std::max(0.0f, std::min(a0, std::max(kRowMin * fade, a0) + std::min(c, 0.0f)));
    const float w = std::max(wv, 0.0001f);
    const float top = w * (1.0f + a);
    const float B = std::max({w + kNearBand - top, kFallOffK * a * w, 0.05f});
    float phi = 1.0f;
    if (x <= w)
        phi = ramp(0.0f, 1.0f, x / w);
    else if (x > top)
        phi = 1.0f - ramp(0.0f, 1.0f, (x - top) / B);
    return a * w * phi;
}

// A straight rise whose last fifth bends flat: slope m = 1 / 0.9 gives 0.889 at t = 0.8, then 1
// with zero slope at t = 1, which joins the level push of the hand without a crease.
inline float hipHandRamp(float t) {
    const float e = kHipHandCorner;
    const float m = 1.0f / (1.0f - 0.5f * e);
    if (t >= 1.0f)
        return 1.0f;
    if (t <= 1.0f - e)
        return m * t;
    const float tau = saturate((t - (1.0f - e)) / e);
    return m * (1.0f - e) + m * e * (tau - 0.5f * tau * tau);
}

// The two hip lobes' outward push at |u| (body scales), with the hand on the hip moved as a block.
inline float hipLobe(float u, float v, float wv, float c, const WarpQuad& w4, const BodyWarpValues& b, const Frame& f) {
    const float X = std::abs(u);
    const float hp = hipProfile(v, f.L);
    float lobe = hipLobeMag(X, wv, hp, b.amount3.z, f.fade, c);
    if (!(b.hip.x > 1.5f))
        return lobe;
    const bool positive = u >= 0.0f;
    const WarpPoint H = positive ? xy(b.hip_hand) : zw(b.hip_hand);
    const WarpPoint R = positive ? xy(b.hip_span) : zw(b.hip_span);
    const float rho = H.y * (1.0f - ramp(kHipHandIn, kHipHandOut, std::abs(v - H.x)));
    if (!(rho > 0.0f))
        return lobe;
    const float in = R.x;
    const float out = std::max(R.y, in);
    const float L = f.L;
    // The hand should move as one piece, so its push is read at a single row, the hip peak or the
    // nearest row within 0.45 of the hand, not at each v.
    const float Hv = std::clamp(L + 0.10f, H.x - 0.45f, H.x + 0.45f);
    const float cH =
        std::min(std::max(b.amount.x * kSlimGain * (ramp(0.05f, 0.45f, Hv) * (1.0f - ramp(L + 0.35f, L + 1.0f, Hv))) +
                              b.amount.y * kWaistGain * std::exp(-sq((Hv - 0.67f * L) / (0.2f * L))),
                          -kRowMin),
                 kRowMax) *
        f.fade;
    const float widen = std::max(0.0f, -c);
    // The stretch may total 0.3, less what the row's own widening uses: widen = 0.1 at full fade
    // leaves 0.3 - 0.091 = 0.209. Limiting D to 0.9 * in times this keeps the slope of hipHandRamp
    // within the budget.
    const float budget = std::max(0.0f, 0.3f * f.fade - widen / (1.0f + widen));
    const float wH = widthAt(Hv, w4, L);
    float D = std::min(hipLobeMag(wH, wH, hipProfile(Hv, L), b.amount3.z, f.fade, cH),
                       budget * in * (1.0f - 0.5f * kHipHandCorner));
    if (b.amount2.z > 0.0f) {
        const float frameWidth = b.amount2.z;
        const bool outerRight = (positive ? f.ac.x : -f.ac.x) > 0.0f;
        // 0 when the content reaches the frame border, 1 once a bar is at least 0.3 body scales
        // wide, so the cap below acts only beside a bar.
        const float wall = saturate((outerRight ? frameWidth - b.bounds.y : b.bounds.x) / (0.3f * f.s));
        const float px = f.n.x + (f.ac.x * (positive ? out : -out) + f.dn.x * H.x) * f.s;
        const float edge = outerRight ? b.bounds.y - px : px - b.bounds.x;
        // Keeps 8 times the push's horizontal part within 0.9 of the distance from the hand's
        // outer edge to the content edge, and leaves no push within 0.3 body scales, since the
        // later edge fade would squeeze the hand.
        const float Dw = std::min(D, 0.9f * std::max(edge, 0.0f) / (8.0f * std::max(std::abs(f.ac.x), 0.001f) * f.s)) *
                         ramp(0.3f * f.s, 0.45f * f.s, edge);
        D += wall * (Dw - D);
    }
    const float top = hipLobeMag(wv, wv, hp, b.amount3.z, f.fade, c);
    // The way back from D to the ordinary lobe lengthens with their difference; smoothstep is at
    // most 1.5 steep, so a rise adds about half the budget at most.
    const float outer = std::max(0.3f, 3.0f * std::max(0.0f, top - D) / std::max(budget, 0.001f));
    float F = D;
    if (X < in)
        F = D * hipHandRamp(X / std::max(in, 0.0001f));
    else if (X > out)
        F = D + (lobe - D) * ramp(out, out + outer, X);
    lobe += rho * (F - lobe);
    return lobe;
}

struct ArmSeg {
    WarpPoint shift; // body scales
    float dist;
};

// Applies the outline rule of the body rows to an arm's radius: R = 0.1 and amount = 0.09 give r0
// = 0.091, where m = 0.009 samples the old edge at 0.1.
inline ArmSeg armSeg(WarpPoint p, WarpPoint a, WarpPoint b, float R0, float R1, float k, bool upper, float s,
                     float fade) {
    const Closest c = closestOn(p, a, b);
    const WarpPoint r = scaled(sub(p, c.point), 1.0f / s);
    const float d = length(r);
    const float R = R0 + (R1 - R0) * c.t;
    const float amount = std::clamp(k, -1.0f, 1.0f) * kArmGain * fade;
    const float r0 = R * (1.0f - amount);
    const float r1 = std::max(1.8f * R, r0 + 9.0f * R * amount);
    // Eases in along the upper arm and out before the wrist, so the shoulder joint and the hand
    // keep their size.
    const float profile = upper ? ramp(0.15f, 0.40f, c.t) : 1.0f - ramp(0.75f, 1.0f, c.t);
    const float m = std::min(d, r0) * amount / (1.0f - amount) * (1.0f - ramp(r0, r1, d)) * profile;
    return {d > 1e-6f ? scaled(r, m / d) : WarpPoint{}, d};
}

inline float guardSeg(WarpPoint p, WarpPoint a, WarpPoint b, float R, float s, float band) {
    return 1.0f - ramp(R, R + band, length(sub(p, closestOn(p, a, b).point)) / s);
}

// One step of the bust flow, unguarded (source pixels).
inline WarpPoint bustFlow(WarpPoint p, const BodyWarpValues& b) {
    const WarpPoint n = xy(b.bust), dn = zw(b.bust), ac = xy(b.bust2);
    const float s = b.bust2.z;
    const float k = b.bust2.w;
    WarpPoint d{};
    for (float sg : {1.0f, -1.0f}) {
        const WarpPoint centre = add(add(n, scaled(ac, sg * 0.235f * s)), scaled(dn, 0.48f * s));
        const WarpPoint q = sub(p, centre);
        const float bu = dot(q, ac) / s;
        const float bv = dot(q, dn) / s;
        const float r2 = sq(bu / kBustRU) + sq(bv / kBustRV);
        if (r2 < 1.0f) {
            // g reaches 0 with zero slope at the rim, so the flow has no seam. Sampling toward the
            // centre magnifies, and the sg term moves the centre outward by 1.2 * 0.42 * 0.5 =
            // 0.252 body scales at strength 1.
            const float g = sq(1.0f - r2);
            const float m = k * g;
            const float du = -bu * m - sg * kBustOutK * k * g * kBustRU * 0.5f;
            const float dv = -bv * m;
            d = add(d, scaled(add(scaled(ac, du), scaled(dn, dv)), s));
        }
    }
    return d;
}

} // namespace warp_detail

// Factor for the bust flow, 1 away from the arms. The larger of forearm and hand counts, so the
// wrist they share is not guarded twice; the two arms multiply.
inline float bustGuard(WarpPoint p, const BodyWarpValues& b) {
    using namespace warp_detail;
    const float band = b.bust6.z;
    const float s = b.bust2.z;
    float g = 1.0f;
    if (!(s > 0.0f))
        return g;
    if (b.bust6.x > 0.0f)
        g *= 1.0f - b.bust6.x * std::max(guardSeg(p, xy(b.bust3), zw(b.bust3), kBustPF, s, band),
                                         guardSeg(p, zw(b.bust3), xy(b.bust5), kBustPH, s, band));
    if (b.bust6.y > 0.0f)
        g *= 1.0f - b.bust6.y * std::max(guardSeg(p, xy(b.bust4), zw(b.bust4), kBustPF, s, band),
                                         guardSeg(p, zw(b.bust4), zw(b.bust5), kBustPH, s, band));
    return g;
}

inline WarpPoint bustShift(WarpPoint p, const BodyWarpValues& b) {
    using namespace warp_detail;
    if (!(b.bust2.z > 0.0f))
        return {};
    WarpPoint d = bustFlow(p, b);
    if ((b.bust6.x > 0.0f || b.bust6.y > 0.0f) && (d.x != 0.0f || d.y != 0.0f))
        d = scaled(d, bustGuard(p, b));
    return d;
}

inline WarpPoint armShift(WarpPoint p, WarpPoint shoulder, WarpPoint elbow, WarpPoint wrist, float kUpper, float kFore,
                          float s, float fade) {
    using namespace warp_detail;
    const ArmSeg up = armSeg(p, shoulder, elbow, 0.15f, 0.12f, kUpper, true, s, fade);
    const ArmSeg fo = armSeg(p, elbow, wrist, 0.11f, 0.075f, kFore, false, s, fade);
    // A logistic mix avoids a jump at the elbow: equal distances give each part one half, and a
    // lead of 0.04 body scales gives the nearer part 0.73.
    const float w = 1.0f / (1.0f + std::exp((up.dist - fo.dist) / 0.04f));
    return add(scaled(up.shift, w), scaled(fo.shift, 1.0f - w));
}

inline WarpPoint displacement(WarpPoint p, const BodyWarpValues& b) {
    using namespace warp_detail;
    // The body frame and ramp of the single-person tracker share these names; this model's own win.
    using warp_detail::Frame;
    using warp_detail::ramp;
    if (!(b.amount2.y > 0.0f) || !(b.scale.x > 0.0f))
        return {};

    // Frame of the body: across (u) and down (v) in body scales.
    Frame f;
    f.n = xy(b.neck);
    f.dn = zw(b.neck);
    // For an upright body, dn = (0, 1), this gives ac = (1, 0): positive u points to the frame's
    // right.
    f.ac = {f.dn.y, -f.dn.x};
    f.s = b.scale.x;
    f.L = std::max(b.scale.y, 0.0001f);
    // Frontalness of 0.35 or less turns off the terms scaled by fade; the bust does not take this
    // fade and follows its own strength in bust2.w.
    f.fade = b.scale.w * ramp(0.35f, 0.7f, b.scale.z);
    const WarpPoint r = sub(p, f.n);
    const float u = dot(r, f.ac) / f.s;
    const float v = dot(r, f.dn) / f.s;
    const WarpQuad& w4 = u >= 0.0f ? b.wpos : b.wneg;

    // Slimming and waist: inside the outline the row is scaled about the axis.
    const float c = rowAmount(v, b, f.L, f.fade);
    const float wv = widthAt(v, w4, f.L);
    // For wv = 0.5 and c = 0.2 the new outline u0 is 0.4; the shift there, 0.4 * 0.25 = 0.1,
    // samples the old outline at 0.5, and it has faded out by u1 = 0.75.
    const float u0 = wv * (1.0f - c);
    const float u1 = std::max(wv + kNearBand, u0 + kFallOffK * wv * std::abs(c));
    float du = sign(u) * std::min(std::abs(u), u0) * c / (1.0f - c) * (1.0f - ramp(u0, u1, std::abs(u)));

    // Only a narrowing row needs the rule; it assigns du anew, so terms added earlier would be
    // lost.
    if (b.amount3.w > 0.0f && c > 0.0f) {
        const std::array<Segment, 4> segments = armSegments(b);
        if (keepRow(v, segments, f))
            du = armKeepShift(u, v, w4, b, f, segments, p);
    }

    if (b.hip.x > 0.0f)
        du -= sign(u) * hipLobe(u, v, wv, c, w4, b, f);

    // Shoulder width.
    const float au = std::abs(u);
    const float g = ramp(0.12f, 0.42f, au) * (1.0f - ramp(w4.x + 0.05f, w4.x + 0.40f, au));
    du -= sign(u) * b.amount.w * kShoulderWidthGain * g * std::exp(-sq((v - 0.10f) / 0.30f)) * f.fade;

    // Square shoulders and the per-side shoulder raise.
    float dv = 0.0f;
    {
        float square = 0.0f;
        float sides = 0.0f;
        for (WarpPoint S : {xy(b.shoulders), zw(b.shoulders)}) {
            // The side comes from the projection on ac, so the raise follows where a shoulder
            // lies, not whether it is the left or right one.
            const float o = dot(sub(S, f.n), f.ac) >= 0.0f ? 1.0f : -1.0f;
            const WarpPoint d = sub(p, S);
            const float lift =
                std::exp(-sq((o * dot(d, f.ac) / f.s + 0.04f) / 0.17f) - sq((dot(d, f.dn) / f.s + 0.10f) / 0.24f));
            // Clamps the sum, then takes the common part off again: 0.7 square plus a raise of 0.5
            // leaves side = 0.3, so the two settings together count as 1 at most.
            const float side =
                std::clamp(b.amount.z + (o > 0.0f ? b.amount3.y : b.amount3.x), -1.0f, 1.0f) - b.amount.z;
            square += lift;
            sides += side * kShoulderLiftGain * lift;
        }
        dv = (b.amount.z * kShoulderLiftGain * square + sides) * f.fade;
        dv *= 1.0f - b.bounds.z;
    }

    // Head protection: 1 on the head ellipse.
    const WarpPoint hd = zw(b.head_axis);
    const WarpPoint hx{hd.y, -hd.x};
    const WarpPoint qh = sub(p, zw(b.head));
    const float rhoH =
        std::sqrt(sq(dot(qh, hx) / std::max(b.head_axis.x, 1e-6f)) + sq(dot(qh, hd) / std::max(b.head_axis.y, 1e-6f)));
    // No body shift up to 0.85 of the head ellipse's size, half of it at 1.05, all from 1.25.
    const float bodyWeight = ramp(0.85f, 1.25f, rhoH);

    WarpPoint bodyV = add(scaled(f.ac, du), scaled(f.dn, dv));
    if (b.arm.x != 0.0f || b.arm.y != 0.0f || b.arm.z != 0.0f || b.arm.w != 0.0f) {
        bodyV = add(bodyV, armShift(p, xy(b.shoulders), xy(b.arm_l), zw(b.arm_l), b.arm.x, b.arm.y, f.s, f.fade));
        bodyV = add(bodyV, armShift(p, zw(b.shoulders), xy(b.arm_r), zw(b.arm_r), b.arm.z, b.arm.w, f.s, f.fade));
    }
    WarpPoint dd = scaled(bodyV, f.s * bodyWeight);

    if (b.bust2.w > 0.0f) {
        WarpPoint bust = bustShift(p, b);
        // Two half steps: the second starts where the first ends, so the sampling follows the
        // curve of the flow instead of one straight jump.
        if (b.bust6.w >= 2.0f)
            bust = scaled(add(bust, bustShift(add(p, scaled(bust, 0.5f)), b)), 0.5f);
        dd = add(dd, scaled(bust, bodyWeight));
    }

    // Small head: the head shrinks toward its anchor.
    dd = add(dd, scaled(sub(p, xy(b.head)), b.amount2.x * kSmallHeadGain * (1.0f - ramp(1.0f, 2.2f, rhoH)) * f.fade));

    // Limit.
    const float limit = kLimit * f.s;
    const float len = length(dd);
    if (len > limit)
        dd = scaled(dd, limit / len);

    // Frame and content edges: sampling never leaves the picture and never folds at a border.
    if (b.amount2.z > 0.0f) {
        const float edgeK = b.amount3.w > 0.0f ? kEEdgeK : 8.0f;
        const float left = p.x - b.bounds.x;
        const float right = b.bounds.y - p.x;
        // The zone grows with the shift, so a constant shift fades by at most 1.5 / 8 pixel per
        // pixel and cannot reach past the edge; 0.1 body scales of shift get a zone of 0.8.
        const float zone = std::max(0.3f * f.s, edgeK * std::abs(dd.x));
        if (!(b.hip.x > 0.0f)) {
            dd.x *= ramp(0.0f, zone, std::min(left, right));
        } else {
            // With the lobes on, the edge sampled toward always fades the shift, the opposite one
            // only as far as a bar stands there, so a hip at a bare frame border can still widen.
            const bool toLeft = dd.x < 0.0f;
            const float dSample = toLeft ? left : right;
            const float dOuter = toLeft ? right : left;
            const float wall = saturate((toLeft ? b.amount2.z - b.bounds.y : b.bounds.x) / (0.3f * f.s));
            dd.x *= ramp(0.0f, zone, dSample) * (1.0f - wall * (1.0f - ramp(0.0f, zone, dOuter)));
        }
        dd.y *= ramp(0.0f, std::max(0.3f * f.s, 8.0f * std::abs(dd.y)), std::min(p.y - b.bounds.w, b.amount2.w - p.y));
    }
    // An infinite length turns the limit's scaling into NaN, which passes through the fades and is
    // caught here.
    if (!std::isfinite(dd.x) || !std::isfinite(dd.y))
        return {};
    return dd;
}

} // namespace body_shape
