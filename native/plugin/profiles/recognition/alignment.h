#pragma once
// Before features: the pose gate (confident, large and frontal enough) and the alignment that
// warps a face to the 64 x 64 crop with eyes, nose tip and mouth corners on a fixed template.

#include <cstddef>
#include <cstdint>

namespace rr {

// Writes the 64 x 64 x 3 aligned crop of the face described by mesh (478 x 3 floats, pixels of
// the image). scale sets round(1 / scale) supersamples per axis. Returns false, with a black crop
// and without reading the image, when the five alignment points are not finite or coincide, or
// the image is smaller than 2 x 2.
bool align_face(const uint8_t* image, int w, int h, size_t stride, const float* mesh, double scale, uint8_t* crop);
// Whether the face is confident (> 0.85), at least 22 scaled pixels wide, with the nose between
// the eye line and the chin and less sideways than yawLimit half face widths.
bool pose_ok(const float* mesh, double confidence, double yawLimit, double scale);

} // namespace rr
