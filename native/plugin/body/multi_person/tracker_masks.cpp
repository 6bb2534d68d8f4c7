// Masks of other people for the tracker's model runs, built at quarter resolution and scaled up once.

#include "body/multi_person/tracker_masks.h"

#include "body/multi_person/skeleton_measures.h"

#include <algorithm>
#include <cmath>

namespace body_multi {
namespace {

// Offset of cell (row, column) in a row-major grid `cols` wide.
std::size_t cellAt(int row, int cols, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(column);
}

// Negative sizes count as zero, and the factors are widened before the product so that it is not
// computed in int.
std::size_t cells(int cols, int rows) {
    return static_cast<std::size_t>(std::max(cols, 0)) * static_cast<std::size_t>(std::max(rows, 0));
}

// Nearest integer (current rounding mode, halves to even by default), at least 1.
int growRadius(double value) {
    return std::max(1, static_cast<int>(std::nearbyint(value)));
}

// The projection is clamped to the ends: for the segment (0, 0) to (10, 0), the point (13, 4) is
// measured from (10, 0) and gives 5. The floor on len2 lets coincident ends act as a single point.
double segmentDistance(Pt p, Pt a, Pt b) {
    const double vx = b.x - a.x;
    const double vy = b.y - a.y;
    const double len2 = std::max(vx * vx + vy * vy, 1e-6);
    const double t = std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

} // namespace

// The entries point into the results' masks, so the results must outlive them and the masks must
// not be resized meanwhile. A result without a mask gets a null pointer but keeps its place, so
// indices still match.
std::vector<MaskTrack> maskResults(const std::vector<std::shared_ptr<PRes>>& results) {
    std::vector<MaskTrack> out;
    out.reserve(results.size());
    for (const auto& r : results)
        out.push_back({r->hasMask ? &r->mask : nullptr, r->pts});
    return out;
}

// Grows set cells by a square of side 2r + 1, first along rows and then along columns, which for r
// = 2 looks at up to 10 cells per output cell instead of 25. src must hold cols x rows cells; it
// is not checked, so callers resize first.
std::vector<std::uint8_t> dilateRect(const std::vector<std::uint8_t>& src, int cols, int rows, int r) {
    std::vector<std::uint8_t> out(cells(cols, rows), 0);
    if (cols < 1 || rows < 1)
        return out;
    std::vector<std::uint8_t> across(out.size(), 0);
    for (int i = 0; i < rows; ++i) {
        const std::uint8_t* row = src.data() + cellAt(i, cols, 0);
        for (int j = 0; j < cols; ++j) {
            for (int k = std::max(0, j - r); k <= std::min(cols - 1, j + r); ++k) {
                if (row[k] != 0) {
                    across[cellAt(i, cols, j)] = row[k];
                    break;
                }
            }
        }
    }
    // Reads the rows already widened, not src; that is what fills the corners of the square.
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            for (int k = std::max(0, i - r); k <= std::min(rows - 1, i + r); ++k) {
                const std::uint8_t v = across[cellAt(k, cols, j)];
                if (v != 0) {
                    out[cellAt(i, cols, j)] = v;
                    break;
                }
            }
        }
    }
    return out;
}

void fillCircle(std::vector<std::uint8_t>& dst, int cols, int rows, int cx, int cy, int r, std::uint8_t value) {
    if (r < 0)
        return;
    // Clips to the grid, so the circle's centre may lie outside it.
    const auto span = [&](int row, int from, int to) {
        if (row < 0 || row >= rows)
            return;
        for (int c = std::max(0, from); c <= std::min(cols - 1, to); ++c)
            dst[cellAt(row, cols, c)] = value;
    };
    // err holds x² + y² - r² and step holds 2x - 1, so the outline is followed in integers; x
    // shrinks once the point passes the radius. For r = 2 the rows are 1, 3, 5, 3 and 1 cells
    // wide.
    int x = r;
    int y = 0;
    int err = 0;
    int step = 2 * r - 1;
    while (y <= x) {
        span(cy - y, cx - x, cx + x);
        span(cy + y, cx - x, cx + x);
        span(cy - x, cx - y, cx + y);
        span(cy + x, cx - y, cx + y);
        err += 2 * y + 1;
        if (err > 0) {
            x -= 1;
            err -= step;
            step -= 2;
        }
        y += 1;
    }
}

