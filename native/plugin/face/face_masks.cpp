/*
 * Turns face meshes into one square RGBA-style mask and region image for a frame, with a body
 * channel drawn in afterwards. Faces are first drawn into images of their own from a pool, beside
 * three planes they share, then cut by the skin atlas, capped by the protect plane, and united
 * into the result if any skin is left. The body channel is built without touching the result and
 * written into it last, because counting body texels relies on the united faces. Rectangles are
 * half-open texel ranges (left, top, right, bottom), and heavy steps run in row or column bands.
 */
#include "face/face_masks.h"

#include "face/interpolated_rows.h"
#include "face/rounding.h"
#include "face/texel_rows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::face_detail {
namespace {

// In place: every value of the strided line becomes the maximum within r of it (van Herk / Gil-
// Werman over a zero-padded copy, so the cost does not grow with r).
void slidingMax(std::uint8_t* data, std::size_t stride, std::size_t n, std::size_t r, std::vector<std::uint8_t>& work) {
    // k is the window length. The padded length is n + 2r rounded up to a multiple of k, so the
    // blocks below are whole: with n = 5 and r = 2, k = 5 and 9 becomes 10.
    const std::size_t k = 2 * r + 1;
    const std::size_t padded = (n + 2 * r + k - 1) / k * k;
    work.assign(3 * padded, 0);
    std::uint8_t* p = work.data();
    std::uint8_t* g = p + padded;
    std::uint8_t* h = g + padded;
    // Shifting by r puts the window of value i at padded positions i to i + k - 1, so the ends
    // need no special case.
    for (std::size_t i = 0; i < n; ++i)
        p[r + i] = data[i * stride];
    // Within each block of k, g holds the maximum from the block's start up to a position and h
    // the maximum from a position to the block's end.
    for (std::size_t b = 0; b < padded; b += k) {
        g[b] = p[b];
        for (std::size_t i = b + 1; i < b + k; ++i)
            g[i] = std::max(g[i - 1], p[i]);
        h[b + k - 1] = p[b + k - 1];
        for (std::size_t i = b + k - 1; i-- > b;)
            h[i] = std::max(h[i + 1], p[i]);
    }
    // A window of length k touches at most two neighbouring blocks, so one h and one g value cover
    // it. With r = 2 and i = 3 the window is padded 3 to 7: h[3] covers 3 and 4, g[7] covers 5 to
    // 7.
    for (std::size_t i = 0; i < n; ++i)
        data[i * stride] = std::max(h[i], g[i + k - 1]);
}

// The same down the columns x0..x1 - 1 of a side x side plane, for its rows y0..y1 - 1 (rows
// outside count as zero), a whole row at a time (contiguous memory).
void slidingMaxDown(std::vector<std::uint8_t>& plane, std::size_t side, std::size_t r, std::size_t x0, std::size_t x1,
                    std::size_t y0, std::size_t y1) {
    const std::size_t k = 2 * r + 1;
    const std::size_t n = y1 - y0, width = x1 - x0;
    const std::size_t rows = (n + 2 * r + k - 1) / k * k;
    const std::vector<std::uint8_t> zero(width, 0);
    // Padded row p stands for plane row y0 + p - r. Padding rows point at the shared zero row, so
    // nothing is copied, but the plane must stay unwritten until g and h are complete.
    const auto row = [&](std::size_t p) {
        return p >= r && p - r < n ? &plane[(y0 + p - r) * side + x0] : zero.data();
    };
    std::vector<std::uint8_t> g(rows * width), h(rows * width);
    const auto maxRows = [width](std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b) {
        std::size_t x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= width; x += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                             _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x))));
#endif
        for (; x < width; ++x)
            out[x] = std::max(a[x], b[x]);
    };
    for (std::size_t b = 0; b < rows; b += k) {
        std::copy(row(b), row(b) + width, &g[b * width]);
        for (std::size_t i = b + 1; i < b + k; ++i)
            maxRows(&g[i * width], &g[(i - 1) * width], row(i));
        std::copy(row(b + k - 1), row(b + k - 1) + width, &h[(b + k - 1) * width]);
        for (std::size_t i = b + k - 1; i-- > b;)
            maxRows(&h[i * width], &h[(i + 1) * width], row(i));
    }
    // Writing back starts after the last read of the plane through row(), so the results cannot
    // feed into later maxima.
    for (std::size_t y = 0; y < n; ++y)
        maxRows(&plane[(y0 + y) * side + x0], &h[y * width], &g[(y + k - 1) * width]);
}

