#pragma once
// Test pictures written with libjpeg and libpng: RGBA8 rows to JPEG (optionally with an EXIF
// orientation) or PNG bytes, and files of those bytes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {

struct RgbaPicture {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

// quality 1..100; orientation 0 writes no EXIF block.
std::string jpegBytes(const RgbaPicture& picture, int quality = 95, int orientation = 0);
// colourType: 2 RGB, 6 RGBA, 0 grey (from red), 3 palette (of the first 256 colours met); bitDepth 8 or 16;
// interlaced writes Adam7.
std::string pngBytes(const RgbaPicture& picture, int colourType = 6, int bitDepth = 8, bool interlaced = false);
// An EXIF APP1 payload ("Exif\0\0", TIFF header, IFD0 with one orientation entry).
std::string exifBlock(int orientation, bool littleEndian = true);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace orvane::test
