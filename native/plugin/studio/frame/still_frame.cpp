/*
 * Turns a preview picture by copying each 4-byte pixel to its computed place in a new frame, after
 * checking that the buffer matches the stated size.
 */
#include "studio/frame/still_frame.h"

#include <cstring>
#include <stdexcept>

namespace orvane {

Frame rotatePreview(const Frame& frame, int turns) {
    const uint32_t width = frame.width;
    const uint32_t height = frame.height;
    // The copy loop relies on this exact size for its offsets; widening to size_t comes before the
    // multiplication.
    if (width < 1 || width > kStillFrameMaxSide || height < 1 || height > kStillFrameMaxSide ||
        frame.pixels.size() != size_t(width) * height * 4)
        throw std::runtime_error("取色帧尺寸无效");
    // Negative turns wrap as well: -1 becomes 3 and 5 becomes 1.
    const unsigned quarter = static_cast<unsigned>(turns) & 3u;
    // Unlike a turned copy, this one keeps its faces.
    if (quarter == 0)
        return frame;

    Frame turned;
    turned.requestId = frame.requestId;
    turned.rotation = frame.rotation;
    turned.width = quarter == 2 ? width : height;
    turned.height = quarter == 2 ? height : width;
    turned.pixels.resize(frame.pixels.size());
    const uint8_t* source = frame.pixels.data();
    uint8_t* target = turned.pixels.data();
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            size_t column = 0;
            size_t row = 0;
            // Maps source (x, y) to its target cell. For a 3 x 2 picture and one turn, (0, 0)
            // lands in column 1, row 0, the top right of the 2 x 3 result.
            switch (quarter) {
            case 1:
                column = height - 1 - y;
                row = x;
                break;
            case 2:
                column = width - 1 - x;
                row = height - 1 - y;
                break;
            default:
                column = y;
                row = width - 1 - x;
                break;
            }
            std::memcpy(target + (row * turned.width + column) * 4, source + (y * width + x) * 4, 4);
        }
    }
    return turned;
}

} // namespace orvane
