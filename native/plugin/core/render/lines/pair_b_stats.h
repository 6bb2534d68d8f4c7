#pragma once
// Line B's per-person fade statistics of the multi-person field, written once a second while the
// force log is on: the fades of the people a drawn field shaped (sure people and, apart, the
// shadow people whose score is below 0.9), their per-person values handed to the force
// statistics, and the "[orvane pair_b]" line made from both. Graphics thread only; the sample
// lists keep their storage between lines.

#include "core/render/lines/line_text.h"
#include "person/pair_lines.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane::render_lines {

// The people of one drawn field, index by index; a list shorter than the fades has no entry for
// the people beyond it.
struct FieldPeople {
    std::span<const float> fades;
    std::span<const float> scores;
    std::span<const int32_t> ids;
    std::span<const float> values; // the fourth per-person list of the field
};

class PairBStats {
public:
    // A frame that drew the field: each person's fade goes to the shadow samples when its score is
    // below 0.9, else to the fade samples, and then, when it has an id, to force as that person's.
    void addField(const FieldPeople& people, ov::line_b::ForceSecond& force);
    // The per-second line (people: the field's count, -1 without one; weight: this frame's field
    // weight). Empties the samples and clears force.
    LineText write(int32_t people, double weight, ov::line_b::ForceSecond& force);

    size_t fades() const noexcept { return fades_.size(); }
    size_t shadows() const noexcept { return shadows_.size(); }

private:
    std::vector<float> fades_, shadows_, all_;
};

} // namespace orvane::render_lines
