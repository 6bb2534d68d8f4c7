#pragma once
// Whether the published multi-person field is drawn this frame and how strongly: a field with
// displacements and a grid is usable; its weight is its age fade (full while current, 0.5 s unless
// the owner says longer for a slow worker, none 0.5 s after that)
// times the single-person gate (none while the single-person tracker is fully confident) times the
// group weight. Also what the per-person plan's statistics and line B's force log take from a
// field. Pure; graphics thread only.

#include "body/body_multi/multi_field.h"
#include "person/pair_lines.h"

#include <vector>

namespace orvane {

// 1 up to `currentFor` seconds of age, falling linearly to 0 half a second later.
float fieldAgeFade(double ageSeconds, double currentFor = 0.5) noexcept;
// 1 - smoothstep(confidence): 0 when the single-person tracker is sure there is one person.
float singlePersonGate(float confidence) noexcept;

struct FieldChoice {
    bool usable = false; // the field exists, has displacements and a grid
    float weight = 0.0f; // 0 when it is not drawn
};
// t: the drawn frame's time (steady seconds); currentFor: how long a field counts as current.
FieldChoice chooseField(const body_multi::MultiField* field, double t, float singleConfidence, float groupWeight,
                        double currentFor = 0.5) noexcept;

// The plan tags of the people a drawn field shaped for sure: a tag whose person has a score below
// 0.9 is left out; tags beyond the score list count as sure. Written into out (kept storage).
void sureTags(const body_multi::MultiField& field, std::vector<ov::line_b::PickTag>& out);

// One frame's field in line B's force statistics: frames, frames paused by too many people, the
// range of the field's face count (when it has one) and of its face frames. Returns the gate
// events' note ("" when nothing changed).
std::string noteForceFrame(const body_multi::MultiField& field, ov::line_b::ForceSecond& force,
                           ov::line_b::GateEvents& gates);

} // namespace orvane
