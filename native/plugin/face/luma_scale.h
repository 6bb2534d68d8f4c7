#pragma once
// How much a face grew or shrank (a zoom, a step towards the camera) between two small luma frames,
// around the shift already measured for it: the face's block of the first frame is matched against
// the second at a range of scales about the block's centre, then scale and shift are refined
// together. A face whose best scale lies at the end of the range, or that still differs strongly at
// its best, is not trusted (as with a jump). Pure, one thread.

#include "face/luma_motion.h"

namespace orvane::face_motion {

// The scales searched: kLargestScale and its inverse are the ends of the range.
inline constexpr double kLargestScale = 1.4;

struct ScaleMeasure {
    // The block's centre (normalised, in the first frame) lands at centre + shift in the second; a
    // point q of the block at centre + shift + scale * (q - centre).
    Shift centre{0, 0};
    Shift shift{0, 0};
    float scale = 1.0f;
    bool trusted = false;
    bool alike = false; // the zoomed match is as alike as a trusted shift's
};

// The scale of the box's content from `analysed` to `drawn`, starting from `shift` (normalised). A
// block too small to measure a scale on keeps scale 1 and the shift, trusted; frames that cannot be
// compared are not trusted.
ScaleMeasure measureScale(const LumaFrame& analysed, const LumaFrame& drawn, const Box4& box, Shift shift);

} // namespace orvane::face_motion
