#pragma once
// Process-wide switches and tuning of the bust hand guard that the render road hands to body
// shaping. The tuning comes from OV_BUST_GUARD_TUNE, parsed once on first use.

#include "body/body_tracker.h"

#include <cstdint>
#include <string_view>

namespace ov::line_d {

struct BustGuardTune {
    float bandFloor = 0.15f;   // 0.02..0.6, lower bound of the transition band in shoulder widths
    float bandGain = 0.8f;     // 0..2, band = max(bandFloor, bandGain * 0.45 * bust strength)
    int32_t flowSteps = 2;     // 1 or 2 streamline steps of the bust shift
    bool trackedPoints = true; // guard tracked elbows and wrists; false derives them with reach
    float pointTime = 0;       // 0..1 s smoothing of the guard points (0 none)
    float speedLimit = 0;      // 0..100 speed limit of the guard points (0 none)
    bool softSwitch = true;    // visibility blends over 0.2..0.5 instead of switching at 0.3
    float shiftTime = 0.1f;    // 0.01..1 s smoothing of the guard displacement
    bool segmentLimit = false; // speed limit per arm segment by distance
    float releaseTime = 0.5f;  // 0.01..5 s time constant of a falling guard weight
    float reach = 0;           // 0..0.2 extension of landmark-derived hand points

    friend bool operator==(const BustGuardTune&, const BustGuardTune&) = default;
};

// Comma-separated numbers in field order. Absent text (null), or fewer than the first three
// numbers, or a NaN in the first two: all defaults. Later fields are read while each previous
// number ends in a comma; reading stops at the first missing or NaN value. Never throws.
BustGuardTune parseBustGuardTune(const char* text);
BustGuardTune parseBustGuardTune(std::string_view text);

// The process-wide tuning from OV_BUST_GUARD_TUNE (read once).
const BustGuardTune& bustGuardTune();

// The single-person bust works whatever gender is detected (switch "line_d_bust").
bool bustGenderFree();
// Switches "line_d_bust" and "line_d_bust_guard" both on.
bool bustGuardEnabled();

// The tuning as the body tracker's hand guard takes it, field by field.
body_shape::GuardTune trackerTune(const BustGuardTune& tune);

} // namespace ov::line_d
