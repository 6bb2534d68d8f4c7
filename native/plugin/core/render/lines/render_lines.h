#pragma once
// The periodic statistics lines of the render road, one record per line with the values in the
// order the line prints them. Support engineers read them from users' logs, so every format is
// fixed. Pure: formatting allocates nothing.

#include "core/render/lines/line_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::render_lines {

struct BodyLine {
    uint32_t results = 0;
    int32_t gpu = 0;
    double inferMed = 0, inferP95 = 0, lagMed = 0, lagP95 = 0;
    uint32_t detector = 0;
    int32_t tracking = 0;
    uint32_t reacquisitions = 0;
    uint32_t syncDelay = 2;
    double syncLagMed = 0, syncLagP95 = 0;
    int32_t people = -1;
    double multiGate = 0;
    int32_t gender = 0;
    double bust = 0, bustGateA = 0, bustGateB = 0, bustAmp = 0, female = 0;
    int32_t bustPending = 0;
    double genderProb = 0;
    int32_t genderValid = 0, invalidSide = 0, invalidSmall = 0, invalidVisibility = 0;
    int32_t wantGender = 0;
    double genderLost = 0;
};
LineText formatBodyLine(const BodyLine& v);

struct SlimELine {
    size_t n = 0;
    double strengthMed = 0, strengthP10 = 0, strengthMin = 0, dropMax = 0;
    double fastMed = 0, fastMin = 0, frontalMed = 0, frontalMin = 0;
    double slim = 0, waist = 0;
    size_t sideN = 0;
    double sideMin = -1;
    uint32_t reacquisitions = 0, lost = 0;
    size_t holdN = 0;
    double holdMin = -1;
};
LineText formatSlimELine(const SlimELine& v);

// The 23 packed body values, four components each, comma-separated with "%.9g".
LineText packedBodyValues(const float (&values)[92]);
LineText formatPackedLine(std::string_view packed);
LineText formatPackedFrameLine(unsigned long long frame, double seconds, std::string_view packed);

struct BustLine {
    size_t n = 0;
    double kMed = 0, kMax = 0, kMin = 0, ampMed = 0, female = 0, gateA = 0, gateB = 0;
    int32_t tracking = 0, people = -1, genderFree = 0;
    double slider = 0;
    uint32_t miss[6] = {};
    double presenceMax = -1;
    double frontal = 0, front = 0, armA = 0, armB = 0, looseA = 0, looseB = 0, shoulderA = 0, shoulderB = 0;
    double c0 = 0, c1 = 0, c2 = 0, c3 = 0; // the four contact values; printed c0, c2 / c1, c3
    double scale = 0, frameWidth = 0, frameHeight = 0;
    int32_t guard = 0;
    double protectA = 0, protectB = 0;
    double tuneFloor = 0, tuneGain = 0;
    int32_t tuneSteps = 0;
};
LineText formatBustLine(const BustLine& v);

struct FaceSmoothLine {
    uint32_t results = 0;
    int32_t gpu = 0;
    double totalMed = -1, totalP95 = -1, meshMed = -1, fieldMed = -1, fieldP95 = -1, uploadMed = -1, detectMed = -1,
           shapeMed = -1, shapeP95 = -1, lagMed = -1, lagP95 = -1;
    uint32_t detector = 0;
    double facesAvg = 0;
    uint32_t detected = 0, meshed = 0, coasted = 0;
};
LineText formatFaceSmoothLine(const FaceSmoothLine& v);

struct BodyMultiLine {
    int32_t people = -1;
    size_t frames = 0;
    double renderMed = -1, renderMax = -1, composeMed = -1, composeMax = -1;
    int32_t gridWidth = 0, gridHeight = 0;
    double weight = 0;
    uint32_t drawn = 0, counted = 0;
    int32_t tooMany = 0;
    uint32_t errors = 0;
    std::string_view worker;
};
LineText formatBodyMultiLine(const BodyMultiLine& v);

struct PairBLine {
    int32_t people = -1;
    size_t n = 0;
    double fadeMed = -1, fadeP10 = -1, fadeMin = -1, fadeMax = -1, weight = 0;
    size_t shadowN = 0;
    double shadowMed = -1, allMed = -1;
    std::string_view tail;
};
LineText formatPairBLine(const PairBLine& v);

// "[orvane body_multi] enter multi" / "back to single"; "[orvane pair_b_id] on ..." / "off";
// "[orvane pair_b_gate] <note>".
LineText formatMultiModeLine(bool entering);
LineText formatPairModeLine(bool on);
LineText formatPairGateLine(std::string_view note);

} // namespace orvane::render_lines
