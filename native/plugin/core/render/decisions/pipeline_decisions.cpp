/*
 * Small decisions made from plain values: whether face beauty or body shaping is needed, how
 * strongly an ageing face result is drawn, and which split value the preview uses. The two need
 * checks treat a parameter that find does not return as off.
 */
#include "core/render/decisions/pipeline_decisions.h"

#include "face/face_speed.h"

#include <algorithm>

namespace orvane {

namespace {

bool analysable(const Uniforms& uniforms) {
    return !uniforms.neutral && uniforms.intensity > 0;
}

// Non-zero, NaN included.
bool nonZero(float value) {
    return !(value == 0);
}

} // namespace

bool needsFaceBeauty(const Uniforms& uniforms) {
    if (!analysable(uniforms))
        return false;
    const UniformParams& params = uniforms.params;
    if (const Param4* corrections = params.find(UniformParams::kCorrections))
        if (corrections->y > 0 || corrections->z > 0)
            return true;
    // Counts only with x from 1 to 3 and y above zero; x = 0 with y = 1 asks for nothing.
    if (const Param4* style = params.find(UniformParams::kStyleControls))
        if (style->x >= 1 && style->x <= 3 && style->y > 0)
            return true;
    if (const Param4* extras = params.find(UniformParams::kBeautyExtras))
        if (extras->x > 0 || extras->y > 0 || extras->z > 0 || extras->w > 0)
            return true;
    return false;
}

// Amounts count in either direction, so -0.2 needs body shaping as much as 0.2, whereas the beauty
// strengths must be above zero.
bool needsBodyShape(const Uniforms& uniforms) {
    if (!analysable(uniforms))
        return false;
    const UniformParams& params = uniforms.params;
    if (const Param4* amount = params.find(UniformParams::kBodyAmount))
        if (nonZero(amount->x) || nonZero(amount->y) || nonZero(amount->z) || nonZero(amount->w))
            return true;
    if (const Param4* amount2 = params.find(UniformParams::kBodyAmount2))
        if (nonZero(amount2->x) || nonZero(amount2->w))
            return true;
    if (const Param4* amount3 = params.find(UniformParams::kBodyAmount3))
        if (nonZero(amount3->x) || nonZero(amount3->y) || nonZero(amount3->z) || nonZero(amount3->w))
            return true;
    return false;
}

float faceFadeWeight(const FaceFadeFacts& face, int64_t nowNs) {
    const int64_t age = nowNs - face.timeNs;
    // A result timed after nowNs is not drawn.
    if (age < 0)
        return 0;
    const double ageMs = static_cast<double>(age / 1'000'000);
    const double cadenceHold = faceCadenceHoldMs(face.intervalMs, face.latencyMs);
    double calm = 0;
    double motionHold = 180;
    // A negative speed skips this block and keeps the shortest motion hold, 180 ms. Speeds up to 1
    // give calm 1 and 420 ms; from 3 on, calm is 0.
    if (face.speed >= 0) {
        const double e = std::clamp((static_cast<double>(face.speed) - 1.0) * 0.5, 0.0, 1.0);
        calm = 1.0 - e * e * (3.0 - 2.0 * e);
        motionHold = 180.0 + 240.0 * calm;
    }
    // The longer hold wins, so a slow analysis cadence can keep a result at full strength beyond
    // the motion hold.
    const double hold = std::max(motionHold, cadenceHold);
    // Lies at least 220 ms after hold, so the division below never has a zero divisor. Speed 2
    // gives calm 0.5, hold 300 and end 550 unless the cadence hold is longer; an age of 425 ms
    // then gives 125 / 250 = 0.5.
    const double end = hold + 220.0 + 60.0 * calm;
    if (ageMs <= hold)
        return 1;
    if (ageMs >= end)
        return 0;
    return static_cast<float>((end - ageMs) / (end - hold));
}

float previewSplit(int32_t previewMode, uint64_t previewUntilMs, uint64_t nowMs) {
    // The preview still counts at exactly previewUntilMs. After it, or for a mode other than 1 and
    // 2, the result is 0.
    if (nowMs > previewUntilMs)
        return 0;
    if (previewMode == 1)
        return 2.0f;
    if (previewMode == 2)
        return 0.5f;
    return 0;
}

} // namespace orvane
