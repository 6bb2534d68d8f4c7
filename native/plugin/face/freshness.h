#pragma once
// Whether a face result may still be used: for this moment, for a byte-identical new input, or in
// place of a new result that lost the face.

#include "face/face_records.h"

#include <cstdint>

namespace orvane {

// A complete detected result for this generation and size, not older than maxAgeMs (a negative
// maxAgeMs uses the result's fade-out time, exclusive).
bool freshFace(const FaceResult& result, std::uint64_t generation, std::uint32_t width, std::uint32_t height,
               SteadyTime time, std::int64_t maxAgeMs);

// The previous result may stand for `input` without running any model.
bool canRevalidateFace(const FaceResult& result, const FaceInput& input);

// The worker keeps publishing `previous` instead of a face-less `current`.
bool keepPreviousFace(const FaceResult& previous, const FaceResult& current, bool countOnly);

} // namespace orvane
