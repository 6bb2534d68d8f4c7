// The panel's profile state for the page.
#include "panel/profile_state.h"

#include "douyin/import_file.h"
#include "panel/panel_host_fields.h"
#include "profiles/anchor_library.h"
#include "profiles/profile_merge.h"
#include "profiles/scopes.h"
#include "profiles/shots/shot_analysis.h"
#include "profiles/shots/shot_rules.h"

#include <chrono>
#include <cmath>
#include <exception>

namespace orvane {
namespace {

using Json = nlohmann::json;

// Keeps the page's view of streamer profiles current from a cached copy of the store and the
// recognition runtime's live status. A poll first takes a finished enrolment or grab and saves its
// samples, then announces a profile switch, then builds the state and pushes it if it is forced,
// changed or due for repeating. Saving marks the cache dirty, and the next state build reloads it
// before anything is read from it. Names come from that cache alone, so a reload has to precede
// any name lookup that must be current.
constexpr uint64_t kStateBuildNs = 400000000;  // at most one build per 0.4 s from the timer
constexpr uint64_t kStateRepeatNs = 5000000000; // an unchanged state is sent again after 5 s
constexpr double kSeenRecently = 1.5;           // seconds

// A subject without the callback counts as having the feature off.
bool featureOn(const Panel& panel, std::string_view name) {
    return panel.subject.featureOn && panel.subject.featureOn(name);
}

// The position in the array is the angle bucket, so the counts must come in the bucket order that
// angleKey uses.
Json angleObject(const std::array<int32_t, 5>& counts) {
    Json angles = Json::object();
    for (int32_t bucket = 0; bucket < 5; ++bucket)
        angles[std::string(anchor::shots::angleKey(bucket))] = counts[size_t(bucket)];
    return angles;
}

// Settings that differ from the defaults, counted per scope; switches ("_enabled") do not count.
Json summaryOf(const anchor::Profile& profile, const Values& defaults) {
    // The four zeros must be in place before counting: a scope name missing here would yield null,
    // and get<int>() on null throws, which would end the whole reload early.
    Json summary{{"beauty", 0}, {"face", 0}, {"makeup", 0}, {"body", 0}};
    for (const auto& [key, value] : profile.settings) {
        const auto found = defaults.find(key);
        const uint32_t scope = anchor::scopeOfKey(key);
        // Keys without a default or a scope are skipped, since there is nothing to compare them
        // with or count them under.
        if (found == defaults.end() || scope == 0 || key.find("_enabled") != std::string::npos)
            continue;
        // A NaN on either side counts as a difference, even when both are NaN.
        if (std::isnan(value) || std::isnan(found->second) || value != found->second)
            summary[anchor::scopeName(scope)] = summary[anchor::scopeName(scope)].get<int>() + 1;
    }
    // The refinement adds one however much it holds: two changed face settings plus a refinement
    // give "face": 3.
    if (!profile.faceRefine.empty())
        summary["face"] = summary["face"].get<int>() + 1;
    return summary;
}

Json optionsJson(const anchor::Options& options) {
    return {{"neutralDefault", options.neutral},
            {"unverifiedToDefault", options.unverified},
            {"leaveToDefault", options.leave},
            {"autoSwitch", options.autoSwitch},
            {"unknown", options.keepUnknown ? "keep" : "default"},
            {"scope", anchor::scopeNames(options.scope)},
            {"blendMs", options.blendMs}};
}

// The several-people plan while render publishes it: per person slot, left to right, who was
// recognised and bound there ("who": a profile id, -1 a stranger, 0 nobody bound) and whose
// settings they get ("look": "profile", "default" or "filter"). Null outside that mode, while
// profiles do not follow persons, or when render has not published a plan recently.
Json groupOf(const Panel& panel, const anchor::Status& status) {
    // A plan is shown for less than 1.5 s after its time stamp, so one that render no longer
    // renews disappears from the page by itself.
    if (!status.pairMode || !status.looksActive || status.looksTime <= 0 ||
        anchorSeconds() - status.looksTime >= kSeenRecently)
        return nullptr;
    Json people = Json::array();
    for (const anchor::PairLook& look : status.pairLooks) {
        // Ids other than a positive profile or the stranger mark are folded to 0, nobody bound.
        const int32_t who = look.person > 0 || look.person == anchor::kStranger ? look.person : 0;
        // A source counts only together with a real profile id: source 1 with profile 7 gives
        // "profile" and 7, while source 1 with profile 0 falls through to "filter" and 0.
        const bool own = look.source == 1 && look.profile > 0;
        const bool fallback = look.source == 2 && look.profile > 0;
        const int32_t profile = own || fallback ? look.profile : 0;
        people.push_back({{"who", who},
                          {"name", who > 0 ? anchorName(panel, who) : std::string()},
                          {"look", own ? "profile" : fallback ? "default" : "filter"},
                          {"profile", profile},
                          {"profileName", profile > 0 ? anchorName(panel, profile) : std::string()}});
    }
    return {{"paused", status.looksPaused}, {"people", std::move(people)}};
}

// Counts of the profile's samples per angle, read again only when the profile changed.
void countAngles(Panel& panel, const anchor::Store& store, const anchor::Profile& profile, Json& entry) {
    // The first visit creates an invalid slot with an empty stamp. The cache relies on updatedAt
    // changing whenever the profile's faces do; otherwise old counts stay on show.
    AngleCountSlot& slot = panel.profiles.angles[profile.id];
    if (slot.stamp != profile.updatedAt) {
        // Cleared before the read and stamped only after it: if readFaces throws, the old stamp
        // remains, so the next reload tries again and meanwhile no outdated counts are shown.
        slot.valid = false;
        if (profile.faceCount > 0) {
            slot.counts = anchor::shotAngleCounts(store.readFaces(profile.id));
            for (int32_t& count : slot.counts)
                count = std::max(count, 0);
            slot.valid = true;
        }
        // A profile without faces is stamped too, but its slot stays invalid and its entry gets no
        // "angles" key.
        slot.stamp = profile.updatedAt;
    }
    if (slot.valid)
        entry["angles"] = angleObject(slot.counts);
}

// The samples of a finished angle grab: saved when at least half show the angle asked for.
void finishGrab(Panel& panel, int32_t target, int32_t angle, bool failed, const std::vector<anchor::FaceSample>& samples) {
    anchor::Library& library = anchor::Library::instance();
    bool ok = false;
    int32_t added = 0, dropped = 0, faces = 0;
    std::string message;
    // Nothing is written on this path, so the stored samples stay as they were.
    if (failed || samples.empty()) {
        message = "这次没抓到足够看得清的脸（要露出整张脸、别挡）：" + angleLabel(angle) + "请再点一次";
    } else {
        const std::array<int32_t, 5> counts = anchor::shotAngleCounts(samples);
        // The strict comparison lets the lowest bucket win a tie. The result is used only to tell
        // the user which angle was mostly seen.
        int32_t dominant = 0;
        for (int32_t bucket = 1; bucket < 5; ++bucket)
            if (counts[size_t(bucket)] > counts[size_t(dominant)])
                dominant = bucket;
        // An angle outside 0..4 counts as zero matches, so such a grab is refused below.
        const int32_t asked = angle >= 0 && angle < 5 ? counts[size_t(angle)] : 0;
        // Doubling avoids a fraction: of 10 samples, 5 matches give 10 < 10 and are saved, while 4
        // give 8 < 10 and are refused.
        if (2 * size_t(asked) < samples.size()) {
            message = "这次抓到的大多是" + angleLabel(dominant) + "，不是" + angleLabel(angle) + "：请转到" + angleLabel(angle) +
                      "再点（这次没存）";
        } else {
            try {
                anchor::Store store = library.store();
                // The new samples are merged with the stored ones and the whole merged set is
                // written back, so the profile's other angles take part in the merge.
                const anchor::shots::GrabMerge merged = anchor::shots::mergeGrab(store.readFaces(target), samples);
                store.writeFaces(target, merged.samples, library.rulerTag());
                // The library is told of the change only after the write, so that whatever it
                // refreshes can find the new samples.
                library.changed();
                library.refreshAll();
                ok = true;
                added = merged.added;
                dropped = merged.dropped;
                faces = int32_t(merged.samples.size());
                message = "已抓拍 " + anchorName(panel, target) + " 的" + angleLabel(angle) + "：加了 " +
                          std::to_string(added) + " 张";
                if (dropped > 0)
                    message += "，换掉旧的 " + std::to_string(dropped) + " 张";
                message += "（现在一共 " + std::to_string(faces) + " 张）";
            } catch (const std::exception& error) {
                ok = false;
                added = dropped = faces = 0;
                message = std::string("抓拍没保存：") + error.what();
            }
        }
    }
    // All outcomes, saved or not, reach the page twice: as the notice inside the state and as the
    // direct push below.
    panel.profiles.setNotice(message);
    postPush(panel, "anchor.grab",
             {{"profile", target},
              {"angle", std::string(anchor::shots::angleKey(angle))},
              {"ok", ok},
              {"added", added},
              {"droppedOld", dropped},
              {"faces", faces},
              {"message", message}});
}

// Saves a full enrolment. Unlike a grab it passes on the new samples alone, without reading the
// stored set; a failed one leaves the store untouched.
void finishEnrolment(Panel& panel, int32_t id, bool failed, const std::vector<anchor::FaceSample>& samples) {
    if (failed) {
        panel.profiles.setNotice("没收到足够看得清的脸（要正对镜头、别挡脸），可以点 ⋯ 重新登记");
        return;
    }
    anchor::Library& library = anchor::Library::instance();
    try {
        library.store().writeFaces(id, samples, library.rulerTag());
        library.changed();
        library.refreshAll();
        panel.profiles.setNotice("脸已登记好（" + std::to_string(samples.size()) + " 张），可以换下一个主播了");
    } catch (const std::exception& error) {
        panel.profiles.setNotice(std::string("登记没保存：") + error.what());
    }
}

// Takes a finished enrolment from the runtime; true when one was handled.
bool collectEnrolment(Panel& panel, anchor::Runtime& runtime) {
    int32_t id = 0;
    bool failed = false;
    std::vector<anchor::FaceSample> samples;
    // With nothing finished the function leaves before touching the panel's fields, so a grab
    // still in progress keeps its target.
    if (!runtime.takeEnroll(anchorSeconds(), id, samples, failed))
        return false;
    ProfilePanel& profiles = panel.profiles;
    // Target and angle are copied out before the target is cleared; a target left standing could
    // make a later full enrolment of the same profile be merged as a grab.
    const int32_t target = profiles.grabTarget;
    const int32_t angle = profiles.grabAngle;
    profiles.grabTarget = 0;
    // Cleared only for the profile that finished, so an enrolment this panel started for another
    // profile remains on record for the teardown to cancel.
    if (profiles.enrolStarted == id)
        profiles.enrolStarted = 0;
    // With target 5 and finished id 5 the samples are merged as a grab; with finished id 7 they
    // are saved as an ordinary enrolment.
    if (target > 0 && target == id)
        finishGrab(panel, target, angle, failed, samples);
    else
        finishEnrolment(panel, id, failed, samples);
    // Set after failures as well; the reload brings the new face count and angle counts into the
    // list.
    profiles.dirty = true;
    return true;
}

} // namespace

std::shared_ptr<anchor::Runtime> profileRuntimeOf(const Panel& panel) {
    return panel.subject.profileRuntime ? panel.subject.profileRuntime() : nullptr;
}

void postPush(Panel& panel, const char* type, Json value) {
    panel.post({{"protocol", 1}, {"type", type}, {"value", std::move(value)}});
}

std::string angleLabel(int32_t angle) {
    static constexpr const char* labels[] = {"正脸", "左侧", "右侧", "抬头", "低头"};
    return angle >= 0 && angle < 5 ? labels[angle] : "";
}

double anchorSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string anchorName(const Panel& panel, int32_t id) {
    // Answered before the search, so the neutral name is available even when the cached list is
    // empty.
    if (id == anchor::kNeutralProfileId)
        return anchor::neutralName();
    for (const Json& entry : panel.profiles.list)
        if (entry.value("id", 0) == id)
            return entry.value("name", std::string());
    return {};
}

void anchorReload(Panel& panel) {
    ProfilePanel& profiles = panel.profiles;
    // List, damaged entries and options are reset first, so a store that cannot be read shows as
    // empty instead of leaving old entries. The angle slots are kept, because their stamps tell
    // whether they still hold.
    profiles.list = Json::array();
    profiles.damaged = Json::array();
    profiles.options = anchor::Options{};
    try {
        const anchor::Store store = anchor::Library::instance().store();
        profiles.options = store.options();
        const Values defaults = orvane::defaults();
        const anchor::StoreListing listing = store.survey();
        // Damaged profiles are recorded before the good ones, so a throw while summarising a good
        // one does not lose them.
        for (const anchor::DamagedProfile& damaged : listing.damaged)
            profiles.damaged.push_back(
                {{"id", damaged.id}, {"file", damaged.file.string()}, {"reason", damaged.reason}});
        for (const anchor::Profile& profile : listing.profiles) {
            profiles.list.push_back({{"id", profile.id},
                                     {"name", profile.name},
                                     {"isDefault", profile.isDefault},
                                     {"faces", profile.faceCount},
                                     {"summary", summaryOf(profile, defaults)},
                                     {"source", profile.sourceApp},
                                     {"updatedAt", profile.updatedAt}});
            // The entry is already in the list at this point, so a failed face read costs only its
            // "angles" key and the loop goes on.
            try {
                countAngles(panel, store, profile, profiles.list.back());
            } catch (...) {
                // The entry goes without its angle counts.
            }
        }
    } catch (...) {
        // No store or an unreadable one: the list keeps what was read, the options their defaults.
    }
    // Kept apart from the store's try block, so a store failure does not cost the page the import
    // folder, nor the other way round.
    try {
        profiles.douyinFolder = ov::line_a::roster::importDirPath().string();
    } catch (...) {
        profiles.douyinFolder.clear();
    }
    // Cleared even when the store could not be read: a failed reload is not repeated at each poll
    // but waits until something marks the cache dirty again.
    profiles.dirty = false;
}

Json anchorState(Panel& panel) {
    ProfilePanel& profiles = panel.profiles;
    if (profiles.dirty)
        anchorReload(panel);
    const std::shared_ptr<anchor::Runtime> runtime = profileRuntimeOf(panel);
    // Without a runtime a default status stands in, so the code below needs no null checks except
    // where it calls the runtime itself.
    const anchor::Status status = runtime ? runtime->status(-1.0) : anchor::Status{};
    anchor::Library& library = anchor::Library::instance();

    // A sighting counts as current for less than 1.5 s; "who", "paused" and the verified name all
    // depend on it.
    const bool seen = status.lastLive > 0 && anchorSeconds() - status.lastLive < kSeenRecently;
    const bool paused = (status.presence == 2 || status.presence == 3) && seen;
    const bool named = seen && status.verifiedNow && !paused && status.person > 0;
    const bool rated = status.rateTime > 0 && anchorSeconds() - status.rateTime < kSeenRecently;
    // The runtime's enrolment is shown as a grab only when it is for the very profile the panel
    // aimed at; otherwise grabId is 0 and grabAngle empty.
    const bool grabbing = status.enrolling && profiles.grabTarget > 0 && profiles.grabTarget == status.enrolProfile;

    Json state = Json::object();
    state["available"] = library.ready() && library.rulerOk();
    state["max"] = anchor::kMaxProfiles;
    state["enrollTarget"] = int32_t(anchor::kLiveEnrolMax);
    state["locked"] = status.locked;
    state["effectiveDefault"] = status.effectiveDefault;
    state["paused"] = paused;
    state["options"] = optionsJson(profiles.options);
    state["profiles"] = profiles.list;
    state["damaged"] = profiles.damaged;
    state["current"] = status.applied;
    state["currentName"] = anchorName(panel, status.applied);
    state["lookHeld"] = status.lookHeld;
    state["who"] = seen ? status.person : 0;
    state["whoName"] = named ? anchorName(panel, status.person) : std::string();
    state["running"] = runtime && runtime->wantRecognition();
    // "unverified" does not need a recent sighting: with person 7 last seen 2 s ago, "who" is 0
    // and "whoName" empty, yet this is "unverified".
    state["nameState"] = named ? "verified" : (!paused && status.person > 0 ? "unverified" : "");
    state["manualHold"] = status.manualHold;
    // Rounded to the nearest millisecond, 12.6 becoming 13; any negative time is sent as -1.
    state["confirmMs"] = status.decideMs >= 0 ? int64_t(status.decideMs + 0.5) : int64_t(-1);
    state["switches"] = status.switches;
    state["lastReason"] = status.appliedReason;
    state["recogPerSec"] = rated ? int64_t(status.rateCount) : int64_t(0);
    state["switchAtMs"] = status.appliedWallMs;
    // Seconds to whole milliseconds: 1.25 becomes 1250.
    state["strangerDelayMs"] = int64_t(status.strangerDelay * 1000.0 + 0.5);
    state["enrolling"] = status.enrolling;
    state["enrollId"] = status.enrolProfile;
    state["enrollGot"] = status.enrolCount;
    state["enrollDone"] = status.enrolDone;
    state["enrollFailed"] = status.enrolFailed;
    state["notice"] = profiles.notice;
    state["noticeSeq"] = profiles.noticeSeq;
    state["shotsBusy"] = profiles.running ? profiles.running->profile : 0;
    state["shotsReady"] = profiles.finished ? profiles.finished->profile : 0;
    state["douyinImport"] = featureOn(panel, "line_a_douyin_import");
    state["douyinFolder"] = profiles.douyinFolder;
    state["grabId"] = grabbing ? profiles.grabTarget : 0;
    state["grabAngle"] = grabbing ? std::string(anchor::shots::angleKey(profiles.grabAngle)) : std::string();
    state["group"] = groupOf(panel, status);
    return state;
}

void pollAnchor(Panel& panel, bool force) {
    if (!panel.pageStarted || panel.lifetime.closed)
        return;
    ProfilePanel& profiles = panel.profiles;
    const std::shared_ptr<anchor::Runtime> runtime = profileRuntimeOf(panel);
    // Runs before the status is read and forces the push, so the page gets the new notice and face
    // counts in this same poll.
    if (runtime && collectEnrolment(panel, *runtime))
        force = true;
    const anchor::Status status = runtime ? runtime->status(-1.0) : anchor::Status{};
    // Only the counter is compared, so several switches between two polls yield one announcement,
    // naming the profile applied now.
    if (runtime && status.switches != profiles.seenSwitches) {
        profiles.seenSwitches = status.switches;
        // A dirty cache may lack a new or renamed profile, so it is reloaded before the name is
        // looked up.
        if (profiles.dirty)
            anchorReload(panel);
        const std::string name = anchorName(panel, status.applied);
        const std::string message =
            name.empty() ? std::string("已换档案") : "已换成 " + name + " 的参数（" + status.appliedReason + "）";
        const nlohmann::json reply = panel.bridge->feedback(0, message, "ok");
        try {
            panel.post(enrichSnapshot(panel, reply));
        } catch (...) {
            panel.post(reply); // the source is gone: the page still hears of the switch
        }
        force = true;
    }
    const uint64_t now = panelClockNs();
    // Limits how often the state is built at all; forced calls skip this and also restart the
    // interval.
    if (!force && now - profiles.stateCheckedNs < kStateBuildNs)
        return;
    profiles.stateCheckedNs = now;
    const Json state = anchorState(panel);
    // The replace handler matters because dump throws on invalid UTF-8 by default, and names or
    // paths may contain it. This text serves only for the comparison; the JSON value itself is
    // posted.
    std::string text = state.dump(-1, ' ', false, Json::error_handler_t::replace);
    // An unchanged state last sent 3 s ago is held back, one sent 5 s ago goes out again, and a
    // changed one goes out at once.
    if (!force && text == profiles.lastState && now - profiles.statePushedNs < kStateRepeatNs)
        return;
    profiles.statePushedNs = now;
    profiles.lastState = std::move(text);
    postPush(panel, "anchor.state", state);
}

} // namespace orvane
