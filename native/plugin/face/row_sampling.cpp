/*
 * Takes bilinear samples at a row of positions, in blocks of four with SSE2 and the rest one at a
 * time through sample. A block finds the neighbouring pixels and weights on each axis, sums the
 * four neighbours weighted by their alpha, and blanks positions outside the frame. The arithmetic
 * and its order have to match sample, or a value would depend on whether its position fell in a
 * block or in the tail.
 */
#include "face/row_sampling.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::face_detail {
namespace {

void sampleOne(const FaceInput& input, float x, float y, float scale, float& red, float& green, float& blue) {
    const std::array<float, 3> rgb = sample(input, x, y);
    red = rgb[0] * scale;
    green = rgb[1] * scale;
    blue = rgb[2] * scale;
}

#if defined(__SSE2__)
// Four positions along one axis: inside or not, the pixels they lie between, the weight towards
// the second; as sampleAxis (positions outside take pixel 0 and are masked out later).
struct AxisLanes {
    __m128 inside;
    __m128i low, high;
    __m128 f;
};

// For size 100, t = 4.25 gives low 4, high 5 and f 0.25, while t = 99 gives 99 for both pixels and
// f 0, so the last pixel never reaches past the edge.
AxisLanes axisLanes(__m128 t, std::uint32_t size) {
    const auto last = static_cast<std::int32_t>(size - 1);
    AxisLanes a;
    a.inside = _mm_and_ps(_mm_cmpge_ps(t, _mm_setzero_ps()), _mm_cmple_ps(t, _mm_set1_ps(static_cast<float>(last))));
    // Clearing comes before the conversion because an out-of-range or NaN lane would convert to
    // the most negative integer and later index far outside the pixels.
    const __m128 kept = _mm_and_ps(t, a.inside); // 0 where outside (or not a number)
    a.low = _mm_cvttps_epi32(kept);
    // One more while below the last pixel (the comparison gives -1 where true).
    a.high = _mm_sub_epi32(a.low, _mm_cmplt_epi32(a.low, _mm_set1_epi32(last)));
    a.f = _mm_sub_ps(kept, _mm_cvtepi32_ps(a.low));
    return a;
}
#endif

} // namespace

void sampleRow(const FaceInput& input, const float* xs, const float* ys, std::size_t count, float scale, float* red,
               float* green, float* blue) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const std::uint8_t* pixels = input.pixels.data();
    const __m128i width = _mm_set1_epi32(static_cast<std::int32_t>(input.width));
    const __m128i byteMask = _mm_set1_epi32(0xff);
    const __m128 one = _mm_set1_ps(1.0f), toUnit = _mm_set1_ps(1.0f / 255.0f), scaled = _mm_set1_ps(scale);
    const auto rowStart = [&](__m128i row) {
        // row * width in 32 bits: 8192 x 8192 pixels at most, so it fits.
        const __m128i even = _mm_mul_epu32(row, width);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(row, 32), width);
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    };
    for (; k + 4 <= count; k += 4) {
        const AxisLanes across = axisLanes(_mm_loadu_ps(xs + k), input.width);
        const AxisLanes down = axisLanes(_mm_loadu_ps(ys + k), input.height);
        const __m128 inside = _mm_and_ps(across.inside, down.inside);
        const __m128i top = rowStart(down.low), bottom = rowStart(down.high);
        alignas(16) std::int32_t at[4][4]; // pixel index of each neighbour (top left, top right, ...) per lane
        _mm_store_si128(reinterpret_cast<__m128i*>(at[0]), _mm_add_epi32(top, across.low));
        _mm_store_si128(reinterpret_cast<__m128i*>(at[1]), _mm_add_epi32(top, across.high));
        _mm_store_si128(reinterpret_cast<__m128i*>(at[2]), _mm_add_epi32(bottom, across.low));
        _mm_store_si128(reinterpret_cast<__m128i*>(at[3]), _mm_add_epi32(bottom, across.high));
        const __m128 fx = across.f, fy = down.f;
        const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
        // Same neighbour order as at. With fx = 0.25 and fy = 0.5 the weights are 0.375, 0.125,
        // 0.375 and 0.125, which add up to 1.
        const __m128 w[4] = {_mm_mul_ps(gy, gx), _mm_mul_ps(gy, fx), _mm_mul_ps(fy, gx), _mm_mul_ps(fy, fx)};
        __m128 r = _mm_setzero_ps(), g = _mm_setzero_ps(), b = _mm_setzero_ps();
        for (int n = 0; n < 4; ++n) {
            alignas(16) std::int32_t packed[4];
            // Lanes outside the frame are loaded as well; their indices were forced into the
            // frame, so the read stays within the pixels.
            for (int lane = 0; lane < 4; ++lane)
                std::memcpy(&packed[lane], pixels + static_cast<std::size_t>(at[n][lane]) * 4, 4);
            const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(packed));
            // Alpha is the top byte of the little-endian pixel. The sum is not divided by the
            // total alpha, so transparent neighbours darken the sample: weight 0.5, alpha 255 and
            // red 200 add 100, and alpha 0 adds nothing.
            const __m128 a = _mm_mul_ps(_mm_mul_ps(w[n], _mm_cvtepi32_ps(_mm_srli_epi32(p, 24))), toUnit);
            r = _mm_add_ps(r, _mm_mul_ps(a, _mm_cvtepi32_ps(_mm_and_si128(p, byteMask))));
            g = _mm_add_ps(g, _mm_mul_ps(a, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 8), byteMask))));
            b = _mm_add_ps(b, _mm_mul_ps(a, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 16), byteMask))));
        }
        _mm_storeu_ps(red + k, _mm_mul_ps(_mm_and_ps(r, inside), scaled));
        _mm_storeu_ps(green + k, _mm_mul_ps(_mm_and_ps(g, inside), scaled));
        _mm_storeu_ps(blue + k, _mm_mul_ps(_mm_and_ps(b, inside), scaled));
    }
#endif
    // Takes the last count % 4 positions, so a count of 10 leaves two; without SSE2 k is still 0
    // and the whole row goes through here.
    for (; k < count; ++k)
        sampleOne(input, xs[k], ys[k], scale, red[k], green[k], blue[k]);
}

} // namespace orvane::face_detail
