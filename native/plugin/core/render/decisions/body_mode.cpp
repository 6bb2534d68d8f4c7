/*
 * Turns face results into the choice between single-person and multi-person body shaping.
 * CrowdEvidence judges each matching result once and keeps the time of the last crowd; GroupWeight
 * eases between solo and group; MultiMode combines a candidate flag, the last sighting and the
 * tracker's confidence into a mode change.
 */
#include "core/render/decisions/body_mode.h"

#include "body/body_shape_math.h"
#include "core/render/decisions/face_status.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane {

namespace {

constexpr double kCrowdHoldSeconds = 1.2;

} // namespace

double steadySeconds(SteadyTime time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

bool matchesFaceInput(const FaceResult& r, const FaceMatch& match) {
    return faceResultMatches(r, match.generation, match.width, match.height, match.now);
}

double CrowdEvidence::hold() const noexcept {
    return pace.hold(kCrowdHoldSeconds);
}

bool CrowdEvidence::take(const std::shared_ptr<const FaceResult>& r, const FaceMatch& match) {
    // A result that does not match is not remembered, so only accepted ones count as examined.
    if (!r || r == examined || !matchesFaceInput(*r, match))
        return false;
    examined = r;
    const int32_t far = body_shape::countPeopleFar(r->boxes, r->width, r->height);
    people = body_shape::countPeople(r->boxes, r->width, r->height);
    farStreak = far > 1 ? farStreak + 1 : 0;
    // With a 1.2 s hold, far-apart pairs at 10.0 and 10.5 confirm a crowd on the second; two close
    // people at 11.5 then extend it, being 1.0 s later.
    const double time = steadySeconds(r->time);
    // Judged against the pace before this result: a worker silent for long does not lengthen the
    // hold for the result that ends its silence.
    const bool crowd = farStreak > 1 || (people > 1 && time - lastCrowd < hold());
    pace.take(time, std::chrono::duration<double>(match.now - r->time).count());
    if (crowd)
        lastCrowd = time;
    return crowd;
}

float GroupWeight::step(double now, bool solo) noexcept {
    if (!stepped) {
        stepped = true;
        last = now;
        weight = solo ? 0.0f : 1.0f;
        return weight;
    }
    // A 0.03 s frame moves the weight by 0.1; a long stall is capped at 0.5, and a clock running
    // backwards gives 0.
    const float delta = static_cast<float>(std::clamp((now - last) / 0.3, 0.0, 0.5));
    last = std::max(last, now);
    weight = solo ? std::max(0.0f, weight - delta) : std::min(1.0f, weight + delta);
    return weight;
}

MultiChange MultiMode::decide(bool candidate, SteadyTime now, float singleConfidence, uint64_t currentBodyGeneration,
                              double holdSeconds) noexcept {
    const bool wasOn = on;
    bool restart = false;
    if (!candidate) {
        on = false;
    } else if (lastSighting != SteadyTime{} && now - lastSighting < std::chrono::duration<double>(holdSeconds)) {
        on = true;
        restart = wasOn && bodyGeneration != currentBodyGeneration;
    } else {
        // Low confidence can only prolong the mode, never start it.
        on = wasOn && singleConfidence < 1.0f;
    }
    // Stored while off too, so a restart means the generation changed between two frames that were
    // both on.
    bodyGeneration = currentBodyGeneration;
    if (on != wasOn)
        return on ? MultiChange::Entered : MultiChange::Left;
    return restart ? MultiChange::Restarted : MultiChange::None;
}

} // namespace orvane
