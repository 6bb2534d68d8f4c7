/*
 * Rewrites rows of four-byte texels in place: an SSE2 loop takes whole blocks, then a plain loop
 * finishes the row. Both advance the same index k, so the plain loop starts where the blocks
 * stopped, or at zero without SSE2. The two must leave the same bytes, so a change to one needs
 * its match in the other. The vector code treats a texel as a 32-bit lane whose lowest byte is the
 * first channel, which rests on x86 byte order. The raising functions take byte-wise maxima, so
 * repeating a call with the same input changes no more bytes.
 */
#include "face/texel_rows.h"

#include "face/rounding.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::face_detail {

namespace {

#if defined(__SSE2__)
// -1 in each 32-bit lane whose texel has a zero first channel.
__m128i emptyFirst(__m128i texels) {
    // The mask keeps the lowest byte of the lane, so the lane compares equal to zero exactly when
    // the first channel is zero, whatever the other three hold.
    return _mm_cmpeq_epi32(_mm_and_si128(texels, _mm_set1_epi32(0xff)), _mm_setzero_si128());
}

// The sum of the four lanes (each a count of empty texels, subtracted as -1s).
std::uint64_t laneSum(__m128i negativeCounts) {
    // The aligned store below requires a 16-byte aligned target.
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), negativeCounts);
    std::uint64_t n = 0;
    // Lanes of -3, 0, -1 and -2 add up to 6.
    for (const std::int32_t lane : lanes)
        n += static_cast<std::uint32_t>(-lane);
    return n;
}
#endif

// Writes the channel and, when `counted`, counts the texels with a non-zero first channel.
std::uint64_t writeChannelImpl(std::uint8_t* rgba, const std::uint8_t* values, std::size_t count, unsigned channel,
                               bool counted) {
    std::size_t k = 0;
    std::uint64_t n = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * channel));
    // For channel 2 the shift is 16 and this is 0xff00ffff: and-ing a texel with it clears the
    // third byte and leaves the rest, ready for the new value to be or-ed in.
    const __m128i keep = _mm_xor_si128(_mm_sll_epi32(_mm_set1_epi32(0xff), shift), _mm_set1_epi32(-1));
    // Empty texels per lane, as negative counts; 32-bit lanes hold them for 2^31 texels a lane.
    __m128i empty = zero;
    for (; k + 16 <= count; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        // Interleaving with zero here and again below widens 16 bytes to 16 lanes of 32 bits in
        // their original order, four to a register, so each value sits in the lane of its own
        // texel.
        const __m128i words[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
        for (int half = 0; half < 2; ++half) {
            const __m128i lanes[2] = {_mm_unpacklo_epi16(words[half], zero), _mm_unpackhi_epi16(words[half], zero)};
            for (int quarter = 0; quarter < 2; ++quarter) {
                auto* at =
                    reinterpret_cast<__m128i*>(rgba + 4 * (k + static_cast<std::size_t>(8 * half + 4 * quarter)));
                const __m128i texels = _mm_loadu_si128(at);
                // The count looks at the texels as loaded, before the store. That equals the count
                // afterwards only while the first channel is not the one being written.
                if (counted)
                    empty = _mm_add_epi32(empty, emptyFirst(texels));
                _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(texels, keep), _mm_sll_epi32(lanes[quarter], shift)));
            }
        }
    }
    // Here k is the number of texels the blocks covered: 32 texels with 5 empty ones start n at
    // 27, and the loop below adds the rest.
    if (counted)
        n = k - laneSum(empty);
#endif
    // With a count of 37 the blocks cover 32 texels and this loop the last 5.
    for (; k < count; ++k) {
        n += counted && rgba[4 * k] != 0 ? 1u : 0u;
        rgba[4 * k + channel] = values[k];
    }
    return n;
}

} // namespace

void writeChannel(std::uint8_t* rgba, const std::uint8_t* values, std::size_t count, unsigned channel) {
    writeChannelImpl(rgba, values, count, channel, false);
}

std::uint64_t writeChannelCountingFirst(std::uint8_t* rgba, const std::uint8_t* values, std::size_t count,
                                        unsigned channel) {
    return writeChannelImpl(rgba, values, count, channel, true);
}

std::uint64_t countNonZeroFirst(const std::uint8_t* rgba, std::size_t count) {
    std::size_t k = 0;
    std::uint64_t n = 0;
#if defined(__SSE2__)
    __m128i empty = _mm_setzero_si128();
    for (; k + 4 <= count; k += 4)
        empty = _mm_add_epi32(empty, emptyFirst(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * k))));
    // As in writeChannelImpl, the empties are taken from the texels covered so far; this must come
    // before the tail loop moves k on.
    n = k - laneSum(empty);
#endif
    for (; k < count; ++k)
        n += rgba[4 * k] != 0 ? 1u : 0u;
    return n;
}

#if defined(__SSE2__)
namespace {

// The unaligned forms are used here and in store because rows may start at any address.
__m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

} // namespace
#endif

