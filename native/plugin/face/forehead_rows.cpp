/*
 * Turns rows of forehead inputs into byte values, then raises runs of such values in the regions
 * and mask texels. foreheadValue defines the result for one texel; foreheadRowValues does the same
 * arithmetic in four lanes and leaves the last count % 4 texels to it. raiseForeheadRun splits its
 * run the same way. Without SSE2 the scalar loops start at 0 and cover the whole count, so a
 * change to one path must be made in the other.
 */
#include "face/forehead_rows.h"

#include "face/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::face_detail {

// For blurred 0.75, protect 51 and a head value of 1, t is 0.5, e is 0.5 and m is 0.8, so the
// result is 0.5 * 0.8 * 255 = 102.
std::uint8_t foreheadValue(float blurred, std::uint8_t protect, bool inside, float top, float bottom,
                           float rowWeight) {
    const float t = std::clamp(2.0f * (blurred - 0.5f), 0.0f, 1.0f);
    const float e = t * t * (3.0f - 2.0f * t);
    // Written as a negated test so that a NaN from the blur also gives 0.
    if (!(e > 0.0f))
        return 0;
    const float m = 1.0f - static_cast<float>(protect) / 255.0f;
    if (!(m > 0.0f) || !inside)
        return 0;
    const float h = (1.0f - rowWeight) * top + rowWeight * bottom;
    if (!std::isfinite(h) || !(h > 0.0f))
        return 0;
    // Positive and at most 255: rounded as std::lroundf does, without the call.
    return static_cast<std::uint8_t>(std::min(roundNonNegative(e * m * std::min(h, 1.0f) * 255.0f), 255u));
}

void foreheadRowValues(const float* blurred, const std::uint8_t* protect, const std::uint32_t* inside,
                       const float* top, const float* bottom, float rowWeight, std::size_t count, std::uint8_t* out) {
    std::size_t k = 0;
#if defined(__SSE2__)
    // The same operations in the same order as foreheadValue, lane by lane; a lane failing any of
    // its tests is cleared at the end.
    const __m128 zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f),
                 three = _mm_set1_ps(3.0f), full = _mm_set1_ps(255.0f),
                 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 below = _mm_set1_ps(rowWeight), above = _mm_set1_ps(1.0f - rowWeight);
    const __m128i noBytes = _mm_setzero_si128();
    for (; k + 4 <= count; k += 4) {
        // The maximum yields its second operand when the first is NaN, so such a lane becomes 0
        // and is cleared, as in foreheadValue.
        const __m128 t = _mm_min_ps(_mm_max_ps(_mm_mul_ps(two, _mm_sub_ps(_mm_loadu_ps(blurred + k), half)), zero), one);
        const __m128 e = _mm_mul_ps(_mm_mul_ps(t, t), _mm_sub_ps(three, _mm_mul_ps(two, t)));
        std::int32_t fourBytes = 0;
        std::memcpy(&fourBytes, protect + k, 4);
        const __m128i p = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(fourBytes), noBytes), noBytes);
        const __m128 m = _mm_sub_ps(one, _mm_div_ps(_mm_cvtepi32_ps(p), full));
        const __m128 h = _mm_add_ps(_mm_mul_ps(above, _mm_loadu_ps(top + k)), _mm_mul_ps(below, _mm_loadu_ps(bottom + k)));
        __m128 keep = _mm_and_ps(_mm_cmpgt_ps(e, zero), _mm_cmpgt_ps(m, zero));
        // Used as a bit mask on the lane: a column inside must have all 32 bits set, as a plain 1
        // would keep only the lowest bit.
        keep = _mm_and_ps(keep, _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inside + k))));
        // Both comparisons are false for NaN, and the upper bound rejects infinity: together they
        // match the scalar isfinite test.
        keep = _mm_and_ps(keep, _mm_and_ps(_mm_cmpgt_ps(h, zero), _mm_cmple_ps(h, largest)));
        const __m128 v = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(e, m), _mm_min_ps(h, one)), full);
        // Rounded half away from zero as roundNonNegative: the whole part, one more from a half up
        // (the comparison gives -1 where true).
        const __m128i whole = _mm_cvttps_epi32(_mm_and_ps(v, keep));
        const __m128 fraction = _mm_sub_ps(_mm_and_ps(v, keep), _mm_cvtepi32_ps(whole));
        const __m128i rounded = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, half)));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, noBytes), noBytes);
        const auto packed = _mm_cvtsi128_si32(bytes);
        std::memcpy(out + k, &packed, 4);
    }
#endif
    for (; k < count; ++k)
        out[k] = foreheadValue(blurred[k], protect[k], inside[k] != 0, top[k], bottom[k], rowWeight);
}

std::uint64_t raiseForeheadRun(std::uint8_t* regions, std::uint8_t* mask, const std::uint8_t* values,
                               std::size_t count, std::uint8_t level) {
    std::uint64_t fresh = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i noBytes = _mm_setzero_si128(), firstByte = _mm_set1_epi32(0xff);
    // The level sits in the fourth byte and the other three are 0, so the byte maximum below
    // leaves those channels unchanged.
    const __m128i levelByte = _mm_set1_epi32(static_cast<std::int32_t>(std::uint32_t{level} << 24));
    for (; k + 4 <= count; k += 4) {
        std::int32_t fourBytes = 0;
        std::memcpy(&fourBytes, values + k, 4);
        // Each value in the first byte of its texel.
        const __m128i spread = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(fourBytes), noBytes), noBytes);
        auto* r = reinterpret_cast<__m128i*>(regions + 4 * k);
        auto* m = reinterpret_cast<__m128i*>(mask + 4 * k);
        const __m128i was = _mm_loadu_si128(r), maskWas = _mm_loadu_si128(m);
        // Taken from the texels as loaded, before the raise. First channels 0, 0, 7, 0 in regions
        // and 0, 9, 0, 0 in mask leave lanes 0 and 3 blank, adding 2.
        const __m128i blank = _mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(was, maskWas), firstByte), noBytes);
        fresh += static_cast<std::uint64_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(blank)))));
        _mm_storeu_si128(r, _mm_max_epu8(was, spread));
        _mm_storeu_si128(m, _mm_max_epu8(maskWas, levelByte));
    }
#endif
    for (; k < count; ++k) {
        if (regions[4 * k] == 0 && mask[4 * k] == 0)
            ++fresh;
        // Raised, never overwritten: where runs of several faces overlap, the larger value and the
        // larger level stay, whatever the order.
        regions[4 * k] = std::max(regions[4 * k], values[k]);
        mask[4 * k + 3] = std::max(mask[4 * k + 3], level);
    }
    return fresh;
}

} // namespace orvane::face_detail