// The first non-zero byte of a row of n, or n when none; sixteen bytes at a time.
std::size_t firstNonZero(const std::uint8_t* row, std::size_t n) {
    std::size_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= n; x += 16) {
        const int zero = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), _mm_setzero_si128()));
        // The inverted mask also has its upper sixteen bits set, but a zero byte count below
        // sixteen guarantees that the lowest set bit lies among the real ones.
        if (zero != 0xffff)
            return x + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(~zero)));
    }
#endif
    for (; x < n; ++x)
        if (row[x] != 0)
            return x;
    return n;
}

// The last non-zero byte of a row of n that has one; sixteen bytes at a time.
std::size_t lastNonZero(const std::uint8_t* row, std::size_t n) {
    std::size_t end = n;
#if defined(__SSE2__)
    for (; end >= 16; end -= 16) {
        const int zero = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + end - 16)), _mm_setzero_si128()));
        // Masking to sixteen bits is needed here, since the search is for the highest set bit: 31
        // minus the leading zeros is its index in the block. With n = 20 the first block read is
        // bytes 4 to 19.
        if (zero != 0xffff)
            return end - 16 + 31 - static_cast<std::size_t>(__builtin_clz(static_cast<unsigned>(~zero) & 0xffffu));
    }
#endif
    while (end > 0 && row[end - 1] == 0)
        --end;
    // On a row of zeros end reaches 0 and this would wrap, hence the precondition; makeBodyChannel
    // calls it after firstNonZero has found something.
    return end - 1;
}

} // namespace

// Hands out the first free buffer of exactly this size, or a new zeroed one. Callers count on
// getting zeros either way, which holds because give() clears the drawn rectangle before storing a
// buffer.
std::vector<std::uint8_t> FaceImagePool::take(std::size_t bytes) {
    for (std::size_t k = 0; k < free_.size(); ++k) {
        if (free_[k].size() != bytes)
            continue;
        std::vector<std::uint8_t> buffer = std::move(free_[k]);
        free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(k));
        return buffer;
    }
    return std::vector<std::uint8_t>(bytes, 0);
}

// Takes a buffer back, clearing just rect instead of the whole image. The rectangle must therefore
// cover everything drawn, or old texels would show up in the next face that takes the buffer. A
// buffer of another size, or one beyond 64 stored, is not kept.
void FaceImagePool::give(std::vector<std::uint8_t> buffer, const TexelRect& rect, std::size_t side,
                         std::size_t texelBytes) {
    if (buffer.size() != side * side * texelBytes || free_.size() >= 64)
        return;
    if (rect[0] < rect[2]) {
        for (std::int32_t y = rect[1]; y < rect[3]; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * side;
            std::fill(
                buffer.begin() + static_cast<std::ptrdiff_t>((row + static_cast<std::size_t>(rect[0])) * texelBytes),
                buffer.begin() + static_cast<std::ptrdiff_t>((row + static_cast<std::size_t>(rect[2])) * texelBytes),
                0);
        }
    }
    free_.push_back(std::move(buffer));
}

