// Packing one body's parameters and the user's amounts into the effect's 23 body values, and the
// face-box people counts.
#include "body/body_shape_math.h"

#include <algorithm>
#include <cmath>

namespace body_shape {
namespace {

bool nonZero(float x) {
    return x != 0; // NaN counts as non-zero
}

// A gate as a 5-bit field: round(31 x gate), half to even, 0 below 0, 31 above 1.
float gateBits(float gate) {
    if (!(gate > 0))
        return 0;
    if (gate > 1)
        return 31;
    return std::nearbyint(31 * gate);
}

} // namespace

Packed pack(const Params& p, const Amounts& a, float W, float H) {
    Packed v{};
    if (!p.active)
        return v;
    v[0] = {p.neck.x, p.neck.y, p.down.x, p.down.y};
    v[1] = {p.scale, p.torso, p.frontal, p.fade};
    v[2] = {p.shoulderL.x, p.shoulderL.y, p.shoulderR.x, p.shoulderR.y};
    v[3] = {p.headAnchor.x, p.headAnchor.y, p.headCenter.x, p.headCenter.y};
    v[4] = {p.headA, p.headB, p.headDown.x, p.headDown.y};
    v[5] = {p.widths[0], p.widths[1], p.widths[2], p.widths[3]};
    v[6] = {p.widths[4], p.widths[5], p.widths[6], p.widths[7]};

    v[7] = {a.slim, a.waist, a.squareShoulders, a.shoulderWidth};
    const bool anyBase = nonZero(a.slim) || nonZero(a.waist) || nonZero(a.squareShoulders) ||
                         nonZero(a.shoulderWidth) || nonZero(a.head) || nonZero(a.shoulderLeft) ||
                         nonZero(a.shoulderRight) || nonZero(a.hip);
    // The content's rows: below a top bar and above a bottom bar, else the whole height.
    const float top = std::isfinite(p.borders[2]) ? std::clamp(p.borders[2], 0.0f, H) : 0.0f;
    const float bottom = std::isfinite(p.borders[3]) ? std::clamp(p.borders[3], top, H) : H;
    v[8] = {a.head * p.headGate, anyBase ? 1.0f : 0.0f, W, bottom};

    const bool shoulders = nonZero(a.squareShoulders) || nonZero(a.shoulderLeft) || nonZero(a.shoulderRight);
    // The content area: within the walls as far as their gates have risen, and always within the
    // inner edges of border bars (the side bars here, the top and bottom bars in the rows above).
    const float left = std::isfinite(p.walls[0]) ? p.walls[0] * p.wallGates[0] : 0.0f;
    const float right = std::isfinite(p.walls[1]) ? W + (p.walls[1] - W) * p.wallGates[1] : W;
    v[9] = {std::isfinite(p.borders[0]) ? std::max(left, p.borders[0]) : left,
            std::isfinite(p.borders[1]) ? std::min(right, p.borders[1]) : right, shoulders ? 1 - p.shoulderGate : 0.0f,
            top};

    const float hipStrength = ramp(0.35f, 0.75f, p.hipVis) * a.hip;
    v[10] = {a.shoulderLeft, a.shoulderRight, hipStrength, 0};
    if (a.lineC && nonZero(hipStrength)) {
        v[20] = {2, 0, 0, 0};
        v[21] = p.hipHand;
        v[22] = p.hipSpan;
    }

    if (nonZero(a.arm)) {
        v[11] = {a.arm * p.armGates[0], a.arm * p.armGates[1], a.arm * p.armGates[2], a.arm * p.armGates[3]};
        v[12] = {p.elbowL.x, p.elbowL.y, p.wristL.x, p.wristL.y};
        v[13] = {p.elbowR.x, p.elbowR.y, p.wristR.x, p.wristR.y};
        if (std::any_of(v[11].begin(), v[11].end(), nonZero))
            v[8][1] = 1;
    }
    if (p.lineE && anyBase) {
        // The slimming rule's arm code: four 5-bit gates the effect decodes back to gate/31.
        v[12] = {p.elbowL.x, p.elbowL.y, p.wristL.x, p.wristL.y};
        v[13] = {p.elbowR.x, p.elbowR.y, p.wristR.x, p.wristR.y};
        v[10][3] = 1 + gateBits(p.armGates[0]) + 32 * gateBits(p.armGates[1]) + 1024 * gateBits(p.armGates[2]) +
                   32768 * gateBits(p.armGates[3]);
    }

    const float k = a.bust * 0.45f * p.bustGate * p.femaleGate;
    if (a.bust > 0 && k > 0) {
        v[14] = {p.bustNeck.x, p.bustNeck.y, p.bustDown.x, p.bustDown.y};
        v[15] = {p.bustAcross.x, p.bustAcross.y, p.bustScale, k};
        if (p.guardSteps > 0) {
            v[16] = {p.bustArmL[0].x, p.bustArmL[0].y, p.bustArmL[1].x, p.bustArmL[1].y};
            v[17] = {p.bustArmR[0].x, p.bustArmR[0].y, p.bustArmR[1].x, p.bustArmR[1].y};
            v[18] = {p.bustTips[0].x, p.bustTips[0].y, p.bustTips[1].x, p.bustTips[1].y};
            v[19] = {p.protect[0], p.protect[1], std::max({k * p.bandCoef, p.bandFloor, 0.001f}),
                     static_cast<float>(p.guardSteps)};
        }
        v[8][1] = 1;
    }
    return v;
}

namespace {

float side(const std::array<float, 4>& b) {
    return std::max(b[2], b[3]);
}

// Boxes of at least 0.4 of the largest side and 3 % of the shorter frame side.
template <typename Count>
std::int32_t countLarge(const std::vector<std::array<float, 4>>& boxes, std::uint32_t w, std::uint32_t h, Count count) {
    if (boxes.empty())
        return 0;
    std::size_t ref = 0;
    for (std::size_t i = 1; i < boxes.size(); ++i)
        if (side(boxes[i]) > side(boxes[ref]))
            ref = i;
    const float M = side(boxes[ref]);
    const float floor = 0.03f * static_cast<float>(std::min(w, h));
    std::int32_t n = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (side(boxes[i]) >= 0.4f * M && side(boxes[i]) >= floor)
            n += count(i, ref, M) ? 1 : 0;
    return n;
}

} // namespace

std::int32_t countPeople(const std::vector<std::array<float, 4>>& boxes, std::uint32_t w, std::uint32_t h) {
    return countLarge(boxes, w, h, [](std::size_t, std::size_t, float) { return true; });
}

std::int32_t countPeopleFar(const std::vector<std::array<float, 4>>& boxes, std::uint32_t w, std::uint32_t h) {
    const auto centre = [&](std::size_t i) { return V2{boxes[i][0] + boxes[i][2] / 2, boxes[i][1] + boxes[i][3] / 2}; };
    return countLarge(boxes, w, h, [&](std::size_t i, std::size_t ref, float M) {
        return i == ref || length(centre(i) - centre(ref)) >= 0.8f * M;
    });
}

} // namespace body_shape
