#pragma once
// Screenshots for the panel's import: a JPEG or PNG file decoded straight to the size analysis
// uses (long side at most 1600 pixels, aspect kept), upright by its EXIF orientation. A JPEG is
// scaled down while it is decoded and every picture is shrunk row by row as it arrives, so a large
// screenshot never exists at full size in memory; the stop flag is read between blocks of rows.
// The 64-pixel rule holds for the picture as displayed, before it is brought to the analysis size:
// a long, thin picture keeps its aspect there, so its short side may come out below 64 (never
// below 1; 96 x 6148 becomes 25 x 1600). The screenshot analysis then refuses it as unreadable,
// since it takes only pictures whose sides lie in 64..8192.

#include "shared/picture/picture_decoder.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace orvane_picture {

inline constexpr uint32_t kShotLongSide = 1600;
inline constexpr uint32_t kShotMinSide = 64; // both sides, after the orientation, before the reduction

struct ShotSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size a width x height picture (as displayed) is brought to: unchanged up to a long side of
// 1600, else each side (side x 1600 + long / 2) / long, at least 1.
ShotSize shotSize(uint32_t width, uint32_t height);

// kDecoded with out holding the upright, reduced picture (shotSize of the picture as displayed);
// kUnreadable (wrong extension, not a regular file, empty, not a whole JPEG or PNG in strict mode,
// a side below 64 after the orientation and before the reduction), kTooLarge (file above 40 MiB,
// more than 209,715,200 pixels) or kStopped (stop was raised). strict also requires the file to
// end as a complete JPEG or PNG.
DecodeCode decodeShot(const std::filesystem::path& path, bool strict, const std::atomic<bool>* stop, Picture& out);
DecodeCode decodeShotBytes(const uint8_t* data, uint64_t size, bool strict, const std::atomic<bool>* stop,
                           Picture& out);

} // namespace orvane_picture