// Returns a pass's images and shared planes to the pool and empties the image lists. The
// rectangles and levels stay in the pass, but its images can no longer be used.
void recycleFaces(FaceMaskPass& pass, std::size_t side, FaceImagePool& pool) {
    for (std::size_t i = 0; i < pass.rects.size(); ++i) {
        // The index checks let a pass with fewer images than rectangles through. Masks and regions
        // have four bytes per texel, the face plane one.
        if (i < pass.faceMasks.size())
            pool.give(std::move(pass.faceMasks[i]), pass.rects[i], side, 4);
        if (i < pass.faceRegions.size())
            pool.give(std::move(pass.faceRegions[i]), pass.rects[i], side, 4);
        if (i < pass.facePlanes.size())
            pool.give(std::move(pass.facePlanes[i]), pass.rects[i], side, 1);
    }
    pass.faceMasks.clear();
    pass.faceRegions.clear();
    pass.facePlanes.clear();
    // The shared planes are drawn on only within the faces' rectangles.
    TexelRect drawn = {0, 0, 0, 0};
    for (const TexelRect& r : pass.rects) {
        if (r[0] >= r[2] || r[1] >= r[3])
            continue;
        // The shared planes were drawn on by several faces, so they are cleared over the union of
        // the rectangles. The first usable rectangle replaces the empty start value, which would
        // otherwise stretch the union to the origin: {10, 20, 30, 40} and {25, 5, 50, 35} give
        // {10, 5, 50, 40}.
        drawn = drawn[0] < drawn[2] ? TexelRect{std::min(drawn[0], r[0]), std::min(drawn[1], r[1]),
                                                std::max(drawn[2], r[2]), std::max(drawn[3], r[3])}
                                    : r;
    }
    for (std::vector<std::uint8_t>* plane : {&pass.planes.protect, &pass.planes.second, &pass.planes.interior})
        pool.give(std::move(*plane), drawn, side, 1);
}

// The face's width as a share of the longer frame side, scaled to 1..255. A width of 0.2 gives 51
// in a 1920 x 1080 frame and 29 in a 1080 x 1920 one.
std::uint8_t faceSizeLevel(const Mesh& measured, std::uint32_t W, std::uint32_t H) {
    const Box4 box = meshBounds(measured);
    const double level = std::round(static_cast<double>(W) * double{box[2]} / std::max(W, H) * 255.0);
    // Written as a negated comparison so that NaN, as from a 0 x 0 frame, also ends at 1; the
    // level is never 0.
    if (!(level >= 2.0))
        return 1;
    return static_cast<std::uint8_t>(std::min(level, 255.0));
}

// The zeroed mask and regions images, in that order, which mergeFaces moves into the result when
// their sizes fit its maskSize.
BlankImages blankImages(std::size_t side) {
    return {std::vector<std::uint8_t>(side * side * 4, 0), std::vector<std::uint8_t>(side * side * 4, 0)};
}

// Draws each face with mergeMask into images of its own and gathers them in the returned pass. The
// result gets blank images here; the faces reach them in protectFaces, after the cuts. tracks and
// measured are paired by index, and extra entries of the longer list are ignored.
FaceMaskPass mergeFaces(FaceResult& result, const std::vector<FaceTrack>& tracks,
                        const std::vector<FaceTrack>& measured,
                        const std::vector<std::pair<std::uint64_t, float>>& speeds, std::uint64_t frameNumber,
                        std::uint32_t W, std::uint32_t H, FaceImagePool& pool, RowBands* bands, BlankImages blank) {
    const std::size_t texels = static_cast<std::size_t>(result.maskSize) * result.maskSize;
    // Blank images of the wrong size, including empty ones, are replaced, since the later steps
    // index the result by maskSize.
    if (blank.mask.size() != texels * 4 || blank.regions.size() != texels * 4)
        blank = blankImages(result.maskSize);
    result.mask = std::move(blank.mask);
    result.regions = std::move(blank.regions);
    result.maskFrame = frameNumber;
    FaceMaskPass pass;
    // These three planes are shared by all faces of the pass, so what one face draws there can
    // affect another.
    pass.planes.protect = pool.take(texels);
    pass.planes.second = pool.take(texels);
    pass.planes.interior = pool.take(texels);
    const std::size_t count = std::min(tracks.size(), measured.size());
    FaceResult scratch;
    scratch.maskSize = result.maskSize;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t level = faceSizeLevel(measured[i].mesh, W, H);
        float movement = 0.0f;
        for (const auto& [id, speed] : speeds)
            if (id == tracks[i].id) {
                // One hundredth of the speed, held to 0..0.1: a speed of 5 gives 0.05, and 10 or
                // more gives 0.1. A speed that is not finite, or a track without an entry, counts
                // as no movement.
                movement = std::isfinite(speed) ? std::clamp(0.01f * speed, 0.0f, 0.1f) : 0.0f;
                break;
            }
        scratch.mask = pool.take(texels * 4);
        scratch.regions = pool.take(texels * 4);
        std::vector<std::uint8_t> plane = pool.take(texels);
        // The pass's lists grow together, so index i means the same face in all of them; later
        // steps and recycleFaces depend on this. The scratch images are moved out below and taken
        // afresh for the next face.
        pass.rects.push_back(mergeMask(scratch, plane, tracks[i], measured[i], pass.planes, level, movement, bands));
        pass.levels.push_back(level);
        pass.faceMasks.push_back(std::move(scratch.mask));
        pass.faceRegions.push_back(std::move(scratch.regions));
        pass.facePlanes.push_back(std::move(plane));
    }
    return pass;
}

