// Texture of the crop: cell histograms of uniform local binary patterns.

#include "profiles/recognition/features.h"

#include <algorithm>
#include <cmath>

namespace rr {

// Compares each inner pixel with eight neighbours at the given radius, counts the resulting codes
// per cell through umap(), and writes the square root of each bin's share. The caller's out needs
// room for kLbpCells * kLbpBins values.
void lbp_hist(const uint8_t* grey, int radius, double* out) {
    const auto& bins = umap();
    std::array<int, kTexLength> counts{};
    const int d = radius;
    const auto at = [grey](int y, int x) { return grey[y * kCropSide + x]; };
    // 4 to 59 is 56 pixels, four cells of 14, and leaves a border that keeps radii up to 4 inside
    // the crop.
    for (int y = 4; y <= 59; ++y)
        for (int x = 4; x <= 59; ++x) {
            const uint8_t centre = at(y, x);
            const int neighbours[8] = {at(y - d, x - d), at(y - d, x), at(y - d, x + d), at(y, x + d),
                                       at(y + d, x + d), at(y + d, x), at(y + d, x - d), at(y, x - d)};
            unsigned code = 0;
            for (unsigned k = 0; k < 8; ++k)
                if (neighbours[k] >= centre)
                    code |= 1u << k;
            // Pixel y 20, x 33 falls in row 1, column 2, so cell 6.
            const int cell = ((y - 4) / 14) * 4 + (x - 4) / 14;
            ++counts[static_cast<size_t>(cell * kLbpBins + bins[code])];
        }
    for (int cell = 0; cell < kLbpCells; ++cell) {
        int sum = 0;
        for (int bin = 0; bin < kLbpBins; ++bin)
            sum += counts[static_cast<size_t>(cell * kLbpBins + bin)];
        const double n = std::max(1, sum);
        for (int bin = 0; bin < kLbpBins; ++bin) {
            const auto i = static_cast<size_t>(cell * kLbpBins + bin);
            // A bin with 49 of 196 pixels gives 0.5.
            out[i] = std::sqrt(counts[i] / n);
        }
    }
}

} // namespace rr
