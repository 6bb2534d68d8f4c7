// Per-person weights and the summed displacement of several body warps.

#include "body/body_multi/field_blend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace body_multi {

namespace {

using body_shape::V2;

float dot(V2 a, V2 b) {
    return a.x * b.x + a.y * b.y;
}

// The lattice index of one coordinate: 32 steps per cell, halves to even.
long lattice(float coord) {
    // Pixel 10 is the centre of cell 2: 10 * 0.25 - 0.5 = 2, which gives lattice index 64.
    const float u = static_cast<float>(static_cast<double>(coord) * 0.25 - 0.5) * 32.0f;
    if (std::isnan(u))
        return 0;
    // The clamp keeps the rounded value inside a 32-bit long; NaN has to be caught before it
    // because the clamp would let it through.
    return std::lrint(std::clamp(u, -1e9f, 1e9f));
}

// Distance from p to the person's capsule, beyond the body's reach.
float capsuleDistance(V2 p, const Person& person) {
    const V2 axis{person.bottom.x - person.head.x, person.bottom.y - person.head.y};
    const V2 rel{p.x - person.head.x, p.y - person.head.y};
    // The floor of 1e-6 avoids a division by zero when head and bottom coincide; the capsule is
    // then a disc around the head.
    const float t = std::clamp(dot(rel, axis) / std::max(dot(axis, axis), 1e-6f), 0.0f, 1.0f);
    const V2 off{rel.x - axis.x * t, rel.y - axis.y * t};
    return std::max(0.0f, std::sqrt(dot(off, off)) - person.reach);
}

} // namespace

// Call this after the values are set or changed: combine measures nearness from head, bottom and
// reach alone and does not derive them again.
void deriveShape(Person& person) {
    const body_shape::BodyWarpValues& v = person.values;
    person.head = {v.head.z, v.head.w};
    const float length = v.scale.y * v.scale.x;
    person.bottom = {v.neck.x + v.neck.z * length, v.neck.y + v.neck.w * length};
    // Unmeasured widths (NaN) do not count; with none measured the body has no reach.
    float widest = -INFINITY;
    for (const float w : {v.wpos.x, v.wpos.y, v.wpos.z, v.wpos.w, v.wneg.x, v.wneg.y, v.wneg.z, v.wneg.w})
        if (!std::isnan(w))
            widest = std::max(widest, w);
    person.reach = std::isfinite(widest) ? v.scale.x * widest : 0.0f;
}

CellPoint cellPoint(body_shape::V2 p) {
    const long ru = lattice(p.x);
    const long rv = lattice(p.y);
    // The shift rounds down for negative indices too, and the mask gives the matching remainder:
    // -10 becomes cell -1 with fraction 22/32, which is again -10/32.
    return {ru >> 5, rv >> 5, static_cast<float>(ru & 31) / 32.0f, static_cast<float>(rv & 31) / 32.0f};
}

float sampleCellAt(const Grid& grid, const CellPoint& c) {
    if (grid.width < 1 || grid.height < 1 ||
        grid.data.size() < static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height))
        throw std::invalid_argument("cell_grid_size");
    const float fx = c.fx;
    const float fy = c.fy;
    const long w = grid.width;
    const long h = grid.height;
    // Both neighbours are clamped separately, so left of the grid (i = -1) x0 and x1 are both
    // column 0 and the edge value repeats whatever the fraction.
    const auto x0 = static_cast<std::size_t>(std::clamp(c.i, 0L, w - 1));
    const auto x1 = static_cast<std::size_t>(std::clamp(c.i + 1, 0L, w - 1));
    const auto y0 = static_cast<std::size_t>(std::clamp(c.j, 0L, h - 1));
    const auto y1 = static_cast<std::size_t>(std::clamp(c.j + 1, 0L, h - 1));
    const auto width = static_cast<std::size_t>(w);
    const std::vector<float>& g = grid.data;
    return (1.0f - fx) * (1.0f - fy) * g[y0 * width + x0] + fx * (1.0f - fy) * g[y0 * width + x1] +
           (1.0f - fx) * fy * g[y1 * width + x0] + fx * fy * g[y1 * width + x1];
}

