#pragma once
// The single-person body tracker: turns the worker's observations into one steady body (smoothed
// key points, visibilities, scale, motion, half-widths and walls) and makes the shaping parameters
// and the held bust frame from it once per frame. Used by one thread at a time (render for the
// filter's own tracker); no locks. Owners write the inputs marked "owner" directly.

#include "body/body_frame.h"
#include "body/one_euro.h"
#include "body/point_history.h"
#include "body/shape_params.h"
#include "pace/answer_pace.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace body_shape {

// Seconds without any answer of the worker after which a paced tracker follows the body anew.
inline constexpr double kSilentLoss = 5.0;

// Scales by which an observation's shoulders may land away from where the followed body's motion
// carries them before the tracker takes the body's place anew (a jump of the picture, a cut).
inline constexpr float kUnexplainedJump = 0.5f;

// Seconds a crowd sighting keeps the crowd gate closing, when the face results come often enough.
inline constexpr double kCrowdGateHold = 1.1999;

// The 17 landmarks the tracker smooths, in slot order.
inline constexpr std::array<int, 17> kTracked = {0, 2, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 23, 24, 25, 26};

// Hand-guard tuning of the bust (defaults as below; ranges in the comments).
struct GuardTune {
    float bandFloor = 0.15f;    // 0.02..0.6 scales: least width of the guard band
    float bandCoef = 0.8f;      // 0..2: band width per unit of bust strength
    std::int32_t steps = 2;     // 1 or 2 integration steps of the bust field
    std::int32_t holdArms = 1;  // 1: current arm points; 0: led by their velocity
    float armTau = 0;           // 0..1 s: held forearm smoothing (0: it jumps)
    float speedLimit = 0;       // 0..100 scales/s for the held forearm and tip (0: none)
    std::int32_t tipBlend = 1;  // 1: blend the tip by hand visibility; 0: switch at 0.3
    float tipTau = 0.1f;        // 0.01..1 s: tip offset smoothing
    std::int32_t clearance = 0; // 1: the speed limit grows with the distance from the bust
    float releaseTau = 0.5f;    // 0.01..5 s: a falling protection weight
    float lead = 0;             // 0..0.2 s: velocity lead when holdArms is 0
};

class Tracker {
public:
    struct H {
        double t = 0;
        std::array<V2, 17> p{};
    };

    Tracker();

    // Feeds one observation (render passes new observations with a score of at least 0.5).
    void update(const Observation& o);
    // Whether an observation with points `P` at capture seconds `t` puts the followed body's
    // shoulders more than kUnexplainedJump scales from where its motion carries them. update() then
    // follows the body from its new place at once: the points, velocities and walls start there
    // and the jump counts as no speed; widths, scale, visibilities and fades carry on.
    bool jumpsTo(const Points& P, double t) const;
    // Takes the time of a new observation that did not see the body (a score under 0.5), for the
    // worker's pace and as a sign that the body went unseen.
    void missed(const Observation& o);
    // Forgets the followed body; the scale, loss count, pace, crowd fields, guard and owner inputs
    // stay.
    void resetTrack();
    // Selects the line_e_slim rule (a change empties the raw history).
    void setLineESlim(bool on);
    // The parameters for the frame at `now`; `fresh`: the body is currently seen. Advances fades.
    Params params(std::chrono::steady_clock::time_point now, bool fresh);
    // Fills the bust fields of `p` for a step of `dt` seconds (called by params).
    void bust(Params& p, float dt);

