/*
 * Derives a track's box from its landmarks and checks that a frame's size and pixel buffer agree
 * before any stage reads it.
 */
#include "face/face_records.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvane {

Box4 meshBounds(const Mesh& mesh) {
    // The inverted infinities let the first point set all four bounds. A NaN coordinate never
    // replaces a bound, because std::min and std::max keep their first argument when the
    // comparison is false.
    float minX = std::numeric_limits<float>::infinity(), minY = minX;
    float maxX = -minX, maxY = -minX;
    for (const MeshPoint& p : mesh) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

void validateFaceInput(const FaceInput& input) {
    const bool sized = input.width >= 16 && input.width <= 8192 && input.height >= 16 && input.height <= 8192;
    if (!sized || input.pixels.size() != static_cast<std::size_t>(input.width) * input.height * 4)
        throw std::invalid_argument("face_frame_invalid");
}

void setBoxFromMesh(FaceTrack& track) {
    const Box4 box = meshBounds(track.mesh);
    track.origin = {box[0], box[1]};
    track.size = {box[2], box[3]};
}

} // namespace orvane
