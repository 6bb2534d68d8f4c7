#include "core/render/uploads/face_bound_placement.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

constexpr size_t kFaces = 6;

// How many leading faces a count in a value switches on.
size_t used(float count) {
    return std::isfinite(count) && count > 0.5f ? std::min(kFaces, static_cast<size_t>(count + 0.5f)) : 0;
}

// A rectangle (x0, y0, x1, y1) in pixels as a normalised box.
Box4 cornersBox(float x0, float y0, float x1, float y1, float w, float h) {
    return {x0 / w, y0 / h, (x1 - x0) / w, (y1 - y0) / h};
}

} // namespace

void faceBoundFaces(const SmoothFaceResult& result, const LaterStageValues& values, uint32_t width, uint32_t height,
                    FaceBoundFaces& out) {
    out.clear();
    if (width == 0 || height == 0)
        return;
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    const auto add = [&](FaceBound kind, size_t face, const Box4& box) {
        out.boxes.push_back(box);
        out.slots.push_back({kind, face});
    };
    for (size_t k = 0; k < used(values.makeupEps.z); ++k) {
        const Param4& r = values.makeupRects[k];
        if (r.z < 8.0f)
            continue;
        // The face the tile is centred on, not the margin of background around it.
        const float side = r.w > 0.0f && r.w < r.z ? r.w : r.z;
        const float left = r.x + (r.z - side) / 2, top = r.y + (r.z - side) / 2;
        add(FaceBound::MakeupTile, k, {left / w, top / h, side / w, side / h});
    }
    if (values.faceSlim.x != 0.0f)
        for (size_t k = 0; k < used(values.faceSlim.y); ++k) {
            const Param4& r = values.faceSlimRects[k];
            add(FaceBound::Slimming, k, cornersBox(r.x, r.y, r.z, r.w, w, h));
        }
    const size_t shapes = std::min(result.shapes.size(), std::max(used(values.faceShapeOn.y), used(values.faceShapeOn.z)));
    for (size_t k = 0; k < shapes; ++k) {
        const std::array<float, 4>& b = result.shapes[k].box;
        add(FaceBound::Shaping, k, cornersBox(b[0], b[1], b[2], b[3], w, h));
    }
}

void placeFaceBound(const FaceBoundFaces& faces, std::span<const face_motion::Placement> placements, uint32_t width,
                    uint32_t height, LaterStageValues& values) {
    const size_t count = std::min(faces.slots.size(), placements.size());
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    for (size_t i = 0; i < count; ++i) {
        const FaceBoundFaces::Slot& slot = faces.slots[i];
        const face_motion::Placement& p = placements[i];
        const float s = std::isfinite(p.scale) && p.scale > 0.0f ? p.scale : 1.0f;
        // A pixel position of the analysed frame where it is in the drawn one (zoomed about the face).
        const Box4& box = faces.boxes[i];
        const float dx = p.shift[0] * w, dy = p.shift[1] * h;
        const float cx = (box[0] + box[2] / 2) * w, cy = (box[1] + box[3] / 2) * h;
        const auto at = [&](float x, float y) {
            return std::array<float, 2>{x + dx + (s - 1) * (x - cx), y + dy + (s - 1) * (y - cy)};
        };
        switch (slot.kind) {
        case FaceBound::MakeupTile: {
            Param4& r = values.makeupRects[slot.face];
            const auto o = at(r.x, r.y);
            r = p.trusted ? Param4{o[0], o[1], r.z * s, r.w * s} : Param4{};
            break;
        }
        case FaceBound::Slimming: {
            // An inverted rectangle holds no pixel: the face's grid draws nowhere.
            Param4& r = values.faceSlimRects[slot.face];
            const auto a = at(r.x, r.y), b = at(r.z, r.w);
            r = p.trusted ? Param4{a[0], a[1], b[0], b[1]} : kNoSlimRect;
            break;
        }
        case FaceBound::Shaping: {
            // The grid is read through its axes from its origin: a zoomed face reads it over a zoomed span.
            Param4& o = values.faceShapeOrigins[slot.face];
            Param4& a = values.faceShapeAxes[slot.face];
            Param4& m = values.faceShapeMaskRects[slot.face];
            const auto origin = at(o.x, o.y), m0 = at(m.x, m.y), m1 = at(m.z, m.w);
            o = p.trusted ? Param4{origin[0], origin[1], o.z, o.w} : Param4{};
            a = p.trusted ? Param4{a.x / s, a.y / s, a.z / s, a.w / s} : a;
            m = p.trusted ? Param4{m0[0], m0[1], m1[0], m1[1]} : Param4{};
            break;
        }
        }
    }
}

} // namespace orvane
