#pragma once
// Face detector candidates and the suppression every detector pass shares.

#include "face/face_records.h"

#include <array>
#include <vector>

namespace orvane::face_detail {

// One detector candidate: seventeen floats, coordinates in pixels of the analysed frame.
struct Detection {
    float score = 0.0f;
    float cx = 0.0f;
    float cy = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    std::array<float, 10> points{};  // five (x, y) key points; the first two are the eyes
    std::array<float, 2> reserved{}; // written as 0 by every decoder, carried unchanged
};
static_assert(sizeof(Detection) == 17 * sizeof(float));

// Corner form (left, top, width, height) of a detection's box.
inline Box4 cornerBox(const Detection& d) {
    return {d.cx - 0.5f * d.w, d.cy - 0.5f * d.h, d.w, d.h};
}

// True when a sorts before b: higher score, then smaller cx, then smaller cy.
bool detectionOrder(const Detection& a, const Detection& b);

// Overlap ratio of two corner-form boxes in one unit system (union floored at 1e-8).
float intersectionOverUnion(const Box4& a, const Box4& b);

// A candidate's fields are usable: score finite in 0..1, positive size, every coordinate finite
// and within +-32768.
bool validDetection(const Detection& d);

// Drops malformed candidates, orders the rest by detectionOrder (stable), keeps at most 5000 and
// removes every candidate whose truncated box overlaps a kept one by more than 0.3.
std::vector<Detection> detectorNms(std::vector<Detection> candidates);

} // namespace orvane::face_detail
