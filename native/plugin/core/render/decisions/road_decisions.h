#pragma once
// The render road's per-frame decisions: which analysis pipelines this frame needs, from the
// published uniforms, the per-person plan in force, the streamer-profile runtime's wishes and what
// the filter has. Pure.

#include "core/render/effect/uniforms.h"
#include "geometry/person_plan.h"

#include <array>
#include <cstdint>

namespace orvane {

// What the decisions depend on besides the uniforms.
struct DecisionFacts {
    const Uniforms* uniforms = nullptr; // the frame's uniforms, null before the first publication
    bool hasEffect = false;
    bool hostAllowed = false;
    bool hasFaceWorker = false;
    bool hasBodyWorker = false;
    bool modelFolder = false;        // the face model folder is known
    bool refineListNonEmpty = false; // the refinement text holds points
    uint64_t nowMs = 0;
    uint64_t panelLease = 0; // steady ms until which a visible panel keeps face analysis on
    uint64_t grabUntil = 0;  // steady ms until which the panel wants face geometry
    // The streamer-profile runtime wants recognition or enrolment (wantRecognition, wantEnroll).
    bool recognitionRuntime = false;
    // The per-person applier's three flags (false without an applier): plans in force, face
    // beauty in force, body shaping in force.
    bool planInForce = false;
    bool planBeauty = false;
    bool planBody = false;
    // The applier's current plan when it is valid (active); null otherwise or without an applier.
    const ov::line_b::ApplyFrame* plan = nullptr;
    // The per-person plans run and follow recognised persons: they bind faces to tracked bodies,
    // so the bodies are wanted whatever the body shaping.
    bool pairBodies = false;
};

struct Decisions {
    bool passThrough = true;
    bool active = false;
    bool faceBeauty = false;
    bool faceAnalysis = false;
    bool bodyWanted = false;
    bool bodyFace = false;
    bool faceNeeded = false;
    float slimStrength = 0;
    std::array<float, 100> shapeTable{}; // "face_shape_0" .. "face_shape_24", clamped to -1..1
    bool planShaping = false;  // some person of the plan has face shaping
    bool planSlimming = false; // some person of the plan has face slimming
    bool shapingWanted = false;
    // The uniforms' makeup; while a plan is in force the last seven are the maximum over the
    // plan's persons and its own rest values.
    std::array<float, 9> makeupValues{};
    bool makeupWanted = false;
    bool recognitionWanted = false;
    bool geometryForEffects = false;
    bool geometryWanted = false;
    bool syncWanted = false;
};

Decisions decide(const DecisionFacts& facts);

} // namespace orvane
