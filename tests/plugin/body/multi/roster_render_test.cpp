// The roster renderer over synthetic frames of two and three upright people with scripted track
// ids: trackers made and deleted, ghosts, aliases of briefly lost people, swapped ids and their
// phantoms, the depth request rhythm through its hooks, the crowd gate, the output grids and the
// per-id caches.

#include "body/body_multi/roster_render.h"
#include "multi/synthetic_people.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace body_multi;

namespace {

constexpr int kW = 320;
constexpr int kH = 180;
constexpr double kFrame = 1.0 / 30.0;
// Grids have one cell per 4 x 4 px, rounded up so that a partial cell at the border still counts:
// (320 + 3) / 4 = 80 columns and (180 + 3) / 4 = 45 rows.
constexpr int kCellsW = (kW + 3) / 4;
constexpr int kCellsH = (kH + 3) / 4;

InPerson person(std::int32_t id, double cx, double s = 50) {
    return test::syntheticPerson(id, cx, kW, kH, s);
}

InFrame frameOf(double t, std::vector<InPerson> persons, bool multi = true) {
    return test::syntheticFrame(t, std::move(persons), multi);
}

// Records which keys the depth hooks were called with and sets how the request hook answers: with
// accept false it refuses and hands out no map.
struct Hooks {
    std::vector<std::int32_t> sent;
    std::vector<std::int32_t> collected;
    bool accept = true;
    std::vector<float> map = std::vector<float>(16 * 9, 1.0f);
};

// A renderer with real per-person trackers, walls unknown, and depth hooks that record their keys.
struct Rig {
    // The depth lambdas capture this and write into these lists, so a Rig has to stay at the
    // address where it was built.
    Hooks hooks;
    Render<PluginTracker> render{kW, kH, [] { return std::make_unique<PluginTracker>(kW, kH); },
                                 [](PluginTracker&, const std::vector<Pt>&, const std::vector<double>&) {
                                     return std::array<double, 2>{NAN, NAN};
                                 },
                                 [this](std::int32_t key, std::vector<float>& map, int& w, int& h) {
                                     // The key is noted before the answer is decided, so refused
                                     // requests appear in the list too.
                                     hooks.sent.push_back(key);
                                     if (!hooks.accept)
                                         return false;
                                     map = hooks.map;
                                     w = 16;
                                     h = 9;
                                     return true;
                                 }};
    std::int32_t index = 0;
    double t = 0.0;

    Rig() {
        // Returns false without filling the map: the tests see which keys are collected, while no
        // depth result comes back this way.
        render.depthCollect = [this](std::int32_t key, std::vector<float>&, int&, int&) {
            hooks.collected.push_back(key);
            return false;
        };
    }

