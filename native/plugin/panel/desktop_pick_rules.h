#pragma once
// The desktop colour pick's rules, shared by the window that shows the frozen desktop (in the
// panel's browser process) and the panel: the size of desktop a pick takes on, the colour under
// the cursor in the captured pixels, where the tip box with its 9x magnifier goes and its values
// text. Coordinates are physical screen pixels. Pure functions.

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::desktop_picker {

struct Point {
    int x = 0;
    int y = 0;
};
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

inline constexpr int kTipWidth = 296;
inline constexpr int kTipHeight = 226;
inline constexpr int kMagnifierCells = 11;
inline constexpr int kMagnifierZoom = 9;

// How a pick ended: picked with a colour (red in the low byte, alpha 255), cancelled (no message)
// or failed (its message).
struct Result {
    bool picked = false;
    uint32_t color = 0;
    std::string message;
};

// Each side 1..32768 and at most 67,108,864 pixels in all.
bool desktopSizeValid(int width, int height);
// The opaque colour of the captured pixel at rel (from the desktop's origin) in a width x height
// capture of 4 bytes per pixel (blue, green, red, unused), rows top-down; nothing outside it.
std::optional<uint32_t> colorAt(const uint8_t* pixels, int width, int height, Point rel);
// The tip box in desktop coordinates: beside the cursor, jumping to its left or above it near the
// monitor's right or bottom edge, and kept inside the monitor.
Box tipBox(Point cursor, Box monitor, Point desktopOrigin);
// The first source pixel the magnifier shows on an axis of `size` pixels with the cursor at rel.
int magnifierStart(int rel, int size);
// "#RRGGBB", the RGB values, hue, saturation and lightness, one per line.
std::string valuesText(uint32_t color);

} // namespace orvane::desktop_picker
