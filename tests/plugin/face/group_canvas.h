#pragma once
// Two or three people on one camera, made from photos: the photos fitted side by side on a black
// canvas, and each face's regions on it (its box, its lips, the body below it), left to right.
// Shared by the group recognition test and scripts/try-obs.sh's two-person mode.

#include "face/face_records.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvane::test {

// The photos, each fitted into halfWidth x height (aspect kept, the middle kept when it is wider)
// and set bottom-aligned side by side on a black canvas of halfWidth times their number by height.
FaceInput sideBySide(const std::vector<std::filesystem::path>& photos, std::uint32_t halfWidth,
                     std::uint32_t height);

// A region of the canvas in pixels: [x0, x1) x [y0, y1).
struct CanvasRegion {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A face of the canvas: its box, its lips (mouth corners to the lower lip's edge) and the body
// below it (a little wider than the face, down to the canvas's bottom).
struct CanvasFace {
    CanvasRegion face, lips, body;
};

// The canvas's faces found with the still face detector on the models of modelDir, left to right.
std::vector<CanvasFace> canvasFaces(const FaceInput& canvas, const std::filesystem::path& modelDir,
                                    const std::filesystem::path& runtimePath);

} // namespace orvane::test
