#pragma once
// The small smoothing helpers every body-shaping rule is written in: clamps, smoothstep ramps
// between two thresholds, dead zones and 2-D vector arithmetic on V2.

#include "body/body_records.h"

#include <algorithm>
#include <cmath>

namespace body_shape {

inline float clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}
// x² (3 − 2x) of x clamped to 0..1 (NaN gives 0).
inline float ss(float x) {
    const float c = x > 0 ? (x < 1 ? x : 1.0f) : 0.0f;
    return c * c * (3 - 2 * c);
}
// Smoothstep from a to b.
inline float ramp(float a, float b, float x) {
    return ss((x - a) / (b - a));
}
inline float sigmoid(float x) {
    return 1.0f / (1.0f + std::exp(-std::clamp(x, -60.0f, 60.0f)));
}
// x moved toward 0 by `by`, never past it.
inline float shrinkToward0(float x, float by) {
    if (x > by)
        return x - by;
    if (x < -by)
        return x + by;
    return 0.0f;
}
// An angle mapped to −π..π.
inline float normaliseAngle(float a) {
    constexpr float pi = 3.14159265358979f;
    a = std::fmod(a + pi, 2 * pi);
    if (a < 0)
        a += 2 * pi;
    return a - pi;
}

inline V2 operator+(V2 a, V2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline V2 operator-(V2 a, V2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline V2 operator*(V2 a, float k) {
    return {a.x * k, a.y * k};
}
inline V2 operator*(float k, V2 a) {
    return {a.x * k, a.y * k};
}
inline V2 operator/(V2 a, float k) {
    return {a.x / k, a.y / k};
}
inline V2& operator+=(V2& a, V2 b) {
    a.x += b.x;
    a.y += b.y;
    return a;
}
inline float dot(V2 a, V2 b) {
    return a.x * b.x + a.y * b.y;
}
inline float length(V2 a) {
    return std::hypot(a.x, a.y);
}
inline V2 mid(V2 a, V2 b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}
inline bool finite(V2 a) {
    return std::isfinite(a.x) && std::isfinite(a.y);
}

} // namespace body_shape
