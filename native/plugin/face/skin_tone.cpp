/*
 * Skin colour is measured by walking each face mask, mapping its texels to frame pixels and
 * summing chromaticities (r = R / (R + G + B), g alike) beside 256-bin luma histograms.
 * measureSkinTone gives each track with enough pixels its own tone, then derives one shared colour
 * model from the sums of those faces. buildToneMap spreads the track tones over a coarse grid, so
 * it has to run after they are filled in, either by measuring in place or through copySkinTone. A
 * measurement that is skipped leaves its fields as they were; nothing here resets them.
 */
#include "face/skin_tone.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane::face_detail {
namespace {

constexpr std::uint64_t kMinPixels = 64;

// Smallest bin whose cumulative count reaches `threshold`; `none` when it is never reached.
std::uint32_t percentileBin(const std::array<std::uint64_t, 256>& histogram, double threshold, std::uint32_t none) {
    std::uint64_t sum = 0;
    for (std::uint32_t b = 0; b < 256; ++b) {
        sum += histogram[b];
        if (static_cast<double>(sum) >= threshold)
            return b;
    }
    return none;
}

} // namespace

void measureSkinTone(FaceResult& result, const FaceInput& input,
                     const std::vector<std::vector<std::uint8_t>>& faceMasks,
                     const std::vector<std::uint64_t>& faceIndices, const std::vector<TexelRect>* maskRects) {
    const std::uint32_t S = result.maskSize;
    const std::uint32_t W = input.width, H = input.height;
    // The loops below index the frame unchecked, so its buffer must hold exactly W x H RGBA8
    // pixels.
    if (S == 0 || W == 0 || H == 0 || input.pixels.size() != static_cast<std::size_t>(W) * H * 4)
        return;
    // Source column and row of each mask column and row.
    std::vector<std::uint32_t> columnOf(S), rowOf(S);
    for (std::uint32_t j = 0; j < S; ++j) {
        // Samples at texel centres: with S = 256 and W = 1920, column 0 reads 0.5 * 7.5 = 3.75, so
        // pixel 3, and column 255 reads pixel 1916. The min keeps a float rounded up to W inside
        // the frame.
        const float sx = (static_cast<float>(j) + 0.5f) * static_cast<float>(W) / static_cast<float>(S);
        const float sy = (static_cast<float>(j) + 0.5f) * static_cast<float>(H) / static_cast<float>(S);
        columnOf[j] = std::min(static_cast<std::uint32_t>(sx), W - 1);
        rowOf[j] = std::min(static_cast<std::uint32_t>(sy), H - 1);
    }
    std::array<std::uint64_t, 256> global{};
    std::uint64_t N = 0;
    double Sr = 0.0, Sg = 0.0, Drr = 0.0, Dgg = 0.0, Drg = 0.0;
    for (std::size_t k = 0; k < result.tracks.size() && k < faceIndices.size(); ++k) {
        if (faceIndices[k] >= faceMasks.size())
            continue;
        const std::vector<std::uint8_t>& mask = faceMasks[faceIndices[k]];
        if (mask.size() != static_cast<std::size_t>(S) * S * 4)
            continue;
        std::array<std::uint64_t, 256> face{};
        std::uint64_t n = 0;
        double sr = 0.0, sg = 0.0, srr = 0.0, sgg = 0.0, srg = 0.0;
        std::uint32_t i0 = 0, i1 = S, j0 = 0, j1 = S;
        // A rectangle is ordered first column, first row, end column, end row. Clamping to 0..S
        // keeps the scan inside the mask, and an inverted rectangle scans nothing.
        if (maskRects && faceIndices[k] < maskRects->size()) {
            const TexelRect& r = (*maskRects)[faceIndices[k]];
            const auto texel = [S](std::int32_t v) {
                return static_cast<std::uint32_t>(std::clamp<std::int32_t>(v, 0, static_cast<std::int32_t>(S)));
            };
            j0 = texel(r[0]);
            i0 = texel(r[1]);
            j1 = texel(r[2]);
            i1 = texel(r[3]);
        }
        for (std::uint32_t i = i0; i < i1; ++i) {
            const std::uint8_t* row = mask.data() + static_cast<std::size_t>(i) * S * 4;
            const std::uint8_t* source = input.pixels.data() + static_cast<std::size_t>(rowOf[i]) * W * 4;
            for (std::uint32_t j = j0; j < j1; ++j) {
                if (row[4 * j] < 128)
                    continue;
                const std::uint8_t* px = source + static_cast<std::size_t>(columnOf[j]) * 4;
                if (px[3] < 250)
                    continue;
                const double R = px[0] / 255.0, G = px[1] / 255.0, B = px[2] / 255.0;
                // The weights are applied to the stored channel values without linearising them;
                // pure green lands in bin 182.
                const long luma = std::clamp(std::lround(255.0 * (0.2126 * R + 0.7152 * G + 0.0722 * B)), 0L, 255L);
                ++face[static_cast<std::size_t>(luma)];
                ++global[static_cast<std::size_t>(luma)];
                // The small term avoids 0 / 0 on a black pixel, which then counts with r = g = 0.
                const double s = R + G + B + 0.000001;
                const double r = R / s, g = G / s;
                ++n;
                sr += r;
                sg += g;
                srr += r * r;
                sgg += g * g;
                srg += r * g;
            }
        }
        if (n < kMinPixels)
            continue;
        // With n = 101 the threshold is 50.5, so the bin holding the 51st darkest pixel is the
        // median.
        const std::uint32_t median = percentileBin(face, static_cast<double>(n) / 2.0, 255);
        const double dn = static_cast<double>(n);
        FaceTrack& track = result.tracks[k];
        track.tone = {static_cast<float>(sr / dn), static_cast<float>(sg / dn)};
        track.toneLuma = static_cast<float>(median) / 255.0f;
        track.toneWeight = 1.0f;
        ++result.toneFaces;
        N += n;
        Sr += sr;
        Sg += sg;
        // Sums the squared deviations from this face's own mean, so the pooled covariance
        // describes the spread within faces and not the difference between them. Two evenly
        // coloured faces with r = 0.40 and r = 0.50 each add about 0 here, although the pooled
        // mean lies between them.
        Drr += srr - sr * (sr / dn);
        Dgg += sgg - sg * (sg / dn);
        Drg += srg - sr * (sg / dn);
    }
    // N grows only by faces that passed the same limit, so this returns exactly when no face was
    // measured, and dN below is never zero.
    if (N < kMinPixels)
        return;
    const double dN = static_cast<double>(N);
    // The floor on both variances keeps nearly uniform skin from giving a matrix that cannot be
    // inverted.
    const double vr = std::max(Drr / dN, 0.00001), vg = std::max(Dgg / dN, 0.00001), c = Drg / dN;
    const double det = vr * vg - c * c;
    // Written as a negation so that a NaN determinant is refused too. The tracks keep the tones
    // already written above.
    if (!(std::isfinite(det) && det > 0.0))
        return;
    const double mr = Sr / dN, mg = Sg / dN, mb = 1.0 - mr - mg;
    result.skinMean = {static_cast<float>(mr), static_cast<float>(mg)};
    // The inverse of the symmetric matrix (vr, c; c, vg), stored as its three distinct entries:
    // rr, rg, gg.
    result.skinInverse = {static_cast<float>(vg / det), static_cast<float>(-c / det), static_cast<float>(vr / det)};
    const double mx = std::max({mr, mg, mb}), mn = std::min({mr, mg, mb}), chroma = mx - mn;
    // Hue in degrees of the mean chromaticity. For (0.45, 0.30, 0.25) the chroma is 0.20 and h is
    // 0.05 / 0.20 = 0.25, giving 15 degrees. Adding 6 before fmod wraps a red with more blue than
    // green to just below 360. A grey mean has no hue and leaves skinHue alone.
    if (chroma > 0.000001) {
        double h = 0.0;
        if (mr == mx)
            h = std::fmod((mg - mb) / chroma + 6.0, 6.0);
        else if (mg == mx)
            h = (mb - mr) / chroma + 2.0;
        else
            h = (mr - mg) / chroma + 4.0;
        result.skinHue = static_cast<float>(60.0 * h);
    }
    result.lumaLow = static_cast<float>(percentileBin(global, 0.01 * dN, 255)) / 255.0f;
    result.lumaHigh = static_cast<float>(percentileBin(global, 0.99 * dN, 255)) / 255.0f;
    result.skinValid = 1.0f;
}

