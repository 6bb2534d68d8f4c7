#pragma once
// Small per-frame decisions of the render road: which analysis pipelines the current uniforms
// need, how strongly an ageing face result still drives face beauty, and what part of the
// picture the hold-to-compare shows unprocessed. Pure functions.

#include "core/render/effect/uniforms.h"

#include <cstdint>

namespace orvane {

// True when the record grades faces: not neutral, intensity above 0, and de-yellow, evenness, a
// look (mode 1..3) with strength, or a face extra set. De-grey alone needs no faces.
bool needsFaceBeauty(const Uniforms& uniforms);

// True when the record shapes bodies: not neutral, intensity above 0, and any body amount,
// small head or bust non-zero (NaN counts as non-zero).
bool needsBodyShape(const Uniforms& uniforms);

// The facts of a face result that its fade depends on; speed, intervalMs and latencyMs are -1
// when unknown.
struct FaceFadeFacts {
    int64_t timeNs = 0; // steady-clock capture time of the input the result was published for
    float speed = -1;
    float intervalMs = -1;
    float latencyMs = -1;
};

// 1 while the result is fresh, falling linearly to 0 as it ages; 0 for a result from the future.
float faceFadeWeight(const FaceFadeFacts& face, int64_t nowNs);

// Hold-to-compare: 2.0 (whole picture unprocessed) in mode 1 and 0.5 (split) in mode 2 while
// nowMs <= untilMs; otherwise 0. Uploaded as compare_split.x.
float previewSplit(int32_t previewMode, uint64_t previewUntilMs, uint64_t nowMs);

} // namespace orvane
