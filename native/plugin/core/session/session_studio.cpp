// The session's revision-checked reads and writes of the filter's colour settings, and the
// filter's scene association.
#include "core/session/session.h"

#include "core/filter/features.h"
#include "core/filter/filter_settings.h"
#include "core/module/log_exception.h"

#include <obs-frontend-api.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace orvane {
namespace {

// The filter's current settings as a host state; throws when OBS gives none.
HostState readCurrent(obs_source_t* filter) {
    // OBS returns a counted reference here, so each way out of this function has to release it,
    // including the one where parsing throws.
    obs_data_t* settings = obs_source_get_settings(filter);
    if (!settings)
        throw std::runtime_error("无法读取当前调色设置");
    HostState host;
    try {
        host = readHostData(settings);
    } catch (...) {
        obs_data_release(settings);
        throw;
    }
    obs_data_release(settings);
    return host;
}

// Noted reads and fresh reads both pass through here, so the reconciler gets the same five parts
// in the same order.
void observe(EditReconciler& reconciler, const HostState& host) {
    reconciler.observe(host.values, host.occupied, host.extra, host.rejectedExtra, host.faceRefine);
}

// rfind with position 0 can match only at the start of the key: "hip_x" is logged, "my_hip_x" is
// not.
bool editLogged(const std::string& key) {
    return key.rfind("hip_", 0) == 0 || key.rfind("small_head_", 0) == 0 || key == "enabled" ||
           key == "global_intensity";
}

// Takes over one reference without adding its own, and releases it when a throw leaves the write
// half prepared.
struct DataRef {
    obs_data_t* data;
    explicit DataRef(obs_data_t* d) : data(d) {}
    ~DataRef() { obs_data_release(data); }
    DataRef(const DataRef&) = delete;
    DataRef& operator=(const DataRef&) = delete;
};

} // namespace

// writesBefore must be sampled before the settings are read; otherwise a panel write in between
// would go unnoticed.
void Session::noteSettings(HostState state, uint64_t writesBefore) {
    settingsReads_.add({std::move(state), writesBefore});
}

// The caller holds the session mutex, since the queue allows one taker at a time. A read is used
// only if no panel write has started since its count was taken: with writesBefore 4 and a count of
// 5 it may still show the old values, so it is dropped.
void Session::observeNoted() {
    const uint64_t writes = settingsWrites.load();
    settingsReads_.take([&](SettingsRead& read) {
        if (read.writesBefore == writes)
            guarded("observe settings", [&] { observe(reconciler, read.state); });
    });
}

StudioSnapshot Session::studioSnapshot(uint64_t* revision) {
    const BoundSources bound(*this);
    if (!bound.check(*this)) {
        invalidate();
        throw std::runtime_error("当前滤镜已失效，无法读取完整调色状态");
    }
    std::lock_guard lock(mutex);
    // Queued reads go first and the fresh one last, so the reconciler ends on the newest state.
    observeNoted();
    const HostState host = readCurrent(bound.filter());
    observe(reconciler, host);
    // Taken after both observations and under the same lock, so the number belongs to the state
    // returned and can be passed back to applyStudio.
    if (revision)
        *revision = reconciler.generation();
    StudioSnapshot snapshot;
    snapshot.scheme = reconciler.forUI(host.values, host.occupied);
    // While the reconciler holds a target, its extras take precedence over those read from the
    // host.
    if (const HostState* target = reconciler.target())
        snapshot.extra = target->extra;
    else
        snapshot.extra = host.extra;
    return snapshot;
}

bool Session::applyStudio(const Model& model, const std::optional<StudioExtra>& newExtra, uint64_t revision) {
    return applySession(*this, model, newExtra, revision);
}