float sampleCell(const Grid& grid, body_shape::V2 p) {
    return sampleCellAt(grid, cellPoint(p));
}

body_shape::V2 combine(body_shape::V2 p, std::span<const Person> persons, float* weights) {
    // People past the eighth neither move the point nor reduce anyone's weight, and their entries
    // in `weights` are not written.
    const std::size_t n = std::min(persons.size(), kMaxComposed);
    std::array<float, kMaxComposed> dist{};
    // All distances are needed before the first weight, since each person is compared with every
    // other one.
    for (std::size_t j = 0; j < n; ++j)
        dist[j] = capsuleDistance(p, persons[j]);
    const CellPoint cell = cellPoint(p); // shared by every person's grids
    V2 sum{};
    for (std::size_t j = 0; j < n; ++j) {
        const Person& me = persons[j];
        const float kv = me.kmap.data.empty() ? 1.0f : sampleCellAt(me.kmap, cell);
        float l = 1.0f;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == j)
                continue;
            const Person& other = persons[k];
            // A body without a size would make the blend band empty: a hard edge instead.
            const float m = std::max(0.25f * std::min(other.values.scale.x, me.values.scale.x), 1e-6f);
            // u is 0.5 at equal distances and reaches 0 or 1 once they differ by m. With scales
            // 100 and 80, m is 20; at own distance 10 and other distance 20, u is 30 / 40 = 0.75
            // and sm about 0.84.
            const float u = std::clamp((dist[k] - dist[j] + m) / (2.0f * m), 0.0f, 1.0f);
            const float sm = u * u * (3.0f - 2.0f * u);
            // A fading neighbour takes away less: with sm 0.2 and presence 0.5 the factor is 1 -
            // 0.8 * 0.5 = 0.6, and at presence 0 it is 1. This lets weights change gradually as
            // people come and go.
            l *= other.presence >= 1.0f ? sm : 1.0f - (1.0f - sm) * other.presence;
        }
        const float mv = me.mask.data.empty() ? 0.0f : sampleCellAt(me.mask, cell);
        // The mask can only raise the nearness weight, while the contact map multiplies
        // afterwards, so a contact value of 0 wins even inside the person's own mask.
        const float w = kv * std::clamp(std::max(l, mv), 0.0f, 1.0f);
        // Stored before the skip below, so a weight of 0 is reported as well.
        if (weights != nullptr)
            weights[j] = w;
        if (w == 0.0f)
            continue;
        const body_shape::WarpPoint d = body_shape::displacement({p.x, p.y}, me.values);
        sum.x += w * d.x;
        sum.y += w * d.y;
    }
    return sum;
}

body_shape::V2 displacementAt(body_shape::V2 p, std::span<const Person> persons, const Grid& fold) {
    const V2 d = combine(p, persons, nullptr);
    // The fold scale is applied once to the sum, not to each person, because folds arise from the
    // combined field.
    const float scale = fold.data.empty() ? 1.0f : sampleCell(fold, p);
    return {d.x * scale, d.y * scale};
}

double medianS(std::span<const Person> persons) {
    std::vector<double> s;
    // NaN must be dropped before sorting, as it has no place in the order std::sort requires.
    // Scales 80, 100, 120 and 200 give (100 + 120) / 2 = 110.
    for (const Person& p : persons)
        if (!std::isnan(p.values.scale.x))
            s.push_back(static_cast<double>(p.values.scale.x));
    if (s.empty())
        return 1.0;
    std::sort(s.begin(), s.end());
    const std::size_t mid = s.size() / 2;
    return s.size() % 2 == 1 ? s[mid] : (s[mid - 1] + s[mid]) * 0.5;
}

} // namespace body_multi