    // Time moves on before the frame is built. The first frame is therefore at 1 / 30 s, and after
    // a step t is the time of the frame just rendered, which the tests compare with bornAt and
    // lastUpdate.
    OutFrame step(std::vector<InPerson> persons, bool multi = true) {
        t += kFrame;
        return render.frame(index++, frameOf(t, std::move(persons), multi));
    }
    // Takes over the frame's own time, so that a plain step afterwards goes on from there. The
    // stamp has to be read before the frame is moved away.
    OutFrame step(InFrame in) {
        t = in.stamp;
        return render.frame(index++, std::move(in));
    }
    std::vector<std::int32_t> trackerIds() const {
        // A sorted copy, so the expected lists do not depend on the order in which the renderer
        // added its trackers.
        std::vector<std::int32_t> ids = render.trackerIds;
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// Phantoms carry negative ids, which keeps them apart from the ids of tracked people.
bool hasPhantom(const OutFrame& out) {
    return std::any_of(out.ids.begin(), out.ids.end(), [](std::int32_t id) { return id < 0; });
}

} // namespace

TEST(RosterRender, StartsWithTrackerZeroAndMakesOneTrackerPerNewId) {
    Rig rig;
    // Tracker 0 is made by the constructor, before any frame, and stays when people with other ids
    // arrive.
    EXPECT_EQ(rig.trackerIds(), (std::vector<std::int32_t>{0}));
    rig.step({person(1, 90), person(2, 230)});
    EXPECT_EQ(rig.trackerIds(), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(rig.render.bornAt.at(1), rig.t);
    EXPECT_EQ(rig.render.lastUpdate.at(2), rig.t);
}

TEST(RosterRender, EmptyFramesGiveEmptyOutput) {
    Rig rig;
    const OutFrame none = rig.step(std::vector<InPerson>{});
    EXPECT_TRUE(none.ids.empty());
    EXPECT_TRUE(none.masks.empty());
    EXPECT_TRUE(none.kmaps.empty());
    EXPECT_FALSE(none.crowd);
    // A count of -1 means that the frame brought no face list at all, while 0 means that a list
    // was there and empty. A frame without a list does not add to faceFrames.
    EXPECT_EQ(none.faceCount, -1);
    EXPECT_EQ(none.faceFrames, 0);
    // An empty face list counts as a face frame with no faces kept.
    InFrame withFaces = frameOf(rig.t + kFrame, {});
    withFaces.faces.emplace();
    const OutFrame counted = rig.step(std::move(withFaces));
    EXPECT_EQ(counted.faceCount, 0);
    EXPECT_EQ(counted.faceFrames, 1);
}

TEST(RosterRender, TwoPeopleAreShapedWithTheirOwnGridsAndContactMaps) {
    Rig rig;
    OutFrame out;
    // The centres are 65 px apart at a scale of 50, close enough for the bodies to touch, which
    // the contact maps below depend on.
    for (int i = 0; i < 60; ++i)
        out = rig.step({person(1, 120), person(2, 185)});
    ASSERT_EQ(out.ids, (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(out.params.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Params& p = out.params[i];
        EXPECT_GT(p.weight, 0.0) << out.ids[i];
        EXPECT_FALSE(p.hidden);
        EXPECT_EQ(p.fields.at("frame").values, (std::vector<double>{kW, kH}));
        EXPECT_DOUBLE_EQ(p.num("pres"), 1.0);
        EXPECT_TRUE(p.fields.count("env")) << "two people are shaped through the envelope";
        const GridRef& mask = out.masks.at(out.ids[i]);
        EXPECT_EQ(mask->width, kCellsW);
        EXPECT_EQ(mask->height, kCellsH);
        EXPECT_TRUE(out.probs.count(out.ids[i]));
    }
    // Standing shoulder to shoulder, each is attenuated where the other touches.
    ASSERT_TRUE(out.kmaps.count(1) && out.kmaps.count(2));
    for (const auto& [id, k] : out.kmaps) {
        EXPECT_EQ(k.width, kCellsW);
        // The smallest factor in the map shows the attenuation: a value below 0.999 means that at
        // least one cell is held back.
        EXPECT_LT(*std::min_element(k.values.begin(), k.values.end()), 0.999) << id;
        EXPECT_TRUE(k.limited) << id;
    }
    EXPECT_FALSE(hasPhantom(out));
}

// With multi false the person still gets an owned mask, but the probability, contact and
// attenuation grids, which separate people from each other, are left out, and no depth is
// requested.
TEST(RosterRender, OnePersonHasAnOwnedMaskButNoContactGrids) {
    Rig rig;
    OutFrame out;
    for (int i = 0; i < 3; ++i)
        out = rig.step({person(4, 160)}, false);
    EXPECT_TRUE(out.masks.count(4));
    EXPECT_FALSE(out.probs.count(4));
    EXPECT_FALSE(out.contacts.count(4));
    EXPECT_TRUE(out.kmaps.empty());
    EXPECT_TRUE(rig.hooks.sent.empty()) << "no depth for one person";
}

// A ghost is an id that the frame reports as gone. An alias is dropped first and spares the
// tracker; without an alias the tracker goes, unless the same frame still lists the id among its
// persons.
TEST(RosterRender, GhostsLoseTheirTrackerOrTheirAlias) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> persons; // ids in the ghost frame
        bool aliased;                      // 3 is an alias of 1 before the ghost frame
        bool trackerStays;
    };
    const Case cases[] = {
        {"a ghost absent from the frame", {1}, false, false},
        {"a ghost still among the persons", {1, 3}, false, true},
        {"a ghost with an alias", {1}, true, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        for (int i = 0; i < 5; ++i)
            rig.step({person(1, 90), person(3, 230)});
        // The alias is set by hand while 3 has a tracker of its own from the five frames before,
        // so the case can tell the loss of the alias from the loss of the tracker.
        if (c.aliased)
            rig.render.roster.alias[3] = 1;
        std::vector<InPerson> persons;
        for (std::int32_t id : c.persons)
            persons.push_back(person(id, id == 1 ? 90 : 230));
        InFrame in = frameOf(rig.t + kFrame, persons);
        in.ghosts = {3};
        rig.step(std::move(in));
        EXPECT_EQ(rig.render.trackers.count(3) != 0, c.trackerStays) << c.what;
        EXPECT_EQ(rig.render.roster.alias.count(3), 0u) << c.what;
        EXPECT_EQ(rig.render.lastUpdate.count(3) != 0, c.trackerStays || c.aliased) << c.what;
    }
}

TEST(RosterRender, APersonLostBrieflyComesBackUnderTheOldId) {
    Rig rig;
    for (int i = 0; i < 30; ++i)
        rig.step({person(1, 90), person(2, 230)});
    // The tracker loses person 2 for two frames and finds them again as track 7.
    rig.step({person(1, 90)});
    rig.step({person(1, 90)});
    // Track 7 appears 1 px from where person 2 stood, three frames after the last sighting, so it
    // is taken for the same person.
    const OutFrame back = rig.step({person(1, 90), person(7, 231)});
    // The map goes from the new track id to the old one, and output and trackers keep using the
    // old id.
    EXPECT_EQ(rig.render.roster.alias.at(7), 2);
    EXPECT_TRUE(std::count(back.ids.begin(), back.ids.end(), 2));
    EXPECT_FALSE(std::count(back.ids.begin(), back.ids.end(), 7));
    EXPECT_FALSE(rig.render.trackers.count(7)) << "no tracker for the alias";
    // From now on track 7 is rewritten to 2 in every frame.
    const OutFrame later = rig.step({person(1, 90), person(7, 232)});
    EXPECT_TRUE(std::count(later.ids.begin(), later.ids.end(), 2));
}

TEST(RosterRender, AnAliasNeverGivesTwoPeopleTheSameId) {
    Rig rig;
    for (int i = 0; i < 10; ++i)
        rig.step({person(1, 90), person(2, 230)});
    // Following this alias would turn 5 into 1 while person 1 is also in the frame, and two
    // entries would share one id. The alias is therefore not applied here, and 5 gets its own
    // tracker.
    rig.render.roster.alias[5] = 1;
    const OutFrame out = rig.step({person(1, 90), person(2, 230), person(5, 160)});
    const std::set<std::int32_t> unique(out.ids.begin(), out.ids.end());
    EXPECT_EQ(unique.size(), out.ids.size());
    EXPECT_TRUE(rig.render.trackers.count(5)) << "5 keeps its own id while 1 is in the frame";
}

TEST(RosterRender, SwappedIdsDropBothTrackersAndLeaveFadingPhantoms) {
    Rig rig;
    for (int i = 0; i < 45; ++i)
        rig.step({person(1, 90), person(2, 230)});
    // The tracker hands the two ids to the other body.
    const OutFrame swapped = rig.step({person(2, 90), person(1, 230)});
    EXPECT_EQ(rig.render.bornAt.at(1), rig.t) << "jumped trackers are replaced by new ones";
    EXPECT_EQ(rig.render.bornAt.at(2), rig.t);
    ASSERT_TRUE(hasPhantom(swapped));
    for (std::size_t i = 0; i < swapped.ids.size(); ++i)
        if (swapped.ids[i] < 0) {
            EXPECT_TRUE(swapped.params[i].hidden);
            EXPECT_TRUE(swapped.masks.count(swapped.ids[i])) << "a phantom keeps its last mask";
        }
    // The phantoms fade out within a second or two; the people carry on under their ids.
    OutFrame later;
    // 90 frames are three seconds, longer than the phantoms take to fade.
    for (int i = 0; i < 90; ++i)
        later = rig.step({person(2, 90), person(1, 230)});
    EXPECT_FALSE(hasPhantom(later));
    // The ids come out as 1, 2 although the frames list person 2 first.
    EXPECT_EQ(later.ids, (std::vector<std::int32_t>{1, 2}));
}

// The picture jumps (a cut, a camera knocked) by less than the identity check calls a swap: each
// person is shaped at the new place from the first frame there as they were before it, their owned
// masks those of the new frame alone, with nothing held or blended from where they stood.
TEST(RosterRender, APictureJumpLeavesNothingOfTheOldPlaceInThePeoplesGrids) {
    // The jump is a whole number of 4 px cells, so the grids before and after can be compared by
    // shifting the column index, without interpolation.
    constexpr int kJumpCells = 8; // 32 px: 0.64 of the people's scale
    Rig rig;
    OutFrame still;
    for (int i = 0; i < 60; ++i)
        still = rig.step({person(1, 90), person(2, 200)});
    const OutFrame jumped = rig.step({person(1, 90 + 4 * kJumpCells), person(2, 200 + 4 * kJumpCells)});
    ASSERT_EQ(jumped.ids, still.ids);
    // Both trackers were made in the first frame, so replacing one of them would set their birth
    // times apart.
    EXPECT_EQ(rig.render.bornAt.at(1), rig.render.bornAt.at(2)) << "nobody was taken for somebody else";
    for (std::size_t i = 0; i < still.ids.size(); ++i) {
        const std::int32_t id = still.ids[i];
        SCOPED_TRACE(testing::Message() << "person " << id);
        // The tracker itself must have noticed the jump, exactly once, and carried on instead of
        // being made anew.
        EXPECT_EQ(rig.render.trackers.at(id)->tracker().jumps, 1u);
        EXPECT_NEAR(jumped.params[i].weight, still.params[i].weight, 1e-6) << "shaped as strongly as before";
        EXPECT_NEAR(jumped.params[i].num("pres"), 1.0, 1e-9);
        EXPECT_EQ(jumped.params[i].fields.at("wpos").values, still.params[i].fields.at("wpos").values);
        EXPECT_NEAR(jumped.params[i].fields.at("n").values[0],
                    still.params[i].fields.at("n").values[0] + 4 * kJumpCells, 1e-3);
        const Grid& before = *still.masks.at(id);
        const Grid& after = *jumped.masks.at(id);
        ASSERT_EQ(after.data.size(), before.data.size());
        float worst = 0;
        for (int y = 0; y < kCellsH; ++y)
            for (int x = 0; x < kCellsW; ++x) {
                // Each cell is compared with the one 8 columns to its left in the old grid, column
                // 30 with column 22 for example. The first 8 columns have no such source and must
                // be empty; anything left there would come from the old place.
                const float moved =
                    x >= kJumpCells ? before.data[static_cast<std::size_t>(y * kCellsW + x - kJumpCells)] : 0.0f;
                // Keeps the largest difference over the 80 * 45 = 3600 cells, so a failure is
                // reported once per person and not once per cell.
                worst = std::max(worst, std::abs(after.data[static_cast<std::size_t>(y * kCellsW + x)] - moved));
            }
        EXPECT_LT(worst, 1e-3f) << "the owned mask is the still one moved by the jump";
    }
    EXPECT_FALSE(hasPhantom(jumped));
}

TEST(RosterRender, DepthIsRequestedEverySixthFrameAndCollectedThreeLater) {
    Rig rig;
    // The frames run from 10 to 19, and the frame index is the key of a request. Requests go out
    // at 10 and 16 and are collected at 13 and 19, so the last frame just takes in the second one.
    rig.index = 10;
    for (int i = 0; i < 10; ++i)
        rig.step({person(1, 90), person(2, 230)});
    EXPECT_EQ(rig.hooks.sent, (std::vector<std::int32_t>{10, 16}));
    EXPECT_EQ(rig.hooks.collected, (std::vector<std::int32_t>{10, 16}));
    // A refused exchange asks again on the next frame.
    Rig refused;
    // The wait of six frames starts with an accepted request. While requests are refused, each
    // frame asks again under its own index, and nothing is there to be collected.
    refused.hooks.accept = false;
    for (int i = 0; i < 3; ++i)
        refused.step({person(1, 90), person(2, 230)});
    EXPECT_EQ(refused.hooks.sent, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_TRUE(refused.hooks.collected.empty());
}

TEST(RosterRender, ACrowdFadesEveryTrackerAndNewcomersStartFaded) {
    Rig rig;
    InFrame in;
    std::vector<Face> crowd = {{1, 60, 30, 40, 40}, {1, 160, 30, 40, 40}, {1, 260, 30, 40, 40}};
    OutFrame out;
    // 32 frames with three faces last a little over one second, long enough for the crowd gate to
    // fire.
    for (int i = 0; i < 32; ++i) {
        in = frameOf(rig.t + kFrame, {person(1, 60), person(2, 160), person(3, 260)});
        in.faces = crowd;
        out = rig.step(std::move(in));
    }
    EXPECT_TRUE(out.crowd);
    EXPECT_EQ(out.faceCount, 3);
    EXPECT_EQ(out.faceFrames, 32);
    // The list includes tracker 0, which has no person in these frames: a crowd fades the trackers
    // as a whole, not just those of visible people.
    for (std::int32_t id : rig.render.trackerIds)
        EXPECT_GT(rig.render.trackers.at(id)->tracker().crowdTime, 0.9) << id;
    // A person entering right after a firing starts with shaping faded out.
    const double fired = rig.render.crowd.crowdTime;
    rig.step(frameOf(fired + 1.1, {person(1, 60), person(2, 160), person(3, 260), person(9, 300)}));
    EXPECT_EQ(rig.render.trackers.at(9)->tracker().crowdGate, 0.0f);
    rig.step(frameOf(fired + 1.2, {person(1, 60), person(2, 160), person(3, 260), person(9, 300), person(10, 20)}));
    EXPECT_EQ(rig.render.trackers.at(10)->tracker().crowdGate, 1.0f);
}

TEST(RosterRender, TrackerBookkeeping) {
    Rig rig;
    rig.render.addTracker(4);
    // A second add under the same id puts a new tracker in place of the first but lists the id
    // again, so delTracker has to remove every entry of it, not just one.
    rig.render.addTracker(4); // replaced, listed twice
    rig.render.lastSeen[4] = 1.0;
    rig.render.delTracker(4);
    EXPECT_EQ(rig.trackerIds(), (std::vector<std::int32_t>{0}));
    EXPECT_FALSE(rig.render.lastSeen.count(4));
    rig.render.lastSeen[8] = 1.0;
    rig.render.delTracker(8); // unknown: only its last sighting goes
    EXPECT_EQ(rig.trackerIds(), (std::vector<std::int32_t>{0}));
    EXPECT_FALSE(rig.render.lastSeen.count(8));
}

TEST(RosterRender, MaskLookupNeedsAnOwnedMask) {
    Rig rig;
    const auto grid = std::make_shared<const Grid>(Grid{1, 1, {0.5f}});
    rig.render.maskHold[1] = {2.0, grid};
    rig.render.probHold[2] = {2.0, grid};
    // The lookup is made once and used again after probHold has changed. It has to see the new
    // entry, so it reads the renderer's current state and not a copy.
    const auto lookup = rig.render.maskLookup();
    ASSERT_TRUE(lookup(1));
    EXPECT_EQ(lookup(1)->mask, grid);
    EXPECT_FALSE(lookup(1)->second);
    EXPECT_FALSE(lookup(2)) << "a probability grid alone is not enough";
    rig.render.probHold[1] = {2.5, grid};
    ASSERT_TRUE(lookup(1)->second);
    EXPECT_EQ(lookup(1)->second->first, 2.5);
}

TEST(RosterRender, CachesArePrunedAtMostOnceASecond) {
    struct Call {
        double t;
        bool prunes;
    };
    // 5.9 is only 0.9 s after the prune at 5.0 and is skipped, 6.0 is a full second after it and
    // prunes. At 4.0 the clock has gone back, which prunes at once and restarts the second from
    // there, so 4.5 is skipped.
    const Call calls[] = {{5.0, true}, {5.9, false}, {6.0, true}, {4.0, true}, {4.5, false}};
    Rig rig;
    for (const Call& c : calls) {
        // A prune stores its time in lastPrune, so a changed value is the sign that it ran.
        const double before = rig.render.lastPrune;
        rig.render.pruneCaches(c.t);
        EXPECT_EQ(rig.render.lastPrune != before, c.prunes) << c.t;
    }
    // The age limit is 10 s, inclusive.
    Rig aged;
    const auto grid = std::make_shared<const Grid>(Grid{1, 1, {1.0f}});
    aged.render.maskHold[1] = {10.0, grid};
    aged.render.maskHold[2] = {9.999, grid};
    // Speeds carry no time of their own, so lastSeen decides: id 7 was seen at 9.0, 11 s before
    // the prune, and both entries go. Id 0 was never seen but is kept because it has a tracker.
    aged.render.speeds[7] = {1.0};
    aged.render.lastSeen[7] = 9.0;
    aged.render.speeds[0] = {1.0}; // owns a tracker
    aged.render.pruneCaches(20.0);
    EXPECT_TRUE(aged.render.maskHold.count(1));
    EXPECT_FALSE(aged.render.maskHold.count(2));
    EXPECT_FALSE(aged.render.speeds.count(7));
    EXPECT_FALSE(aged.render.lastSeen.count(7));
    EXPECT_TRUE(aged.render.speeds.count(0));
}

TEST(RosterRender, PerIdStateStaysBoundedOverALongStreamOfNewIds) {
    // A small frame keeps the twenty seconds of stream quick.
    static constexpr int w = 80;
    // Static like w, because the tracker factory below uses both without capturing them, and
    // make_unique takes its arguments by reference.
    static constexpr int h = 45;
    Render<PluginTracker> render(
        w, h, [] { return std::make_unique<PluginTracker>(w, h); },
        [](PluginTracker&, const std::vector<Pt>&, const std::vector<double>&) {
            return std::array<double, 2>{NAN, NAN};
        },
        [](std::int32_t, std::vector<float>&, int&, int&) { return false; });
    std::int32_t next = 1;
    // 600 frames are 20 s. The ids change every 15 frames, 40 times in all, two at a time, which
    // gives ids 3 to 82. Ten seconds of the stream bring 40 ids, so a limit of 50 fails if they
    // pile up.
    for (int i = 0; i < 600; ++i) {
        // Every half second both people come back under new track ids.
        if (i % 15 == 0)
            next += 2;
        InFrame in = frameOf((i + 1) * kFrame, {test::syntheticPerson(next, 22, w, h, 12),
                                                test::syntheticPerson(next + 1, 58, w, h, 12)});
        // The two previous ids are reported as ghosts in the frame where the new ones appear. In
        // the first frame these are 1 and 2, which never had a person, so unknown ghosts must do
        // no harm.
        if (i % 15 == 0)
            in.ghosts = {next - 2, next - 1};
        render.frame(i, std::move(in));
    }
    // 80 ids came and went.
    EXPECT_LT(render.trackers.size(), 50u);
    EXPECT_LT(render.lastUpdate.size(), 50u);
    EXPECT_LT(render.bornAt.size(), 50u);
    EXPECT_LT(render.envGate.env().size(), 50u);
    EXPECT_LT(render.skelHold.state().size(), 50u);
    EXPECT_LT(render.roster.pres.size(), 50u);
}

TEST(RosterRender, EmptyHooksEndTheFrame) {
    Render<PluginTracker> noWalls(
        kW, kH, [] { return std::make_unique<PluginTracker>(kW, kH); }, nullptr, nullptr);
    // An empty hook is not treated as a missing feature: calling an empty std::function throws,
    // and frame lets the exception through to its caller.
    EXPECT_THROW(noWalls.frame(0, frameOf(0.1, {person(1, 90)})), std::bad_function_call);
    // The constructor already needs the factory, since it makes tracker 0.
    EXPECT_THROW(Render<PluginTracker>(kW, kH, nullptr, nullptr, nullptr), std::bad_function_call);
}

// A person whose mask does not cover the frame (none, cut short, too long) is still shaped from its
// skeleton: the frame goes on, nobody loses a tracker, and the person's grids have the cell size.
TEST(RosterRender, MasksOfAnotherLengthLeaveOnlyTheMaskOut) {
    const std::size_t full = static_cast<std::size_t>(kW) * static_cast<std::size_t>(kH);
    // A full mask has 320 * 180 = 57600 values, so the lengths tried are 0, 28800 and 57607.
    for (const std::size_t length : {std::size_t{0}, full / 2, full + 7}) {
        for (const bool two : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mask length " << length << (two ? ", two people" : ", one person"));
            Rig rig;
            // With odd set, the last person in the list gets the mask of the wrong length, so with
            // two people the first one stays intact.
            const auto people = [&](bool odd) {
                std::vector<InPerson> persons{person(1, 120)};
                if (two)
                    persons.push_back(person(2, 200));
                if (odd)
                    persons.back().mask.assign(length, 255);
                return persons;
            };
            // Ten frames with proper masks come first, so the trackers exist before the odd masks
            // start and the list saved below can show that none is lost or added.
            for (int i = 0; i < 10; ++i)
                rig.step(people(false), two);
            const std::vector<std::int32_t> tracked = rig.trackerIds();
            OutFrame out;
            for (int i = 0; i < 5; ++i)
                ASSERT_NO_THROW(out = rig.step(people(true), two));
            EXPECT_EQ(rig.trackerIds(), tracked);
            ASSERT_EQ(out.ids.size(), two ? 2u : 1u);
            // Ids come out in ascending order, so the last one belongs to the odd mask: 2 with two
            // people, 1 with one.
            const std::int32_t odd = out.ids.back();
            EXPECT_GT(out.params.back().weight, 0.0) << "still shaped from the skeleton";
            ASSERT_TRUE(out.masks.count(odd));
            EXPECT_EQ(out.masks.at(odd)->width, kCellsW);
            EXPECT_EQ(out.masks.at(odd)->data.size(), static_cast<std::size_t>(kCellsW * kCellsH));
        }
    }
}