// Input is validated before anything is locked or read. False means that the revision did not
// match, either before the write, when nothing was written, or at the final comparison after it.
bool applySession(Session& session, const Model& model, const std::optional<StudioExtra>& newExtra, uint64_t revision) {
    validate(model.values);
    if (newExtra)
        validateStudioExtra(*newExtra);
    const BoundSources bound(session);
    if (!bound.check(session)) {
        session.invalidate();
        throw std::runtime_error("当前滤镜已移除或已切换场景集合，未写入任何来源");
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::lock_guard lock(session.mutex);
    session.perf.record(PerfStage::ApplyLockWait,
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());

    session.observeNoted();
    const HostState host = readCurrent(bound.filter());
    observe(session.reconciler, host);
    // If the caller's snapshot had revision 7 and an edit seen since made it 8, the write stops
    // here and the newer edit stays.
    if (revision != session.reconciler.generation())
        return false;

    const HostDelta delta = hostDelta(host, model, newExtra ? &*newExtra : nullptr);
    if (!delta.empty()) {
        // Holds only the changed keys. obs_source_update merges them into the filter's settings,
        // so keys left out keep their values.
        const DataRef data(obs_data_create());
        if (!data.data)
            throw std::runtime_error("无法分配调色设置");
        const bool logEdits = ov::base::featureEnabled("line_c_hip");
        std::string editLog;
        for (const SettingSpec& setting : schema()) {
            const auto changed = delta.values.find(setting.key);
            if (changed == delta.values.end())
                continue;
            writeSetting(data.data, setting, changed->second);
            // A piece is added only while the log has at most 399 characters, and snprintf cuts it
            // to 96, so the text never exceeds 495.
            if (logEdits && editLogged(setting.key) && editLog.size() <= 399) {
                char piece[97];
                std::snprintf(piece, sizeof piece, " %s=%g", setting.key.c_str(), changed->second);
                editLog += piece;
            }
        }
        // The outer test asks whether the slot changed, the dereference gives its new state, so a
        // change to false is written too. Slots count from 0 but keys from 1: occupied[0] goes to
        // occupancyKey(1).
        for (size_t slot = 0; slot < delta.occupied.size(); ++slot)
            if (delta.occupied[slot])
                obs_data_set_bool(data.data, occupancyKey(static_cast<int>(slot) + 1).c_str(), *delta.occupied[slot]);
        if (delta.extra)
            obs_data_set_string(data.data, kExtraKey, serializeStudioExtra(*delta.extra).c_str());
        if (delta.faceRefine)
            obs_data_set_string(data.data, kFaceRefineKey, delta.faceRefine->c_str());
        // Checked a second time because the sources may have changed during the wait for the lock
        // and the preparation above.
        if (!bound.check(session)) {
            session.invalidate();
            throw std::runtime_error("当前滤镜已失效，未写入设置");
        }
        if (!editLog.empty())
            blog(LOG_INFO, "[orvane edit] source=%s%s", obs_source_get_name(bound.filter()), editLog.c_str());
        // Must come before the update: reads begun earlier then carry an older count, and
        // observeNoted discards them.
        session.settingsWrites.fetch_add(1);
        obs_source_update(bound.filter(), data.data);
        const StudioExtra& recorded = newExtra ? *newExtra : host.extra;
        // Newly written extras replace the rejected text; without them the host's rejected text is
        // still there and is recorded again.
        const std::string rejected = delta.extra ? std::string() : host.rejectedExtra;
        session.reconciler.submit(model.values, model.occupied, revision, recorded, rejected, model.faceRefine);
    }
    // Runs for an empty delta too, and shows the reconciler what OBS holds now, not what was asked
    // for.
    observe(session.reconciler, readCurrent(bound.filter()));
    return revision == session.reconciler.generation();
}

namespace {

// State of the search through one top-level scene. visited holds the scenes on the current path,
// and complete turns false once some part could not be searched.
struct Membership {
    obs_source_t* target;
    std::set<obs_source_t*> visited;
    bool found = false;
    bool complete = true;
    int depth = 0;
};

bool visitItem(obs_scene_t*, obs_sceneitem_t* item, void* param);

void searchScene(obs_scene_t* scene, Membership& search) {
    obs_scene_enum_items(scene, visitItem, &search);
}

// Returning false ends the enumeration. After a match in a nested scene, the last return stops
// every outer level as well.
bool visitItem(obs_scene_t*, obs_sceneitem_t* item, void* param) {
    auto& search = *static_cast<Membership*>(param);
    try {
        obs_source_t* source = obs_sceneitem_get_source(item);
        if (source == search.target) {
            search.found = true;
            return false;
        }
        // Items at depth 32 are still compared with the target above, but not opened.
        if (search.depth >= 32) {
            search.complete = false;
            return true;
        }
        // Groups need their own call, because obs_scene_from_source gives null for them.
        obs_scene_t* inner =
            obs_sceneitem_is_group(item) ? obs_sceneitem_group_get_scene(item) : obs_scene_from_source(source);
        if (inner && source && !search.visited.count(source)) {
            search.visited.insert(source);
            ++search.depth;
            searchScene(inner, search);
            --search.depth;
            // Removed on the way back, so a scene nested in two places is searched both times,
            // while one that contains itself is not entered again.
            search.visited.erase(source);
        }
        return !search.found;
    } catch (...) {
        // An exception must not pass through OBS's C enumeration, so it becomes an incomplete
        // search.
        search.complete = false;
        return false;
    }
}

SourceIdentity identityOf(obs_source_t* source) {
    SourceIdentity identity;
    if (const char* name = obs_source_get_name(source))
        identity.name = name;
    if (const char* id = obs_source_get_id(source))
        identity.typeId = id;
    return identity;
}

} // namespace

Association Session::association() {
    Association result;
    onFrontendUi(
        [&] {
            // Tested inside the task, as the session may have been invalidated before the UI
            // thread got to it.
            if (!valid.load())
                throw std::runtime_error("当前滤镜已失效，未读取场景关联");
            const BoundSources bound(*this);
            if (!bound.check(*this))
                throw std::runtime_error("当前来源已失效，无法记录关联");
            // Filled locally and moved out last, so a throw leaves result untouched.
            Association a;
            if (char* collection = obs_frontend_get_current_scene_collection()) {
                a.sceneCollection = collection;
                bfree(collection);
            }
            a.filteredSource = identityOf(bound.parent());
            a.filter = identityOf(bound.filter());
            a.incomplete = false;
            obs_frontend_source_list scenes = {};
            obs_frontend_get_scenes(&scenes);
            for (size_t i = 0; i < scenes.sources.num; ++i) {
                obs_source_t* sceneSource = scenes.sources.array[i];
                // The scene itself starts in visited, which keeps a nested copy of it from being
                // searched again.
                Membership search{bound.parent(), {sceneSource}};
                if (obs_scene_t* scene = obs_scene_from_source(sceneSource))
                    searchScene(scene, search);
                else
                    search.complete = false;
                if (search.found)
                    if (const char* name = obs_source_get_name(sceneSource))
                        a.sceneMemberships.emplace_back(name);
                // One unfinished search marks the whole association incomplete, even if that scene
                // already matched.
                if (!search.complete)
                    a.incomplete = true;
            }
            obs_frontend_source_list_free(&scenes);
            result = std::move(a);
        },
        "OBS UI 已停止，未读取场景关联", "OBS UI任务未执行，未读取场景");
    return result;
}

} // namespace orvane
