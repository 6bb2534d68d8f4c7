#pragma once
// The review of a screenshot batch as a whole: accepted shots per head-turn bucket, the buckets
// still missing, whether it can be saved, shots unlike the rest of the batch, unlike the person's
// own samples or more like another profile, and a batch that resembles another profile; all
// summed up in one sentence for the panel.

#include "profiles/recognizer.h"
#include "profiles/shots/shot_analysis.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::anchor {

struct ShotSetReport {
    int32_t accepted = 0;
    std::array<int32_t, 5> angleCounts{};
    std::vector<ShotAngle> missing;
    bool canSave = false;
    std::string text;
    std::vector<int32_t> flagged; // 0-based shot positions, ascending
    int32_t similarProfile = 0;
    double similarity = 0.0;
};

// gallery may be null; profileId may match no entry (a new profile). The screen against stored
// profiles runs only with a gallery and the "line_a_anchor_beauty" switch on.
ShotSetReport reviewShots(const std::vector<ShotResult>& shots, const std::string& rulerFolder, const Gallery* gallery,
                          int32_t profileId);

} // namespace orvane::anchor
