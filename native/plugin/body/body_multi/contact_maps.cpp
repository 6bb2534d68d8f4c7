// Contact attenuation maps from the closed masks and the chamfer distance to them.

#include "body/body_multi/contact_maps.h"

#include "body/body_multi/mask_filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>

namespace body_multi {

namespace {

// The smoothstep ramp from 6 pixels off the obstacle over a further ramp x scale pixels.
template <typename T>
float ramp(float distance, double rampFraction, double scale) {
    // Distances come in cells, and the factor 4 turns them into pixels. With fraction 0.25 and
    // scale 100 the band is 25 pixels wide: at 4 cells w is (16 - 6) / 25 = 0.4 and the result 0.4
    // * 0.4 * 2.2 = 0.352.
    const T w = std::clamp(
        (T(4) * static_cast<T>(distance) - T(6)) / (static_cast<T>(rampFraction) * static_cast<T>(scale)), T(0), T(1));
    return static_cast<float>((T(3) - T(2) * w) * w * w);
}

// The data length must match the dimensions, negative ones counting as 0; the comparison with
// `size` starts once an earlier mask has set it. contactK walks several grids with one index and
// relies on both.
void requireSize(const Grid& grid, const std::optional<std::pair<int, int>>& size) {
    if (grid.data.size() !=
            static_cast<std::size_t>(std::max(0, grid.width)) * static_cast<std::size_t>(std::max(0, grid.height)) ||
        (size && (grid.width != size->first || grid.height != size->second)))
        throw std::invalid_argument("contact_mask_size");
}

} // namespace

std::vector<Grid> contactK(const std::vector<ContactIn>& people, const Front* front) {
    std::optional<std::pair<int, int>> size;
    for (const ContactIn& person : people) {
        for (const Grid* grid : {person.mask, person.extra}) {
            if (grid == nullptr)
                continue;
            requireSize(*grid, size);
            size = std::pair{grid->width, grid->height};
        }
    }
    const auto n = people.size();
    // Row f is read as m[f * n + j], so a matrix of another length would be read out of bounds or
    // for the wrong people.
    if (front != nullptr && front->m.size() != n * n)
        throw std::invalid_argument("contact_front_size");

    // Each mask is closed once, with its owner's scale, and reused as an obstacle for the others.
    // A person without a mask stays empty here but can still get a map.
    std::vector<std::optional<Bin>> closed(n);
    for (std::size_t i = 0; i < n; ++i)
        if (people[i].mask != nullptr)
            closed[i] = closeMask(binarise(*people[i].mask), people[i].scale);

    std::vector<Grid> out(n);
    for (std::size_t f = 0; f < n; ++f) {
        std::optional<Bin> obstacles;
        double rampFraction = 0.25;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == f || !closed[j])
                continue;
            if (!obstacles) {
                obstacles = *closed[j];
            } else {
                for (std::size_t i = 0; i < obstacles->data.size(); ++i)
                    obstacles->data[i] = static_cast<std::uint8_t>(obstacles->data[i] | closed[j]->data[i]);
            }
            // One entry other than 1 is enough: the longer ramp then holds for this person's whole
            // map, around every obstacle in it.
            if (front != nullptr && front->m[f * n + j] != 1)
                rampFraction = 0.4;
        }
        if (const Grid* extra = people[f].extra) {
            // Nobody else had a mask, so the extra mask is merged into a clear grid of its own
            // size.
            if (!obstacles)
                obstacles = Bin{extra->width, extra->height, std::vector<std::uint8_t>(extra->data.size(), 0)};
            for (std::size_t i = 0; i < extra->data.size(); ++i)
                if (extra->data[i] > 0.5f)
                    obstacles->data[i] = 1;
        }
        if (!obstacles)
            continue;
        Grid k{obstacles->width, obstacles->height, std::vector<float>(obstacles->data.size(), 1.0f)};
        // Masks without a single marked cell leave nothing to measure a distance to, so the map
        // stays 1 throughout.
        if (std::any_of(obstacles->data.begin(), obstacles->data.end(), [](std::uint8_t v) { return v != 0; })) {
            // Distances are measured to the zero cells, so obstacles become 0 and open cells 1.
            Bin free = *obstacles;
            for (std::uint8_t& v : free.data)
                v = v != 0 ? 0 : 1;
            const Grid distance = distanceTransform3(free);
            // A size below one pixel (or not a number) would divide by zero: one pixel at least.
            const double scale = std::isfinite(people[f].scale) ? std::max(1.0, people[f].scale) : 1.0;
            for (std::size_t i = 0; i < k.data.size(); ++i) {
                if (obstacles->data[i] != 0)
                    k.data[i] = 0.0f;
                else
                    k.data[i] = people[f].precise ? ramp<double>(distance.data[i], rampFraction, scale)
                                                  : ramp<float>(distance.data[i], rampFraction, scale);
            }
        }
        out[f] = std::move(k);
    }
    return out;
}

} // namespace body_multi
