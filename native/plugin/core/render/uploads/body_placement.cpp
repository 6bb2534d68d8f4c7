/*
 * Boxes the upper body from the warp's pixel values, then shifts and zooms those values in place
 * by a placement. placeBody expects the box bodyPatch gave for the same width and height, since
 * the box's centre is the fixed point of the zoom. Neither keeps state, and both treat amount2.y
 * as the warp's switch.
 */
#include "core/render/uploads/body_placement.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

bool finite(const body_shape::WarpQuad& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

} // namespace

std::optional<Box4> bodyPatch(const body_shape::BodyWarpValues& v, uint32_t width, uint32_t height) {
    // The negated comparison makes a NaN amount count as off too.
    if (!(v.amount2.y > 0.0f) || width == 0 || height == 0)
        return std::nullopt;
    if (!finite(v.neck) || !finite(v.scale) || !finite(v.shoulders) || !finite(v.head) || !finite(v.head_axis))
        return std::nullopt;
    const float s = v.scale.x;
    if (!(s > 0.0f))
        return std::nullopt;
    const float across = std::abs(v.head_axis.x), along = std::abs(v.head_axis.y);
    const float left = std::min({v.shoulders.x, v.shoulders.z, v.head.z - across});
    const float right = std::max({v.shoulders.x, v.shoulders.z, v.head.z + across});
    const float top = std::min(v.head.w - along, v.neck.y - s);
    const float bottom = std::max({v.neck.y + 0.5f * s, v.shoulders.y, v.shoulders.w});
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    const float x0 = std::clamp(left, 0.0f, w), x1 = std::clamp(right, 0.0f, w);
    const float y0 = std::clamp(top, 0.0f, h), y1 = std::clamp(bottom, 0.0f, h);
    // A body wholly outside the frame clamps to zero width or height and ends here, as does a
    // sliver under one pixel.
    if (!(x1 - x0 >= 1.0f) || !(y1 - y0 >= 1.0f))
        return std::nullopt;
    return Box4{x0 / w, y0 / h, (x1 - x0) / w, (y1 - y0) / h};
}

void placeBody(const Box4& patch, const face_motion::Placement& p, uint32_t width, uint32_t height,
               body_shape::BodyWarpValues& v) {
    if (!p.trusted) {
        v.amount2.y = 0.0f; // the switch: nothing of this body is drawn this frame
        return;
    }
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    const float s = std::isfinite(p.scale) && p.scale > 0.0f ? p.scale : 1.0f;
    const float dx = p.shift[0] * w, dy = p.shift[1] * h;
    const float cx = (patch[0] + patch[2] / 2) * w, cy = (patch[1] + patch[3] / 2) * h;
    // Shift plus zoom about the patch centre: with cx 100, s 1.5 and dx 10, a point at 140 moves
    // to 140 + 10 + 0.5 * 40 = 170.
    const auto x = [&](float& px) { px += dx + (s - 1) * (px - cx); };
    const auto y = [&](float& py) { py += dy + (s - 1) * (py - cy); };
    // Positions: one point in x, y, or two in x, y and z, w.
    for (body_shape::WarpQuad* q : {&v.neck, &v.bust}) {
        x(q->x);
        y(q->y);
    }
    for (body_shape::WarpQuad* q : {&v.shoulders, &v.head, &v.arm_l, &v.arm_r, &v.bust3, &v.bust4, &v.bust5}) {
        x(q->x);
        y(q->y);
        x(q->z);
        y(q->w);
    }
    // Lengths in pixels; the rest are in body scales and follow the scale.
    v.scale.x *= s;
    // Half extents of the head, not positions, so they take the zoom but no shift.
    v.head_axis.x *= s;
    v.head_axis.y *= s;
    v.bust2.z *= s;
}

} // namespace orvane