// Each output pixel takes the source cell at the floor of its scaled position; the limit to the
// last cell guards against rounding. From 3 cells to 10 pixels, pixels 0-3 read cell 0, 4-6 cell 1
// and 7-9 cell 2. src must hold sw x sh cells.
std::vector<std::uint8_t> resizeNearest(const std::vector<std::uint8_t>& src, int sw, int sh, int dw, int dh) {
    std::vector<std::uint8_t> out(cells(dw, dh), 0);
    const double fx = 1.0 / (static_cast<double>(dw) / sw);
    const double fy = 1.0 / (static_cast<double>(dh) / sh);
    std::vector<int> columns(static_cast<std::size_t>(std::max(dw, 0)));
    for (int j = 0; j < dw; ++j)
        columns[static_cast<std::size_t>(j)] = std::min(sw - 1, static_cast<int>(std::floor(j * fx)));
    for (int i = 0; i < dh; ++i) {
        const int si = std::min(sh - 1, static_cast<int>(std::floor(i * fy)));
        const std::uint8_t* row = src.data() + cellAt(si, sw, 0);
        std::uint8_t* o = out.data() + cellAt(i, dw, 0);
        for (int j = 0; j < dw; ++j)
            o[j] = row[columns[static_cast<std::size_t>(j)]];
    }
    return out;
}

// Draws the body from the skeleton alone, so it works without a segmentation. Widths follow
// bodyScale: at 100, cells within 60 pixels of the shoulder-hip line, 50 of the head-shoulder line
// and 25 of a limb are set.
std::vector<std::uint8_t> selfBody(const std::vector<Pt>& pts, int rows, int cols, int pitch) {
    static constexpr int limbs[8][2] = {{11, 13}, {13, 15}, {12, 14}, {14, 16}, {23, 25}, {25, 27}, {24, 26}, {26, 28}};
    std::vector<std::uint8_t> out(cells(cols, rows), 0);
    const double s = bodyScale(pts);
    const Pt head = headMid(pts);
    const Pt shoulders = shoulderMid(pts);
    const Pt hips = hipMid(pts);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            // The cell's centre in frame pixels, the unit of the landmarks.
            const Pt c{(j + 0.5) * pitch, (i + 0.5) * pitch};
            bool hit = segmentDistance(c, head, shoulders) < 0.5 * s || segmentDistance(c, shoulders, hips) < 0.6 * s ||
                       segmentDistance(c, pts[11], pts[12]) < 0.3 * s;
            for (const auto& limb : limbs) {
                if (hit)
                    break;
                hit = segmentDistance(c, pts[static_cast<std::size_t>(limb[0])],
                                      pts[static_cast<std::size_t>(limb[1])]) < 0.25 * s;
            }
            if (hit)
                out[cellAt(i, cols, j)] = 1;
        }
    }
    return out;
}

