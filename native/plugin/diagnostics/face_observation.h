#pragma once
// The face observation code that render stores for a filter each time it publishes the face
// diagnostics of a frame: whether the face pipeline ran, has an answer, and what that answer says
// about the current input.

#include <cstdint>

namespace orvane {
struct FaceResult;
}

namespace orvane::face_observation {

// First rule that applies: 0 the pipeline did not run (enabled false); 1 no result; 6 the worker
// says "unavailable"; 7 the result is not current (another input, or older than 2 s); 5
// "uncertain"; 8 "counted"; 3 "no_face"; for "detected": 8 when face beauty is not wanted, 7 when
// wanted but not fresh, else 4 with limited faces or 2; 1 for any other word. Pure.
int32_t status(const FaceResult* result, bool enabled, bool wanted, bool current, bool fresh);

} // namespace orvane::face_observation
