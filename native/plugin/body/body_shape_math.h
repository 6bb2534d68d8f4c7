#pragma once
// The single-person body warp values: the 23 four-component values of the main effect packed from
// one body's parameters and the user's amounts, the two people counts that choose between the
// single-person and the multi-person road, and the periodic hip log. Pure functions apart from
// the log.

#include "body/body_frame.h"
#include "body/shape_params.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace body_shape {

using Value4 = std::array<float, 4>;
using Packed = std::array<Value4, 23>;

// The value names in upload order (index = position in the packed array).
inline constexpr std::array<const char*, 23> kUniformNames = {
    "body_neck",  "body_scale",  "body_shoulders", "body_head",     "body_head_axis", "body_wpos",
    "body_wneg",  "body_amount", "body_amount2",   "body_bounds",   "body_amount3",   "body_arm",
    "body_arm_l", "body_arm_r",  "body_bust",      "body_bust2",    "body_bust3",     "body_bust4",
    "body_bust5", "body_bust6",  "body_hip",       "body_hip_hand", "body_hip_span"};

// Indices of the values that other code reads by meaning.
enum PackedIndex : std::size_t {
    kBodyNeck = 0,
    kBodyScale = 1,
    kBodyAmount2 = 8,
    kBodyBounds = 9,
    kBodyAmount3 = 10,
    kBodyArm = 11,
    kBodyBust = 14,
    kBodyBust2 = 15,
    kBodyBust6 = 19,
    kBodyHip = 20,
};

// All zero for inactive parameters (the effect then leaves the picture as it is).
Packed pack(const Params& p, const Amounts& a, float frameWidth, float frameHeight);

// Face boxes (x, y, width, height in pixels of a w x h analysis frame) large enough to be people.
std::int32_t countPeople(const std::vector<std::array<float, 4>>& boxes, std::uint32_t w, std::uint32_t h);
// The same, counting boxes near the largest as the same person.
std::int32_t countPeopleFar(const std::vector<std::array<float, 4>>& boxes, std::uint32_t w, std::uint32_t h);

// Where the body log lines go (standard error until set; the filter routes them to OBS's log).
void setLogSink(std::function<void(std::string_view)> sink);
// Writes one body log line to the sink.
void logLine(std::string_view line);

} // namespace body_shape

namespace line_c {

// Collects the hip strength of each packed frame and logs a summary line every 2 s. Render thread.
void logHip(const body_shape::Packed& v);

} // namespace line_c
