#pragma once
// The latest two rows of a 256 x 256 plane interpolated across a row of texels, tagged with their
// plane rows. Texel rows come in order and neighbouring ones share plane rows, so each plane row is
// interpolated once.

#include <array>
#include <cstddef>
#include <vector>

namespace orvane::face_detail {

class InterpolatedRows {
public:
    explicit InterpolatedRows(std::size_t width) : rows_{std::vector<float>(width), std::vector<float>(width)} {}

    // Plane row r across the texels; `interpolate(r, out)` fills `out` when r is not one of the two
    // kept (the older, upper one gives way).
    template <class Interpolate>
    const std::vector<float>& at(std::size_t r, Interpolate&& interpolate) {
        for (std::size_t k = 0; k < 2; ++k)
            if (tags_[k] == static_cast<std::ptrdiff_t>(r))
                return rows_[k];
        const std::size_t k = tags_[0] < tags_[1] ? 0 : 1;
        interpolate(r, rows_[k]);
        tags_[k] = static_cast<std::ptrdiff_t>(r);
        return rows_[k];
    }

private:
    std::array<std::vector<float>, 2> rows_;
    std::array<std::ptrdiff_t, 2> tags_ = {-1, -1};
};

} // namespace orvane::face_detail
