/*
 * Paints a scripted face's box over a flat background, testing each pixel's centre against the box
 * in 0 to 1 picture coordinates.
 */
#include "face_picture.h"

#include <algorithm>
#include <cmath>

namespace orvane::test {

Picture facePicture(uint32_t width, uint32_t height, const ScriptedFace& face) {
    Picture p = Picture::filled(width, height, 40, 90, 140);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
            if (u < face.box[0] || u > face.box[0] + face.box[2] || v < face.box[1] || v > face.box[1] + face.box[3])
                continue;
            // Runs from -12 to 12 in steps of 6: on row 0, x = 0, 1, 2 give -12, 0, 12. It depends
            // on position alone, so equal arguments give equal pictures.
            const int grain = (static_cast<int>((x * 7 + y * 13) % 5) - 2) * 6;
            uint8_t* px = p.at(x, y);
            for (size_t c = 0; c < 3; ++c)
                px[c] = static_cast<uint8_t>(
                    std::clamp(static_cast<int>(std::lround(255.0f * face.skin[c])) + grain, 0, 255));
        }
    return p;
}

} // namespace orvane::test