std::uint8_t capFirstAndThird(std::uint8_t* rgba, const std::uint8_t* cap, std::size_t count) {
    std::uint8_t any = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i others = _mm_set1_epi32(static_cast<int>(0xff00ff00u)); // second and fourth channels
    const __m128i first = _mm_set1_epi32(0xff);
    __m128i left = _mm_setzero_si128();
    for (; k + 16 <= count; k += 16) {
        const __m128i e = _mm_xor_si128(load(cap + k), ones); // 255 - cap
        // Doubling the bytes, then the pairs, repeats each limit over the four bytes of its
        // texel's lane.
        const __m128i pairs[2] = {_mm_unpacklo_epi8(e, e), _mm_unpackhi_epi8(e, e)};
        for (int half = 0; half < 2; ++half) {
            const __m128i quads[2] = {_mm_unpacklo_epi16(pairs[half], pairs[half]),
                                      _mm_unpackhi_epi16(pairs[half], pairs[half])};
            for (int quarter = 0; quarter < 2; ++quarter) {
                std::uint8_t* at = rgba + 4 * (k + static_cast<std::size_t>(8 * half + 4 * quarter));
                // Or-ing in 255 for the second and fourth channels makes the minimum leave them
                // alone. A cap of 200 gives a limit of 55, so a first channel of 90 drops to 55
                // and one of 40 stays.
                const __m128i capped = _mm_min_epu8(load(at), _mm_or_si128(quads[quarter], others));
                store(at, capped);
                left = _mm_or_si128(left, _mm_and_si128(capped, first));
            }
        }
    }
    // A zero byte in left compares equal and sets its mask bit, so 0xffff means that no first
    // channel survived in the blocks. The blocks contribute just 1 or 0 while the tail ors in real
    // values, so callers can rely on zero against non-zero, not on the exact number.
    any = _mm_movemask_epi8(_mm_cmpeq_epi8(left, _mm_setzero_si128())) != 0xffff ? 1 : 0;
#endif
    for (; k < count; ++k) {
        const auto e = static_cast<std::uint8_t>(255 - cap[k]);
        rgba[4 * k] = std::min(rgba[4 * k], e);
        rgba[4 * k + 2] = std::min(rgba[4 * k + 2], e);
        any |= rgba[4 * k];
    }
    return any;
}

void raiseToFace(std::uint8_t* mask, const std::uint8_t* plane, const std::uint8_t* protect, const std::uint8_t* second,
                 const std::uint8_t* face, std::size_t count) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; k + 16 <= count; k += 16) {
        const __m128i mean = _mm_avg_epu8(load(protect + k), load(second + k)); // (a + b + 1) / 2
        const __m128i p = load(plane + k);
        // The first interleave makes pairs of plane and mean, and the one with zero below spreads
        // them to plane, mean, 0, 0 per texel. The zero in the third byte is what keeps that
        // channel under the maximum.
        const __m128i pairs[2] = {_mm_unpacklo_epi8(p, mean), _mm_unpackhi_epi8(p, mean)};
        for (int half = 0; half < 2; ++half) {
            const __m128i quads[2] = {_mm_unpacklo_epi16(pairs[half], zero), _mm_unpackhi_epi16(pairs[half], zero)};
            for (int quarter = 0; quarter < 2; ++quarter) {
                const std::size_t t = 4 * (k + static_cast<std::size_t>(8 * half + 4 * quarter));
                const __m128i values = _mm_or_si128(quads[quarter], _mm_and_si128(load(face + t), fourth));
                store(mask + t, _mm_max_epu8(load(mask + t), values));
            }
        }
    }
#endif
    for (; k < count; ++k) {
        std::uint8_t* m = mask + 4 * k;
        m[0] = std::max(m[0], plane[k]);
        // The sum is computed as int, so 255 + 255 + 1 does not wrap. Values of 10 and 13 give 12,
        // the same rounding as the vector average.
        m[1] = std::max(m[1], static_cast<std::uint8_t>((protect[k] + second[k] + 1) / 2));
        m[3] = std::max(m[3], face[4 * k + 3]);
    }
}

void raiseBytes(std::uint8_t* into, const std::uint8_t* from, std::size_t bytes) {
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= bytes; k += 16)
        store(into + k, _mm_max_epu8(load(into + k), load(from + k)));
#endif
    for (; k < bytes; ++k)
        into[k] = std::max(into[k], from[k]);
}

std::uint64_t raiseToWeights(std::uint8_t* rgba, const float* weight, std::size_t count, std::uint8_t level) {
    std::uint64_t raised = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128 full = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128i firstByte = _mm_set1_epi32(0xff);
    // Shifting as unsigned avoids overflowing a signed int for levels of 128 and more.
    const __m128i levelByte = _mm_set1_epi32(static_cast<std::int32_t>(std::uint32_t{level} << 24));
    for (; k + 4 <= count; k += 4) {
        // Rounded as roundNonNegative: the whole part, one more from a half up (the comparison
        // gives -1 where true). At most 255, so each lane holds its value in its texel's first byte.
        const __m128 v = _mm_mul_ps(full, _mm_loadu_ps(weight + k));
        // Truncation gives the whole part: a weight of 0.5 becomes 127.5, then 127, and the half
        // left over lifts it to 128.
        const __m128i whole = _mm_cvttps_epi32(v);
        const __m128i value =
            _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(whole)), half)));
        auto* texels = reinterpret_cast<__m128i*>(rgba + 4 * k);
        const __m128i was = _mm_loadu_si128(texels);
        // The comparison is strict, so a channel already at its value is not counted as raised. It
        // has to use the texels from before the store.
        const __m128i rises = _mm_cmpgt_epi32(value, _mm_and_si128(was, firstByte));
        raised += static_cast<std::uint64_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(rises)))));
        // A value occupies the lowest byte of its lane and the level the highest, so the second
        // and third channels meet zeros and stay. A weight above 1 would break this by spilling
        // into the second byte.
        _mm_storeu_si128(texels, _mm_max_epu8(_mm_max_epu8(was, value), levelByte));
    }
#endif
    for (; k < count; ++k) {
        const auto value = static_cast<std::uint8_t>(roundNonNegative(255.0f * weight[k]));
        // Counted before the channel is overwritten in the next statement.
        raised += rgba[4 * k] < value ? 1u : 0u;
        rgba[4 * k] = std::max(rgba[4 * k], value);
        rgba[4 * k + 3] = std::max(rgba[4 * k + 3], level);
    }
    return raised;
}

} // namespace orvane::face_detail
