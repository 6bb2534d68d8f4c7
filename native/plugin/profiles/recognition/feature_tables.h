#pragma once
// Constant tables of the face features: crop regions (skin patches, occlusion regions, the Lab
// mask), the head-fit and subset mesh points, and the lookup tables built once per process
// (uniform-pattern bins, sRGB decoding).

#include <array>
#include <cstdint>

namespace rr {

inline constexpr int kCropSide = 64;
inline constexpr int kCropPixels = kCropSide * kCropSide;
inline constexpr int kCropBytes = kCropPixels * 3;
inline constexpr int kMeshPoints = 478;
inline constexpr int kShapePoints = 468; // the iris points are not read
inline constexpr int kSubsetSize = 160;
inline constexpr int kLbpBins = 59;
inline constexpr int kLbpCells = 16;
inline constexpr int kTexLength = kLbpCells * kLbpBins; // 944
inline constexpr int kTexUpLength = 12 * kLbpBins;      // 708

// A crop rectangle: rows [rowBegin, rowEnd), columns [colBegin, colEnd).
struct Patch {
    int rowBegin, rowEnd, colBegin, colEnd;
};
// Forehead, left cheek, right cheek (image sides), nose, mouth and chin.
inline constexpr std::array<Patch, 5> PATCH{
    {{10, 20, 22, 42}, {34, 44, 10, 22}, {34, 44, 42, 54}, {30, 40, 28, 36}, {48, 55, 24, 40}}};
// Occlusion regions as end-exclusive rectangles: the two cheek regions and the lower face.
inline constexpr std::array<Patch, 2> kCheekRegions{{{30, 44, 8, 20}, {30, 44, 44, 56}}};
inline constexpr Patch kLowerFace{44, 62, 14, 50};
inline constexpr int kCheekPixels = 336;
inline constexpr int kLowerFacePixels = 648;

// The rigid head-fit points of the mesh.
inline constexpr std::array<int, 22> REF_IDX{33,  133, 362, 263, 168, 6,   197, 195, 5,   4,   1,
                                             151, 9,   8,   10,  108, 337, 234, 454, 127, 356, 152};
// The 160 landmark-subset points: every third point 0..465, then nose tip, chin and cheeks.
const std::array<int32_t, kSubsetSize>& sub_idx();

// Bin of every 8-bit neighbour code: the 58 uniform codes in ascending order, then 58 for the rest.
const std::array<uint8_t, 256>& umap();
// sRGB byte to linear light.
const std::array<double, 256>& lin_tab();
// 1 on the skin patches and occlusion regions of the crop (1,304 pixels), else 0.
const std::array<uint8_t, kCropPixels>& lab_mask();

} // namespace rr
