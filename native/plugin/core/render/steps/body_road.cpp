/*
 * Runs single-person body shaping on the render thread: a picture staged on one frame is read back
 * on a later one and given to the body worker, and the worker's observations become the packed
 * warp values of the drawn frame. The steps share f.road.bodyRoad, which holds the read-back, the
 * tracker, the last accepted observation and the evidence of several people. A generation number
 * stamped on each staged picture keeps one from before a reset away from the worker. sampleBust
 * reports what packBodyValues left in the tracker, so it has to come after it in a frame.
 */
#include "core/render/steps/body_road.h"

#include "body/body_shape_math.h"
#include "body/body_tracker.h"
#include "body/body_worker.h"
#include "body/observation_intake.h"
#include "core/filter/features.h"
#include "core/module/log_exception.h"
#include "core/render/decisions/bust_guard.h"
#include "core/render/frame/road_frame.h"
#include "core/render/lines/line_switches.h"
#include "core/render/lines/line_writer.h"
#include "core/render/lines/packed_dump.h"
#include "core/render/lines/render_lines.h"
#include "core/render/people/pair_applier.h"
#include "core/render/steps/multi_road.h"
#include "face/face_worker.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace orvane {

namespace {

// From this score up an observation counts as seeing the body and updates the tracker; below it,
// the tracker is told of a miss.
constexpr float kTrackedScore = 0.5f;
// An observation is current for at least this long, or for this many of the worker's usual gaps.
constexpr std::chrono::duration<double> kFreshBody(0.5);
constexpr double kFreshGaps = 3.0;
constexpr size_t kSoloStrengthSamples = 4096;

// Packs the rows tightly: source rows lie pitch bytes apart, rows in the input width * 4. A row of
// 640 pixels takes 2560 bytes there, whatever the pitch.
void copyRows(body_shape::Input& input, const uint8_t* data, uint32_t pitch, uint32_t width, uint32_t height) {
    input.width = width;
    input.height = height;
    const size_t row = size_t(width) * 4;
    input.rgba.resize(row * height);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(input.rgba.data() + row * y, data + size_t(pitch) * y, row);
}

// A missing uniform, zero, a negative value and NaN all read as off.
bool wantsBust(const Uniforms& u) {
    const Param4* amount2 = u.params.find(UniformParams::kBodyAmount2);
    return amount2 && amount2->w > 0.0f;
}

// What a face result is compared with: the size of the picture last handed to the face worker, the
// face pipeline's current generation and the frame's time.
FaceMatch faceMatch(const RoadFrame& f) {
    const FacePipeline& face = f.road.facePipeline;
    return FaceMatch{face.inputWidth, face.inputHeight, face.generation, f.now};
}

// The user's amounts from the uniforms; with exactly one person under a per-person plan, that
// person's own amounts (all but the bust and the hip flag), counted by the plan's statistics.
body_shape::Amounts bodyAmounts(RoadFrame& f) {
    body_shape::Amounts a;
    if (!f.d.bodyWanted || !f.uniforms)
        return a;
    const UniformParams& u = f.uniforms->params;
    const Param4 base = u.value(UniformParams::kBodyAmount);
    const Param4 second = u.value(UniformParams::kBodyAmount2);
    const Param4 third = u.value(UniformParams::kBodyAmount3);
    // The values are positional: four from the first uniform, the head from second.x, four from
    // the third, then the bust from second.w, where wantsBust and sampleBust read it too, and the
    // hip flag last. A new or moved member in Amounts would shift sliders onto each other.
    a = {base.x, base.y, base.z, base.w, second.x, third.x, third.y, third.z, third.w, second.w, false};
    // The switch is only read while the hip slider is up.
    a.lineC = a.hip > 0.0f && ov::base::featureEnabled("line_c_hip");
    const ov::line_b::ApplyFrame* plan = f.road.person.pairPlan.get();
    if (plan && plan->active && plan->slots.size() == 1) {
        const ov::line_b::PersonParams& p = plan->slots.front().params;
        a.slim = p.bodyAmount[0];
        a.waist = p.bodyAmount[1];
        a.squareShoulders = p.bodyAmount[2];
        a.shoulderWidth = p.bodyAmount[3];
        a.head = p.bodyAmount2;
        a.shoulderLeft = p.bodyAmount3[0];
        a.shoulderRight = p.bodyAmount3[1];
        a.hip = p.bodyAmount3[2];
        a.arm = p.bodyAmount3[3];
        if (f.road.person.pairApplier)
            ++f.road.person.pairApplier->second.sbody;
    }
    return a;
}

// packBodyValues calls this for an observation after the tracker has taken it, so the tracker's
// values in the line already include that observation.
render_lines::BodyLine bodyLine(const RoadFrame& f, const body_shape::Observation& o, float bust) {
    const body_shape::Tracker& t = *f.road.bodyRoad.tracker;
    render_lines::BodyLine line;
    line.gpu = f.filter.bodyWorker ? f.filter.bodyWorker->gpuState() : 0;
    line.tracking = o.score >= kTrackedScore ? 1 : 0;
    line.reacquisitions = t.lost;
    line.syncDelay = static_cast<uint32_t>(kBodySyncDelay);
    line.people = f.road.bodyRoad.bodyEvidence.people;
    line.multiGate = t.crowdGate;
    line.gender = t.genderCode;
    line.bust = bust;
    line.bustGateA = t.bustGates[0];
    line.bustGateB = t.bustGates[1];
    line.bustAmp = t.bustAmp;
    line.female = t.female;
    line.bustPending = t.bustPending ? 1 : 0;
    line.genderProb = o.genderProb;
    line.genderValid = o.genderVotes;
    line.invalidSide = o.invalidSide;
    line.invalidSmall = o.invalidSmall;
    line.invalidVisibility = o.invalidVis;
    line.wantGender = o.wantGender ? 1 : 0;
    line.genderLost = o.genderLost;
    return line;
}

} // namespace

