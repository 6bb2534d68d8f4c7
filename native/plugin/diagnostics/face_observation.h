#pragma once
// The face observation status code that the diagnostics and the panel show for a filter: whether
// face analysis is wanted, has an answer, and what that answer says about the current input.

#include <cstdint>

namespace orvane {
struct FaceResult;
}

namespace orvane::face_observation {

// 0 not wanted; 1 no result (or a status it does not know); 6 unavailable; 7 the result belongs to
// another input, or face beauty is on but the detected faces cannot be drawn; 5 uncertain; 8 counted
// (or detected while face beauty is off); 3 no face; 4 detected with more than ten faces; 2 detected.
int32_t status(const FaceResult* result, bool analysisWanted, bool beautyOn, bool matches, bool usable);

} // namespace orvane::face_observation
