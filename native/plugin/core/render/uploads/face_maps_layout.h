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

// The taps' texture: mask RGBA and region RGBA texels (regions empty for none) to (mask face,
// mask feature, region face, mask width), written into `out` (kept storage: its capacity is reused).
// False, with `out` empty, unless mask holds whole texels and regions is empty or the same size.
template <typename T>
bool faceTapTexels(std::span<const T> mask, std::span<const T> regions, std::vector<T>& out) {
    out.clear();
    if (mask.size() % 4 != 0 || (!regions.empty() && regions.size() != mask.size()))
        return false;
    out.resize(mask.size());
    for (size_t i = 0; i < mask.size(); i += 4) {
        out[i] = mask[i];
        out[i + 1] = mask[i + 1];
        out[i + 2] = regions.empty() ? T{} : regions[i];
        out[i + 3] = mask[i + 3];
    }
    return true;
}

template <typename T>
std::vector<T> faceTapTexels(std::span<const T> mask, std::span<const T> regions) {
    std::vector<T> out;
    faceTapTexels(mask, regions, out);
    return out;
}

// The rest: (mask body, region under-eye, region teeth, region clarity), with the same rule.
template <typename T>
bool faceRestTexels(std::span<const T> mask, std::span<const T> regions, std::vector<T>& out) {
    out.clear();
    if (mask.size() % 4 != 0 || (!regions.empty() && regions.size() != mask.size()))
        return false;
    out.resize(mask.size());
    for (size_t i = 0; i < mask.size(); i += 4) {
        out[i] = mask[i + 2];
        out[i + 1] = regions.empty() ? T{} : regions[i + 1];
        out[i + 2] = regions.empty() ? T{} : regions[i + 2];
        out[i + 3] = regions.empty() ? T{} : regions[i + 3];
    }
    return true;
}

template <typename T>
std::vector<T> faceRestTexels(std::span<const T> mask, std::span<const T> regions) {
    std::vector<T> out;
    faceRestTexels(mask, regions, out);
    return out;
}

} // namespace orvane::face_gpu
