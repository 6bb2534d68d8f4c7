// The panel's screenshot batches.
#include "panel/shot_import.h"

#include "panel/profile_state.h"
#include "profiles/shots/shot_batch_run.h"

#include <stdexcept>
#include <system_error>

namespace orvane {
namespace {

using Json = nlohmann::json;
using namespace anchor::shots;

// Runs a batch of screenshots on a worker thread and turns its records into pushes for the page.
// The worker sends a message per delivered step and a closing one marked done. shotArrived counts
// the verdicts as they come in and, on the closing message, takes the job out of running and keeps
// it in finished if it has usable results. Both sides share the ShotJob, whose abandoned flag and
// lock decide whether a closing record is still delivered.
constexpr size_t kNotesShown = 4;

// The page's key of a verdict.
const char* verdictKey(int32_t verdict) {
    // The position in this table is the numeric verdict, so the order must follow the verdict
    // values; anything outside 0 to 11 becomes "failed".
    static constexpr const char* keys[] = {"ok",   "badfile",  "toolarge", "noface", "multi",  "small",
                                           "blur", "occluded", "side",     "tilt",   "unsure", "pending"};
    return verdict >= 0 && verdict < 12 ? keys[verdict] : "failed";
}

// Used only for a record that brings no reason of its own.
std::string defaultReason(int32_t verdict) {
    if (verdict == kReserved)
        return "认人核心的截图登记还没接上，这张先没处理（占位版）";
    return verdictSentence(verdict);
}

// Copies the step's fields, because the hook only borrows the step. The job pointer lets
// shotArrived tell which batch the record belongs to.
std::unique_ptr<ShotMsg> recordOf(const std::shared_ptr<ShotJob>& job, const Step& step) {
    auto message = std::make_unique<ShotMsg>();
    message->job = job;
    message->index = step.index;
    message->file = step.name;
    message->verdict = step.item.verdict;
    message->angle = step.item.angle;
    message->reason = step.item.text;
    message->notes = step.item.notes;
    message->faces = step.item.faces;
    return message;
}

// kept is the caller's finding that the batch was stored for saving; canSave needs both that and
// the review's own consent.
Json reviewValue(const Panel& panel, const ShotJob& job, bool kept) {
    const Review& review = job.review;
    Json perAngle = Json::object();
    // All five angles get a key, also those with a count of zero.
    for (int32_t bucket = 0; bucket < 5; ++bucket)
        perAngle[std::string(angleKey(bucket))] = review.angleCounts[size_t(bucket)];
    Json missing = Json::array();
    for (const Angle angle : review.missing)
        missing.push_back(std::string(angleKey(angle)));
    // A resemblance to the profile being imported into is not reported. If no name is found, the
    // id goes out as 0 as well, so the page never gets an id without a name.
    const std::string likeName = review.similarProfile > 0 && review.similarProfile != job.profile
                                     ? anchorName(panel, review.similarProfile)
                                     : std::string();
    return {{"phase", "review"},
            {"profile", job.profile},
            {"total", job.files.size()},
            {"seen", job.seenUsable + job.seenRejected},
            {"usable", job.seenUsable},
            {"cancelled", job.cancelled.load()},
            {"canSave", kept && review.canSave},
            {"advice", job.error.empty() ? review.text : job.error},
            {"perAngle", perAngle},
            {"missing", missing},
            {"suspects", review.flagged},
            {"looksLikeId", likeName.empty() ? 0 : review.similarProfile},
            {"looksLikeName", likeName},
            {"connected", true}};
}

} // namespace

void startShotWorker(const std::weak_ptr<Panel>& panel, const std::shared_ptr<ShotJob>& job, ShotDelivery deliver,
                     ShotEngineMaker makeEngine) {
    // The task outlives this call, so it owns the job and both callables. The panel stays a weak
    // pointer, so the thread does not keep a closed panel alive.
    auto task = [panel, job, deliver = std::move(deliver), makeEngine = std::move(makeEngine)] {
        BatchRunHooks hooks;
        hooks.makeEngine = makeEngine;
        // Capturing by reference is enough because hooks lives in this task's own frame. The
        // result of deliver is handed back to runBatch.
        hooks.deliver = [&](const Step& step) { return deliver(panel, recordOf(job, step)); };
        runBatch(*job, job->files, hooks);
        // An abandoned batch sends no closing record, so no review is pushed for it.
        if (job->abandoned.load())
            return;
        // Held across both the test of job->deliver and the delivery, so code that takes the same
        // lock cannot clear it in between.
        std::lock_guard guard(job->lock);
        auto closing = std::make_unique<ShotMsg>();
        closing->job = job;
        closing->done = true;
        if (!job->deliver || !deliver(panel, std::move(closing)))
            job->abandoned.store(true);
    };
    try {
        // Only a failure to make the thread is reworded; other exceptions reach the caller as they
        // are.
        Workers::instance().start(job, std::move(task));
    } catch (const std::system_error&) {
        throw std::runtime_error("没法开后台线程读截图，请重试");
    }
}

void shotArrived(Panel& panel, const ShotMsg& message) {
    const std::shared_ptr<ShotJob> job = message.job;
    ProfilePanel& profiles = panel.profiles;
    // The null test is needed: with no batch running, running is null too, and a record without a
    // job would pass the comparison.
    if (!job || job != profiles.running)
        return;
    if (!message.done) {
        (message.verdict == kUsable ? job->seenUsable : job->seenRejected) += 1;
        Json notes = Json::array();
        // Notes beyond the first four are dropped from the push.
        for (size_t i = 0; i < message.notes.size() && i < kNotesShown; ++i)
            notes.push_back(message.notes[i]);
        const bool ok = message.verdict == kUsable;
        postPush(panel, "anchor.shots", {{"phase", "item"},
                          {"profile", job->profile},
                          {"index", message.index},
                          {"total", job->files.size()},
                          {"file", message.file},
                          {"ok", ok},
                          {"verdict", verdictKey(message.verdict)},
                          {"angle", ok ? std::string(angleKey(message.angle)) : std::string()},
                          {"reason", message.reason.empty() ? defaultReason(message.verdict) : message.reason},
                          {"notes", notes},
                          {"faces", message.faces}});
        return;
    }
    // From here on, further records of this batch no longer match running and are ignored.
    profiles.running.reset();
    // A batch without an engine, without shots or with an error still gets its review push, but
    // with canSave false, and it is not stored.
    const bool kept = job->engine && !job->engine->shots().empty() && job->error.empty();
    if (kept)
        profiles.finished = job;
    postPush(panel, "anchor.shots", reviewValue(panel, *job, kept));
    pollAnchor(panel, true);
}

void shotDiscard(Panel& panel) {
    panel.profiles.finished.reset();
}

void shotStopAll(Panel& panel) {
    // Moving the pointer out empties running first, while the local copy keeps the job alive
    // during abandon.
    if (const std::shared_ptr<ShotJob> running = std::move(panel.profiles.running))
        abandon(*running);
    panel.profiles.running.reset();
    panel.profiles.finished.reset();
}

} // namespace orvane
