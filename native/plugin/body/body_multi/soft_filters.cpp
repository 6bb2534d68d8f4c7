// Gaussian blur and soft masks of float cell grids.

#include "body/body_multi/soft_filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace body_multi {

namespace {

// Mirrors an index into 0..n-1 without repeating the edge sample.
int mirror(int e, int n) {
    if (n == 1)
        return 0;
    while (e < 0 || e >= n) {
        const int a = std::abs(e);
        e = a < n ? a : 2 * n - a - 2;
    }
    return e;
}

std::vector<float> taps(int ksize, double sigma) {
    if (!(sigma > 0.0))
        sigma = ((ksize - 1) * 0.5 - 1.0) * 0.3 + 0.8;
    std::vector<float> t(static_cast<std::size_t>(ksize));
    double sum = 0.0;
    const double centre = (ksize - 1) / 2.0;
    for (int i = 0; i < ksize; ++i) {
        const double x = i - centre;
        t[static_cast<std::size_t>(i)] = static_cast<float>(std::exp(-x * x / (2.0 * sigma * sigma)));
        sum += static_cast<double>(t[static_cast<std::size_t>(i)]);
    }
    const double scale = 1.0 / sum;
    for (float& v : t)
        v = static_cast<float>(static_cast<double>(v) * scale);
    return t;
}

// sums[x] += tap * src[x] over one row; the rows never overlap.
void addTap(float* __restrict sums, const float* __restrict src, float tap, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x)
        sums[x] += tap * src[x];
}

} // namespace

Grid gaussianBlur(const Grid& grid, int ksize, double sigma) {
    if (ksize < 1)
        throw std::invalid_argument("blur_ksize");
    if (grid.width < 0 || grid.height < 0 ||
        grid.data.size() != static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height))
        throw std::invalid_argument("blur_grid_size");
    const std::vector<float> t = taps(ksize, sigma);
    const int half = (ksize - 1) / 2;
    const int w = grid.width;
    const int h = grid.height;
    auto index = [w](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
    };
    const auto width = static_cast<std::size_t>(w);
    const auto taps = static_cast<std::size_t>(ksize);
    // Each row once with its mirrored border, then the taps in order for every sample (a whole
    // row per tap, so the samples of a row are summed side by side).
    Grid across{w, h, std::vector<float>(grid.data.size())};
    std::vector<float> padded(width + taps - 1);
    for (int y = 0; y < h; ++y) {
        for (std::size_t k = 0; k < padded.size(); ++k)
            padded[k] = grid.data[index(mirror(static_cast<int>(k) - half, w), y)];
        float* sums = across.data.data() + index(0, y);
        for (std::size_t i = 0; i < taps; ++i)
            addTap(sums, padded.data() + i, t[i], width);
    }
    // Vertically whole rows at a time, each sample summing its taps in the same order.
    Grid out{w, h, std::vector<float>(grid.data.size())};
    for (int y = 0; y < h; ++y) {
        float* sums = out.data.data() + index(0, y);
        for (std::size_t i = 0; i < taps; ++i)
            addTap(sums, across.data.data() + index(0, mirror(y + static_cast<int>(i) - half, h)), t[i], width);
    }
    return out;
}

Grid softMask(const Grid& mask, float s) {
    if (!std::isfinite(s))
        throw std::invalid_argument("soft_mask_scale");
    Grid bin{mask.width, mask.height, std::vector<float>(mask.data.size())};
    for (std::size_t i = 0; i < mask.data.size(); ++i)
        bin.data[i] = mask.data[i] > 0.5f ? 1.0f : 0.0f;
    double sigma = std::max(static_cast<double>(0.1f) * static_cast<double>(s) * 0.25, 0.5);
    // A deviation beyond a few grid sides only costs time: the blur is flat by then.
    sigma = std::min(sigma, 4.0 * std::max({1, mask.width, mask.height}));
    const int ksize = 2 * static_cast<int>(std::ceil(3.0 * sigma)) + 1;
    return gaussianBlur(bin, ksize, sigma);
}

} // namespace body_multi
