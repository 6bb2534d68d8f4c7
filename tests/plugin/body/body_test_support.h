#pragma once
// Synthetic skeletons and pictures shared by the body tests: a generator of 33-point poses in
// body coordinates, observations built from them, and RGBA pictures with bright figures.

#include "body/body_frame.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace body_test {

using body_shape::Input;
using body_shape::Observation;
using body_shape::V2;

enum class Arms { Down, CrossChest, OnHips };

// One synthetic pose: shoulder midpoint, body scale (the shoulder span) in pixels, roll of the
// body in radians, the arms and how visible everything is.
struct Pose {
    V2 neck{640, 300};
    float scale = 100;
    float roll = 0;
    float turn = 1; // scales every across coordinate: a body turning sideways
    Arms arms = Arms::Down;
    float visibility = 0.95f;
    float hipVisibility = 0.95f;
};

// The 33 points of a pose in pixels: u across the body (toward point 11), v down it, in scales.
body_shape::Points skeleton(const Pose& pose);
// An observation of the pose at `seconds` with score 0.9 and the default widths.
Observation observe(const Pose& pose, double seconds, std::int32_t gender = 0);
// A steady-clock time point at `seconds`.
std::chrono::steady_clock::time_point at(double seconds);

// A black opaque picture.
Input blackPicture(std::uint32_t width, std::uint32_t height);
// Paints an opaque axis-aligned rectangle of grey `value`.
void paintRect(Input& picture, int x0, int y0, int x1, int y1, std::uint8_t value = 255);

} // namespace body_test
