#pragma once
// Draws one face into the mask images of an analysis pass: a soft face-area weight, a soft
// face-interior weight with the eyes, brows and lips cut out, and the feature planes shared by
// all faces of the frame. Landmarks are normalised; the images are side x side texels over the
// whole frame.

#include "face/face_records.h"
#include "face/row_bands.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane::face_detail {

// End-exclusive texel rectangle (x0, y0, x1, y1).
using TexelRect = std::array<std::int32_t, 4>;

// The shared planes of one pass (side x side bytes each).
struct SharedPlanes {
    std::vector<std::uint8_t> protect;  // nearness to eyes, brows and lips (wide ramps)
    std::vector<std::uint8_t> second;   // the same with narrow ramps
    std::vector<std::uint8_t> interior; // 1 inside both ovals of a face
};

// Draws the face (tracked landmarks A, measured landmarks B) into `scratch.mask` (channels 0 and
// 3), `scratch.regions` (channels 1..3, when not empty), the per-face plane and the shared planes,
// and returns the rectangle it may have written. Buffers are sized by the caller
// (scratch.maskSize squared); nothing is checked. `level` is stored in mask channel 3; `movement`
// (0..0.1) widens the margin around the face. With `bands`, bands of rows are drawn side by side
// (the images are the same).
TexelRect mergeMask(FaceResult& scratch, std::vector<std::uint8_t>& facePlane, const FaceTrack& tracked,
                    const FaceTrack& measured, SharedPlanes& planes, std::uint8_t level, float movement,
                    RowBands* bands = nullptr);

// The outer face oval (36 landmarks), shared with the forehead zone.
extern const std::array<std::uint16_t, 36> kFaceOval;

} // namespace orvane::face_detail