void resetBodyOnChange(RoadFrame& f) {
    RenderRoadState& road = f.road;
    // Without a body worker the short circuit skips update, so the stored target, size and wanted
    // flag stay as they were.
    if (!f.filter.bodyWorker || !road.body.update(f.target, f.width, f.height, f.d.bodyWanted))
        return;
    BodyRoadState& body = road.bodyRoad;
    f.filter.bodyWorker->clear();
    body.tracker->resetTrack();
    body.tracker->crowdGate = 1;
    // packBodyValues only raises crowdTime, so it is put far into the past here; otherwise a crowd
    // seen on the old target would go on counting for the new one.
    body.tracker->crowdTime = -1e9;
    body.tracker->crowdClock = 0;
    body.accepted.reset();
    body.bodyEvidence.reset();
    body.multiEvidence.forgetCrowd();
    body.readback.clearPending();
    body.pacer.forget();
    // feedBody submits a picture only when the generation stamped at staging equals this number,
    // so raising it disowns what was staged before.
    ++road.bodyGeneration;
}

// The pending read-back is dealt with before anything is staged, because a new picture is drawn
// only once nothing is pending. An exception ends here: the staged picture is dropped and logged,
// and the frame goes on without a new body input.
void feedBody(RoadFrame& f) {
    if (!f.d.bodyWanted || !f.filter.bodyWorker || !f.uniforms)
        return;
    RenderRoadState& road = f.road;
    BodyRoadState& body = road.bodyRoad;
    try {
        body.pacer.newest(f.now, f.filter.bodyWorker->latest());
        if (body.readback.pending()) {
            body_shape::Input* input = body.inputs.acquire();
            // The stamps were written at staging, in this order: capture time in nanoseconds,
            // frame counter, body generation.
            const auto stamps = body.readback.stamps;
            const uint32_t width = body.readback.width();
            const uint32_t height = body.readback.height();
            if (!input) {
                // With no free record the staged picture is given up rather than kept waiting, so
                // that a newer one can take its place.
                body.readback.clearPending();
            } else if (body.readback.read([&](const uint8_t* data, uint32_t pitch) {
                           copyRows(*input, data, pitch, width, height);
                       }) &&
                       stamps[2] == road.bodyGeneration) {
                // Reached only when the copy worked and the generation still matches. A picture
                // stamped 4 that is read after a reset to 5 has its pixels copied but is not
                // submitted.
                input->captureNs = static_cast<int64_t>(stamps[0]);
                input->frame = stamps[1];
                // This is the size of the full frame, not that of the reduced picture that
                // copyRows stored in width and height.
                input->frameWidth = f.width;
                input->frameHeight = f.height;
                // The tracker's switches are read again at each hand-over, so a changed switch
                // reaches the tracker with the next submitted input. The worker is asked for
                // gender only while the gender-free switch is off and the bust slider is up.
                const bool genderFree = ov::line_d::bustGenderFree();
                body.tracker->genderFree = genderFree;
                body.tracker->torsoLo = genderFree ? 0.4f : 0.0f;
                body.tracker->torsoHi = genderFree ? 0.7f : 0.0f;
                body.tracker->guardOn = ov::line_d::bustGuardEnabled();
                body.tracker->tune = ov::line_d::trackerTune(ov::line_d::bustGuardTune());
                input->wantGender = !genderFree && wantsBust(*f.uniforms);
                f.filter.bodyWorker->submit(body.inputs.share(input));
                body.pacer.handedOver(f.now);
            }
        }

        // A new input is drawn and copied only when nothing staged waits to be read and the worker
        // can take it now or is about to.
        const bool due = body.pacer.due(f.now, f.filter.bodyWorker->ready());
        if (body.readback.pending() || !due)
            return;
        uint32_t width = 0, height = 0;
        const SteadyTime staged = f.now;
        gs_texture_t* texture = face_gpu::renderInput(f.filter.source, f.filter.captureEffect, f.filter.bodyTexrender,
                                                      f.width, f.height, kBodyLongSide, width, height);
        if (texture && body.readback.stage(texture, width, height)) {
            // The stamps are written only after staging has succeeded, so they belong to the
            // picture the next read returns.
            body.readback.stamps = {face_gpu::timeStamp(staged), road.frameCounter, road.bodyGeneration};
            f.inputTime = staged;
        }
    } catch (...) {
        body.readback.clearPending();
        logException("body_capture");
    }
}

