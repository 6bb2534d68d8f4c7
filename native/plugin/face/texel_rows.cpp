#include "face/texel_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::face_detail {

void writeChannel(std::uint8_t* rgba, const std::uint8_t* values, std::size_t count, unsigned channel) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * channel));
    const __m128i keep = _mm_xor_si128(_mm_sll_epi32(_mm_set1_epi32(0xff), shift), _mm_set1_epi32(-1));
    for (; k + 16 <= count; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        const __m128i words[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
        for (int half = 0; half < 2; ++half) {
            const __m128i lanes[2] = {_mm_unpacklo_epi16(words[half], zero), _mm_unpackhi_epi16(words[half], zero)};
            for (int quarter = 0; quarter < 2; ++quarter) {
                auto* at =
                    reinterpret_cast<__m128i*>(rgba + 4 * (k + static_cast<std::size_t>(8 * half + 4 * quarter)));
                const __m128i texels = _mm_loadu_si128(at);
                _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(texels, keep), _mm_sll_epi32(lanes[quarter], shift)));
            }
        }
    }
#endif
    for (; k < count; ++k)
        rgba[4 * k + channel] = values[k];
}

std::uint64_t countNonZeroFirst(const std::uint8_t* rgba, std::size_t count) {
    std::uint64_t n = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi32(0xff);
    for (; k + 4 <= count; k += 4) {
        const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * k));
        const __m128i empty = _mm_cmpeq_epi32(_mm_and_si128(texels, first), _mm_setzero_si128());
        n += 4u - static_cast<std::uint64_t>(
                      __builtin_popcount(static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(empty)))));
    }
#endif
    for (; k < count; ++k)
        n += rgba[4 * k] != 0 ? 1u : 0u;
    return n;
}

} // namespace orvane::face_detail
