#pragma once
// The single-person body warp as a displacement field: for a point of the source frame, the offset
// (in source pixels) at which the output pixel there samples the input, defined by the 23 body
// values that body shaping packs each frame. The main effect draws the same field per pixel on the
// graphics card; this is its processor form, used by the multi-person field and as the reference
// the effect is checked against. The names of the 23 values and every tuning constant live here,
// so the effect's parameter table, this model and body shaping share them.
//
// Lengths inside the model are in body scales (multiples of the shoulder width s) unless stated.
// Any finite input gives a finite result: a field that cannot be evaluated (no shoulder width, an
// overflowing term) gives no displacement.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace body_shape {

// Four components of one body value.
struct WarpQuad {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

struct WarpPoint {
    float x = 0.0f, y = 0.0f;
};

// The 23 body values in the effect's order; meanings as body shaping packs them.
struct BodyWarpValues {
    WarpQuad neck;      // neck root x, y; downward unit direction x, y
    WarpQuad scale;     // s (pixels), torso length L, frontalness, fade 0..1
    WarpQuad shoulders; // left shoulder x, y; right shoulder x, y
    WarpQuad head;      // small-head anchor x, y; head ellipse centre x, y
    WarpQuad head_axis; // half-axis across, along (pixels); head downward direction x, y
    WarpQuad wpos;      // half-widths on the side u > 0: shoulder, chest, waist, hip
    WarpQuad wneg;      // the same on the side u < 0
    WarpQuad amount;    // slimming, waist, square shoulders, shoulder width (-1..1)
    WarpQuad amount2;   // small head, switch (> 0 on), frame width, content bottom y (frame height without a bar)
    WarpQuad bounds;    // content left x, content right x, shoulder invisibility, content top y (0 without a bar)
    WarpQuad amount3;   // frame-left raise, frame-right raise, hip 0..1, arm-keep code
    WarpQuad arm;       // upper/fore arm slimming left, then right
    WarpQuad arm_l;     // left elbow x, y; left wrist x, y
    WarpQuad arm_r;     // right elbow x, y; right wrist x, y
    WarpQuad bust;      // smoothed neck root x, y; downward direction x, y
    WarpQuad bust2;     // across direction x, y; s (pixels); strength (0 off)
    WarpQuad bust3;     // guard: left elbow x, y; left wrist x, y
    WarpQuad bust4;     // guard: right elbow x, y; right wrist x, y
    WarpQuad bust5;     // left hand tip x, y; right hand tip x, y
    WarpQuad bust6;     // left guard weight, right guard weight, band width, streamline steps
    WarpQuad hip;       // 0 off, 1 two lobes, 2 two lobes with the hand moved along
    WarpQuad hip_hand;  // side u >= 0: hand row, weight; side u < 0: row, weight
    WarpQuad hip_span;  // side u >= 0: hand inner |u|, outer |u|; side u < 0: inner, outer
};

inline constexpr size_t kBodyValueCount = 23;

// The effect's parameter names of the 23 values, in the order of BodyWarpValues.
inline constexpr std::array<std::string_view, kBodyValueCount> kBodyValueNames = {
    "body_neck",  "body_scale",  "body_shoulders", "body_head",     "body_head_axis", "body_wpos",
    "body_wneg",  "body_amount", "body_amount2",   "body_bounds",   "body_amount3",   "body_arm",
    "body_arm_l", "body_arm_r",  "body_bust",      "body_bust2",    "body_bust3",     "body_bust4",
    "body_bust5", "body_bust6",  "body_hip",       "body_hip_hand", "body_hip_span"};

// The members of BodyWarpValues in the effect's order.
inline constexpr std::array<WarpQuad BodyWarpValues::*, kBodyValueCount> kBodyValueMembers = {
    &BodyWarpValues::neck,      &BodyWarpValues::scale,    &BodyWarpValues::shoulders, &BodyWarpValues::head,
    &BodyWarpValues::head_axis, &BodyWarpValues::wpos,     &BodyWarpValues::wneg,      &BodyWarpValues::amount,
    &BodyWarpValues::amount2,   &BodyWarpValues::bounds,   &BodyWarpValues::amount3,   &BodyWarpValues::arm,
    &BodyWarpValues::arm_l,     &BodyWarpValues::arm_r,    &BodyWarpValues::bust,      &BodyWarpValues::bust2,
    &BodyWarpValues::bust3,     &BodyWarpValues::bust4,    &BodyWarpValues::bust5,     &BodyWarpValues::bust6,
    &BodyWarpValues::hip,       &BodyWarpValues::hip_hand, &BodyWarpValues::hip_span};

inline std::array<WarpQuad, kBodyValueCount> toQuads(const BodyWarpValues& v) {
    std::array<WarpQuad, kBodyValueCount> quads;
    for (size_t i = 0; i < kBodyValueCount; ++i)
        quads[i] = v.*kBodyValueMembers[i];
    return quads;
}

inline BodyWarpValues fromQuads(const std::array<WarpQuad, kBodyValueCount>& quads) {
    BodyWarpValues v;
    for (size_t i = 0; i < kBodyValueCount; ++i)
        v.*kBodyValueMembers[i] = quads[i];
    return v;
}

// Tuning constants of the warp (the effect's comments use the same names).
inline constexpr float kBustRU = 0.42f;       // bust ellipse half-axis across
inline constexpr float kBustRV = 0.38f;       // bust ellipse half-axis along
inline constexpr float kBustOutK = 1.2f;      // bust outward push
inline constexpr float kBustPF = 0.17f;       // guard radius of a forearm
inline constexpr float kBustPH = 0.26f;       // guard radius of a hand
inline constexpr float kHipHandCorner = 0.2f; // share of the hand ramp that bends flat
inline constexpr float kHipHandIn = 0.45f;    // hand rows: full weight within
inline constexpr float kHipHandOut = 0.8f;    // hand rows: no weight beyond
inline constexpr float kEArmIn = 1.2f;        // arm membership full within (arm radii)
inline constexpr float kEArmOut = 3.2f;       // arm membership none beyond (arm radii)
inline constexpr float kEArmFollow = 0.6f;    // how far a point in an arm takes the arm's row
inline constexpr float kEEdgeK = 9.0f;        // edge fade zone per unit of shift, arm rule on
// Outside the body's outline a shift fades to nothing over kFallOffK times its own length (which
// stretches the background beside the body by at most a half, never folds it) and at least out to
// kNearBand scales beyond the outline: the background right beside the body moves with it, nothing
// farther away does.
inline constexpr float kFallOffK = 3.0f;
inline constexpr float kNearBand = 0.25f;
inline constexpr float kSlimGain = 0.12f;  // row amount per unit of slimming
inline constexpr float kWaistGain = 0.15f; // row amount per unit of waist
inline constexpr float kHipGain = 0.18f;   // hip widening per unit of hip
inline constexpr float kRowMax = 0.24f;    // largest row amount (narrowing)
inline constexpr float kRowMin = 0.10f;    // largest widening from slimming and waist
inline constexpr float kShoulderWidthGain = 0.055f;
inline constexpr float kShoulderLiftGain = 0.065f;
inline constexpr float kArmGain = 0.09f;
inline constexpr float kSmallHeadGain = 0.11f;
inline constexpr float kLimit = 0.2f; // longest displacement, body scales

// The arm-keep gates (left upper, left fore, right upper, right fore, 0..1) of an arm-keep code:
// 1 + four 5-bit gates, lowest first; 0 or less is off (all zero). A fractional code is rounded.
inline std::array<float, 4> armKeepGates(float code) {
    std::array<float, 4> gates{};
    if (!(code > 0.0f))
        return gates;
    float rest = std::floor(std::max(code - 1.0f, 0.0f) + 0.5f);
    for (float& gate : gates) {
        const float digit = rest - 32.0f * std::floor(rest / 32.0f);
        gate = digit / 31.0f;
        rest = std::floor(rest / 32.0f);
    }
    return gates;
}

} // namespace body_shape

#include "body/body_displacement_field.h"
