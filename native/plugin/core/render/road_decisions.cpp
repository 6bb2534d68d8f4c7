/*
 * Turns the facts of one frame into the flags and values the render steps follow. decide works
 * from the top down: whether the effect runs at all, then face and body work, then the values
 * taken from the uniforms, and last the geometry that these values call for. Each group reads
 * flags set before it, so the order of the assignments matters.
 */
#include "core/render/road_decisions.h"

#include "core/render/pipeline_decisions.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// NaN becomes 0 here because its comparisons are all false and std::clamp would not bring it into
// range.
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

// The strength counts only while the first two shape entries are equal. With 0.3 and 0.1 it is 0,
// and shapeTableActive reports work for the table instead.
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
    // The null test comes before the read of neutral. An active frame therefore has uniforms,
    // which the dereferences of u below rely on.
    d.passThrough = !f.hasEffect || !u || !f.hostAllowed || u->neutral;
    d.active = !d.passThrough;
    d.faceBeauty = d.active && needsFaceBeauty(*u) && f.hasFaceWorker;
    // A panel lease keeps face analysis going up to and including its end time, even while the
    // effect passes through; 0 means no lease.
    const bool leased = f.hostAllowed && f.hasEffect && f.panelLease != 0 && f.nowMs <= f.panelLease;
    d.faceAnalysis = f.hasFaceWorker && (d.faceBeauty || leased);
    d.bodyWanted = d.active && f.hasBodyWorker && needsBodyShape(*u);
    d.bodyFace = d.bodyWanted && f.hasFaceWorker;
    d.faceNeeded = d.faceAnalysis || d.bodyFace;
    if (d.active) {
        d.slimStrength = slimStrengthOf(u->params);
        d.shapeTable = shapeTableOf(u->params);
        d.makeupValues = u->makeup;
    }
    d.shapingWanted = (shapeTableActive(d.shapeTable) || f.refineListNonEmpty) && f.modelFolder;
    d.makeupWanted =
        std::any_of(d.makeupValues.begin(), d.makeupValues.end(), [](float v) { return v > 0; }) && f.modelFolder;
    d.recognitionWanted = false; // streamer recognition is not part of this build
    // A running face grab asks for geometry even when no shaping, makeup or slimming needs it.
    d.geometryForEffects =
        (d.shapingWanted || f.nowMs < f.grabUntil || d.makeupWanted || d.slimStrength > 0) && f.modelFolder;
    d.geometryWanted = d.geometryForEffects || (d.recognitionWanted && f.modelFolder);
    d.syncWanted = d.geometryForEffects || d.bodyWanted;
    return d;
}

} // namespace orvane
