/*
 * Arithmetic on two, three or four floats at once, built on two helpers: mapEach applies a
 * function to each component of one vector, zipEach to the matching components of two. The
 * operators and the componentwise functions hand a small lambda to one of them; dot sums the
 * products in its own loop, and length builds on dot. A type takes part by meeting Vector and by
 * being default constructible with writable components. All results depend on the arguments alone.
 */
#pragma once
// Small vector types and the shader intrinsics the effect uses (saturate, lerp, frac, smoothstep,
// ...), with the renderer's semantics, so the CPU reference reads like the effect it mirrors.

#include <algorithm>
#include <cmath>
#include <concepts>

namespace orvane::effect {

struct float2 {
    float x = 0.0f, y = 0.0f;
    static constexpr int size = 2;
    float& operator[](int i) { return i == 0 ? x : y; }
    float operator[](int i) const { return i == 0 ? x : y; }
};

struct float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    static constexpr int size = 3;
    // The last branch takes every index not named before it, so 7 would read z; callers keep i
    // below size, as the loops below do.
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

struct float4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    static constexpr int size = 4;
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    float3 xyz() const { return {x, y, z}; }
    float2 xy() const { return {x, y}; }
    float2 zw() const { return {z, w}; }
};

inline float4 withW(float3 v, float w) {
    return {v.x, v.y, v.z, w};
}
inline float3 splat3(float v) {
    return {v, v, v};
}

// Keeps the templates below away from plain floats. A float has no size member, so a call such as
// saturate(p) or lerp(p, q, t) inside a lambda picks the scalar overload instead of recursing into
// the template.
template <class V>
concept Vector = requires(V v) {
    { V::size } -> std::convertible_to<int>;
    { v[0] } -> std::convertible_to<float>;
};

template <Vector V, class F>
V mapEach(const V& a, F f) {
    V r;
    for (int i = 0; i < V::size; ++i)
        r[i] = f(a[i]);
    return r;
}

template <Vector V, class F>
V zipEach(const V& a, const V& b, F f) {
    V r;
    for (int i = 0; i < V::size; ++i)
        r[i] = f(a[i], b[i]);
    return r;
}

template <Vector V>
V operator+(const V& a, const V& b) {
    return zipEach(a, b, [](float p, float q) { return p + q; });
}
template <Vector V>
V operator-(const V& a, const V& b) {
    return zipEach(a, b, [](float p, float q) { return p - q; });
}
template <Vector V>
V operator*(const V& a, const V& b) {
    return zipEach(a, b, [](float p, float q) { return p * q; });
}
// No divisor is checked here: a zero component gives infinity or NaN, so callers bound the divisor
// first, as faceShapeMasks does with its extent.
template <Vector V>
V operator/(const V& a, const V& b) {
    return zipEach(a, b, [](float p, float q) { return p / q; });
}
template <Vector V>
V operator+(const V& a, float s) {
    return mapEach(a, [s](float p) { return p + s; });
}
template <Vector V>
V operator-(const V& a, float s) {
    return mapEach(a, [s](float p) { return p - s; });
}
// Subtraction depends on the order, so the scalar on the left needs its own overload; 1.0f - c,
// the distance to white, uses it.
template <Vector V>
V operator-(float s, const V& a) {
    return mapEach(a, [s](float p) { return s - p; });
}
template <Vector V>
V operator*(const V& a, float s) {
    return mapEach(a, [s](float p) { return p * s; });
}
template <Vector V>
V operator*(float s, const V& a) {
    return mapEach(a, [s](float p) { return s * p; });
}
template <Vector V>
V operator/(const V& a, float s) {
    return mapEach(a, [s](float p) { return p / s; });
}
template <Vector V>
V operator-(const V& a) {
    return mapEach(a, [](float p) { return -p; });
}
template <Vector V>
V& operator+=(V& a, const V& b) {
    return a = a + b;
}
template <Vector V>
V& operator-=(V& a, const V& b) {
    return a = a - b;
}
template <Vector V>
V& operator*=(V& a, const V& b) {
    return a = a * b;
}

inline float saturate(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
template <Vector V>
V saturate(const V& a) {
    return mapEach(a, [](float p) { return saturate(p); });
}
// Rounding down rather than towards zero keeps negative input positive: -0.25 gives -0.25 - (-1) =
// 0.75.
inline float frac(float v) {
    return v - std::floor(v);
}
// t isn't limited to 0..1, so values outside it extrapolate: lerp(2, 4, 1.5) is 5.
inline float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
template <Vector V>
V lerp(const V& a, const V& b, float t) {
    return zipEach(a, b, [t](float p, float q) { return lerp(p, q, t); });
}
template <Vector V>
V abs(const V& a) {
    return mapEach(a, [](float p) { return std::abs(p); });
}
template <Vector V>
V max(const V& a, const V& b) {
    return zipEach(a, b, [](float p, float q) { return std::max(p, q); });
}
template <Vector V>
V max(const V& a, float s) {
    return mapEach(a, [s](float p) { return std::max(p, s); });
}
template <Vector V>
V floor(const V& a) {
    return mapEach(a, [](float p) { return std::floor(p); });
}
template <Vector V>
float dot(const V& a, const V& b) {
    float sum = 0.0f;
    for (int i = 0; i < V::size; ++i)
        sum += a[i] * b[i];
    return sum;
}
template <Vector V>
float length(const V& a) {
    return std::sqrt(dot(a, a));
}

// Cubic smoothstep for rising edges (e0 < e1), as the renderer defines it.
inline float smoothstep(float e0, float e1, float x) {
    // Equal edges would divide by zero, so e0 and e1 must differ. With edges 0.30 and 0.55, x =
    // 0.3625 gives t = 0.25 and a result of 0.0625 * 2.5, about 0.156.
    const float t = saturate((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

inline float max3(float3 c) {
    return std::max(c.x, std::max(c.y, c.z));
}
inline float min3(float3 c) {
    return std::min(c.x, std::min(c.y, c.z));
}

} // namespace orvane::effect
