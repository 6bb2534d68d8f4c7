/*
 * A fixed ring of time and frame pairs, oldest first from start_.
 */
#include "core/render/uploads/submitted_inputs.h"

#include <cmath>

namespace orvane {

void SubmittedInputs::note(double time, std::uint64_t frame) {
    if (count_ == kCapacity) {
        start_ = (start_ + 1) % kCapacity;
        --count_;
    }
    entries_[(start_ + count_) % kCapacity] = {time, frame};
    ++count_;
}

std::uint64_t SubmittedInputs::frameOf(double time) {
    for (std::size_t i = 0; i < count_; ++i) {
        const auto& [staged, frame] = at(i);
        if (frame == 0 || !(std::abs(staged - time) < 1e-6))
            continue;
        // The matched entry becomes the oldest one kept, so asking again for the same time still
        // finds it. A failed search drops nothing.
        start_ = (start_ + i) % kCapacity;
        count_ -= i;
        return frame;
    }
    return 0;
}

void SubmittedInputs::clear() noexcept {
    start_ = 0;
    count_ = 0;
}

} // namespace orvane
