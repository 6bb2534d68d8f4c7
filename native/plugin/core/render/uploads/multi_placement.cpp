/*
 * Moves each person's share of a displacement grid to follow that person's motion. fieldPeople
 * first assigns every displaced cell to an owner and measures a box per person; fieldMoves uses
 * those boxes to tell whether the placements matter, and placeField uses owners and boxes to
 * resample the grid. One grid cell stands for four analysis pixels in each direction.
 */
#include "core/render/uploads/multi_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// A cell moves nothing below this displacement (output pixels).
constexpr float kStill = 1e-4f;

bool validGrid(const body_multi::MultiField& field) {
    return field.gridWidth > 0 && field.gridHeight > 0 && field.width > 0 && field.height > 0 &&
           field.data.size() == static_cast<size_t>(field.gridWidth) * static_cast<size_t>(field.gridHeight) * 4;
}

} // namespace

void fieldPeople(const body_multi::MultiField& field, FieldPeople& out) {
    // Owners are stored in a byte and 255 means nobody, so at most 255 people, indices 0 to 254,
    // are kept.
    const size_t people = std::min(field.neckX.size(), size_t{kNoFieldOwner});
    out.boxes.assign(people, Box4{0, 0, 0, 0});
    out.owner.clear();
    if (!validGrid(field) || people == 0)
        return;
    const int gw = field.gridWidth, gh = field.gridHeight;
    out.owner.assign(static_cast<size_t>(gw) * static_cast<size_t>(gh), kNoFieldOwner);
    std::vector<std::array<int, 4>>& cells = out.cells;
    // The box starts inverted, so the first owned cell sets all four bounds and a person without
    // cells is recognised later by last x being below first x.
    cells.assign(people, {gw, gh, -1, -1});
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(gw) + static_cast<size_t>(x);
            const float dx = field.data[i * 4], dy = field.data[i * 4 + 1];
            // The negated comparison also skips cells whose displacement is NaN.
            if (!(std::abs(dx) + std::abs(dy) > kStill))
                continue;
            // The cell's sample point is normalised like the neck positions: cell 80 of a 640
            // pixel wide frame gives 320.5 / 640, about 0.501.
            const double px = (4.0 * x + 0.5) / field.width;
            size_t nearest = 0;
            double best = std::numeric_limits<double>::infinity();
            for (size_t k = 0; k < people; ++k) {
                const double d = std::abs(px - double{field.neckX[k]});
                // A strict comparison gives a tie to the earlier person, and a NaN neck position
                // never wins. If no neck is usable, best stays infinite and the cell keeps no
                // owner.
                if (d < best) {
                    best = d;
                    nearest = k;
                }
            }
            if (!std::isfinite(best))
                continue;
            out.owner[i] = static_cast<uint8_t>(nearest);
            std::array<int, 4>& c = cells[nearest];
            c = {std::min(c[0], x), std::min(c[1], y), std::max(c[2], x), std::max(c[3], y)};
        }
    const double W = field.width, H = field.height;
    for (size_t k = 0; k < people; ++k) {
        const std::array<int, 4>& c = cells[k];
        if (c[2] < c[0])
            continue;
        // Each cell covers the four analysis pixels from 4x.
        out.boxes[k] = {static_cast<float>(4.0 * c[0] / W), static_cast<float>(4.0 * c[1] / H),
                        static_cast<float>(4.0 * (c[2] - c[0] + 1) / W), static_cast<float>(4.0 * (c[3] - c[1] + 1) / H)};
    }
}

