#include "face/face_placement.h"

#include <algorithm>
#include <cmath>

namespace orvane::face_motion {

namespace {

// The placement of a face whose shift (measured, and the part extrapolated ahead) is trusted, its
// zoom measured; a zoom too large to trust drops it.
Placement zoomed(const LumaFrame& analysed, const LumaFrame& drawn, const Box4& box, Shift measured, Shift ahead) {
    // The shift was measured on the face's block; its zoom is measured straight from the analysed
    // frame to the drawn one (no chain to add errors up), about the block's centre.
    const ScaleMeasure m = measureScale(analysed, drawn, box, measured);
    if (!m.trusted)
        return {measured, false};
    // The same motion about the box's centre c: c + t' + s (q - c) = b + t + s (q - b).
    const float cx = box[0] + box[2] / 2, cy = box[1] + box[3] / 2;
    const float s = m.scale;
    const Shift shift{m.shift[0] + (1 - s) * (m.centre[0] - cx) + ahead[0],
                      m.shift[1] + (1 - s) * (m.centre[1] - cy) + ahead[1]};
    return {shift, true, s};
}

} // namespace

const std::vector<Placement>& FacePlacer::place(const History& history, const void* key, std::uint64_t from,
                                                std::uint64_t to, std::span<const Box4> boxes, unsigned ahead) {
    if (key != key_ || from != from_ || chains_.size() != boxes.size()) {
        key_ = key;
        from_ = from;
        chains_.assign(boxes.size(), Chain{from, {}});
    }
    placements_.assign(boxes.size(), Placement{});
    if (history.size() == 0)
        return placements_;
    const LumaFrame* drawn = to != 0 ? history.find(to) : nullptr;
    if (!drawn)
        drawn = history.newest();
    const LumaFrame* analysed = history.find(from);
    if (analysed == drawn)
        return placements_;
    if (!analysed) {
        for (Placement& p : placements_)
            p.trusted = false;
        return placements_;
    }
    history.range(from, drawn->frameNumber, frames_);
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        Chain& chain = chains_[k];
        // Also a drawn frame older than the analysed one (a delayed copy drawn after a newer
        // analysis): measured straight back.
        Shift measured{0, 0}, extrapolated{0, 0};
        bool trusted = false;
        if (frames_.size() < 2) {
            const Measure m = measureShift(*analysed, *drawn, boxes[k], kDirectRadius);
            measured = m.shift;
            trusted = m.trusted;
        } else {
            if (chain.lastFrame > drawn->frameNumber)
                chain = Chain{from, {}};
            for (std::size_t i = 1; i < frames_.size(); ++i)
                if (frames_[i]->frameNumber > chain.lastFrame) {
                    chain.shift.add(*frames_[i - 1], *frames_[i], boxes[k]);
                    chain.lastFrame = frames_[i]->frameNumber;
                }
            measured = chain.shift.result(0);
            const Shift lead = chain.shift.result(ahead);
            extrapolated = {lead[0] - measured[0], lead[1] - measured[1]};
            trusted = chain.shift.trusted();
            if (!trusted) {
                // A lost link (a jump, a cut) says nothing of where the face is now: measured straight
                // from the analysed frame, one that came back (or is still within reach) is placed again.
                const Measure direct = measureShift(*analysed, *drawn, boxes[k], kDirectRadius);
                if (direct.trusted) {
                    measured = direct.shift;
                    extrapolated = {0, 0};
                    trusted = true;
                }
            }
        }
        placements_[k] = trusted ? zoomed(*analysed, *drawn, boxes[k], measured, extrapolated) : Placement{measured, false};
    }
    return placements_;
}

Shift placedPoint(const Box4& box, const Placement& p, float x, float y) {
    const float cx = box[0] + box[2] / 2, cy = box[1] + box[3] / 2;
    return {x + p.shift[0] + (p.scale - 1) * (x - cx), y + p.shift[1] + (p.scale - 1) * (y - cy)};
}

void placementField(std::uint32_t n, std::span<const Box4> boxes, std::span<const Placement> placements,
                    std::uint32_t width, std::uint32_t height, std::vector<float>& field) {
    field.assign(static_cast<std::size_t>(n) * n * 4, 0.0f);
    const std::size_t faces = std::min(placements.size(), boxes.size());
    const double W = width, H = height;
    const double near = std::exp(-1.0);
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            const double cx = (j + 0.5) / n * W, cy = (i + 0.5) / n * H;
            double sumW = 0.0, sumX = 0.0, sumY = 0.0, sumZoom = 0.0, heaviest = 0.0;
            bool heaviestDropped = false;
            for (std::size_t k = 0; k < faces; ++k) {
                const Box4& b = boxes[k];
                const Placement& p = placements[k];
                const Shift s = p.trusted ? p.shift : Shift{0, 0};
                const double scale = p.trusted && std::isfinite(p.scale) && p.scale > 0.0f ? double{p.scale} : 1.0;
                const double fx = (double{b[0]} + double{b[2]} / 2.0 + double{s[0]}) * W;
                const double fy = (double{b[1]} + double{b[3]} / 2.0 + double{s[1]}) * H;
                const double radius = std::max(1.5 * double{b[2]} * W * scale, 1.0);
                const double q = std::hypot(cx - fx, cy - fy) / radius;
                const double weight = std::exp(-q * q);
                if (!std::isfinite(weight))
                    continue;
                if (weight > heaviest) {
                    heaviest = weight;
                    heaviestDropped = !p.trusted;
                }
                if (!p.trusted)
                    continue;
                // Drawn at (cx, cy), analysed at c + (drawn - c - shift) / scale: the zoom's part grows
                // with the distance from the moved face's centre.
                const double grow = 1.0 - 1.0 / scale;
                sumW += weight;
                sumX += weight * (double{s[0]} + grow * (cx - fx) / W);
                sumY += weight * (double{s[1]} + grow * (cy - fy) / H);
                sumZoom += weight * (scale - 1.0);
            }
            // Every cell takes the shifts of the faces around it in full, so that each face's masks
            // move as a whole however far it moved (no copy is left part of the way behind).
            const double norm = sumW > 1e-12 ? sumW : 1.0;
            float* cell = &field[(static_cast<std::size_t>(i) * n + j) * 4];
            cell[0] = static_cast<float>(sumX / norm);
            cell[1] = static_cast<float>(sumY / norm);
            cell[2] = heaviestDropped && heaviest >= near ? 1.0f : 0.0f;
            cell[3] = static_cast<float>(sumZoom / norm);
        }
    }
}

void FacePlacer::reset() {
    key_ = nullptr;
    from_ = 0;
    chains_.clear();
    placements_.clear();
}

} // namespace orvane::face_motion
