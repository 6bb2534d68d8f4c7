#pragma once
// The landmark index tables and small shared helpers of the landmark smoothing and its warp: which
// mesh points are stable under expression, which outline the face, the jaw sides and the features.
// Indices follow the 478-point face mesh numbering.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace smooth_face {

inline constexpr std::size_t kPoints = 478;

// One mesh as the mesh model gives it: (x, y, z) per landmark, z on the scale of x and y.
using Landmarks = std::array<std::array<float, 3>, kPoints>;
// Smoothed landmark positions (x, y).
using Points = std::array<std::array<double, 2>, kPoints>;
using Vec2 = std::array<double, 2>;

// Points that barely move with expression: the similarity fit and face centres use them.
inline constexpr std::array<std::int32_t, 21> kStable = {33,  133, 362, 263, 168, 6,   197, 195, 5,   4,  1,
                                                         151, 9,   8,   10,  108, 337, 234, 454, 127, 356};
// The face oval, in order around the face.
inline constexpr std::array<std::int32_t, 36> kOval = {10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288,
                                                       397, 365, 379, 378, 400, 377, 152, 148, 176, 149, 150, 136,
                                                       172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109};
// The two jaw sides, each from its cheek point down to the chin.
inline constexpr std::array<std::int32_t, 11> kSideA = {454, 323, 361, 288, 397, 365, 379, 378, 400, 377, 152};
inline constexpr std::array<std::int32_t, 11> kSideB = {234, 93, 132, 58, 172, 136, 150, 149, 176, 148, 152};
inline constexpr std::array<std::int32_t, 16> kEyeA = {33,  7,   163, 144, 145, 153, 154, 155,
                                                       133, 173, 157, 158, 159, 160, 161, 246};
inline constexpr std::array<std::int32_t, 16> kEyeB = {362, 382, 381, 380, 374, 373, 390, 249,
                                                       263, 466, 388, 387, 386, 385, 384, 398};
inline constexpr std::array<std::int32_t, 20> kLips = {61,  146, 91,  181, 84,  17, 314, 405, 321, 375,
                                                       291, 409, 270, 269, 267, 0,  37,  39,  40,  185};
inline constexpr std::array<std::int32_t, 18> kNose = {168, 6,  197, 195, 5,   4,  1,   19,  94,
                                                       2,   98, 327, 48,  278, 64, 294, 129, 358};
inline constexpr std::array<std::int32_t, 10> kBrow = {70, 63, 105, 66, 107, 300, 293, 334, 296, 336};

// S(clamp((x - e0) / (e1 - e0), 0, 1)) with S(u) = u^2 (3 - 2u).
inline double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Bounding box (min x, min y, max x, max y) of a range of (x, y) points.
template <typename Range>
std::array<double, 4> boundsOf(const Range& points) {
    std::array<double, 4> b = {1e300, 1e300, -1e300, -1e300};
    for (const auto& p : points) {
        b[0] = std::min(b[0], double{p[0]});
        b[1] = std::min(b[1], double{p[1]});
        b[2] = std::max(b[2], double{p[0]});
        b[3] = std::max(b[3], double{p[1]});
    }
    return b;
}

} // namespace smooth_face
