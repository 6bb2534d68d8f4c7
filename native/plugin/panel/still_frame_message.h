#pragma once
// The still frame as the page receives it: the picture turned by the page's quarter turns, as a
// 32-bit BMP inside a base64 data URL, with the faces found in it turned the same way; and the
// mapping of a click on the shown (letterboxed) picture back to a pixel colour.

#include "studio/frame/still_frame.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

inline constexpr size_t kBmpHeaderBytes = 122;

// The BMP file of a valid frame (top-down rows, BGRA bit fields, sRGB).
std::vector<uint8_t> encodeBmp(const Frame& frame);
// "data:image/bmp;base64," and the standard base64 of the bytes (padding, no line breaks).
std::string bmpDataUrl(const std::vector<uint8_t>& bmp);
// The "frame" message of a stored frame shown with `turns` quarter turns (low two bits). Throws
// "取色帧尺寸无效" for a bad frame.
nlohmann::json frameMessage(const Frame& frame, uint32_t turns);
// The opaque colour (red in the low byte) under the point (x, y) of a viewWidth x viewHeight box
// that shows the frame contained and centred; nothing on the letterbox bars, on a fully
// transparent pixel or for an impossible frame or box.
std::optional<uint32_t> pickFrame(const Frame& frame, int64_t viewWidth, int64_t viewHeight, int64_t x, int64_t y);

} // namespace orvane
