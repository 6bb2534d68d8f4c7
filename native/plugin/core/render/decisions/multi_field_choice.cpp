/*
 * Decides how strongly a multi-person field is drawn and gathers what the statistics take from it.
 * chooseField multiplies the age fade, the single-person gate and the group weight, so one factor
 * at zero hides the field.
 */
#include "core/render/decisions/multi_field_choice.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr float kSureScore = 0.9f;

// Widens [low, high] to take v; a negative low is no range yet.
void widen(std::int32_t& low, std::int32_t& high, std::int32_t v) {
    low = low < 0 ? v : std::min(low, v);
    high = std::max(high, v);
}

} // namespace

float fieldAgeFade(double ageSeconds, double currentFor) noexcept {
    // Doubling makes the fade last half a second: with currentFor at 0.5, an age of 0.75 s gives x
    // = 0.5 and strength 0.5.
    const double x = 2.0 * (ageSeconds - currentFor);
    if (x < 0.0)
        return 1.0f;
    // NaN ages fade out entirely.
    return static_cast<float>(1.0 - std::min(1.0, std::isnan(x) ? 1.0 : x));
}

float singlePersonGate(float confidence) noexcept {
    // A NaN confidence counts as full, which closes the gate. A confidence of 0.5 gives 1 - 2 *
    // 0.25 = 0.5.
    const float c = std::clamp(std::isnan(confidence) ? 1.0f : confidence, 0.0f, 1.0f);
    return 1.0f - (3.0f - 2.0f * c) * c * c;
}

FieldChoice chooseField(const body_multi::MultiField* f, double t, float singleConfidence, float groupWeight,
                        double currentFor) noexcept {
    FieldChoice choice;
    choice.usable = f && f->nonZero && f->gridWidth >= 1 && f->gridHeight >= 1;
    if (!choice.usable)
        return choice;
    const float weight = singlePersonGate(singleConfidence) * fieldAgeFade(t - f->time, currentFor) * groupWeight;
    // The comparison fails for NaN too, so a NaN product becomes 0 like a negative one. The choice
    // stays usable with weight 0.
    choice.weight = weight > 0.0f ? weight : 0.0f;
    return choice;
}

void sureTags(const body_multi::MultiField& f, std::vector<ov::line_b::PickTag>& out) {
    out.clear();
    // The test is negated so that a NaN score counts as sure.
    for (std::size_t i = 0; i < f.tags.size(); ++i)
        if (i >= f.presence.size() || !(f.presence[i] < kSureScore))
            out.push_back(f.tags[i]);
}

std::string noteForceFrame(const body_multi::MultiField& f, ov::line_b::ForceSecond& force,
                           ov::line_b::GateEvents& gates) {
    force.frames += 1;
    if (f.tooMany)
        force.gated += 1;
    // A negative count must stay out: widen would store it as the low end and then take the range
    // for unset.
    if (f.faceCount >= 0)
        widen(force.bigMin, force.bigMax, f.faceCount);
    widen(force.ffMin, force.ffMax, f.faceFrames);
    return gates.note(f.tooMany, f.faceCount);
}

} // namespace orvane
