// The two small state machines that steady the main face's recognition result: the verifier and
// the name lease.

#include "profiles/recognizer.h"
#include "profiles/switch_machine.h"

#include <algorithm>
#include <cmath>

namespace orvane::anchor {
namespace {

constexpr double kLowSim = 0.45;
constexpr double kHighSim = 0.52;
constexpr double kLeaseSeconds = 2.5;
constexpr int32_t kSteadyFrames = 3;

} // namespace

// Turns per-frame results into a steady one. Three low frames are needed before a name is doubted
// or an unnamed face is called a stranger, and a doubted name needs three high frames to return.
int32_t Verifier::feed(int32_t id, double own, double best) {
    if (id == kNoResult) {
        if (std::isfinite(best)) {
            if (best < kLowSim) {
                if (++strangerCount >= kSteadyFrames)
                    stranger = true;
                return stranger ? kStranger : kNoResult;
            }
            // One best score of 0.45 or more cancels both the count and an earlier stranger
            // verdict.
            strangerCount = 0;
            stranger = false;
            return kNoResult;
        }
        // Without a finite score there is no new evidence, so the previous verdict stands.
        if (strangerCount > 2)
            stranger = true;
        return stranger ? kStranger : kNoResult;
    }
    strangerCount = 0;
    stranger = false;
    if (id <= 0)
        return id;
    if (id != candidate) {
        lowCount = highCount = 0;
        // Counts and doubt belong to one identity, so a change of id starts both afresh.
        if (doubted != id)
            doubted = 0;
        candidate = id;
    }
    // Scores from 0.45 up to 0.52 change neither counter and do not break a run: 0.40, 0.48, 0.40,
    // 0.40 raises the doubt on the fourth frame.
    if (std::isfinite(own)) {
        if (own < kLowSim) {
            ++lowCount;
            highCount = 0;
        } else if (own >= kHighSim) {
            ++highCount;
            lowCount = 0;
        }
    }
    if (doubted == 0 && lowCount >= kSteadyFrames) {
        doubted = id;
        highCount = 0;
    }
    if (doubted != id)
        return id;
    if (highCount >= kSteadyFrames) {
        doubted = 0;
        lowCount = 0;
        return id;
    }
    return kStranger;
}

// Also wipes the preliminary count kept by pre(). The times of -1e18 lie so far back that every
// age test fails.
void NameLease::clearLease() {
    leased = 0;
    leaseHeld = false;
    streak = 0;
    lastTime = holdUntil = -1e18;
    preId = preCount = 0;
    preTime = -1e18;
}

double NameLease::overlap(const FaceBox& b) const {
    if (!hasBox)
        return 0.0;
    const auto edges = [](const FaceBox& x) {
        return std::array<double, 4>{x[0] - x[2] / 2, x[1] - x[3] / 2, x[0] + x[2] / 2, x[1] + x[3] / 2};
    };
    const auto p = edges(boxValue), q = edges(b);
    const double iw = std::max(0.0, std::min(p[2], q[2]) - std::max(p[0], q[0]));
    const double ih = std::max(0.0, std::min(p[3], q[3]) - std::max(p[1], q[1]));
    const double inter = iw * ih;
    const double uni = boxValue[2] * boxValue[3] + b[2] * b[3] - inter;
    // A union that is not positive yields -1, which stays below the threshold in box().
    return uni > 0.0 ? inter / uni : -1.0;
}

void NameLease::box(const FaceBox& b) {
    if (hasBox) {
        const double iou = overlap(b);
        if (!(iou >= 0.6)) // also a union that is not positive
            clearLease();
    }
    boxValue = b;
    hasBox = true;
}

void NameLease::feed(double t, int32_t id, double sim) {
    if (id == kStranger) {
        clearLease();
        return;
    }
    if (id <= 0)
        return;
    // Set while a lease for this id is still running; one good frame then renews it without a new
    // run of three.
    bool extends = false;
    if (id == leased) {
        if (leaseHeld && t > holdUntil) {
            leaseHeld = false;
            streak = 0;
        }
        extends = leaseHeld;
    } else {
        // Must be worked out before clearLease() erases the preliminary fields. The cap of 2 means
        // at least one scored frame is still needed: 2 carried plus 1 at 0.52 or more makes the 3
        // that grant a lease.
        const int32_t carry = preId == id && preCount > 0 && t - preTime <= kLeaseSeconds ? std::min(preCount, 2) : 0;
        const double oldPreTime = preTime;
        clearLease();
        leased = id;
        if (carry > 0) {
            streak = carry;
            lastTime = oldPreTime;
        }
    }
    if (!std::isfinite(sim))
        return;
    // A weak score breaks the run but does not end a held lease, which lasts until holdUntil.
    if (sim < kHighSim) {
        streak = 0;
        return;
    }
    if (streak > 0 && t - lastTime > kLeaseSeconds)
        streak = 0;
    if (streak >= kSteadyFrames) {
        lastTime = t;
        leaseHeld = true;
        holdUntil = t + kLeaseSeconds;
        return;
    }
    ++streak;
    lastTime = t;
    if (extends || streak >= kSteadyFrames) {
        leaseHeld = true;
        holdUntil = t + kLeaseSeconds;
    }
}

// Counts early sightings of an id for feed() to carry over. Another id, or a gap over 2.5 seconds,
// restarts at 1; kNoResult changes nothing, while other ids of 0 or below erase the count.
void NameLease::pre(double t, int32_t id) {
    if (id == kNoResult)
        return;
    if (id <= 0) {
        preId = preCount = 0;
        preTime = -1e18;
        return;
    }
    if (id == preId && t - preTime <= kLeaseSeconds) {
        preCount = std::min(preCount + 1, 3);
    } else {
        preId = id;
        preCount = 1;
    }
    preTime = t;
}

} // namespace orvane::anchor