bool fieldMoves(std::span<const face_motion::Placement> placements, std::span<const Box4> boxes, int width,
                int height) {
    constexpr double kLeast = 0.25; // analysis pixels
    const size_t count = std::min(placements.size(), boxes.size());
    for (size_t k = 0; k < count; ++k) {
        const face_motion::Placement& p = placements[k];
        if (!p.trusted)
            return true;
        // Zoom about the box centre moves the box's edge most, by half its side times the scale
        // change. With a 100 pixel side, scale 1.01 gives 0.5 pixels and counts, while 1.004 gives
        // 0.2 and does not.
        const double reach = std::max(double{boxes[k][2]} * width, double{boxes[k][3]} * height) / 2;
        if (std::abs(double{p.shift[0]} * width) > kLeast || std::abs(double{p.shift[1]} * height) > kLeast ||
            std::abs(double{p.scale} - 1.0) * reach > kLeast)
            return true;
    }
    return false;
}

void placeField(const body_multi::MultiField& field, const FieldPeople& people,
                std::span<const face_motion::Placement> placements, std::vector<float>& out) {
    // The output is zeroed before the checks, so a mismatched grid yields no displacement. It must
    // not be the field's own data, which is still read below.
    out.assign(field.data.size(), 0.0f);
    if (!validGrid(field) || people.owner.size() * 4 != field.data.size())
        return;
    const int gw = field.gridWidth, gh = field.gridHeight;
    const double W = field.width, H = field.height;
    const size_t count = std::min(placements.size(), people.boxes.size());
    // Person k's displacement at grid position (gx, gy), bilinear over its own cells.
    const auto sample = [&](size_t k, double gx, double gy, double& sx, double& sy) {
        sx = sy = 0.0;
        // Beyond one cell outside the grid no neighbour can contribute. The test also stops NaN
        // and huge positions before the conversion to int.
        if (!(gx > -1.0 && gy > -1.0 && gx < gw && gy < gh))
            return;
        const int x0 = static_cast<int>(std::floor(gx)), y0 = static_cast<int>(std::floor(gy));
        const double ax = gx - x0, ay = gy - y0;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int x = x0 + i, y = y0 + j;
                if (x < 0 || y < 0 || x >= gw || y >= gh)
                    continue;
                const size_t c = static_cast<size_t>(y) * static_cast<size_t>(gw) + static_cast<size_t>(x);
                // Neighbours owned by someone else count as zero and the weights are not rescaled,
                // so the displacement fades out at the border of a person's cells.
                if (people.owner[c] != static_cast<uint8_t>(k))
                    continue;
                const double w = (i ? ax : 1.0 - ax) * (j ? ay : 1.0 - ay);
                sx += w * double{field.data[c * 4]};
                sy += w * double{field.data[c * 4 + 1]};
            }
    };
    for (size_t k = 0; k < count; ++k) {
        const face_motion::Placement& p = placements[k];
        const Box4& b = people.boxes[k];
        if (!p.trusted || !(b[2] > 0.0f) || !(b[3] > 0.0f))
            continue; // dropped, or nothing of this person to move
        // An unusable scale falls back to 1, which also keeps the division below valid.
        const double s = std::isfinite(p.scale) && p.scale > 0.0f ? double{p.scale} : 1.0;
        const double cx = (double{b[0]} + double{b[2]} / 2) * W, cy = (double{b[1]} + double{b[3]} / 2) * H;
        const double tx = double{p.shift[0]} * W, ty = double{p.shift[1]} * H;
        if (!std::isfinite(tx) || !std::isfinite(ty))
            continue;
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                // Drawn at the cell's pixel: the person's point there was analysed at q.
                const double qx = cx + (4.0 * x + 0.5 - cx - tx) / s, qy = cy + (4.0 * y + 0.5 - cy - ty) / s;
                double sx = 0, sy = 0;
                sample(k, (qx - 0.5) / 4.0, (qy - 0.5) / 4.0, sx, sy);
                const size_t c = (static_cast<size_t>(y) * static_cast<size_t>(gw) + static_cast<size_t>(x)) * 4;
                // Displacements are lengths, so they grow with the zoom. Adding lets people whose
                // moved parts overlap both contribute; the cell's other two floats stay zero.
                out[c] += static_cast<float>(s * sx);
                out[c + 1] += static_cast<float>(s * sy);
            }
    }
}

} // namespace orvane