namespace {

// The rows any of the pass's faces may have drawn on: [first, last), empty when none.
std::pair<std::int32_t, std::int32_t> drawnRows(const FaceMaskPass& pass) {
    // The extreme start values leave first above last when no rectangle has an area, which the
    // return turns into the empty range 0, 0.
    std::int32_t first = std::numeric_limits<std::int32_t>::max(), last = std::numeric_limits<std::int32_t>::min();
    for (const TexelRect& r : pass.rects)
        if (r[0] < r[2] && r[1] < r[3]) {
            first = std::min(first, r[1]);
            last = std::max(last, r[3]);
        }
    return first < last ? std::pair{first, last} : std::pair{0, 0};
}

} // namespace

// Cuts every face's mask by the skin values of its atlas tile and adds the number of texels
// removed to the result. candidateOf[i] names the tile of face i; a face with no entry, or one
// outside the layout, is left uncut. Run it before protectFaces, which decides on the masks as
// they then are.
void intersectFaces(FaceMaskPass& pass, const std::vector<float>& faceSkin, const AtlasLayout& layout,
                    const std::vector<std::size_t>& candidateOf, std::uint32_t W, std::uint32_t H, FaceResult& result,
                    RowBands* bands) {
    // Each face's cut works texel by texel on its own image: every band cuts its rows of every face.
    std::atomic<std::uint64_t> removed{0};
    const auto [first, last] = drawnRows(pass);
    inRowBands(bands, BandedStage::Cut, first, last, [&](std::int32_t from, std::int32_t to) {
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < pass.faceMasks.size() && i < candidateOf.size(); ++i) {
            const std::size_t c = candidateOf[i];
            if (c >= layout.sourceBoxes.size() || c >= layout.tileBoxes.size())
                continue;
            const TexelRect& r = pass.rects[i];
            if (r[0] >= r[2] || r[1] >= r[3])
                continue; // nothing drawn
            // The part of the face inside this band; a face spanning several bands is finished
            // piece by piece.
            const std::int32_t y0 = std::max(r[1], from), y1 = std::min(r[3], to);
            if (y0 >= y1)
                continue;
            count += intersectSemanticAtlas(pass.faceMasks[i], result.maskSize, faceSkin, layout.sourceBoxes[c], W, H,
                                            layout.tileBoxes[c],
                                            {static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(y1)},
                                            {static_cast<std::uint32_t>(r[0]), static_cast<std::uint32_t>(r[2])});
        }
        // Counting locally and adding once per band keeps the bands from contending for the atomic
        // at each face.
        removed += count;
    });
    result.semanticRejectedPixels += removed;
}

