#include "core/render/decisions/road_decisions.h"

#include "core/render/decisions/pipeline_decisions.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

float clampTo(float v, float lo, float hi) {
    return std::isnan(v) ? 0.0f : std::clamp(v, lo, hi);
}

std::array<float, 100> shapeTableOf(const UniformParams& params) {
    std::array<float, 100> table{};
    for (size_t k = 0; k < UniformParams::kFaceShapeEntries; ++k) {
        const Param4 v = params.value(UniformParams::faceShape(k));
        table[4 * k] = clampTo(v.x, -1, 1);
        table[4 * k + 1] = clampTo(v.y, -1, 1);
        table[4 * k + 2] = clampTo(v.z, -1, 1);
        table[4 * k + 3] = clampTo(v.w, -1, 1);
    }
    return table;
}

// The table holds work: its first two values differ or any other value is non-zero.
bool shapeTableActive(const std::array<float, 100>& t) {
    if (t[0] != t[1])
        return true;
    return std::any_of(t.begin() + 2, t.end(), [](float v) { return v != 0; });
}

// A person's face-shape values shape the face: the first two differ (NaN counts as different) or
// any other value is non-zero.
bool personShapes(const std::array<float, 100>& shape) {
    if (!(shape[0] == shape[1]))
        return true;
    return std::any_of(shape.begin() + 2, shape.end(), [](float v) { return v != 0; });
}

// A person's face-shape values slim the face: the first two are equal and the first is above 0.
bool personSlims(const std::array<float, 100>& shape) {
    return shape[0] == shape[1] && shape[0] > 0;
}

// Whether some person slot of the plan, or its values for faces no slot takes, satisfy test.
template <class Test>
bool anyPerson(const ov::line_b::ApplyFrame& plan, Test test) {
    return test(plan.rest.shape) || std::any_of(plan.slots.begin(), plan.slots.end(), [&](const auto& slot) {
               return test(slot.params.shape);
           });
}

float slimStrengthOf(const UniformParams& params) {
    const Param4 first = params.value(UniformParams::faceShape(0));
    if (first.x != first.y)
        return 0.0f;
    return clampTo(params.value(UniformParams::kFaceSlim).x, 0, 1);
}

} // namespace

Decisions decide(const DecisionFacts& f) {
    Decisions d;
    const Uniforms* u = f.uniforms;
    // Neutral values still draw while per-person plans are in force for an intensity above 0.
    d.passThrough = !f.hasEffect || !u || !f.hostAllowed || (u->neutral && !(u->intensity > 0 && f.planInForce));
    d.active = !d.passThrough;
    d.faceBeauty = d.active && (needsFaceBeauty(*u) || f.planBeauty) && f.hasFaceWorker;
    const bool leased = f.hostAllowed && f.hasEffect && f.panelLease != 0 && f.nowMs <= f.panelLease;
    d.faceAnalysis = f.hasFaceWorker && (d.faceBeauty || leased);
    d.bodyWanted = d.active && f.hasBodyWorker && (needsBodyShape(*u) || f.planBody || f.pairBodies);
    d.bodyFace = d.bodyWanted && f.hasFaceWorker;
    d.faceNeeded = d.faceAnalysis || d.bodyFace;
    if (d.active) {
        d.slimStrength = slimStrengthOf(u->params);
        d.shapeTable = shapeTableOf(u->params);
        d.makeupValues = u->makeup;
    }
    const ov::line_b::ApplyFrame* plan = d.active && f.plan && f.plan->active ? f.plan : nullptr;
    if (plan) {
        d.planShaping = anyPerson(*plan, personShapes);
        d.planSlimming = anyPerson(*plan, personSlims);
        // The makeup items (all but cream and filter) at the most any person of the plan has.
        auto raise = [&](const std::array<float, 9>& makeup) {
            for (size_t k = 2; k < d.makeupValues.size(); ++k)
                d.makeupValues[k] = std::max(d.makeupValues[k], makeup[k]);
        };
        raise(plan->rest.makeup);
        for (const ov::line_b::SlotApply& slot : plan->slots)
            raise(slot.params.makeup);
    }
    d.shapingWanted =
        (d.planShaping || shapeTableActive(d.shapeTable) || f.refineListNonEmpty) && f.modelFolder;
    d.makeupWanted =
        std::any_of(d.makeupValues.begin(), d.makeupValues.end(), [](float v) { return v > 0; }) && f.modelFolder;
    d.recognitionWanted = f.hostAllowed && f.hasEffect && f.recognitionRuntime;
    d.geometryForEffects =
        (d.planSlimming || d.shapingWanted || f.nowMs < f.grabUntil || d.makeupWanted || d.slimStrength > 0) && f.modelFolder;
    d.geometryWanted = d.geometryForEffects || (d.recognitionWanted && f.modelFolder);
    d.syncWanted = d.geometryForEffects || d.bodyWanted;
    return d;
}

} // namespace orvane