    // --- smoothing state
    OneEuro euro;
    std::array<V2, 17> stable{};
    std::array<float, kPosePoints> stableVis{};
    bool stableInit = false;
    bool stableVisInit = false;
    bool tracking = false;
    bool widthsInit = false;
    float scale = 0;
    float motion = 0;
    float fadeLevel = 0;
    float activity = 0;
    // --- tuning (owner may set before update and params)
    float spanTau = 0.15f;
    float widthStep = 0;
    bool noDeadband = false;
    float slowLevel = 2.5f;
    float fastLevel = 4.0f;
    float fastCut = 0.35f;
    float riseTau = 0.1f;
    float fallTau = 1.0f;
    // --- speed measures
    bool prevInit = false;
    double prevTime = 0;
    std::array<V2, 17> prevRaw{};
    float speedPrev = 0;
    float speed = 0;
    double lastTime = 0;
    double fadeTime = 0;
    std::uint32_t lost = 0;
    std::uint32_t jumps = 0; // observations followed anew at a place their motion does not explain
    // How far apart the worker's observations come: with `paced` (owner), a gap between sightings,
    // or an age of walls, is long only against it, and a gap in which no observation missed the
    // body only beyond kSilentLoss; without, only against the fixed limits.
    worker_pace::AnswerPace pace;
    bool paced = false;
    // Owner: false while the render moves the body by its measured motion from the observed frame to
    // the drawn one, to which a lead along the velocity would add the same motion a second time.
    bool lead = true;
    double lastMiss = -1e9; // capture seconds of the newest observation that did not see the body
    // Owner, for the next update only: the body was in the worker's previous answer as well, so the
    // gap since is the worker's and never loses the body.
    bool followed = false;
    // --- gates of the parameters
    float crowdGate = 1; // owner
    float frontalSm = 1;
    bool frontalInit = false;
    float headGate = 1;
    float shoulderGate = 1;
    bool gatesInit = false;
    double crowdTime = -1e9; // owner: steady-clock seconds of the last crowd sighting
    // Owner: seconds a sighting keeps the gate closing; longer than kCrowdGateHold when the face
    // results that sight the crowd come further apart, so the gate holds between two of them.
    double crowdHold = kCrowdGateHold;
    double crowdClock = 0;
    std::array<float, 2> walls{kUnmeasured, kUnmeasured};
    std::array<float, 2> wallGates{};
    Borders borders = kNoBorders;    // of the newest accepted observation
    std::array<float, 4> armGates{}; // left upper, left fore, right upper, right fore
    std::array<double, 2> wallTime{-1e9, -1e9};
    // --- the followed body
    Points points{};
    Visibilities vis{};
    std::array<V2, 17> velocity{};
    // The smoothed points of the last 0.1 s (velocities) and, for the shaping line, the raw
    // points of the last 0.2 s; far more room than any update rate fills.
    PointHistory<H, 32> history;
    std::array<float, 8> handGuard{}; // hipHand then hipSpan as last made
    std::array<float, 2> wristVis{};
    PointHistory<H, 32> rawHistory;
    bool lineE = false;
    float strength = 0;
    float fast = 1;
    float lastFade = 0;
    double lastFadeTime = -1e9;
    std::array<float, 8> widths{};
    float growTau = 0.5f;
    float shrinkTau = 0.15f;
    std::int64_t lastStamp = 0;

    // --- bust
    bool bustHeld = false;
    bool bustPending = false;
    float frameW = 1e9f; // owner: source size once known
    float frameH = 1e9f;
    V2 heldPoint;
    float heldAngle = 0;
    float heldScale = 1;
    std::array<float, 2> bustGates{};
    float bustAmp = 0;
    float female = 0;
    std::int32_t genderCode = 0;
    bool genderFree = false; // owner
    float torsoLo = 0;       // owner: 0.4 and 0.7 when gender-free
    float torsoHi = 0;
    float diagFrontal = 0;
    float diagFront = 0;
    std::array<float, 2> diagArm{};
    std::array<float, 2> diagLoose{};
    std::array<float, 2> diagEdge{};
    std::array<float, 2> diagCentreX{};
    std::array<float, 2> diagCentreY{};
    float diagScale = 0;
    float diagFrameW = 0;
    float diagFrameH = 0;
    bool reanchor = false;
    bool guardOn = false; // owner
    GuardTune tune;       // owner
    std::array<V2, 2> guardTip{};
    std::array<std::array<V2, 2>, 2> guardArm{};
    std::array<float, 2> guardProtect{};
    bool guardInit = false;

private:
    void smoothWidths(const Observation& o, double t);
    void restartPlace();
    void acceptWalls(const Observation& o, double t);
    void handGuardStep(Params& p, float dt, float s);
};

} // namespace body_shape
