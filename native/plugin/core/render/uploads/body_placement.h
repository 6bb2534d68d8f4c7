#pragma once
// The single-person body warp moved to where its person is in the frame being drawn: the body
// worker saw the person on an earlier frame. The person's motion is measured on a patch of the
// upper body (head and shoulders, which carry the face's texture where there is one); a person whose
// motion cannot be trusted loses the warp for the frame rather than have it drawn where they no
// longer are. Pure, no graphics calls.

#include "body/body_displacement.h"
#include "face/face_placement.h"

#include <cstdint>
#include <optional>

namespace orvane {

// The upper body the warp's values describe (shoulder to shoulder and the head, down to a little
// below the neck), as a box normalised to the width x height frame; none while the warp is off or
// its values hold no body inside the frame.
std::optional<Box4> bodyPatch(const body_shape::BodyWarpValues& values, uint32_t width, uint32_t height);

// Moves (and zooms about the patch) every position and length of the warp by the person's
// placement; an untrusted placement switches the warp off. The frame's own values (its size, the
// content's edges) stay.
void placeBody(const Box4& patch, const face_motion::Placement& placement, uint32_t width, uint32_t height,
               body_shape::BodyWarpValues& values);

} // namespace orvane
