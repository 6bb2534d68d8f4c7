#pragma once
// One body's shaping parameters for one frame (what the tracker makes for the effect's body warp)
// and the user's body amounts of one frame.

#include "body/body_frame.h"

#include <array>
#include <cstdint>

namespace body_shape {

struct Params {
    // The body frame, in its own order.
    V2 neck;
    V2 down;
    V2 across;
    V2 shoulderL;
    V2 shoulderR;
    float scale = 1;
    float torso = 1.3f;
    float frontal = 1;
    float hipVis = 0;

    V2 headAnchor;
    V2 headCenter;
    V2 headDown;
    float headA = 1;
    float headB = 1;
    std::array<float, 8> widths{};
    std::array<float, 2> walls{kUnmeasured, kUnmeasured};
    std::array<float, 2> wallGates{};
    Borders borders = kNoBorders; // inner edges of border bars
    float fade = 1;
    bool active = false;
    V2 elbowL;
    V2 wristL;
    V2 elbowR;
    V2 wristR;
    std::array<float, 4> armGates{}; // left upper, left fore, right upper, right fore
    std::array<float, 2> wristVis{};
    std::array<float, 4> hipHand{}; // row, weight on the +across side, then the −across side
    std::array<float, 4> hipSpan{}; // inner, outer |u| on the +across side, then the −across side
    float headGate = 1;
    float shoulderGate = 1;
    bool lineE = false;

    // The held bust frame and the hand guard.
    V2 bustNeck;
    V2 bustDown{0, 1};
    V2 bustAcross{1, 0};
    float bustScale = 1;
    float bustGate = 0;
    float femaleGate = 0;
    std::array<V2, 2> bustTips{};
    std::array<V2, 2> bustArmL{}; // elbow, wrist
    std::array<V2, 2> bustArmR{};
    std::array<float, 2> protect{};
    float bandFloor = 0;
    float bandCoef = 0;
    std::int32_t guardSteps = 0; // 0: no guard
};

// The user's body settings for one frame; all zero when body shaping is off.
struct Amounts {
    float slim = 0;
    float waist = 0;
    float squareShoulders = 0;
    float shoulderWidth = 0;
    float head = 0;
    float shoulderLeft = 0;
    float shoulderRight = 0;
    float hip = 0;
    float arm = 0;
    float bust = 0;
    bool lineC = false;
};

// The hand-beside-the-hip target: hipHand followed by hipSpan. Needs the frame, widths, arm
// points and wrist gates of `p`.
std::array<float, 8> handGuardTarget(const Params& p);

} // namespace body_shape
