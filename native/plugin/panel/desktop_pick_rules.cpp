// Desktop colour pick rules.
#include "panel/desktop_pick_rules.h"

#include "studio/settings/colour.h"

#include <algorithm>
#include <cstdio>

namespace orvane::desktop_picker {

// Works out, from plain numbers, how large a capture may be, which colour lies under a point,
// where the tip box and its magnifier start, and what the values text says. colorAt applies the
// size limit itself before it touches the pixels, and the colours it returns have the byte order
// valuesText takes apart.
bool desktopSizeValid(int width, int height) {
    return width >= 1 && width <= 32768 && height >= 1 && height <= 32768 &&
           int64_t(width) * int64_t(height) <= 67108864;
}

std::optional<uint32_t> colorAt(const uint8_t* pixels, int width, int height, Point rel) {
    if (pixels == nullptr || !desktopSizeValid(width, height) || rel.x < 0 || rel.y < 0 || rel.x >= width ||
        rel.y >= height)
        return std::nullopt;
    // Rows are packed without padding: at width 1920 the point (10, 2) lies at byte (2 * 1920 +
    // 10) * 4 = 15400.
    const uint8_t* pixel = pixels + (size_t(rel.y) * size_t(width) + size_t(rel.x)) * 4;
    // Swaps the captured order so that red ends in the low byte: bytes 33 66 CC become 0xFF3366CC.
    return uint32_t(pixel[2]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[0]) << 16 | 0xFF000000u;
}

Box tipBox(Point cursor, Box monitor, Point desktopOrigin) {
    // 320 is the tip width plus the 24 pixel gap. With the cursor at 1700 and the right edge at
    // 1920, 2020 is too far, so the box spans 1380 to 1676.
    int left = cursor.x + 320 > monitor.right ? cursor.x - 320 : cursor.x + 24;
    int top = cursor.y + 250 > monitor.bottom ? cursor.y - 250 : cursor.y + 24;
    // The outer max makes the left edge win when the monitor is narrower than the box.
    left = std::max(monitor.left, std::min(left, monitor.right - kTipWidth));
    top = std::max(monitor.top, std::min(top, monitor.bottom - kTipHeight));
    // Subtracted only after the clamping, which compares cursor and monitor in the same
    // coordinates.
    left -= desktopOrigin.x;
    top -= desktopOrigin.y;
    return {left, top, left + kTipWidth, top + kTipHeight};
}

int magnifierStart(int rel, int size) {
    if (rel <= 4)
        return 0;
    // Keeps the cursor in the sixth of the 11 cells until the far edge: with size 1920, rel 100
    // starts at 95 and rel 1919 at 1909. An axis shorter than 11 starts at 0.
    return std::min(rel - 5, std::max(size, kMagnifierCells) - kMagnifierCells);
}

std::string valuesText(uint32_t color) {
    const unsigned red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
    const HSL hsl = rgbToHsl(rgbFromColor(color));
    char text[256];
    std::snprintf(text, sizeof text, "#%02X%02X%02X\nRGB  %u  %u  %u\nH %.1f°  S %.1f%%\nL %.1f%%", red, green, blue,
                  red, green, blue, hsl.h, hsl.s * 100.0, hsl.l * 100.0);
    return text;
}

} // namespace orvane::desktop_picker
