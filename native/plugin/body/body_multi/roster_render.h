#pragma once
// The roster renderer of multi-person shaping: turns each analysed frame of tracked people into
// one roster frame. It keeps one body tracker per person id, carries identities across swaps and
// losses, decides who stands in front of whom (with depth maps when the helper delivers them),
// splits the people's masks into owned and contact cells, damps each person's shaping through its
// gates and returns the people's parameters, grids and contact maps. Runs on the field thread
// only; no lock.

#include "body/body_multi/attenuation_maps.h"
#include "body/body_multi/crowd_gate.h"
#include "body/body_multi/depth_schedule.h"
#include "body/body_multi/front_order.h"
#include "body/body_multi/gates.h"
#include "body/body_multi/grid_holds.h"
#include "body/body_multi/out_frame.h"
#include "body/body_multi/person_tracker.h"
#include "body/body_multi/roster.h"
#include "body/body_multi/skel_hold.h"
#include "body/multi_person/multi_result.h"
#include "pace/answer_pace.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace body_multi {

template <typename Tracker>
class Render {
public:
    using TrackerFactory = std::function<std::unique_ptr<Tracker>()>;
    using WallFinder =
        std::function<std::array<double, 2>(Tracker&, const std::vector<Pt>&, const std::vector<double>&)>;
    // (key, map out, map width out, map height out) -> a map was delivered.
    using DepthHook = std::function<bool(std::int32_t, std::vector<float>&, int&, int&)>;
    using Roster = PersonRoster;

    Render(int width, int height, TrackerFactory trackerFactory, WallFinder wallFinder, DepthHook depthExchange);

    // One analysed frame; `in` may have its persons' ids and points rewritten.
    OutFrame frame(std::int32_t frameIndex, InFrame in);

    void addTracker(std::int32_t id);
    void delTracker(std::int32_t id);
    // At most once a second (at once after the clock went back): forgets per-id state older than
    // 10 s of ids that own no tracker.
    void pruneCaches(double t);

    std::function<std::optional<Roster::MaskRec>(std::int32_t)> maskLookup() const;
    std::function<std::optional<double>(std::int32_t)> seenAtLookup() const;

    double lastPrune = -1e18;
    int width = 0;
    int height = 0;
    TrackerFactory trackerFactory;
    WallFinder wallFinder;
    DepthHook depthExchange;
    std::map<std::int32_t, std::unique_ptr<Tracker>> trackers;
    std::vector<std::int32_t> trackerIds; // creation order
    std::map<std::int32_t, std::optional<double>> lastUpdate;
    CrowdGate crowd;
    std::map<std::int32_t, std::pair<double, std::vector<float>>> prevMasks;
    SkelHold skelHold;
    std::map<std::int32_t, double> skelRatio;
    Roster roster;
    Order order;
    DepthSchedule depthSchedule;
    DepthHook depthCollect; // installed by the glue after construction
    std::int32_t depthKey = -1;
    std::vector<float> depthMap;
    std::vector<float> depthStage;
    int depthW = 0;
    int depthH = 0;
    int stageW = 0;
    int stageH = 0;
    PairGrids pairMasks;
    TimedPairGrids pairHold;
    TimedGrids maskHold;
    TimedGrids probHold;
    std::map<std::int32_t, double> bornAt;
    std::map<std::int32_t, std::vector<double>> speeds;
    std::map<std::int32_t, double> lastSeen;
    FastLevel fastLevel;
    EnvGate envGate;
    ShoulderSm shoulderSm;
    std::map<std::int32_t, std::pair<double, double>> gateMemory;
    KMapHold kHold;
    std::map<std::int32_t, double> kRelax;
    // How far apart the analysed frames come: a person unseen for longer than `current` of a frame
    // is no longer current, and the per-person filters restart after such a gap.
    worker_pace::AnswerPace pace;
    std::optional<double> lastFrame; // the previous frame's time

    // The working data of one frame, handed from stage to stage.
    struct Work {
        double t = 0.0;
        // How long a person's last sighting stays current: 0.5 s, or three of the analysis' gaps
        // between frames where it runs more slowly.
        double current = kRestartAfter;
        std::int32_t frameIndex = 0;
        bool multiIn = false; // the analysis ran in multi-person mode
        std::vector<InPerson> persons;
        std::vector<std::int32_t> deliveredIds;   // the persons' ids as the tracker gave them
        std::vector<std::vector<float>> masks;    // full-frame, 0..1
        std::vector<std::vector<double>> weights; // edge-weighted visibilities
        std::vector<std::vector<float>> trackerMasks;
        OutFrame out;
        // The parameter stage's lists: live people in id order, then phantoms.
        std::vector<std::int32_t> ids;
        std::vector<Params> params;
        std::vector<double> gates;
        std::size_t live = 0;
        FrontMap relations;

        std::vector<std::int32_t> personIds() const;
        bool multi(std::size_t trackerCount) const { return persons.size() >= 2 || trackerCount >= 2 || multiIn; }
    };

private:
    // Full-frame float planes of earlier frames, reused for the next frame's masks.
    std::vector<std::vector<float>> sparePlanes;

    Tracker& trackerOf(std::int32_t id) { return *trackers.at(id); }
    void stampCrowd(double t);
    std::vector<float> takePlane();
    void givePlane(std::vector<float>&& plane);

    // The intake: crowd gate, ghosts, person inputs (taken from `in`), aliases, skeleton hold,
    // identity, the people followed anew with their held grids dropped, and the mask blend of the
    // others.
    void intake(Work& w, InFrame& in);
    // Drops the grids held from earlier frames (masks, probabilities, contact and attenuation) of
    // `ids`, whose earlier places no longer describe where they are.
    void forgetHeldPlaces(const std::set<std::int32_t>& ids);
    // Masks, depth requests, order and the output grids with their holds.
    void grids(Work& w);
    void gridsOfSeveral(Work& w);
    void updateTrackers(Work& w);
    // Parameters, gates, presence and contact grids.
    void personParams(Work& w);
    void contactMaps(Work& w);
    void handover(Work& w);
    // The frame's masks become the last frame's of their delivered ids (multi-person mode only);
    // the planes they replace and the tracker masks are kept for reuse.
    void keepMasks(Work& w);
};

// The system's renderer, over the per-person body tracker.
extern template class Render<PluginTracker>;

} // namespace body_multi
