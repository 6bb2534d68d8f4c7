/*
 * Ties one filter's session to its OBS filter and parent, and runs the panel operations that
 * depend on that tie. Operations take strong references through BoundSources, check them against
 * the valid flag and the collection epoch, and invalidate the session when the check fails. A
 * still-frame request raises frameGeneration, reads the parent's rotation on the UI thread and
 * then hands its number to render through pendingFrame; it is given up if the generation has moved
 * by the time that read returns. Failures reach the panel as exceptions carrying the user's text.
 */
#include "core/session/session.h"

#include "core/filter/features.h"
#include "core/module/collection.h"
#include "core/module/host_entry_points.h"
#include "panel/embedded_panel.h"
#include "profiles/anchor_runtime.h"

#include <exception>
#include <stdexcept>

namespace orvane {

uint64_t steadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The feature switch is passed as a callable, so the runtime can ask for its current value instead
// of keeping the one from construction.
Session::Session()
    : profileRuntime(
          std::make_shared<anchor::Runtime>([] { return ov::base::featureEnabled("line_a_anchor_beauty"); })) {}

Session::~Session() {
    obs_weak_source_release(filterRef);
    obs_weak_source_release(parentRef);
}

// Turning a weak reference into a strong one gives null when the source is already gone, so either
// member may be null until check has been called.
BoundSources::BoundSources(const Session& session) {
    filter_ = obs_weak_source_get_source(session.filterRef);
    parent_ = obs_weak_source_get_source(session.parentRef);
}

BoundSources::~BoundSources() {
    obs_source_release(parent_);
    obs_source_release(filter_);
}

// The null tests come before the libobs calls that use the pointers. The last comparison catches a
// filter that was moved to another source: both sources still exist then, but the filter's parent
// is no longer the bound one.
bool BoundSources::check(const Session& session) const {
    return session.valid.load() && filter_ && parent_ && session.epoch == collectionEpoch.load() &&
           !obs_source_removed(filter_) && !obs_source_removed(parent_) && obs_filter_get_parent(filter_) == parent_;
}

bool Session::alive() {
    const BoundSources bound(*this);
    if (bound.check(*this))
        return true;
    invalidate();
    return false;
}

bool Session::bindParent() {
    if (!valid.load() || epoch != collectionEpoch.load())
        return false;
    {
        // The scope ends before alive() below, which takes references of its own. The early
        // returns leave the session valid, so binding can be tried again once the filter has a
        // parent.
        const BoundSources bound(*this);
        obs_source_t* filter = bound.filter();
        if (!filter || obs_source_removed(filter))
            return false;
        obs_source_t* parent = obs_filter_get_parent(filter);
        if (!parent)
            return false;
        // The first parent found stays bound. If the filter later sits on a different source, the
        // check in alive() fails instead of binding again.
        if (!parentRef)
            parentRef = obs_source_get_weak_source(parent);
    }
    return alive();
}

// Raising the generation makes a requestFrame that is waiting for the UI thread fail its
// comparison, and the exchange withdraws a request that render has not taken yet.
uint64_t Session::invalidate() noexcept {
    valid.store(false);
    frameGeneration.fetch_add(1);
    return pendingFrame.exchange(0);
}

DisplayIdentity displayIdentity(const std::shared_ptr<Session>& session) {
    if (!session)
        throw std::runtime_error("当前滤镜会话不存在");
    const BoundSources bound(*session);
    if (!bound.check(*session)) {
        session->invalidate();
        throw std::runtime_error("当前来源已失效，无法读取显示身份");
    }
    DisplayIdentity identity;
    if (const char* name = obs_source_get_name(bound.parent()))
        identity.sourceName = name;
    if (const char* name = obs_source_get_name(bound.filter()))
        identity.filterName = name;
    identity.filterEnabled = obs_source_enabled(bound.filter());
    return identity;
}

namespace {

// Lives on the stack of onFrontendUi and points at the caller's task, so it is valid only while
// that call waits.
struct FrontendTask {
    const std::function<void()>* task;
    std::exception_ptr error;
    bool ran = false;
};

// Plain callback for the dispatcher: an exception is stored here rather than thrown through it.
// The ran flag is set after a failing task too, and stays false only if the callback was never
// run.
void runFrontendTask(void* param) {
    auto* job = static_cast<FrontendTask*>(param);
    try {
        (*job->task)();
    } catch (...) {
        job->error = std::current_exception();
    }
    job->ran = true;
}

} // namespace

void onFrontendUi(const std::function<void()>& task, const char* stopped, const char* notRun) {
    // On the UI thread the task runs in place, since waiting there for a job queued to the same
    // thread could not end. Exceptions then reach the caller directly.
    if (obs_in_task_thread(OBS_TASK_UI)) {
        task();
        return;
    }
    FrontendTask job{&task, nullptr, false};
    if (!runEmbeddedFrontendTask(runFrontendTask, &job))
        throw std::runtime_error(stopped);
    if (job.error)
        std::rethrow_exception(job.error);
    if (!job.ran)
        throw std::runtime_error(notRun);
}

namespace {

using CurrentSceneFn = obs_source_t* (*)();
using RotationFn = float (*)(const obs_sceneitem_t*);

struct TurnSearch {
    obs_source_t* parent;
    RotationFn rotation;
    int matches = 0;
    int32_t turns = -1;
};

// Returns true even after a match so that the enumeration goes on and duplicates are counted. With
// two items of the same source the rotation is ambiguous, and parentTurns answers -1.
bool countParentItem(obs_scene_t*, obs_sceneitem_t* item, void* param) {
    auto* s = static_cast<TurnSearch*>(param);
    if (obs_sceneitem_get_source(item) != s->parent)
        return true;
    ++s->matches;
    s->turns = quarterTurns(static_cast<double>(s->rotation(item)));
    return true;
}

// Quarter turns of the parent's single item in the current scene; -1 when unknown.
int32_t parentTurns(obs_source_t* parent) {
    // Both functions are looked up in the host at run time, and a missing one means the turns are
    // unknown. The scene source comes back with a reference of its own, which is released below on
    // the path that obtained it.
    const auto currentScene = hostEntryPoint<CurrentSceneFn>("obs_frontend_get_current_scene");
    const auto rotation = hostEntryPoint<RotationFn>("obs_sceneitem_get_rot");
    if (!currentScene || !rotation)
        return -1;
    obs_source_t* sceneSource = currentScene();
    if (!sceneSource)
        return -1;
    int32_t result = -1;
    obs_scene_t* scene = obs_scene_from_source(sceneSource);
    if (scene) {
        TurnSearch search{parent, rotation};
        obs_scene_enum_items(scene, countParentItem, &search);
        if (search.matches == 1)
            result = search.turns;
    }
    obs_source_release(sceneSource);
    return result;
}

} // namespace

// Returns the number render will serve. With the generation at 7, this call raises it to 8 and
// requests frame 8; a cancel or invalidate during the UI task makes it 9, and the request throws
// instead.
uint64_t Session::requestFrame() {
    if (!alive())
        throw std::runtime_error("当前滤镜已失效");
    const uint64_t old = frameGeneration.fetch_add(1);
    int32_t turns = -1;
    onFrontendUi(
        [&] {
            // Checked again because the filter may have been removed while the task waited for the
            // UI thread.
            if (!valid.load() || !alive())
                throw std::runtime_error("当前滤镜已失效，未读取取色场景");
            const BoundSources bound(*this);
            turns = parentTurns(bound.parent());
        },
        "OBS UI 已停止，未读取取色场景", "OBS UI任务未执行，未读取场景");
    {
        std::lock_guard lock(mutex);
        if (!valid.load() || frameGeneration.load() != old + 1)
            throw std::runtime_error("取色请求已取消，未提交取色任务");
        frame.reset();
        frameTurns = turns;
    }
    // Stored last, so that by the time render can see the request the previous still is cleared
    // and the turns are in place.
    pendingFrame.store(old + 1);
    return old + 1;
}

void Session::cancelFrame() {
    frameGeneration.fetch_add(1);
    pendingFrame.store(0);
    std::lock_guard lock(mutex);
    frame.reset();
}

// The status word holds the publication above its two lowest bits and the outcome in those bits.
// Word 21 means publication 5 with outcome 1; if the newest publication is already 6, the outcome
// stays 0, pending. It also stays pending when the reconciler finds that the published values do
// not match its own.
RenderStatus Session::renderStatus() {
    const std::shared_ptr<const RenderInput> input = renderInput.newest();
    RenderStatus status;
    if (!input)
        return status;
    std::lock_guard lock(mutex);
    observeNoted();
    const bool matches = reconciler.renderMatches(input->values, input->occupied, input->extra);
    const uint64_t word = perf.renderStatus();
    status.publication = input->publication;
    if (matches && input->publication != 0 && (word >> 2) == input->publication)
        status.outcome = static_cast<uint8_t>(word & 3u);
    return status;
}

void Session::setLiveMode(bool solo) {
    const BoundSources bound(*this);
    if (!bound.check(*this)) {
        invalidate();
        throw std::runtime_error("当前滤镜已移除或已切换场景集合，直播模式没有改动");
    }
    obs_data_t* data = obs_data_create();
    if (!data)
        throw std::runtime_error("无法分配调色设置");
    // The update carries this one key only; obs_source_update merges it into the existing settings
    // and leaves the others alone.
    obs_data_set_string(data, "ov_live_mode", solo ? "solo" : "group");
    obs_source_update(bound.filter(), data);
    obs_data_release(data);
    liveSolo.store(solo);
}

} // namespace orvane
