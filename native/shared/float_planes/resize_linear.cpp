// Bilinear resampling with pixel centres at half-integers, in single precision.

#include "shared/float_planes/resize_linear.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace body_multi {

namespace {

struct Tap {
    std::size_t index; // the left (or upper) source sample
    float weight;      // the share of the next sample
    bool hasNext;      // whether index + 1 lies inside the plane
};

std::vector<Tap> taps(int srcSize, int dstSize) {
    std::vector<Tap> result(static_cast<std::size_t>(dstSize));
    const double ratio = static_cast<double>(srcSize) / dstSize;
    for (int d = 0; d < dstSize; ++d) {
        const auto f = static_cast<float>((d + 0.5) * ratio - 0.5);
        const float whole = std::floor(f);
        const int i0 = static_cast<int>(whole);
        const int index = std::clamp(i0, 0, srcSize - 1);
        const float weight = (i0 >= 0 && i0 < srcSize - 1) ? f - whole : 0.0f;
        result[static_cast<std::size_t>(d)] = {static_cast<std::size_t>(index), weight, index + 1 < srcSize};
    }
    return result;
}

// out[x] = fma(upper[x], keep, share * lower[x]): the vertical blend of one destination row. A
// fused multiply-add rounds once whether the processor or the library does it, so the variant for
// processors with the instruction gives the same floats, without a library call per sample.
void blendRow(float* out, const float* upper, const float* lower, float keep, float share, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x)
        out[x] = std::fma(upper[x], keep, share * lower[x]);
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("fma"))) void blendRowFused(float* out, const float* upper, const float* lower, float keep,
                                                  float share, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x)
        out[x] = std::fma(upper[x], keep, share * lower[x]);
}

using BlendRow = void (*)(float*, const float*, const float*, float, float, std::size_t);

BlendRow rowBlender() {
    static const BlendRow chosen = __builtin_cpu_supports("fma") ? blendRowFused : blendRow;
    return chosen;
}
#else
auto rowBlender() {
    return blendRow;
}
#endif

} // namespace

std::vector<float> resizeLinear(const Grid& src, int dstWidth, int dstHeight) {
    std::vector<float> out;
    resizeLinear(src, dstWidth, dstHeight, out);
    return out;
}

void resizeLinear(const Grid& src, int dstWidth, int dstHeight, std::vector<float>& out) {
    if (src.width < 1 || src.height < 1 || dstWidth < 1 || dstHeight < 1 ||
        src.data.size() != static_cast<std::size_t>(src.width) * static_cast<std::size_t>(src.height)) {
        throw std::invalid_argument("resizeLinear: sizes do not match the plane");
    }
    const std::vector<Tap> columns = taps(src.width, dstWidth);
    const std::vector<Tap> rows = taps(src.height, dstHeight);
    const auto width = static_cast<std::size_t>(src.width);
    const auto outWidth = static_cast<std::size_t>(dstWidth);

    // Each source row is interpolated across once, when first needed.
    std::vector<std::vector<float>> cache(static_cast<std::size_t>(src.height));
    auto across = [&](std::size_t row) -> const std::vector<float>& {
        std::vector<float>& line = cache[row];
        if (line.empty()) {
            line.resize(outWidth);
            const float* in = src.data.data() + row * width;
            for (std::size_t x = 0; x < outWidth; ++x) {
                const Tap& t = columns[x];
                line[x] = t.hasNext ? (1.0f - t.weight) * in[t.index] + t.weight * in[t.index + 1]
                                    : (1.0f - t.weight) * in[t.index];
            }
        }
        return line;
    };

    out.resize(outWidth * static_cast<std::size_t>(dstHeight));
    const auto lastRow = static_cast<std::size_t>(src.height - 1);
    const auto blend = rowBlender();
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const Tap& t = rows[y];
        const std::vector<float>& upper = across(t.index);
        const std::vector<float>& lower = across(std::min(t.index + 1, lastRow));
        blend(out.data() + y * outWidth, upper.data(), lower.data(), 1.0f - t.weight, t.weight, outWidth);
    }
}

} // namespace body_multi