// For each person, the mask that hides everyone else: the others' cells are joined, grown, and
// then cut back around the person's own mask and skeleton. Where nobody else has a mask, has stays
// false and that entry is empty, so check has before using it.
std::vector<std::vector<std::uint8_t>> otherMasks(const std::vector<MaskTrack>& people, int height, int width,
                                                  std::vector<bool>& has, double margin) {
    const int w4 = (width + 3) / 4;
    const int h4 = (height + 3) / 4;
    const std::size_t n = cells(w4, h4);
    has.assign(people.size(), false);
    std::vector<std::vector<std::uint8_t>> out(people.size());
    for (std::size_t m = 0; m < people.size(); ++m) {
        std::vector<std::uint8_t> u(n, 0);
        bool any = false;
        for (std::size_t o = 0; o < people.size(); ++o) {
            // Someone without a mask hides nobody, but still gets a mask of the others.
            if (o == m || !people[o].mask)
                continue;
            any = true;
            const auto& other = *people[o].mask;
            for (std::size_t i = 0; i < std::min(n, other.size()); ++i)
                u[i] = (u[i] != 0 || other[i] != 0) ? 1 : 0;
        }
        if (!any)
            continue;
        const std::vector<std::uint8_t>* own = people[m].mask;
        const auto clearWhere = [&](const std::vector<std::uint8_t>& cut) {
            for (std::size_t i = 0; i < std::min(n, cut.size()); ++i)
                if (cut[i] != 0)
                    u[i] = 0;
        };
        // Cells claimed by both go to this person before the growth, so that it starts only from
        // cells the others hold alone.
        if (own)
            clearWhere(*own);
        const double s = bodyScale(people[m].pts);
        // The factor 0.25 turns frame pixels into cells: a scale of 200 gives 200 x 0.06 x 0.25 =
        // 3 cells, or 12 pixels.
        u = dilateRect(u, w4, h4, growRadius(s * 0.06 * 0.25));
        if (own) {
            // Brought to the grid's size first, because dilateRect reads every cell of the grid.
            std::vector<std::uint8_t> ownCells(*own);
            ownCells.resize(n, 0);
            clearWhere(dilateRect(ownCells, w4, h4, growRadius(s * margin * 0.25)));
        }
        // Cut last, after all growth, so a limb the person's own segmentation missed stays visible
        // too.
        clearWhere(selfBody(people[m].pts, h4, w4, 4));
        out[m] = resizeNearest(u, w4, h4, width, height);
        has[m] = true;
    }
    return out;
}

// One mask hiding all the given people, with nothing spared but the keep circle. If none of them
// has a mask, the result is all zeros at frame size.
std::vector<std::uint8_t> maskKnown(const std::vector<MaskTrack>& people, int height, int width, const Keep* keep) {
    const int w4 = (width + 3) / 4;
    const int h4 = (height + 3) / 4;
    std::vector<std::uint8_t> out(cells(width, height), 0);
    for (const MaskTrack& p : people) {
        if (!p.mask)
            continue;
        std::vector<std::uint8_t> cellsOf(*p.mask);
        cellsOf.resize(cells(w4, h4), 0);
        std::vector<std::uint8_t> d = dilateRect(cellsOf, w4, h4, growRadius(bodyScale(p.pts) * 0.06 * 0.25));
        // Cleared after the growth, which would otherwise eat into the circle again, and in each
        // person's grid, so that the union leaves it open. A radius of 90 pixels becomes 22 cells;
        // tiny ones still clear a radius of 1.
        if (keep)
            fillCircle(d, w4, h4, static_cast<int>(std::trunc(keep->x * 0.25)),
                       static_cast<int>(std::trunc(keep->y * 0.25)),
                       std::max(1, static_cast<int>(std::trunc(keep->r * 0.25))), 0);
        const std::vector<std::uint8_t> full = resizeNearest(d, w4, h4, width, height);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = (out[i] != 0 || full[i] != 0) ? 1 : 0;
    }
    return out;
}

std::array<double, 4> kpBox(const std::vector<Pt>& pts, const std::vector<double>* vis) {
    std::vector<std::size_t> used;
    if (vis && vis->size() >= 33)
        for (std::size_t i = 0; i < 33; ++i)
            if ((*vis)[i] > 0.3)
                used.push_back(i);
    // Fewer than four visible points make no dependable box, so all 33 are used, as they are when
    // vis is null or too short. pts must hold at least 33 points.
    if (used.size() < 4) {
        used.clear();
        for (std::size_t i = 0; i < 33; ++i)
            used.push_back(i);
    }
    double minX = pts[used[0]].x, maxX = minX, minY = pts[used[0]].y, maxY = minY;
    for (std::size_t i : used) {
        minX = std::min(minX, pts[i].x);
        maxX = std::max(maxX, pts[i].x);
        minY = std::min(minY, pts[i].y);
        maxY = std::max(maxY, pts[i].y);
    }
    // Both paddings come from the height: points spanning 400 give e = 60, so 60 above and below
    // but only 18 on each side.
    const double e = 0.15 * (maxY - minY);
    return {minX - 0.3 * e, minY - e, maxX + 0.3 * e, maxY + e};
}

} // namespace body_multi
