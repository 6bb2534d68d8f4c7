#pragma once
// The byte layout of a makeup material: magic texts, fixed counts and block sizes. The reader and
// the writer of the material share these; everything is little-endian.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace makeup::format {

inline constexpr std::string_view kMagicV1 = "OVMZ0001";
inline constexpr std::string_view kMagicV2 = "OVMZ0002";
inline constexpr std::size_t kHeaderBytes = 12;    // magic, vertex count, triangle count
inline constexpr std::uint32_t kMinVertices = 514; // 478 landmarks and the 36-point outer ring
inline constexpr std::size_t kChannels = 7;        // lip, brow, lash, eye, base, blush, contour
inline constexpr std::size_t kStages = 4;          // amounts 25, 50, 75, 100
inline constexpr std::size_t kPatches = kChannels * kStages;
inline constexpr std::size_t kPatchHeaderBytes = 12; // x, y, w, h, scale
inline constexpr int kSide = 256;                    // material space is kSide x kSide
inline constexpr std::size_t kMaskMapBytes = 256 * 256 * 2;
inline constexpr std::size_t kTables = 12;
inline constexpr std::size_t kGrid = 33; // colour-table grid points per axis
inline constexpr std::size_t kTableBytes = kGrid * kGrid * kGrid * 3;
inline constexpr std::size_t kTrailerNumbers = 17;
inline constexpr std::size_t kMinContour = 3;
inline constexpr std::size_t kMaxContour = 64;
inline constexpr std::uint32_t kMaxLandmark = 477;
inline constexpr float kMaxLipSoftness = 0.1f;

// Channel indices (patch index = channel * kStages + stage).
inline constexpr std::size_t kLip = 0, kBrow = 1, kLash = 2, kEye = 3, kBase = 4, kBlush = 5, kContour = 6;

} // namespace makeup::format