// Steps the group weight, collects evidence of several people from the newest face result and lets
// body.multi choose the mode. feedMulti stands outside the try block, so it still runs when the
// decision throws.
void decideMultiPerson(RoadFrame& f) {
    RenderRoadState& road = f.road;
    BodyRoadState& body = road.bodyRoad;
    try {
        const bool solo = f.session.liveSolo.load();
        body.fieldGroupWeight = body.group.step(steadySeconds(f.now), solo);
        // Going solo does not rule the multi-person mode out at once: it stays a candidate while
        // the group weight is above 0.
        const bool candidate =
            (!solo || body.group.weight > 0.0f) && f.d.bodyWanted && f.filter.faceWorker && !f.filter.modelDir.empty();
        if (candidate) {
            const std::shared_ptr<const FaceResult> r = f.filter.faceWorker->latest();
            // The worker may return the same result on several frames; comparing it with
            // forceExamined counts it once.
            if (r && r != body.forceExamined && body.multi.on && render_lines::lineBForceLog()) {
                body.forceExamined = r;
                const double ageMs = std::chrono::duration<double, std::milli>(f.now - r->time).count();
                body.force.addFaceResult(matchesFaceInput(*r, faceMatch(f)), r->detectorPasses > 0, ageMs,
                                         r->inferenceMs);
            }
            // Remembered before take, so that the comparison below can tell whether take moved on
            // to another result; only then are the face hints replaced.
            const std::shared_ptr<const FaceResult> examined = body.multiEvidence.examined;
            if (body.multiEvidence.take(r, faceMatch(f)))
                body.multi.lastSighting = std::max(body.multi.lastSighting, r->time);
            if (body.multiEvidence.examined != examined)
                road.multi.faceHints = body.multiEvidence.examined;
        }
        const MultiChange change = body.multi.decide(candidate, f.now, body.tracker->crowdGate, road.bodyGeneration,
                                                     body.multiEvidence.hold());
        if (change == MultiChange::Entered || change == MultiChange::Left)
            blog(LOG_INFO, "%s", render_lines::formatMultiModeLine(change == MultiChange::Entered).c_str());
        // Each change starts a new multi-person generation, not just the two that are logged, and
        // multiModeChanged runs after the number has been raised.
        if (change != MultiChange::None)
            ++road.multiGeneration;
        multiModeChanged(f, change);
    } catch (...) {
        logException("body_multi_capture");
    }
    feedMulti(f);
}

