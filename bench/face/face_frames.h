#pragma once
// Frames for the face benchmarks: white 64 x 64 faces on black, centred on detector cells.

#include "face/face_records.h"

namespace orvane::bench {

// A 1280 x 720 frame with `faces` faces in rows of five.
inline FaceInput frameWithFaces(int faces) {
    FaceInput in;
    in.width = 1280;
    in.height = 720;
    in.generation = 1;
    in.pixels.assign(1280u * 720u * 4u, 0);
    for (std::size_t i = 3; i < in.pixels.size(); i += 4)
        in.pixels[i] = 255;
    for (int k = 0; k < faces; ++k) {
        const int cx = (4 + (k % 5) * 8) * 32 + 16, cy = (4 + (k / 5) * 10) * 32 + 16; // cell centres
        for (int y = cy - 32; y < cy + 32; ++y)
            for (int x = cx - 32; x < cx + 32; ++x) {
                std::uint8_t* p = &in.pixels[(static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)) * 4];
                p[0] = p[1] = p[2] = 255;
            }
    }
    return in;
}

} // namespace orvane::bench
