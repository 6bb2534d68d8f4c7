#pragma once
// Camera variants of an aligned 64 x 64 recognition crop, for learning a ruler whose person
// spread includes what a different camera does to the same face: light (gain, lift, gamma,
// contrast, colour cast, saturation), focus and sharpening, sensor noise, block-coding loss, a smaller face and a small shift
// of the crop. The person's own spread then covers these changes, so the within-person whitening
// damps the directions they move instead of amplifying them.

#include "profiles/recognition/feature_tables.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane::ruler {

struct CropVariant {
    double gain = 1.0, lift = 0.0, gamma = 1.0, contrast = 1.0;
    double cast[3] = {1.0, 1.0, 1.0}; // per-channel gain
    double saturation = 1.0;          // colour distance from grey, times this
    double blur = 0.0;                // Gaussian sigma in crop pixels (0: none)
    double sharpen = 0.0;             // unsharp-mask amount at sigma 1 (0: none)
    double noise = 0.0;               // sigma of added noise in grey levels
    int32_t quality = 0;              // block-coding quality 1..100 (0: none)
    double shrink = 1.0;              // > 1: the face seen that many times smaller, then enlarged back
    int32_t shiftX = 0, shiftY = 0;   // whole crop pixels
    uint32_t noiseSeed = 0;
};

// `count` variants drawn from a fixed seed (the same list for the same seed): each changes the
// light and one of focus, sharpening, noise, block-coding loss or size, and sometimes shifts the crop.
std::vector<CropVariant> cropVariantList(int32_t count, uint32_t seed);

// The variant of a 64 x 64 x 3 crop (bytes, RGB, top row first); pixels from outside the crop repeat
// its border.
using Crop = std::array<uint8_t, rr::kCropBytes>;
Crop applyCropVariant(const Crop& crop, const CropVariant& variant);

} // namespace orvane::ruler