// The order inside is needed: crowd evidence and its hold time are set first, then the
// observations are taken, then freshness and the lead flag are judged from the last accepted one,
// and only then is the tracker asked for this frame's values. When body shaping is not wanted,
// params keeps its defaults and pack gets default amounts as well.
PackedBodyValues packBodyValues(RoadFrame& f) {
    RenderRoadState& road = f.road;
    BodyRoadState& body = road.bodyRoad;
    body_shape::Tracker& tracker = *body.tracker;
    const BodySyncSlot* syncSlot = f.syncSlot ? &road.bodySync.slot(*f.syncSlot) : nullptr;
    // With a sync slot the drawn picture is the one in the slot, so ages and tracker values are
    // worked out for its time and not for now.
    const SteadyTime t = syncSlot ? syncSlot->time : f.now;
    const body_shape::Amounts amounts = bodyAmounts(f);

    body_shape::Params params;
    if (f.d.bodyWanted && f.filter.bodyWorker) {
        if (f.filter.faceWorker && body.bodyEvidence.take(f.filter.faceWorker->latest(), faceMatch(f)))
            tracker.crowdTime = std::max(tracker.crowdTime, body.bodyEvidence.lastCrowd);
        // A crowd seen in every face result holds between two of them, however far apart they come.
        tracker.crowdHold = body.bodyEvidence.pace.hold(body_shape::kCrowdGateHold);

        // The render's own tracker judges gaps and ages against its worker's pace.
        tracker.paced = true;
        // Every observation up to the drawn frame, in the order the worker made them.
        const uint64_t drawn = syncSlot ? syncSlot->frame : std::numeric_limits<uint64_t>::max();
        // Without a sync slot the limit is the largest 64-bit number, so no observation is held
        // back for being too new. An observation with a low score is passed on as well, as a miss,
        // so the tracker learns that the body was not seen.
        body_shape::takeObservations(*f.filter.bodyWorker, body.accepted, drawn, [&](const body_shape::Observation& o) {
            if (o.score >= kTrackedScore)
                tracker.update(o);
            else
                tracker.missed(o);
            const render_lines::BodySample sample{t, static_cast<int64_t>(o.frame), o.inferMs, o.detected};
            if (auto line = body.stats.accept(sample, road.frameCounter, bodyLine(f, o, amounts.bust)))
                render_lines::logLine(line->view());
        });
        if (syncSlot && body.accepted)
            body.stats.addSyncLag(syncSlot->frame, static_cast<int64_t>(body.accepted->frame));
        // A body whose frame is in the motion history is moved by its measured motion (see bodyValues).
        tracker.lead = !(body.accepted && road.faceTextures.motion.holds(body.accepted->frame));
        // The body is seen while the last observation taken saw it and is not old for the worker's
        // pace: a frame or two behind on a slow renderer, and a silent worker's last one fades.
        const bool fresh = body.accepted && body.accepted->score >= kTrackedScore &&
                           t - SteadyTime(std::chrono::nanoseconds(body.accepted->captureNs)) <
                               std::chrono::duration<double>(tracker.pace.limit(kFreshBody.count(), kFreshGaps));
        // A frame without a size leaves the last known size in the tracker instead of putting
        // zeros there.
        if (f.width != 0 && f.height != 0) {
            tracker.frameW = static_cast<float>(f.width);
            tracker.frameH = static_cast<float>(f.height);
        }
        tracker.setLineESlim(f.filter.lineESlim.load());
        params = tracker.params(t, fresh);
        if (params.active && f.filter.lineESlim.load()) {
            const render_lines::SlimEFrame frame{t,     tracker.strength, tracker.fast,  tracker.frontalSm,
                                                 fresh, amounts.slim,     amounts.waist, tracker.lost};
            if (auto line = body.slimE.sample(frame, f.now))
                render_lines::logLine(line->view());
        }
    }
    // Drained by the per-person plans' line once a second; reserved once, so no frame allocates.
    std::vector<float>& solo = road.person.soloStrengths;
    // Sampling stops at 4096 values until the list is drained, which keeps it within the reserved
    // memory. A frame whose body is not active adds 0, so it still counts as a sample.
    if (road.person.pairApplier && solo.size() < kSoloStrengthSamples) {
        if (solo.capacity() < kSoloStrengthSamples)
            solo.reserve(kSoloStrengthSamples);
        solo.push_back(params.active ? tracker.strength : 0.0f);
    }
    const body_shape::Packed packed =
        body_shape::pack(params, amounts, static_cast<float>(f.width), static_cast<float>(f.height));
    if (amounts.lineC)
        line_c::logHip(packed);
    if (params.active && f.filter.lineESlim.load()) {
        // The dump is labelled with the frame of the drawn picture, which is older than
        // frameCounter when it comes from a sync slot.
        const uint64_t frame = syncSlot ? syncSlot->frame : road.frameCounter;
        const render_lines::PackedDumpLines dump =
            render_lines::processPackedDump().lines(render_lines::packedDumpMode(), packed, frame, t, f.now);
        if (dump.packed)
            render_lines::logLine(dump.packed->view());
        if (dump.perFrame)
            render_lines::logLine(dump.perFrame->view());
    }
    return packed;
}