// Tracks are paired by index, so both results must list them in the same order. The tone map is
// not copied.
void copySkinTone(const FaceResult& measured, FaceResult& result) {
    for (std::size_t k = 0; k < result.tracks.size() && k < measured.tracks.size(); ++k) {
        result.tracks[k].tone = measured.tracks[k].tone;
        result.tracks[k].toneLuma = measured.tracks[k].toneLuma;
        result.tracks[k].toneWeight = measured.tracks[k].toneWeight;
    }
    result.toneFaces = measured.toneFaces;
    result.skinMean = measured.skinMean;
    result.skinInverse = measured.skinInverse;
    result.lumaLow = measured.lumaLow;
    result.lumaHigh = measured.lumaHigh;
    result.skinHue = measured.skinHue;
    result.skinValid = measured.skinValid;
}

void buildToneMap(FaceResult& result) {
    // Cleared before the checks so that an early return cannot leave an older map behind.
    result.toneMap.clear();
    if (result.toneFaces == 0 || result.width == 0 || result.height == 0)
        return;
    const double W = result.width, H = result.height;
    result.toneMap.assign(32u * 32u * 4u, 0.0f);
    for (std::size_t i = 0; i < 32; ++i) {
        for (std::size_t j = 0; j < 32; ++j) {
            // Cell centres and face centres are both in pixels, so distances are not distorted in
            // a frame that is not square.
            const double cx = (static_cast<double>(j) + 0.5) * 0.03125 * W;
            const double cy = (static_cast<double>(i) + 0.5) * 0.03125 * H;
            double sw = 0.0, sr = 0.0, sg = 0.0, sl = 0.0;
            for (const FaceTrack& t : result.tracks) {
                if (!(t.toneWeight >= 0.5f))
                    continue;
                const double fx = (double{t.origin[0]} + 0.5 * double{t.size[0]}) * W;
                const double fy = (double{t.origin[1]} + 0.5 * double{t.size[1]}) * H;
                // The reach is 1.2 face widths, held to at least one pixel so the division below
                // stays finite.
                const double radius = std::max(1.2 * double{t.size[0]} * W, 1.0);
                const double q = std::hypot(cx - fx, cy - fy) / radius;
                // The weight falls with the fourth power of distance: about 1000000 at the face
                // centre, 1 at one radius and 1/16 at two. A cell near one face takes almost
                // purely that face's tone, while cells far from all of them blend.
                const double w = 1.0 / (q * q * q * q + 0.000001);
                sw += w;
                sr += w * double{t.tone[0]};
                sg += w * double{t.tone[1]};
                sl += w * double{t.toneLuma};
            }
            float* cell = &result.toneMap[(i * 32 + j) * 4];
            if (sw > 0.0) {
                cell[0] = static_cast<float>(sr / sw);
                cell[1] = static_cast<float>(sg / sw);
                cell[2] = static_cast<float>(sl / sw);
            }
            cell[3] = 1.0f;
        }
    }
}

} // namespace orvane::face_detail