// Caps the faces, drops those without skin and unites the rest into the result. Returns the kept
// faces' indices into the pass and tracks, in ascending order. It takes two banded passes because
// a face with no skin in one band may have some in another, so nothing can be united until all
// bands have reported.
std::vector<std::size_t> protectFaces(FaceMaskPass& pass, const std::vector<FaceTrack>& tracks, FaceResult& result,
                                      RowBands* bands) {
    const std::size_t S = result.maskSize;
    const std::size_t count = std::min(pass.faceMasks.size(), tracks.size());
    const auto [first, last] = drawnRows(pass);
    // Every face's skin capped by the protect plane, band by band; whether any skin is left.
    std::vector<std::atomic<bool>> skin(count);
    inRowBands(bands, BandedStage::ProtectCap, first, last, [&](std::int32_t from, std::int32_t to) {
        for (std::size_t i = 0; i < count; ++i) {
            const TexelRect& r = pass.rects[i];
            if (r[0] >= r[2])
                continue;
            const auto width = static_cast<std::size_t>(r[2] - r[0]);
            std::uint8_t any = 0;
            for (std::int32_t y = std::max(r[1], from); y < std::min(r[3], to); ++y) {
                // t0 is a texel index: the one-byte planes use it directly, the four-byte images
                // times 4.
                const std::size_t t0 = static_cast<std::size_t>(y) * S + static_cast<std::size_t>(r[0]);
                any |= capFirstAndThird(pass.faceMasks[i].data() + 4 * t0, pass.planes.protect.data() + t0, width);
            }
            // Bands only ever set the flag, so their order does not matter and one band with skin
            // is enough to keep the face.
            if (any != 0)
                skin[i].store(true, std::memory_order_relaxed);
        }
    });
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < count; ++i) {
        const TexelRect& r = pass.rects[i];
        // A face that drew nothing is rejected like one whose skin was wholly removed, and both
        // counters rise. Its confidence does not count towards topConfidence.
        if (r[1] >= r[3] || r[0] >= r[2] || !skin[i].load(std::memory_order_relaxed)) {
            ++result.semanticFacesRejected;
            ++result.rejectedCount;
            continue;
        }
        kept.push_back(i);
        result.topConfidence = std::max(result.topConfidence, tracks[i].confidence);
    }
    // The kept faces united into the result's images (by maxima, so in any order), band by band.
    inRowBands(bands, BandedStage::ProtectUnite, first, last, [&](std::int32_t from, std::int32_t to) {
        for (const std::size_t i : kept) {
            const TexelRect& r = pass.rects[i];
            const auto width = static_cast<std::size_t>(r[2] - r[0]);
            for (std::int32_t y = std::max(r[1], from); y < std::min(r[3], to); ++y) {
                const std::size_t t0 = static_cast<std::size_t>(y) * S + static_cast<std::size_t>(r[0]);
                raiseToFace(result.mask.data() + 4 * t0, pass.facePlanes[i].data() + t0,
                            pass.planes.protect.data() + t0, pass.planes.second.data() + t0,
                            pass.faceMasks[i].data() + 4 * t0, width);
                raiseBytes(result.regions.data() + 4 * t0, pass.faceRegions[i].data() + 4 * t0, 4 * width);
            }
        }
    });
    return kept;
}

