// Hub publication, the per-person plans and their beauty maps on the render road.
#include "core/render/steps/person_road.h"

#include "body/body_multi/multi_glue_thread.h"
#include "body/body_worker.h"
#include "body/multi_person/multi_worker.h"
#include "core/module/log_exception.h"
#include "core/render/feeds/face_gpu.h"
#include "core/render/frame/road_frame.h"
#include "core/render/lines/line_writer.h"
#include "core/render/people/body_snapshot.h"
#include "core/render/people/person_params.h"
#include "core/render/uploads/frame_grids_texture.h"
#include "geometry/smooth_face_worker.h"
#include "person/beauty_maps.h"
#include "person/factories.h"
#include "person/hub.h"
#include "profiles/anchor_library.h"
#include "profiles/anchor_runtime.h"

#include <obs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace orvane {
namespace {

// The steady clock's time as seconds in a double. The hub snapshot and the per-person plans both
// take their frame time from here.
double seconds(SteadyTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Passing the text through "%s" keeps a percent sign inside the line from being read as a format
// directive.
void logInfo(const std::string& line) {
    blog(LOG_INFO, "%s", line.c_str());
}

// Tells the profile runtime who stands in each slot of the plan and whose settings they get, for
// the panel's status; the list's storage is the road's own.
void publishLooks(RoadFrame& f, double now, const ov::line_b::ApplyFrame& plan) {
    if (!f.session.profileRuntime)
        return;
    std::vector<anchor::PairLook>& looks = f.road.person.looks;
    // Cleared but not freed, so the list's capacity carries over to the next frame.
    looks.clear();
    for (const ov::line_b::SlotApply& slot : plan.slots)
        looks.push_back({slot.person, slot.source, slot.profile});
    f.session.profileRuntime->publishLooks(now, plan.active, plan.paused, looks);
}

// The flag lets the worker be told only once per stop: stopLineB runs on each frame while the
// plans are off, and later calls return here without touching the worker.
void clearOverrides(FilterParts& filter, PersonRoadState& person) {
    if (!person.overridesSet)
        return;
    person.overridesSet = false;
    if (filter.smoothFaceWorker)
        filter.smoothFaceWorker->setShapeOverrides(nullptr);
}

// Called on each frame while the plans are off and also from runLineB's error path, so each step
// has to be harmless on state that is already empty. With the plan gone, the next buildBeautyMaps
// call drops its maps too, and the next frame that runs the plans starts with a new glue and
// applier.
void stopLineB(FilterParts& filter, PersonRoadState& person) {
    person.pairGlue.reset();
    person.pairApplier.reset();
    person.pairPlan.reset();
    person.planRecords.clear();
    person.planLines = {};
    clearOverrides(filter, person);
}

// The profile-loading task on OBS's UI thread; owns its box reference and ids.
struct ProfileTask {
    // The shared reference keeps the box alive until the task has run, even if whoever asked for
    // the load has let go of it by then.
    std::shared_ptr<ov::line_b::ProfileBox> box;
    std::vector<std::int32_t> ids;
};

void runProfileTask(void* param) {
    // Takes back the ownership that queueLineBProfiles released into the raw pointer, so the task
    // is freed however this function ends.
    std::unique_ptr<ProfileTask> task(static_cast<ProfileTask*>(param));
    std::shared_ptr<const ov::line_b::ProfileSnapshot> result;
    try {
        result = ov::line_b::loadProfiles(anchor::Library::instance().store(), task->ids);
    } catch (...) {
        // A failed load still goes on to deliver, with a null snapshot, so the box gets an answer
        // for the task instead of waiting for one.
        result.reset();
    }
    task->box->deliver(std::move(result));
}

// Back to a fresh snapshot's values, keeping the vectors' storage.
void resetKeepingStorage(ov::base::impl::Snapshot& snapshot) {
    // The vectors are moved out first because assigning a fresh snapshot would replace them and
    // give up their capacity; clearing them keeps it.
    auto faces = std::move(snapshot.anchor.faces);
    auto people = std::move(snapshot.body.people);
    faces.clear();
    people.clear();
    snapshot = {};
    snapshot.anchor.faces = std::move(faces);
    snapshot.body.people = std::move(people);
}

ov::line_b::PickTag pickOf(const ShapeFaceTag& tag) {
    ov::line_b::PickTag pick;
    pick.valid = tag.valid;
    pick.matched = tag.matched;
    pick.track = tag.track;
    pick.person = tag.person;
    pick.source = tag.source;
    pick.profile = tag.profile;
    pick.checksum = tag.checksum;
    return pick;
}

// Upper limit on the entries looked at in a drawn result: with eight shapes, only those at index 0
// to 5 give tags.
constexpr std::size_t kDrawnFaces = 6;

// Hands the drawn faces' picks to the applier's parameter line, counted against the active plan
// (else the applier's last frame); the tag list is the road's own, reused every frame.
template <typename Collect, typename Count>
void countPicks(RoadFrame& f, Collect collect, Count count) {
    // The collector fills the tag list and the counter passes it to the applier's second. An empty
    // list is still counted, which is how a frame that drew no faces gets recorded.
    PersonRoadState& person = f.road.person;
    ov::line_b::PairApplier* applier = person.pairApplier.get();
    if (!applier)
        return;
    // runLineB leaves pairPlan null after a step whose plan was not active; the picks are then
    // counted against the frame the applier itself holds.
    const ov::line_b::ApplyFrame& plan = person.pairPlan ? *person.pairPlan : applier->frame();
    std::vector<ov::line_b::PickTag>& tags = person.pickTags;
    tags.clear();
    collect(tags);
    count(applier->second, plan, tags);
}

// The too-many flag of the newest multi-person field; false outside multi-person mode or before
// the field thread published a field.
bool multiCrowd(const RoadFrame& f) {
    const MultiRoadState& multi = f.road.multi;
    if (!f.road.bodyRoad.multi.on || !multi.glue)
        return false;
    // The local shared pointer keeps this field alive while its flag is read, even if the field
    // thread publishes a newer one meanwhile.
    const std::shared_ptr<const body_multi::MultiField> field = multi.glue->latest();
    return field && field->tooMany;
}

} // namespace

void addShapePicks(RoadFrame& f, const SmoothFaceResult* drawn) {
    countPicks(
        f,
        [drawn](std::vector<ov::line_b::PickTag>& tags) {
            if (drawn)
                for (std::size_t k = 0; k < drawn->shapes.size() && k < kDrawnFaces; ++k)
                    tags.push_back(pickOf(drawn->shapes[k].tag));
        },
        [](auto& second, const ov::line_b::ApplyFrame& plan, const auto& tags) { second.addFaces(plan, tags); });
}

void addMakeupPicks(RoadFrame& f, const SmoothFaceResult* drawn) {
    countPicks(
        f,
        [drawn](std::vector<ov::line_b::PickTag>& tags) {
            // A tile without pixels adds no tag but still uses up its index: with eight tiles of
            // which the second is empty, five tags result, from indexes 0 and 2 to 5.
            if (drawn)
                for (std::size_t k = 0; k < drawn->tiles.size() && k < kDrawnFaces; ++k)
                    if (!drawn->tiles[k].pixels.empty())
                        tags.push_back(pickOf(drawn->tiles[k].tag));
        },
        [](auto& second, const ov::line_b::ApplyFrame& plan, const auto& tags) { second.addMakeup(plan, tags); });
}

void queueLineBProfiles(std::shared_ptr<ov::line_b::ProfileBox> box, std::vector<std::int32_t> ids) {
    auto task = std::make_unique<ProfileTask>(ProfileTask{std::move(box), std::move(ids)});
    // Ownership passes to runProfileTask through the raw pointer. The last argument tells OBS not
    // to wait, so the graphics thread goes on while the UI thread loads.
    obs_queue_task(OBS_TASK_UI, runProfileTask, task.release(), false);
}

void publishPeople(RoadFrame& f) {
    auto& hub = ov::base::impl::Hub::instance();
    // Each count is read once, so the early return and the later branches agree within the frame
    // even if a reader comes or goes meanwhile.
    const bool faces = hub.recognizers.load() > 0;
    const bool bodies = hub.bodyTrackers.load() > 0;
    if (!faces && !bodies)
        return;
    try {
        ov::base::impl::Snapshot& snapshot = f.road.person.hubSnapshot;
        // Clearing at the start rather than the end also discards what a failed earlier call left
        // half filled.
        resetKeepingStorage(snapshot);
        snapshot.time = seconds(f.now);
        if (faces) {
            snapshot.hasFaces = true;
            // The main face comes from the profile runtime and the list of faces from the geometry
            // worker. Either may be missing; the snapshot then keeps its fresh values for that
            // part while hasFaces is still set.
            if (f.session.profileRuntime) {
                const anchor::MainFace main = f.session.profileRuntime->mainFace();
                snapshot.anchor.person = main.person;
                snapshot.anchor.vouched = main.verifiedNow;
            }
            if (f.filter.smoothFaceWorker) {
                AnchorFaceSet& set = f.road.person.anchorFaces;
                f.filter.smoothFaceWorker->anchorFaces(set);
                // The set's own time and size are passed on beside the frame time in
                // snapshot.time, because the worker's faces need not stem from the frame being
                // drawn.
                snapshot.anchor.time = set.time;
                snapshot.anchor.multi = set.pairMode;
                snapshot.anchor.width = static_cast<float>(set.width);
                snapshot.anchor.height = static_cast<float>(set.height);
                for (const AnchorFaceTag& tag : set.tags)
                    snapshot.anchor.faces.push_back(
                        {tag.track, tag.x, tag.y, tag.w, tag.h, tag.person, tag.similarity, tag.vouched});
            }
        }
        if (bodies) {
            snapshot.hasBodies = true;
            // In multi-person mode every person the multi-person worker tracks, else the
            // single-person body worker's newest observation.
            const MultiRoadState& multi = f.road.multi;
            // The mode can be on before feedMulti has made the worker; the single-person branch
            // may then still answer. Once the worker exists there is no fallback: until its first
            // result the body part stays empty.
            if (f.road.bodyRoad.multi.on && multi.worker) {
                if (const auto result = multi.worker->latest())
                    fillBodyPart(*result, snapshot.body);
            } else if (f.d.bodyWanted && f.filter.bodyWorker) {
                if (const auto observation = f.filter.bodyWorker->latest())
                    fillBodyPart(*observation, f.width, f.height, snapshot.body);
            }
        }
        hub.publish(f.filter.hubOwner, snapshot);
    } catch (...) {
        logException("base_publish");
    }
}

bool lineBRuns(const RoadFrame& f) {
    return body_multi::lineBDejitter().load() && !f.session.liveSolo.load();
}

// One frame runs in a fixed order: the glue's tick yields who is where, the applier's step turns
// that and the newest settings into a plan, and the plan goes to the panel, to pairPlan for the
// later stages, and to the geometry worker. The glue and the applier are made on the first frame
// that needs them.
void runLineB(RoadFrame& f) {
    PersonRoadState& person = f.road.person;
    const bool on = lineBRuns(f);
    try {
        if (on != person.pairOn) {
            // Only a change of state reaches the runtime and the log. pairOn is set after setPair,
            // so if that call throws, the next frame tries again.
            if (f.session.profileRuntime)
                f.session.profileRuntime->setPair(on);
            person.pairOn = on;
            logInfo(std::string("[orvane pair_b_id] ") + (on ? "on (pair recognition + PairBinder)" : "off"));
        }
        if (!on) {
            stopLineB(f.filter, person);
            return;
        }
        const double now = seconds(f.now);
        if (!person.pairGlue)
            person.pairGlue =
                std::make_unique<ov::line_b::PairGlue>(ov::base::makePersonRecognizer(), ov::base::makeBodyTracker());
        // The frame is held by reference and read again by applier.step below, so the glue must
        // not be reset or ticked again in between.
        const ov::line_b::PairFrame& frame =
            person.pairGlue->tick(now, static_cast<std::int64_t>(std::llround(now * 1e9)));
        // One line buffer serves both the glue's line here and the plan lines further down; this
        // one is logged before the buffer is written again.
        ov::line_b::BoundedLine& text = person.lineText;
        if (person.pairGlue->takeSecondLine(now, text) && !text.empty())
            render_lines::logLine(text.text());
        if (!person.pairApplier)
            person.pairApplier = std::make_unique<ov::line_b::PairApplier>(queueLineBProfiles);
        ov::line_b::PairApplier& applier = *person.pairApplier;

        // The newest published settings record: its uniforms and the values they were made from.
        const std::shared_ptr<const RenderInput> input = f.session.renderInput.newest();
        const std::shared_ptr<const Uniforms> uniforms = input ? input->uniforms : nullptr;
        ov::line_b::ApplyInput applyInput;
        if (f.session.profileRuntime) {
            applyInput.recognition = f.session.profileRuntime->wantRecognition();
            applyInput.defaultProfile = f.session.profileRuntime->effectiveDefault();
        }
        applyInput.crowd = multiCrowd(f);

        // Written into the road's own line, one after another: the second's lines allocate nothing.
        static const std::vector<ov::base::Rect> noBoxes;
        // Taken before this frame's step, so the lines see the applier and the beauty maps as
        // earlier frames left them. Boxes are passed only while the maps are valid.
        person.planLines.take(now, applier.lastLine, applier.second, person.mapsValid ? person.mapBoxes : noBoxes,
                              person.mapTags, person.soloStrengths, text,
                              [](const ov::line_b::BoundedLine& line) { render_lines::logLine(line.text()); });

        const ov::line_b::ApplyFrame& plan =
            applier.step(now, frame, applyInput, uniforms,
                         // By reference: a captured shared pointer would not fit the function's
                         // own storage and would cost an allocation every frame.
                         [&input] { return input ? input->values : Values{}; });
        publishLooks(f, now, plan);
        // An unchanged plan keeps its record, and the worker (behind its lock) hears only of changes.
        std::shared_ptr<const ov::line_b::ApplyFrame> next = plan.active ? person.planRecords.share(plan) : nullptr;
        // Comparing pointers is enough, since an unchanged plan comes back as the same record and
        // an inactive one is null.
        const bool changed = next != person.pairPlan;
        person.pairPlan = std::move(next);
        // The second condition covers the first frame after a start: if the plan is inactive, both
        // pointers are null and nothing counts as changed, yet the worker is still told once that
        // there are no overrides.
        if (f.filter.smoothFaceWorker && (changed || !person.overridesSet)) {
            f.filter.smoothFaceWorker->setShapeOverrides(person.pairPlan);
            person.overridesSet = true;
        }
    } catch (...) {
        // After a failure the whole state is dropped rather than kept half updated. pairOn stays
        // as it is, so the next frame builds a new glue and applier without announcing the mode
        // again.
        stopLineB(f.filter, person);
        logException("line_b_pair");
    }
}

BeautyGrids buildBeautyMaps(RoadFrame& f) {
    PersonRoadState& person = f.road.person;
    // The result must be the very one whose textures are bound; maps built from a newer result
    // would lie over faces drawn from an older one.
    const bool faceBound = f.face && f.status.usable && f.road.faceTextures.bound == f.face;
    const std::shared_ptr<const ov::line_b::ApplyFrame> plan = person.pairPlan;
    if (!person.pairApplier || !plan) {
        // No plan in force: the filter's own beauty values, not the last plan's.
        person.mapsValid = false;
        // Without this, a plan that returns with the same face result and the same sum would skip
        // the rebuild and leave the maps invalid.
        person.mapsBuilt = false;
        person.mapsFace.reset();
    } else if (faceBound) {
        // The sum stands in for the plan's beauty part, so a plan that differs only elsewhere does
        // not force a rebuild.
        const std::uint32_t sum = ov::line_b::beautyPlanSum(*plan);
        if (!person.mapsBuilt || person.mapsFace != f.face || person.mapsSum != sum) {
            // Built into kept storage and swapped in, so a rebuild allocates nothing once warm.
            std::vector<ov::base::Rect>& boxes = person.buildBoxes;
            boxes.clear();
            for (const FaceTrack& track : f.face->tracks)
                boxes.push_back({track.origin[0], track.origin[1], track.size[0], track.size[1]});
            // The height is raised to at least 1 to avoid dividing by zero: 1920 by 1080 gives
            // about 1.78, and a height of 0 gives 1920.
            const float aspect = static_cast<float>(f.width) / static_cast<float>(std::max<std::uint32_t>(f.height, 1));
            ov::line_b::BeautyMaps& built = person.mapBuilder.build(
                boxes, *plan, aspect, static_cast<std::int32_t>(face_gpu::kFrameGridSide));
            // Validity, boxes and tags are dropped before the new build is checked, so old tags
            // are never paired with new grids.
            person.mapsValid = false;
            person.mapBoxes.clear();
            person.mapTags.clear();
            // A map fills its block of the frame grids exactly.
            if (built.size == static_cast<std::int32_t>(face_gpu::kFrameGridSide)) {
                // Swapping hands the previous arrays back to the builder as storage for its next
                // build. One map of the wrong length makes all three invalid.
                person.maps[0].swap(built.mapA);
                person.maps[1].swap(built.mapB);
                person.maps[2].swap(built.mapC);
                person.mapsValid = std::all_of(person.maps.begin(), person.maps.end(), [](const auto& map) {
                    return map.size() == face_gpu::kFrameGridFloats;
                });
                if (person.mapsValid) {
                    person.mapBoxes.swap(boxes);
                    person.mapTags.swap(built.tags);
                }
            }
            person.mapsFace = f.face;
            person.mapsSum = sum;
            // Set even when the build gave no valid maps, so an input that does not fit is not
            // rebuilt on each frame but only once the face result or the sum changes.
            person.mapsBuilt = true;
        }
    }
    if (!person.mapsValid)
        return {};
    // The spans point into the road's own maps, so they have to be used before the next rebuild
    // swaps those arrays.
    return {person.maps[0], person.maps[1], person.maps[2]};
}

void uploadBeautyMaps(RoadFrame& f, const EffectHandles& handles) {
    PersonRoadState& person = f.road.person;
    const std::shared_ptr<const ov::line_b::ApplyFrame> plan = person.pairPlan;
    vec4 flag;
    vec4_set(&flag, person.mapsValid ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
    gs_effect_set_vec4(effectParam(handles, mainParam("lb_beauty")), &flag);
    static constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The one-texel zero texture is made on the first call and reused while the road holds it.
    gs_texture_t* zero = person.zeroMap ? person.zeroMap.get() : face_gpu::floatTexture(person.zeroMap, 1, 1, kZero);
    // Adding k to the first parameter's index relies on the three placeholders standing next to
    // each other in the parameter table.
    for (std::size_t k = 0; k < 3; ++k)
        gs_effect_set_texture(effectParam(handles, mainParam("lb_beauty_a") + k), zero);
    static const std::vector<ov::line_b::PickTag> noTags;
    // While the maps are invalid the plan is still counted, with no tags, so the record shows that
    // no person's values were drawn.
    if (person.pairApplier && f.d.faceBeauty && plan)
        person.pairApplier->second.addBeauty(*plan, person.mapsValid ? person.mapTags : noTags);
}

} // namespace orvane
