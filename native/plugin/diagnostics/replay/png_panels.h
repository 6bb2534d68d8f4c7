#pragma once
// The worst-frame comparison picture: a difference image of two crops (optionally tinted by the
// region mask), panels laid side by side, and a self-contained PNG writer that stores the pixels in
// uncompressed DEFLATE blocks with its own Adler-32 and CRC-32.

#include "diagnostics/replay/face_regions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::replay {

// RGBA difference of a and b at a's size; white when the sizes differ, empty for an empty a.
std::vector<uint8_t> heatPanel(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, float gain,
                               const Regions* regions);
// RGB picture of the RGBA panels side by side with 6-pixel gaps on dark grey; totalWidth is set in
// every case. A null or wrongly sized panel leaves its place as background.
std::vector<uint8_t> sideBySide(uint32_t width, uint32_t height, const std::vector<const std::vector<uint8_t>*>& panels,
                                uint32_t& totalWidth);
// PNG file bytes of an RGB picture; missing pixels (short data) are written black.
std::string encodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size);

} // namespace orvane::replay
