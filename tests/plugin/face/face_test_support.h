#pragma once
// Frames, meshes and paths shared by the face tests.

#include "face/face_records.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvane::test {

// A black opaque frame of the given size.
FaceInput blackFrame(std::uint32_t width, std::uint32_t height);
// Paints an opaque square of grey `value`, `side` pixels wide, centred at (cx, cy).
void paintSquare(FaceInput& frame, int cx, int cy, int side, std::uint8_t value = 255);
// The real models and photos beside the project, when present (ORVANE_SHARED_DIR overrides).
std::optional<std::filesystem::path> sharedDir();
// Decodes a PNG or JPEG photo into an RGBA frame.
FaceInput loadPhoto(const std::filesystem::path& path);
// The frame shrunk (area average) so its longer side is at most `longSide`; unchanged when it fits.
FaceInput fitWithin(const FaceInput& frame, std::uint32_t longSide);
// The frame scaled to fit inside width x height (aspect kept) and centred on a black canvas of
// exactly that size.
FaceInput letterbox(const FaceInput& frame, std::uint32_t width, std::uint32_t height);

// A frame rolled by `degrees` (clockwise on screen) about its centre onto a canvas that holds the
// whole turned picture, black outside it; `toRolled` maps a pixel position of the source frame
// to the rolled one.
struct RolledFrame {
    FaceInput frame;
    double degrees = 0.0;
    double sourceWidth = 0.0;
    double sourceHeight = 0.0;
    std::array<double, 2> toRolled(double x, double y) const;
};
RolledFrame rollFrame(const FaceInput& frame, double degrees);
// Writes an RGBA frame as a PNG (for looking at what a test saw).
void savePng(const FaceInput& frame, const std::filesystem::path& path);

} // namespace orvane::test
