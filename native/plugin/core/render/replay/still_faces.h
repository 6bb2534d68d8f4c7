#pragma once
// The faces a still frame for the panel carries, and whether a face grab may be captured yet:
// taken from the face geometry worker's result for the frame, normalised to the full frame so
// they fit the scaled capture too. Pure.

#include "face/face_records.h"
#include "geometry/smooth_face_records.h"
#include "studio/frame/still_frame.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

// Within the last part of a face grab's window the frame is captured without waiting for faces.
inline constexpr uint64_t kGrabNoWaitMs = 1800;
// A result more frames behind the frame than this does not count for a face grab.
inline constexpr uint64_t kGrabMaxLag = 6;

// Whether a requested still frame is captured now. While more than kGrabNoWaitMs of the grab window
// remain, it waits for a geometry result of the frame's size with at least one face, at most
// kGrabMaxLag frames behind frameCounter (pass null when the worker or its result is missing).
bool stillCaptureGoesAhead(uint64_t nowMs, uint64_t grabUntilMs, const SmoothFaceResult* result, uint32_t width,
                           uint32_t height, uint64_t frameCounter);

struct StillFaces {
    std::vector<StillFace> faces;
    std::optional<uint64_t> widest; // id of the widest face (the first one on ties)
};

// The result's still-export faces of exactly 478 points, normalised to width x height; nothing
// when the result belongs to another size.
StillFaces stillFacesOf(const SmoothFaceResult& result, uint32_t width, uint32_t height);

} // namespace orvane