// Copies the tracker's diagnostic values into one sample; nothing is computed here, so the figures
// are those of the last tracker.params call.
void sampleBust(RoadFrame& f) {
    BodyRoadState& body = f.road.bodyRoad;
    const Param4* amount2 = f.uniforms ? f.uniforms->params.find(UniformParams::kBodyAmount2) : nullptr;
    // Written as not above zero so that NaN counts as off too; a test for <= 0 would let NaN
    // through.
    if (!f.d.bodyWanted || !amount2 || !(amount2->w > 0.0f)) {
        body.bust.idle();
        return;
    }
    const body_shape::Tracker& t = *body.tracker;
    render_lines::BustFrame frame;
    frame.bust = amount2->w;
    frame.amplitude = t.bustAmp;
    frame.female = t.female;
    // After a reset there is no accepted observation until the worker delivers one; until then the
    // sample carries none and tracking reads 0.
    if (body.accepted)
        frame.observation = render_lines::BustObservation{static_cast<int64_t>(body.accepted->frame),
                                                          body.accepted->status, body.accepted->presence};
    render_lines::BustLine& v = frame.current;
    v.gateA = t.bustGates[0];
    v.gateB = t.bustGates[1];
    v.tracking = body.accepted && body.accepted->score >= kTrackedScore ? 1 : 0;
    v.people = body.bodyEvidence.people;
    v.genderFree = ov::line_d::bustGenderFree() ? 1 : 0;
    v.frontal = t.diagFrontal;
    v.front = t.diagFront;
    v.armA = t.diagArm[0];
    v.armB = t.diagArm[1];
    v.looseA = t.diagLoose[0];
    v.looseB = t.diagLoose[1];
    v.shoulderA = t.diagEdge[0];
    v.shoulderB = t.diagEdge[1];
    // The two contact points, x then y: printed as x0,y0/x1,y1.
    v.c0 = t.diagCentreX[0];
    v.c1 = t.diagCentreX[1];
    v.c2 = t.diagCentreY[0];
    v.c3 = t.diagCentreY[1];
    v.scale = t.diagScale;
    v.frameWidth = t.diagFrameW;
    v.frameHeight = t.diagFrameH;
    v.guard = t.guardOn ? 1 : 0;
    v.protectA = t.guardProtect[0];
    v.protectB = t.guardProtect[1];
    v.tuneFloor = t.tune.bandFloor;
    v.tuneGain = t.tune.bandCoef;
    v.tuneSteps = t.tune.steps;
    if (auto line = body.bust.sample(frame, f.now))
        render_lines::logLine(line->view());
}

} // namespace orvane
