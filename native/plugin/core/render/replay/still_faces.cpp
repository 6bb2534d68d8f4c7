/*
 * Decides whether a requested still may be captured now, and turns a geometry result's landmark
 * points from pixels into fractions of the frame, noting the face with the longest distance
 * between two side points.
 */
#include "core/render/replay/still_faces.h"

#include "core/render/decisions/geometry_alignment.h"

#include <cmath>

namespace orvane {

namespace {

// Landmarks at the two sides of the face.
constexpr size_t kLeftCheek = 234;
constexpr size_t kRightCheek = 454;

} // namespace

bool stillCaptureGoesAhead(uint64_t nowMs, uint64_t grabUntilMs, const SmoothFaceResult* result, uint32_t width,
                           uint32_t height, uint64_t frameCounter) {
    // The comparison comes first because the unsigned subtraction would wrap once the window is
    // over. With grabUntilMs at 10000, a call at 8000 has 2000 ms left and must wait; at 8200
    // exactly 1800 are left and it goes ahead.
    const bool mustWait = nowMs < grabUntilMs && grabUntilMs - nowMs > kGrabNoWaitMs;
    if (!mustWait)
        return true;
    return result && result->width == width && result->height == height && result->faceCount > 0 &&
           frameLag(frameCounter, result->frameKey) <= kGrabMaxLag;
}

StillFaces stillFacesOf(const SmoothFaceResult& result, uint32_t width, uint32_t height) {
    StillFaces out;
    if (result.width != width || result.height != height || width == 0 || height == 0)
        return out;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Below zero, so that the first face kept becomes the widest even when its two side points
    // coincide.
    double widest = -1.0;
    for (const StillFaceLm& face : result.stills) {
        if (face.points.size() != kStillFaceLandmarkValues)
            continue;
        StillFace still;
        still.id = face.id;
        still.yaw = face.yaw;
        still.landmarks.resize(kStillFaceLandmarkValues);
        for (size_t i = 0; i < kStillFaceLandmarkValues; i += 2) {
            still.landmarks[i] = face.points[i] / w;
            still.landmarks[i + 1] = face.points[i + 1] / h;
        }
        // Measured on the pixel points, because the normalised ones scale x and y differently on a
        // frame that is not square.
        const double span =
            std::hypot(double{face.points[2 * kLeftCheek]} - double{face.points[2 * kRightCheek]},
                       double{face.points[2 * kLeftCheek + 1]} - double{face.points[2 * kRightCheek + 1]});
        if (span > widest) {
            widest = span;
            out.widest = face.id;
        }
        out.faces.push_back(std::move(still));
    }
    return out;
}

} // namespace orvane