namespace {

// The whole-frame map sampled bilinearly at every texel centre into channel (side x side, zero
// where the map has nothing). Each map row is interpolated across once and reused by the texel rows
// between it and the next; rows of zeros are skipped. The values are those of the plain formula.
void sampleFrameMap(const std::vector<float>& map, std::size_t S, std::vector<std::uint8_t>& channel) {
    if (map.size() != kSegmentPixels || channel.size() != S * S)
        return;
    // Texel centres are mapped to map pixel centres. With S = 1024 the scale is 0.25: column 1
    // lands at -0.125, off the map, and column 2 at 0.125, which is left pixel 0 with weight
    // 0.125. Columns 2 to 1021 are filled.
    const float scale = 256.0f / static_cast<float>(S);
    std::vector<std::uint32_t> left(S), right(S);
    std::vector<float> weight(S);
    std::size_t from = S, to = 0; // the columns whose centres fall on the map (a contiguous range)
    for (std::size_t x = 0; x < S; ++x) {
        const float u = (static_cast<float>(x) + 0.5f) * scale - 0.5f;
        const bool inside = u >= 0.0f && u <= 255.0f;
        left[x] = inside ? static_cast<std::uint32_t>(u) : 0;
        right[x] = std::min<std::uint32_t>(left[x] + 1, 255);
        weight[x] = inside ? u - static_cast<float>(left[x]) : 0.0f;
        if (inside) {
            from = std::min(from, x);
            to = x + 1;
        }
    }
    std::array<bool, 256> rowUsed{};
    // Negative values count as used too; a row is skipped only if it is exactly zero throughout.
    for (std::size_t r = 0; r < 256; ++r)
        rowUsed[r] = std::any_of(map.begin() + static_cast<std::ptrdiff_t>(r * 256),
                                 map.begin() + static_cast<std::ptrdiff_t>(r * 256 + 256),
                                 [](float v) { return v != 0.0f; }); // NaN counts as used
    InterpolatedRows across(S);
    const auto interpolate = [&](std::size_t r, std::vector<float>& out) {
        const float* row = &map[r * 256];
        for (std::size_t x = from; x < to; ++x) {
            const float fu = weight[x];
            out[x] = (1.0f - fu) * row[left[x]] + fu * row[right[x]];
        }
    };
    for (std::size_t y = 0; y < S; ++y) {
        const float v = (static_cast<float>(y) + 0.5f) * scale - 0.5f;
        // Skipped rows and columns are not written at all, so the channel must arrive zeroed, as
        // sampleBodyChannel provides it.
        if (!(v >= 0.0f && v <= 255.0f))
            continue;
        const std::size_t vt = static_cast<std::size_t>(v), vb = std::min<std::size_t>(vt + 1, 255);
        if (!rowUsed[vt] && !rowUsed[vb])
            continue; // both rows zero: every sample is 0
        const float fv = v - static_cast<float>(vt);
        // Both references are read together below, so fetching the second row must leave the first
        // one valid.
        const std::vector<float>& top = across.at(vt, interpolate);
        const std::vector<float>& bottom = across.at(vb, interpolate);
        std::uint8_t* out = &channel[y * S];
        for (std::size_t x = from; x < to; ++x) {
            const float a = (1.0f - fv) * top[x] + fv * bottom[x];
            // Not finite or negative counts as 0; at most 1.
            const float clamped = a >= 0.0f && a <= std::numeric_limits<float>::max() ? std::min(a, 1.0f) : 0.0f;
            out[x] = static_cast<std::uint8_t>(roundNonNegative(255.0f * clamped));
        }
    }
}

} // namespace

// A map of the wrong length gives a full-size channel of zeros, which makeBodyChannel takes as a
// finished sample, not as pending. Callers that need the difference must check the length first,
// as addBodyChannel does.
std::vector<std::uint8_t> sampleBodyChannel(const std::vector<float>& frameMap, std::size_t side) {
    std::vector<std::uint8_t> channel(side * side, 0);
    sampleFrameMap(frameMap, side, channel);
    return channel;
}

// Without a usable map an empty channel is passed on; its size mismatch is what makes
// makeBodyChannel mark the body as pending.
void addBodyChannel(FaceResult& result, const FaceMaskPass& pass, const std::vector<float>* frameMap,
                    const std::vector<const Mesh*>& keptMeshes) {
    const bool ready = frameMap && frameMap->size() == kSegmentPixels;
    addBodyChannel(result, pass, ready ? sampleBodyChannel(*frameMap, result.maskSize) : std::vector<std::uint8_t>{},
                   keptMeshes);
}

// Builds and writes the channel in one go; the face texel count from finishBodyChannel is dropped.
void addBodyChannel(FaceResult& result, const FaceMaskPass& pass, std::vector<std::uint8_t> sampled,
                    const std::vector<const Mesh*>& keptMeshes, RowBands* bands) {
    finishBodyChannel(result, makeBodyChannel(pass, result.maskSize, std::move(sampled), keptMeshes, bands), bands);
}

