#include "face/face_placement.h"

#include <algorithm>
#include <cmath>

namespace orvane::face_motion {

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
        if (frames_.size() < 2) {
            const Measure m = measureShift(*analysed, *drawn, boxes[k], kDirectRadius);
            placements_[k] = {m.shift, m.trusted};
            continue;
        }
        if (chain.lastFrame > drawn->frameNumber)
            chain = Chain{from, {}};
        for (std::size_t i = 1; i < frames_.size(); ++i)
            if (frames_[i]->frameNumber > chain.lastFrame) {
                chain.shift.add(*frames_[i - 1], *frames_[i], boxes[k]);
                chain.lastFrame = frames_[i]->frameNumber;
            }
        placements_[k] = {chain.shift.result(ahead), chain.shift.trusted()};
    }
    return placements_;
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
            double sumW = 0.0, sumX = 0.0, sumY = 0.0, heaviest = 0.0;
            bool heaviestDropped = false;
            for (std::size_t k = 0; k < faces; ++k) {
                const Box4& b = boxes[k];
                const Placement& p = placements[k];
                const Shift s = p.trusted ? p.shift : Shift{0, 0};
                const double fx = (double{b[0]} + double{b[2]} / 2.0 + double{s[0]}) * W;
                const double fy = (double{b[1]} + double{b[3]} / 2.0 + double{s[1]}) * H;
                const double radius = std::max(1.5 * double{b[2]} * W, 1.0);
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
                sumW += weight;
                sumX += weight * double{s[0]};
                sumY += weight * double{s[1]};
            }
            // Every cell takes the shifts of the faces around it in full, so that each face's masks
            // move as a whole however far it moved (no copy is left part of the way behind).
            const double norm = sumW > 1e-12 ? sumW : 1.0;
            float* cell = &field[(static_cast<std::size_t>(i) * n + j) * 4];
            cell[0] = static_cast<float>(sumX / norm);
            cell[1] = static_cast<float>(sumY / norm);
            cell[2] = heaviestDropped && heaviest >= near ? 1.0f : 0.0f;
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
