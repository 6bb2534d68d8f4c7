#pragma once
// Whether a JPEG or PNG file in memory is whole: the marker walk of a JPEG up to its end marker
// through at least one frame header and one scan, and the chunk walk of a PNG up to IEND after
// IHDR and IDAT. Neither reads past the given size; pixel data and checksums are not checked.

#include <cstdint>

namespace ov::line_a {

// JPEG (FF D8 FF) or PNG signature, then the check of that container; anything else is incomplete.
bool imageComplete(const uint8_t* data, uint64_t size);
bool jpegComplete(const uint8_t* data, uint64_t size);
bool pngComplete(const uint8_t* data, uint64_t size);

} // namespace ov::line_a
