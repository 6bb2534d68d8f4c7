// The geometry worker's single-streamer recognition: the feed of each detection pass, throttled
// recognition steps on the main face, enrolment samples from the largest face, whether the main
// face still supports the applied profile, and the single-face part of the recognised-face
// snapshot. Also the adoption of another runtime, which starts recognition afresh.
#include "geometry/recognition_sample.h"
#include "geometry/smooth_face_worker_impl.h"
#include "geometry/worker_clock.h"

#include <cmath>

namespace orvane {

// Swaps the runtime, which may be null, and drops what the former one made: recognizers,
// throttles, feed and bindings. Clearing the tried flags lets recognizers load again, from the new
// ruler directory. With pairMode false, the next pairDetect treats a wanted pair mode as a fresh
// start.
void SmoothFaceWorker::Impl::adoptRuntime(std::shared_ptr<geometry::RecognitionLink> link,
                                          std::filesystem::path ruler) {
    runtime = std::move(link);
    rulerDir = std::move(ruler);
    anchorTried = false;
    anchorRecognizer.reset();
    anchorThrottle = runtime ? runtime->makeThrottle() : nullptr;
    for (PairSlot& slot : pairSlots) {
        slot.recognizer.reset();
        slot.tried = false;
        slot.throttle = runtime ? runtime->makeThrottle() : nullptr;
    }
    pairReset();
    pairMode = false;
    binder.enabled = false;
    feed.reset();
    feedActive = false;
    // Counts of two runtimes cannot be compared, so the new one's present count becomes the
    // starting point.
    if (runtime)
        appliedCount = runtime->appliedCount();
}

// Feeds a detection pass to the single-streamer recognition and passes the feed's flags on to the
// recognizer. Each path first sizes trackOf to count and fills it with 0, so callers can index it
// even when nothing was fed. feedActive, set here, is also a condition of pair mode in pairDetect.
void SmoothFaceWorker::Impl::anchorDetect(const FaceInput& input, bool fed, const ov_live::SoloResult& soloResult,
                                          std::size_t count, std::vector<std::uint32_t>& trackOf) {
    trackOf.assign(count, 0u);
    recogFed = false;
    if (!runtime)
        return;
    const double t = geometry::captureSeconds(input);
    if (runtime->wantRecognition()) {
        // An unfed pass only clears recogFed; the feed and feedActive stay as they were.
        if (!fed)
            return;
        feedActive = true;
        recogFed = true;
        const anchor::FeedFlags flags = feed.detect(t, soloResult, count, trackOf);
        // Null until a step or an enrolment has first asked for it; then there is nothing to
        // clear.
        if (anchorRecognizer) {
            if (flags.noFace)
                anchorRecognizer->noFace(t);
            // An interruption costs only the lease. A change of main face costs the streak as
            // well, so nothing gathered on the former face counts for the new one.
            if (flags.interrupted || flags.mainChanged)
                anchorRecognizer->clearLease();
            if (flags.mainChanged)
                anchorRecognizer->clearStreak();
        }
        if (flags.noFace && snapshotWanted.load()) {
            std::lock_guard lock(snapshotMutex);
            snapshot.time = t;
            snapshot.tags.clear();
        }
    } else if (feedActive) {
        // Reached once when recognition is no longer wanted, since feedActive drops here; the
        // runtime hears of the reset a single time.
        feed.reset();
        feedActive = false;
        runtime->sourceReset();
    }
}

// Loads the recognizer on first use for both steps and enrolment. After a failure each call
// returns false and reports recognition as unavailable, with no new attempt until adoptRuntime.
bool SmoothFaceWorker::Impl::anchorRecog() {
    if (!anchorTried) {
        anchorTried = true;
        anchorRecognizer = runtime->makeRecognizer();
        if (anchorRecognizer && !anchorRecognizer->load(rulerDir))
            anchorRecognizer.reset();
    }
    if (!anchorRecognizer)
        runtime->setAvailable(false);
    return anchorRecognizer != nullptr;
}

void SmoothFaceWorker::Impl::anchorStep(const FaceInput& input, const geometry::Landmarks& mesh, double meshScore,
                                        std::uint32_t track) {
    // Only the feed's main face is recognised here, and track 0 means no track.
    if (track == 0 || !runtime || !feedActive || track != feed.mainTrack())
        return;
    const double t = geometry::captureSeconds(input);
    // Asked before the sample is built, so a refused step costs no crop alignment.
    if (!anchorThrottle || !anchorThrottle->take(t))
        return;
    runtime->noteRate(t, anchorThrottle->held());
    if (!anchorRecog())
        return;
    const geometry::RecognitionSample sample(*runtime, input, mesh, meshScore);
    anchorRecognizer->followGallery();
    double similarity = std::numeric_limits<double>::quiet_NaN();
    const std::int32_t person = anchorRecognizer->step(t, sample.face, similarity);
    if (track == feed.mainTrack())
        feed.recognised(track, person, anchorRecognizer->leaseUntil(person));
    exportSingle(input, track, sample.face.box, person, similarity);
}

// Replaces the snapshot with this one face, turning its centre box into left and top: centre 300
// with width 80 gives x 260. person is stored as the step returned it, so it can be -1 or -9.
void SmoothFaceWorker::Impl::exportSingle(const FaceInput& input, std::uint32_t track, const std::array<double, 4>& box,
                                          std::int32_t person, double similarity) {
    if (!snapshotWanted.load())
        return;
    AnchorFaceTag tag;
    tag.track = track;
    tag.x = static_cast<float>(box[0] - 0.5 * box[2]);
    tag.y = static_cast<float>(box[1] - 0.5 * box[3]);
    tag.w = static_cast<float>(box[2]);
    tag.h = static_cast<float>(box[3]);
    tag.person = person;
    tag.vouched = false;
    std::lock_guard lock(snapshotMutex);
    // Reads the former snapshot, so it needs the lock already held. A step without a similarity
    // keeps the last one of the same track, but not one from pair mode or another face.
    const bool sameFace = !snapshot.pairMode && snapshot.tags.size() == 1 && snapshot.tags.front().track == track;
    tag.similarity = std::isfinite(similarity) ? similarity
                     : sameFace                ? snapshot.tags.front().similarity
                                               : std::numeric_limits<double>::quiet_NaN();
    snapshot.time = geometry::captureSeconds(input);
    snapshot.pairMode = false;
    snapshot.width = input.width;
    snapshot.height = input.height;
    snapshot.tags.assign(1, tag);
}

// Depends on neither the feed nor the step throttle. The recognizer is asked for last, so it is
// not loaded while enrolment is unwanted.
void SmoothFaceWorker::Impl::anchorEnroll(const FaceInput& input, const geometry::Landmarks& mesh, double meshScore) {
    if (!runtime || !runtime->wantEnroll() || !anchorRecog())
        return;
    const geometry::RecognitionSample sample(*runtime, input, mesh, meshScore);
    runtime->offerEnrolment(sample.face, geometry::captureSeconds(input));
}

// Sets the runtime's doubt flag anew on each call while the feed is active. A skipped main face or
// no applied person raises no doubt; an applied person with no mesh or no recognizer does.
void SmoothFaceWorker::Impl::anchorVouch(const FaceInput& input, const geometry::Landmarks* mainMesh, double meshScore,
                                         bool mainSkipped) {
    if (!runtime || !feedActive)
        return;
    const std::int32_t person = runtime->currentPerson(geometry::captureSeconds(input));
    bool ok = true;
    if (!mainSkipped && person > 0) {
        if (!mainMesh || !anchorRecognizer) {
            ok = false;
        } else {
            const geometry::RecognitionSample sample(*runtime, input, *mainMesh, meshScore);
            ok = anchorRecognizer->supports(person, sample.face);
        }
    }
    runtime->setDoubt(!ok);
}

} // namespace orvane
