#pragma once
// The colour of the skin found in a frame: per face a mean chromaticity and median luma, over all
// faces a pooled chromaticity model, the mean hue and the luma percentiles; and the 32 x 32 tone
// map spread from the faces' tones.

#include "face/face_records.h"
#include "face/mask_merge.h"

#include <cstdint>
#include <vector>

namespace orvane::face_detail {

// Measures the skin under each kept face's mask (channel 0 >= 128, opaque pixels only) and writes
// the tracks' tone fields and the result's skin fields. faceMasks[faceIndices[k]] is the mask of
// track k; each mask holds maskSize^2 RGBA8 texels. Throws nothing.
// `maskRects` (by mask index, may be null) narrows the scan of each mask to the rectangle outside
// of which it is all zero; the answer is the same.
void measureSkinTone(FaceResult& result, const FaceInput& input,
                     const std::vector<std::vector<std::uint8_t>>& faceMasks,
                     const std::vector<std::uint64_t>& faceIndices, const std::vector<TexelRect>* maskRects = nullptr);

// Copies what measureSkinTone writes (the tracks' tone fields, track by track, and the result's
// skin fields) from a result measured apart onto one with the same tracks.
void copySkinTone(const FaceResult& measured, FaceResult& result);

// Fills result.toneMap (32 x 32 x (r, g, luma, 1)) from the tracks with a measured tone; leaves it
// empty when no track has one or the result has no size.
void buildToneMap(FaceResult& result);

} // namespace orvane::face_detail
