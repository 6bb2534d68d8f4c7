#include "face/band_choice.h"

#include <algorithm>

namespace orvane::face_detail {

void BandChoice::Recent::add(double value) {
    perRow[next] = value;
    next = (next + 1) % kKept;
    count = std::min(count + 1, kKept);
}

double BandChoice::Recent::median() const {
    if (count == 0)
        return 0.0;
    // Insertion sort of the few filled entries.
    std::array<double, kKept> sorted{};
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t j = k;
        for (; j > 0 && sorted[j - 1] > perRow[k]; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = perRow[k];
    }
    // The lower middle of an even count: one slow run among two does not tip the choice.
    return sorted[(count - 1) / 2];
}

bool BandChoice::banded(BandedStage stage) {
    const bool banded = decide(stages_[static_cast<std::size_t>(stage)]);
    ++(banded ? tally_.banded : tally_.alone);
    return banded;
}

bool BandChoice::decide(Stage& s) {
    const std::uint32_t run = s.runs++;
    // Each way is measured once before any comparison.
    if (s.banded.count == 0)
        return true;
    if (s.alone.count == 0)
        return false;
    const bool bandedFaster = s.banded.median() <= s.alone.median();
    const bool retry = run % kRetryEvery == kRetryEvery - 1;
    return bandedFaster != retry;
}

void BandChoice::record(BandedStage stage, bool banded, std::int64_t rows, std::chrono::nanoseconds took) {
    if (rows <= 0)
        return;
    Stage& s = stages_[static_cast<std::size_t>(stage)];
    const double perRow = static_cast<double>(took.count()) / static_cast<double>(rows);
    (banded ? s.banded : s.alone).add(std::max(perRow, 0.0));
}

} // namespace orvane::face_detail
