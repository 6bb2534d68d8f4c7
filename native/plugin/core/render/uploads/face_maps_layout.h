#pragma once
// How a face result's mask and region map travel to the main effect. Every skin-evenness tap (some
// thirty a pixel) reads the mask's face and feature channels and the region map's face channel, so
// those three travel in one texture and a tap is one texture read instead of two:
//   "face_mask"    face, feature, region face, face width   (the taps' texture)
//   "face_regions" body, under-eye, teeth, clarity          (read at the drawn pixel only)
// Both hold maskSize x maskSize RGBA texels; a result without a region map gives zero region
// channels. The channels keep their values, so the effect's bilinear lookups give what separate
// mask and region textures gave. Works on bytes (the face worker's maps) and on floats (the tests).

#include <cstddef>
#include <span>
#include <vector>

namespace orvane::face_gpu {

namespace detail {

// Each texel of mask and regions (regions empty for none: zero region channels) packed by
// pack(mask texel, region texel, out texel) into `out` (kept storage: its capacity is reused).
// False, with `out` empty, unless mask holds whole texels and regions is empty or the same size.
template <typename T, typename Pack>
bool packFaceTexels(std::span<const T> mask, std::span<const T> regions, std::vector<T>& out, Pack pack) {
    out.clear();
    if (mask.size() % 4 != 0 || (!regions.empty() && regions.size() != mask.size()))
        return false;
    out.resize(mask.size());
    const T none[4]{};
    for (size_t i = 0; i < mask.size(); i += 4)
        pack(&mask[i], regions.empty() ? none : &regions[i], &out[i]);
    return true;
}

} // namespace detail

// The taps' texture: mask RGBA and region RGBA texels to (mask face, mask feature, region face,
// mask width).
template <typename T>
bool faceTapTexels(std::span<const T> mask, std::span<const T> regions, std::vector<T>& out) {
    return detail::packFaceTexels(mask, regions, out, [](const T* m, const T* r, T* o) {
        o[0] = m[0];
        o[1] = m[1];
        o[2] = r[0];
        o[3] = m[3];
    });
}

// The rest: (mask body, region under-eye, region teeth, region clarity).
template <typename T>
bool faceRestTexels(std::span<const T> mask, std::span<const T> regions, std::vector<T>& out) {
    return detail::packFaceTexels(mask, regions, out, [](const T* m, const T* r, T* o) {
        o[0] = m[2];
        o[1] = r[1];
        o[2] = r[2];
        o[3] = r[3];
    });
}

template <typename T>
std::vector<T> faceTapTexels(std::span<const T> mask, std::span<const T> regions) {
    std::vector<T> out;
    faceTapTexels(mask, regions, out);
    return out;
}

template <typename T>
std::vector<T> faceRestTexels(std::span<const T> mask, std::span<const T> regions) {
    std::vector<T> out;
    faceRestTexels(mask, regions, out);
    return out;
}

} // namespace orvane::face_gpu
