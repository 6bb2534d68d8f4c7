// The geometry worker's two-person recognition: which tracks the two recognition slots serve,
// throttled steps whose results reach the binder with the ticket taken before the step, whether
// each bound face still shows its person, and one tag per face region for the runtime and the
// recognised-face snapshot.
#include "geometry/recognition_sample.h"
#include "geometry/smooth_face_worker_impl.h"
#include "geometry/worker_clock.h"

#include <cmath>

namespace orvane {
namespace {

// Means no similarity so far; the isfinite test in pairStep keeps it from replacing a real score.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The slot back to serving `track` from scratch.
void restartSlot(SmoothFaceWorker::Impl::PairSlot& slot, std::uint32_t track) {
    slot.track = track;
    slot.supported = false;
    slot.lastScore = kNaN;
    // The lease and the streak belong to the face served before. The loaded recognizer and the
    // throttle's record stay, so a change of track costs no reload and grants no extra steps.
    if (slot.recognizer) {
        slot.recognizer->clearLease();
        slot.recognizer->clearStreak();
    }
}

} // namespace

// Leaves binder.enabled and pairMode to its callers, and keeps the recognizers and throttles
// themselves. The binder's new epoch sets tickets taken before the reset apart from later ones.
void SmoothFaceWorker::Impl::pairReset() {
    binder.reset();
    for (PairSlot& slot : pairSlots) {
        slot.track = 0;
        slot.supported = false;
        slot.lastScore = kNaN;
        if (slot.throttle)
            slot.throttle->clear();
        if (slot.recognizer)
            slot.recognizer->resetSession();
    }
}

// Follows the two-person mode and gives the binder and the slots the faces of a fed pass. Both
// directions of a mode change reset everything, so no binding or score from an earlier stretch of
// pair mode survives.
void SmoothFaceWorker::Impl::pairDetect(const FaceInput& input, bool fed,
                                        const std::vector<face_detail::Detection>& detections,
                                        const std::vector<std::uint32_t>& trackOf) {
    const bool on = runtime && feedActive && !solo && runtime->pairMode();
    if (on != pairMode) {
        pairMode = on;
        pairReset();
        binder.enabled = on;
    }
    // Comes after the mode switch, so that a pass without a feed can still turn the mode on or
    // off.
    if (!fed || !on)
        return;
    std::vector<multi::Face> faces;
    // trackOf runs parallel to detections, and track 0 marks a detection without a track, which
    // the binder must not see. Centres become left and top edges: cx 100 with w 40 gives x 80.
    for (std::size_t i = 0; i < detections.size() && i < trackOf.size(); ++i) {
        if (trackOf[i] == 0)
            continue;
        const face_detail::Detection& d = detections[i];
        faces.push_back({trackOf[i], d.cx - 0.5f * d.w, d.cy - 0.5f * d.h, d.w, d.h});
    }
    binder.observe(geometry::captureSeconds(input), faces);
    // assignPairSlots takes these as the largest and the second largest face, so the detections
    // have to arrive largest first. 0 stands for a missing face.
    const std::uint32_t a = faces.empty() ? 0u : faces[0].track;
    const std::uint32_t b = faces.size() < 2 ? 0u : faces[1].track;
    std::array<bool, 2> restarted{};
    const std::array<std::uint32_t, 2> tracks =
        multi::assignPairSlots({pairSlots[0].track, pairSlots[1].track}, a, b, restarted);
    // A freed slot is restarted too, with track 0, which pairStep and pairPublish never look up.
    for (std::size_t k = 0; k < 2; ++k)
        if (restarted[k])
            restartSlot(pairSlots[k], tracks[k]);
}

// Makes and loads the slot's recognizer on first use. A failed load is remembered through tried
// and not repeated until adoptRuntime clears it. The caller must have checked runtime.
bool SmoothFaceWorker::Impl::pairRecog(PairSlot& slot) {
    if (!slot.tried) {
        slot.tried = true;
        slot.recognizer = runtime->makeRecognizer();
        if (slot.recognizer && !slot.recognizer->load(rulerDir))
            slot.recognizer.reset();
    }
    if (!slot.recognizer)
        return false;
    // Done on each call, so both a step and a support check work against the current gallery.
    slot.recognizer->followGallery();
    return true;
}

// Runs a throttled recognition step for a served track and then, whether or not the throttle
// allowed the step, checks that the face still shows its bound person.
void SmoothFaceWorker::Impl::pairStep(const FaceInput& input, const geometry::Landmarks& mesh, double meshScore,
                                      std::uint32_t track) {
    if (track == 0 || !pairMode || !runtime)
        return;
    PairSlot* slot = pairSlots[1].track == track   ? &pairSlots[1]
                     : pairSlots[0].track == track ? &pairSlots[0]
                                                   : nullptr;
    if (!slot || !pairRecog(*slot))
        return;
    const double t = geometry::captureSeconds(input);
    const geometry::RecognitionSample sample(*runtime, input, mesh, meshScore);
    if (slot->throttle && slot->throttle->take(t)) {
        const multi::Ticket ticket = binder.ticket(track);
        double similarity = kNaN;
        const std::int32_t person = slot->recognizer->step(t, sample.face, similarity);
        binder.result(t, track, ticket, person, slot->recognizer->leaseUntil(person));
        // A step that computed no similarity leaves the last real score standing for the snapshot.
        if (std::isfinite(similarity))
            slot->lastScore = similarity;
        // Each slot has its own throttle, and the runtime is told the sum: 12 and 9 steps held are
        // reported as 21.
        std::uint32_t held = 0;
        for (const PairSlot& s : pairSlots)
            held += s.throttle ? s.throttle->held() : 0u;
        runtime->noteRate(t, held);
    }
    // Cleared first, so a failed condition below leaves the face unsupported. The state is read
    // after binder.result, so a binding made by this very step is checked at once. At t equal to
    // until the binding has already run out.
    slot->supported = false;
    const auto state = binder.states().find(track);
    if (binder.enabled && state != binder.states().end() && state->second.present && !state->second.crowded &&
        state->second.person > 0 && t < state->second.until)
        slot->supported = slot->recognizer->supports(state->second.person, sample.face);
}

// Reads supported and lastScore as pairStep left them, so the frame's steps have to run first;
// otherwise the tags carry the verdicts of an earlier frame.
void SmoothFaceWorker::Impl::pairPublish(const FaceInput& input) {
    if (!pairMode || !runtime)
        return;
    const double t = geometry::captureSeconds(input);
    std::vector<geometry::PairFaceTag> tags;
    std::vector<double> scores;
    tags.reserve(regions.rois.size());
    for (const Roi& roi : regions.rois) {
        geometry::PairFaceTag tag;
        tag.track = roi.tag;
        tag.x = roi.cx - 0.5f * roi.size;
        tag.y = roi.cy - 0.5f * roi.size;
        tag.w = tag.h = roi.size;
        double score = kNaN;
        const PairSlot* slot = roi.tag == 0                    ? nullptr
                               : pairSlots[1].track == roi.tag ? &pairSlots[1]
                               : pairSlots[0].track == roi.tag ? &pairSlots[0]
                                                               : nullptr;
        if (slot) {
            score = slot->lastScore;
            // A bound person whose face was not supported goes out as person 0 with vouched false:
            // the region keeps its track and box but loses the name.
            if (const std::int32_t p = binder.applied(t, roi.tag); p > 0) {
                tag.vouched = slot->supported;
                tag.person = tag.vouched ? p : 0;
            }
        }
        tags.push_back(tag);
        scores.push_back(score);
    }
    // Scores travel only in the snapshot, since PairFaceTag has no field for them; scores[i]
    // belongs to tags[i].
    if (snapshotWanted.load()) {
        std::vector<AnchorFaceTag> faces;
        faces.reserve(tags.size());
        for (std::size_t i = 0; i < tags.size(); ++i)
            faces.push_back({tags[i].track, tags[i].x, tags[i].y, tags[i].w, tags[i].h, tags[i].person, scores[i],
                             tags[i].vouched});
        // Taken after the list is built, so the mutex is held only while the fields are replaced.
        std::lock_guard lock(snapshotMutex);
        snapshot.time = t;
        snapshot.pairMode = true;
        snapshot.width = input.width;
        snapshot.height = input.height;
        snapshot.tags = std::move(faces);
    }
    // Has to come last, because the tags are moved away here and the snapshot above still reads
    // them.
    runtime->publishPair(t, std::move(tags));
}

} // namespace orvane