// Fills the kept faces' interiors into the sampled map, finds the box of what is non-zero and
// dilates it. It reads the pass and not the result, so the channel can be made apart from
// finishBodyChannel. The undilated plane is kept beside the dilated one because body texels are
// counted on it.
BodyChannel makeBodyChannel(const FaceMaskPass& pass, std::size_t side, std::vector<std::uint8_t> sampled,
                            const std::vector<const Mesh*>& keptMeshes, RowBands* bands) {
    const std::size_t S = side;
    const std::int32_t s = static_cast<std::int32_t>(S);
    BodyChannel out;
    out.side = S;
    out.pending = sampled.size() != S * S; // no map yet: every sample counts as 0
    std::vector<std::uint8_t>& channel = out.undilated;
    channel = out.pending ? std::vector<std::uint8_t>(S * S, 0) : std::move(sampled);
    const float fs = static_cast<float>(s);
    std::int32_t radius = -1;
    for (const Mesh* mesh : keptMeshes) {
        const Box4 b = meshBounds(*mesh);
        const auto texel = [s](float v) {
            return static_cast<std::int32_t>(std::clamp(v, 0.0f, static_cast<float>(s)));
        };
        // Floor and ceil widen the mesh's box to whole texels and the clamp keeps it on the image:
        // at 1024, a left edge of 0.3 is 307.2 and starts at texel 307.
        const std::int32_t x0 = texel(std::floor(b[0] * fs)), y0 = texel(std::floor(b[1] * fs));
        const std::int32_t x1 = texel(std::ceil((b[0] + b[2]) * fs)), y1 = texel(std::ceil((b[1] + b[3]) * fs));
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = x0; x < x1; ++x) {
                const std::size_t t = static_cast<std::size_t>(y) * S + static_cast<std::size_t>(x);
                if (pass.planes.interior[t] != 0)
                    channel[t] = 255;
            }
        // The widest kept face sets one radius for the whole channel: a width of 0.2 at 1024
        // texels gives 16.384, so 16.
        radius = std::max(radius, static_cast<std::int32_t>(std::lroundf(0.08f * b[2] * fs)));
    }
    // The box of the non-zero texels: only it can change in the dilation, and only its texels count.
    std::mutex boxMutex;
    // Start values that any real texel replaces; a band that finds nothing merges its own without
    // effect.
    std::size_t minX = S, maxX = 0, minY = S, maxY = 0;
    inRowBands(bands, BandedStage::BodyBox, 0, s, [&](std::int32_t from, std::int32_t to) {
        std::size_t bandMinX = S, bandMaxX = 0, bandMinY = S, bandMaxY = 0;
        for (auto y = static_cast<std::size_t>(from); y < static_cast<std::size_t>(to); ++y) {
            const std::uint8_t* row = &channel[y * S];
            const std::size_t first = firstNonZero(row, S);
            if (first == S)
                continue;
            const std::size_t last = lastNonZero(row, S);
            bandMinX = std::min(bandMinX, first);
            bandMaxX = std::max(bandMaxX, last);
            bandMinY = std::min(bandMinY, y);
            // Rows are visited in ascending order, so the latest one is the maximum.
            bandMaxY = y;
        }
        const std::lock_guard<std::mutex> lock(boxMutex);
        minX = std::min(minX, bandMinX);
        maxX = std::max(maxX, bandMaxX);
        minY = std::min(minY, bandMinY);
        maxY = std::max(maxY, bandMaxY);
    });
    // Nothing is non-zero: minY is still S. A single texel in row 0 gives 0 and 0 and goes on.
    if (minY > maxY)
        return out;
    out.box = {minX, minY, maxX + 1, maxY + 1};
    // With no face there is no radius. dilated stays empty, which tells finishBodyChannel to draw
    // the undilated plane.
    if (keptMeshes.empty())
        return out;
    // Separable grey-level dilation with a (2r + 1) square; texels outside are ignored: across the
    // rows of the box, then down its columns grown by r.
    out.dilated = channel;
    std::vector<std::uint8_t>& grown = out.dilated;
    // Radii below 3 become 2 and large ones stop at 24.
    const std::size_t r = static_cast<std::size_t>(std::clamp(radius < 3 ? 2 : radius, 2, 24));
    // The box grown by r and clipped to the image; testing before subtracting avoids unsigned
    // wrap. Columns 100 to 199 with r = 16 give 84 to 216, end exclusive.
    const std::size_t x0 = minX > r ? minX - r : 0, x1 = std::min(S, maxX + r + 1);
    const std::size_t y0 = minY > r ? minY - r : 0, y1 = std::min(S, maxY + r + 1);
    // Rows outside the original box are still zero and need no pass across. Each line spans the
    // grown width, so maxima can spread into the added columns.
    inRowBands(bands, BandedStage::BodyRows, static_cast<std::int32_t>(minY), static_cast<std::int32_t>(maxY + 1),
               [&](std::int32_t from, std::int32_t to) {
                   std::vector<std::uint8_t> line;
                   for (auto y = static_cast<std::size_t>(from); y < static_cast<std::size_t>(to); ++y)
                       slidingMax(&grown[y * S + x0], 1, x1 - x0, r, line);
               });
    // Must follow the whole row pass, whose maxima it spreads up and down. Splitting by columns
    // lets bands work side by side, since a column's result depends on that column alone.
    inRowBands(bands, BandedStage::BodyColumns, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(x1),
               [&](std::int32_t from, std::int32_t to) {
                   slidingMaxDown(grown, S, r, static_cast<std::size_t>(from), static_cast<std::size_t>(to), y0, y1);
               });
    return out;
}

