#pragma once
// Frames, meshes and paths shared by the face tests.

#include "face/face_records.h"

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
// The photo made smaller by a whole factor (each pixel the average of a block) so that its long side
// is at most longSide; a photo that fits is returned as it is.
FaceInput loadPhotoWithin(const std::filesystem::path& path, std::uint32_t longSide);

} // namespace orvane::test
