/*
 * Merges a stored profile into a filter's settings and tells the session's profile runtime how it
 * went. Automatic decisions arrive as queued tasks, are checked again on the UI thread and then
 * share the path of direct calls. The write carries the revision of the snapshot it was merged
 * into, so an edit made in between fails the apply instead of being lost. Exceptions end here, as
 * an error text or a log line.
 */
#include "core/ui/anchor_apply.h"

#include "core/session/session.h"
#include "profiles/anchor_library.h"
#include "profiles/anchor_runtime.h"

#include <obs.h>

#include <chrono>
#include <exception>
#include <stdexcept>

namespace orvane {
namespace {

struct QueuedProfile {
    // Weak, so a waiting task does not keep a removed session alive.
    std::weak_ptr<Session> session;
    int32_t id = 0;
    std::string name;
    uint32_t ticket = 0;
};

void applyQueued(void* param) {
    // Takes back the record released by queueAnchorProfile, so each exit frees it.
    std::unique_ptr<QueuedProfile> record(static_cast<QueuedProfile*>(param));
    try {
        const std::shared_ptr<Session> session = record->session.lock();
        if (!session)
            return;
        // Time has passed in the queue, so the runtime is asked whether this id and ticket may
        // still be applied.
        if (!session->profileRuntime->landable(record->id, record->ticket))
            return;
        // A filter whose panel was never opened has not bound its source yet; bind it here, on the
        // UI thread, as opening the panel would (false leaves the session as it is, and the apply
        // below then refuses the gone filter).
        session->bindParent();
        std::string error;
        if (!applyAnchorProfile(session, record->id, record->name, false, error))
            session->profileRuntime->abandon(record->id);
    } catch (...) {
        blog(LOG_ERROR, "[orvane native] %s failed; no exception crossed OBS ABI", "anchor profile");
    }
}

void apply(const std::shared_ptr<Session>& session, int32_t id, const std::string& name, bool manual) {
    if (!session || !session->alive())
        throw std::runtime_error("当前滤镜已失效");
    const anchor::Store store = anchor::Library::instance().store();
    const anchor::Profile profile = id == anchor::kNeutralProfileId ? anchor::neutralProfile() : store.load(id);
    const anchor::Options options = store.options();

    uint64_t revision = 0;
    StudioSnapshot snapshot = session->studioSnapshot(&revision);
    // Copied before the merge, because the runtime is given the values from both sides of the
    // change.
    const Values before = snapshot.scheme.values;
    snapshot.scheme.values = anchor::mergeProfile(before, profile, options.scope);
    // Face refinement is stored outside the values that mergeProfile combines, so it needs its own
    // scope test.
    if (options.scope & anchor::kScopeFace)
        snapshot.scheme.faceRefine = profile.faceRefine;
    Model model;
    model.restore(snapshot.scheme);
    // A refused write becomes an exception, so the runtime hears only of profiles that were
    // written.
    if (!session->applyStudio(model, snapshot.extra, revision))
        throw std::runtime_error("滤镜参数正在被修改，换档案没成功");

    // One clock reading serves both calls: 12.5 s is passed as 12500 ms and as 12.5.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    session->profileRuntime->applied(
        id, name, before, snapshot.scheme.values, snapshot.scheme.faceRefine,
        static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    if (manual)
        session->profileRuntime->manual(id, std::chrono::duration<double>(now).count());
    blog(LOG_INFO, "[Norlite anchor] profile %d applied (%s)", id, manual ? "manual" : "auto");
}

} // namespace

bool applyAnchorProfile(const std::shared_ptr<Session>& session, int32_t id, const std::string& name, bool manual,
                        std::string& error) {
    try {
        apply(session, id, name, manual);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        blog(LOG_WARNING, "[Norlite anchor] profile %d not applied: %s", id, e.what());
    } catch (...) {
        error = "换档案失败";
    }
    return false;
}

void queueAnchorProfile(const std::shared_ptr<Session>& session, int32_t id, const std::string& name, uint32_t ticket) {
    auto record = std::make_unique<QueuedProfile>(QueuedProfile{session, id, name, ticket});
    // Ownership passes to the task here; false means the caller does not wait for it.
    obs_queue_task(OBS_TASK_UI, applyQueued, record.release(), false);
}

} // namespace orvane