// Writes the channel into byte 2 of the result's mask and returns the number of face texels, those
// whose byte 0 is non-zero. The faces must already be united into the mask, or their texels would
// be counted as body. A channel made for another mask size throws.
std::uint64_t finishBodyChannel(FaceResult& result, const BodyChannel& channel, RowBands* bands) {
    const std::size_t S = result.maskSize;
    if (channel.side != S || channel.undilated.size() != S * S)
        throw std::invalid_argument("body_channel_size");
    if (channel.pending)
        result.backgroundPending = true;
    // Body texels: non-zero before the dilation and outside every face. They are counted on the
    // same pass that writes the channel (row by row, while the row is at hand), as are the face
    // texels.
    std::atomic<std::uint64_t> body{0}, faceTexels{0};
    const auto [bx0, by0, bx1, by1] = channel.box;
    const std::vector<std::uint8_t>& drawn = channel.dilated.empty() ? channel.undilated : channel.dilated;
    inRowBands(bands, BandedStage::BodyWrite, 0, static_cast<std::int32_t>(S), [&](std::int32_t from, std::int32_t to) {
        std::uint64_t bodyCount = 0, faceCount = 0;
        for (auto y = static_cast<std::size_t>(from); y < static_cast<std::size_t>(to); ++y) {
            std::uint8_t* mask = &result.mask[y * S * 4];
            // Outside the box the undilated plane is zero, so there is no body to count, but the
            // channel is still written on every row.
            if (y >= by0 && y < by1) {
                const std::uint8_t* row = &channel.undilated[y * S];
                for (std::size_t x = bx0; x < bx1; ++x)
                    bodyCount += row[x] != 0 && mask[4 * x] == 0 ? 1u : 0u;
            }
            faceCount += writeChannelCountingFirst(mask, &drawn[y * S], S, 2);
        }
        body += bodyCount;
        faceTexels += faceCount;
    });
    result.bodySkinPixels = body;
    return faceTexels;
}

// The same face texel count without writing anything, for a mask whose body channel is not being
// finished.
std::uint64_t faceMaskTexels(const FaceResult& result, RowBands* bands) {
    const std::size_t S = result.maskSize;
    if (result.mask.size() != S * S * 4) {
        std::uint64_t n = 0;
        // A mask that does not match maskSize is counted by its own length, leaving out an
        // incomplete last texel: 10 bytes hold two, and an empty mask gives 0.
        for (std::size_t t = 0; t + 3 < result.mask.size(); t += 4)
            n += result.mask[t] != 0 ? 1u : 0u;
        return n;
    }
    std::atomic<std::uint64_t> texels{0};
    inRowBands(bands, BandedStage::MaskTexels, 0, static_cast<std::int32_t>(S),
               [&](std::int32_t from, std::int32_t to) {
                   const std::size_t first = static_cast<std::size_t>(from) * S;
                   texels += countNonZeroFirst(&result.mask[4 * first], static_cast<std::size_t>(to - from) * S);
               });
    return texels;
}

} // namespace orvane::face_detail
