// The person roster: jumps and their phantoms, aliases of briefly lost people, presence and
// probation ramps, the fading of lost people, front/back relations carried by phantoms, and the
// bounds on per-id state over a long stream.

#include "body/body_multi/roster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

using namespace body_multi;

namespace {

using Rec = PersonRoster::MaskRec;
using GridRef = std::shared_ptr<const Grid>;

constexpr double kFrame = 1.0 / 30.0;
constexpr double kScale = 100.0;

// An upright person whose shoulder midpoint is (cx, 100) and whose body scale is kScale.
RosterPerson person(std::int32_t id, double cx) {
    return {id, {cx - kScale / 2, 100}, {cx + kScale / 2, 100}, {cx - 30, 250}, {cx + 30, 250}};
}

GridRef grid(float value) {
    return std::make_shared<const Grid>(Grid{1, 1, {value}});
}

Params withWeight(double weight) {
    Params p;
    p.weight = weight;
    return p;
}

// What the renderer does with the roster in one frame, reduced to the roster's calls: the identity
// check, trackers made for new ids, one parameter record per person (with its probation), the
// presence of people and phantoms, and the commit of the live people.
struct Driver {
    PersonRoster roster;
    std::set<std::int32_t> trackers;
    std::map<std::int32_t, double> seen;
    std::map<std::int32_t, Rec> masks;
    double weight = 0.5;

    struct Out {
        std::vector<std::int32_t> jumped;
        std::vector<std::int32_t> ids;
        std::vector<Params> params;
        std::vector<double> gates;
        std::vector<PersonRoster::PhMask> phantomMasks;

        std::optional<double> gateOf(std::int32_t id) const {
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i] == id)
                    return gates[i];
            return std::nullopt;
        }
        const Params& paramsOf(std::int32_t id) const {
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i] == id)
                    return params[i];
            throw std::out_of_range("no such id in the output");
        }
    };

    std::optional<Rec> maskOf(std::int32_t id) const {
        const auto it = masks.find(id);
        return it == masks.end() ? std::nullopt : std::optional<Rec>(it->second);
    }

    Out step(double t, std::vector<RosterPerson> persons, const FrontMap& relations = {}) {
        Out out;
        std::set<std::int32_t> tracked = trackers;
        out.jumped = roster.antiSwap(
            t, persons, tracked,
            [&](std::int32_t id) {
                const auto it = seen.find(id);
                return it == seen.end() ? std::nullopt : std::optional<double>(it->second);
            },
            [&](std::int32_t id) { return maskOf(id); });
        for (const std::int32_t id : out.jumped)
            trackers.erase(id);
        for (const RosterPerson& r : persons) {
            if (trackers.insert(r.id).second)
                roster.onNewTracker(r.id, t, trackers.size());
            seen[r.id] = t;
            masks[r.id] = Rec{grid(static_cast<float>(r.id)), std::nullopt};
            Params p = withWeight(weight);
            if (roster.prob.count(r.id) != 0)
                p.weight *= roster.probGate(r.id, t);
            out.ids.push_back(r.id);
            out.params.push_back(p);
        }
        const std::size_t live = out.ids.size();
        roster.presence(t, out.ids, out.params, out.gates, out.phantomMasks,
                        [&](std::int32_t id) { return maskOf(id); });
        roster.commit(
            t, std::vector<std::int32_t>(out.ids.begin(), out.ids.begin() + static_cast<std::ptrdiff_t>(live)),
            std::vector<Params>(out.params.begin(), out.params.begin() + static_cast<std::ptrdiff_t>(live)), relations);
        return out;
    }
};

} // namespace

TEST(Roster, OnePersonIsNeverRenamedOrReportedAsJumped) {
    Driver d;
    d.trackers = {3};
    d.step(0.0, {person(3, 100)});
    // A huge move with only one person in view and one tracked id: no jump.
    const Driver::Out out = d.step(kFrame, {person(3, 600)});
    EXPECT_TRUE(out.jumped.empty());
    EXPECT_EQ(out.ids, std::vector<std::int32_t>{3});
    ASSERT_EQ(d.roster.lastPos.size(), 1u);
    EXPECT_DOUBLE_EQ(d.roster.lastPos[0].x, 600.0);
    EXPECT_EQ(d.roster.prevIds, std::set<std::int32_t>{3});
    EXPECT_EQ(d.roster.lastChange, -1e9);
}

TEST(Roster, LosingOneOfTwoPeopleMarksADisturbance) {
    PersonRoster roster;
    std::set<std::int32_t> tracked;
    auto noSeen = [](std::int32_t) { return std::optional<double>(); };
    auto noMask = [](std::int32_t) { return std::optional<Rec>(); };
    std::vector<RosterPerson> two = {person(1, 100), person(2, 400)};
    roster.antiSwap(1.0, two, tracked, noSeen, noMask);
    std::vector<RosterPerson> one = {person(1, 100)};
    roster.antiSwap(2.0, one, tracked, noSeen, noMask);
    EXPECT_EQ(roster.lastChange, 2.0);
    EXPECT_EQ(roster.prevIds, std::set<std::int32_t>{1});
    roster.antiSwap(3.0, one, tracked, noSeen, noMask); // one id before: no disturbance
    EXPECT_EQ(roster.lastChange, 2.0);
}

TEST(Roster, JumpedTracks) {
    struct Case {
        const char* what;
        double move;   // of person 1's shoulders, in scales
        double dt;     // since the previous frame
        double weight; // committed in the previous frame
        bool haveMask; // the renderer still holds a mask for the id
        bool jumped;   // reported
        bool phantom;  // a phantom -1 is made
    };
    const Case cases[] = {
        {"large move", 0.81, kFrame, 0.5, true, true, true},
        {"move within the limit", 0.79, kFrame, 0.5, true, false, false},
        {"previous position too old", 0.81, 0.1, 0.5, true, false, false},
        {"no shaping before the jump", 0.81, kFrame, 0.01, true, true, false},
        {"no mask", 0.81, kFrame, 0.5, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driver d;
        d.weight = c.weight;
        d.trackers = {1, 2};
        const FrontMap relations = {{{1, 2}, 1}, {{2, 5}, 0}, {{0, 1}, 0}};
        d.step(0.0, {person(1, 100), person(2, 400)}, relations);
        if (!c.haveMask)
            d.masks.erase(1);
        const double since = d.roster.pres.at(1).since;
        const Driver::Out out = d.step(c.dt, {person(1, 100 + c.move * kScale), person(2, 400)});
        EXPECT_EQ(out.jumped, c.jumped ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{});
        EXPECT_EQ(d.roster.lastChange, c.jumped ? c.dt : -1e9);
        ASSERT_EQ(d.roster.phantoms.size(), c.phantom ? 1u : 0u);
        if (!c.phantom)
            continue;
        const PersonRoster::Phantom& ph = d.roster.phantoms[0];
        EXPECT_EQ(ph.id, -1);
        EXPECT_EQ(ph.born, c.dt);
        EXPECT_EQ(ph.hold, c.dt - since);
        EXPECT_EQ(ph.level, 1.0);
        EXPECT_EQ(ph.mask->data, std::vector<float>{1.0f});
        // The relations that involved the jumped id, from the phantom's side.
        EXPECT_EQ(ph.fronts, (FrontMap{{{-1, 0}, 1}, {{-1, 2}, 1}}));
        // The phantom is in the output, hidden; the jumped id starts over as a new person.
        EXPECT_TRUE(out.paramsOf(-1).hidden);
        EXPECT_EQ(out.gateOf(-1), 1.0);
        EXPECT_EQ(d.roster.pres.at(1).since, c.dt);
        ASSERT_EQ(out.phantomMasks.size(), 1u);
        EXPECT_EQ(out.phantomMasks[0].id, -1);
    }
}

// A picture that jumps moves everyone alike: nobody is taken for a swap and everyone keeps their
// tracker; people who exchange places, or one who moves unlike the other, did jump.
TEST(Roster, AMoveOfEveryoneAlikeIsNoJump) {
    struct Case {
        const char* what;
        double to1, to2; // where the two people's shoulders go from 100 and 400
        std::vector<std::int32_t> jumped;
    };
    const Case cases[] = {
        {"both 1.5 scales to the right", 250, 550, {}},
        {"both 1.5 scales to the left, one 0.3 scales less", -50, 280, {}},
        {"both to the right, 0.31 scales apart", 250, 581, {1, 2}},
        {"the two exchange places", 400, 100, {1, 2}},
        {"one jumps, the other stays", 250, 400, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driver d;
        d.trackers = {1, 2};
        d.step(0.0, {person(1, 100), person(2, 400)});
        const Driver::Out out = d.step(kFrame, {person(1, c.to1), person(2, c.to2)});
        EXPECT_EQ(out.jumped, c.jumped);
        EXPECT_EQ(d.roster.phantoms.size(), c.jumped.size());
        if (c.jumped.empty()) {
            EXPECT_EQ(d.roster.lastChange, -1e9);
            EXPECT_EQ(out.ids, (std::vector<std::int32_t>{1, 2}));
        }
    }
}

TEST(Roster, SuccessiveJumpsGetNewNegativeIds) {
    Driver d;
    d.trackers = {1, 2};
    double t = 0.0;
    d.step(t, {person(1, 100), person(2, 600)});
    t += kFrame;
    d.step(t, {person(1, 300), person(2, 600)});
    t += kFrame;
    d.step(t, {person(1, 300), person(2, 600)});
    t += kFrame;
    d.step(t, {person(1, 300), person(2, 800)});
    std::vector<std::int32_t> ids;
    for (const auto& ph : d.roster.phantoms)
        ids.push_back(ph.id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{-1, -2}));
}

TEST(Roster, NewTrackTakesTheIdOfAPersonJustLost) {
    struct Case {
        const char* what;
        double newX;           // where the new id 9 appears
        double lostSeenAgo;    // since the lost tracked id 1 was last updated
        bool lostTracked;      // id 1 still owns a tracker
        std::int32_t expected; // the id person 9 ends up with
    };
    const Case cases[] = {
        {"close and recent", 100 + 0.59 * kScale, 0.4, true, 1},
        {"too far", 100 + 0.6 * kScale, 0.4, true, 9},
        {"seen 0.5 s ago", 100, 0.5, true, 9},
        {"no tracker", 100, 0.1, false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driver d;
        d.trackers = {1, 2};
        d.step(0.0, {person(1, 100), person(2, 400)});
        if (!c.lostTracked)
            d.trackers.erase(1);
        const double t = 1.0;
        d.seen[1] = t - c.lostSeenAgo;
        const Driver::Out out = d.step(t, {person(9, c.newX), person(2, 400)});
        EXPECT_EQ(out.ids[0], c.expected);
        EXPECT_EQ(d.roster.alias.count(9), c.expected == 1 ? 1u : 0u);
        if (c.expected == 1) {
            EXPECT_EQ(d.roster.alias.at(9), 1);
            EXPECT_DOUBLE_EQ(d.roster.lastPos[0].x, c.newX); // the old id's position moves along
        }
    }
}

TEST(Roster, NearerLostPersonWinsAndAnEarlierOneWinsATie) {
    struct Case {
        const char* what;
        double x3, x4, newX;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"nearer second", 100, 140, 135, 4},
        {"nearer first", 100, 140, 105, 3},
        {"tie", 100, 140, 120, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driver d;
        d.trackers = {3, 4, 5};
        d.step(0.0, {person(3, c.x3), person(4, c.x4), person(5, 600)});
        const Driver::Out out = d.step(0.2, {person(8, c.newX), person(5, 600)});
        EXPECT_EQ(out.ids[0], c.expected);
    }
}

TEST(Roster, ProbationRamps) {
    struct Case {
        const char* what;
        std::uint64_t count;
        double lastChange;
        double after; // seconds after the tracker was made
        double gate;
    };
    const double t0 = 100.0;
    const Case cases[] = {
        {"single tracker", 1, -1e9, 0.0, 1.0},
        {"waits 0.2 s", 2, -1e9, 0.2, 0.0},
        {"half way", 2, -1e9, 0.35, 0.5},
        {"open at 0.5 s", 2, -1e9, 0.5, 1.0},
        {"after a disturbance: waits 1 s", 2, t0 - 1.9, 1.0, 0.0},
        {"after a disturbance: half way", 2, t0 - 1.9, 1.25, 0.5},
        {"after a disturbance: open at 1.5 s", 2, t0 - 1.9, 1.5, 1.0},
        {"a disturbance 2 s before", 2, t0 - 2.0, 0.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersonRoster roster;
        roster.lastChange = c.lastChange;
        roster.onNewTracker(7, t0, c.count);
        EXPECT_NEAR(roster.probGate(7, t0 + c.after), c.gate, 1e-12);
        EXPECT_EQ(roster.prob.count(7), c.gate >= 1.0 ? 0u : 1u);
    }
}

TEST(Roster, LostPersonFadesAsAPhantom) {
    Driver d;
    d.trackers = {1, 2};
    double t = 0.0;
    // Person 1 is present for 0.1 s (four frames), then lost while person 2 stays.
    for (int i = 0; i < 4; ++i, t += kFrame)
        d.step(t, {person(1, 100), person(2, 400)});
    const double lostAt = t;
    Driver::Out out = d.step(t, {person(2, 400)});
    ASSERT_EQ(d.roster.phantoms.size(), 1u);
    EXPECT_EQ(d.roster.phantoms[0].id, 1);
    EXPECT_NEAR(d.roster.phantoms[0].hold, 0.1, 1e-12);
    EXPECT_EQ(out.gateOf(1), 1.0);
    EXPECT_EQ(out.paramsOf(1).weight, 0.5);
    EXPECT_TRUE(out.paramsOf(1).hidden);

    // Step through the fade: the gate holds for 0.1 s, falls to 0 by 0.6 s, the phantom is gone at 1.4 s.
    std::optional<double> removedAfter;
    while (t < lostAt + 2.0) {
        t += kFrame;
        out = d.step(t, {person(2, 400)});
        const double after = t - lostAt;
        const std::optional<double> gate = out.gateOf(1);
        if (!gate) {
            removedAfter = after;
            break;
        }
        const Params& p = out.paramsOf(1);
        if (after >= 0.15) {
            EXPECT_EQ(p.weight, 0.0) << after;
        }
        if (after < 0.1 - 1e-9) {
            EXPECT_EQ(*gate, 1.0) << after;
        }
        if (after > 0.6 + 1e-9) {
            EXPECT_EQ(*gate, 0.0) << after;
        }
        if (after > 0.2 && after < 0.5) {
            EXPECT_TRUE(*gate > 0.0 && *gate < 1.0) << after;
        }
    }
    ASSERT_TRUE(removedAfter);
    EXPECT_NEAR(*removedAfter, 1.4, kFrame);
    EXPECT_EQ(d.roster.pres.count(1), 0u);
}

TEST(Roster, PhantomMaskPrefersARecentSecondMask) {
    struct Case {
        const char* what;
        double secondAge;
        float expected;
    };
    const Case cases[] = {{"recent", 0.59, 7.0f}, {"old", 0.61, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driver d;
        d.trackers = {1, 2};
        d.step(0.0, {person(1, 100), person(2, 400)});
        const double t = kFrame;
        d.masks[1].second = std::pair{t - c.secondAge, grid(7)};
        const Driver::Out out = d.step(t, {person(2, 400)});
        ASSERT_EQ(out.phantomMasks.size(), 1u);
        EXPECT_EQ(out.phantomMasks[0].mask->data[0], 1.0f);
        EXPECT_EQ(out.phantomMasks[0].mask2->data[0], c.expected);
    }
}

TEST(Roster, NobodyInViewDropsEveryPhantom) {
    Driver d;
    d.trackers = {1, 2};
    d.step(0.0, {person(1, 100), person(2, 400)});
    d.step(kFrame, {person(2, 400)});
    ASSERT_EQ(d.roster.phantoms.size(), 1u);
    const Driver::Out out = d.step(2 * kFrame, {});
    EXPECT_TRUE(out.ids.empty());
    EXPECT_TRUE(out.gates.empty());
    EXPECT_TRUE(d.roster.phantoms.empty());

    // Both people committed, then nobody: no phantom is made.
    Driver e;
    e.step(0.0, {person(1, 100), person(2, 400)});
    e.step(kFrame, {});
    EXPECT_TRUE(e.roster.phantoms.empty());
}

TEST(Roster, ReturningPersonReplacesTheirPhantomAndKeepsTheirPresence) {
    Driver d;
    d.trackers = {1, 2};
    double t = 0.0;
    for (int i = 0; i < 10; ++i, t += kFrame)
        d.step(t, {person(1, 100), person(2, 400)});
    d.step(t, {person(2, 400)});
    t += 0.5;
    const Driver::Out out = d.step(t, {person(1, 100), person(2, 400)});
    EXPECT_TRUE(d.roster.phantoms.empty());
    EXPECT_EQ(d.roster.pres.at(1).since, 0.0);
    EXPECT_EQ(out.gateOf(1), 1.0);
    EXPECT_FALSE(out.paramsOf(1).hidden);
}

TEST(Roster, PhantomRelationsOnlyFillGaps) {
    Driver d;
    d.trackers = {1, 2, 3};
    const FrontMap relations = {{{1, 2}, 1}, {{1, 3}, 0}, {{2, 3}, -1}};
    d.step(0.0, {person(1, 100), person(2, 400), person(3, 700)}, relations);
    EXPECT_EQ(d.roster.frontsOf(1), (FrontMap{{{1, 2}, 1}, {{1, 3}, 0}}));
    d.step(kFrame, {person(2, 400), person(3, 700)}, relations);
    FrontMap out = {{{1, 2}, 0}};
    d.roster.mergeFronts(out);
    EXPECT_EQ(out, (FrontMap{{{1, 2}, 0}, {{1, 3}, 0}}));

    // Committing the roster's own relations keeps them.
    d.roster.commit(1.0, {}, {}, d.roster.fronts);
    EXPECT_EQ(d.roster.fronts, relations);
    EXPECT_TRUE(d.roster.last.empty());
}

TEST(Roster, LongStreamOfChurningIdsKeepsItsStateBounded) {
    Driver d;
    double t = 0.0;
    std::size_t largest = 0;
    for (int frame = 0; frame < 20000; ++frame, t += kFrame) {
        // Three people at a time, each id lives for about a second before a new one replaces it.
        const std::int32_t base = frame / 30;
        std::vector<RosterPerson> persons;
        for (std::int32_t k = 0; k < 3; ++k)
            persons.push_back(person(base * 3 + k, 100 + 250 * k + (frame % 30) * 3));
        d.step(t, persons);
        // The renderer drops the trackers of ids gone for a while; then the roster forgets them.
        std::erase_if(d.trackers, [&](std::int32_t id) { return t - d.seen[id] > 2.0; });
        if (frame % 30 == 0)
            d.roster.prune(t, 10.0, [&](std::int32_t id) { return d.trackers.count(id) != 0; });
        largest = std::max({largest, d.roster.lastPos.size(), d.roster.pres.size(), d.roster.prob.size(),
                            d.roster.alias.size(), d.roster.phantoms.size()});
    }
    EXPECT_LT(largest, 1000u);
}

TEST(Roster, PruningKeepsWhatTheIdentityCheckStillUses) {
    PersonRoster roster;
    roster.lastPos = {{1, 99.6, 0, 0}, {2, 99.0, 0, 0}, {3, 50.0, 0, 0}};
    roster.pres = {{1, {1, 95, 0}}, {2, {1, 89.9, 0}}, {3, {1, 50, 0}}};
    roster.alias = {{10, 1}, {11, 2}, {12, 3}};
    roster.prob = {{1, {99, 0.2, 0.3}}, {2, {80, 0.2, 0.3}}};
    roster.prune(100.0, 10.0, [](std::int32_t id) { return id == 3; });
    ASSERT_EQ(roster.lastPos.size(), 2u);
    EXPECT_EQ(roster.lastPos[0].id, 1); // seen 0.4 s ago
    EXPECT_EQ(roster.lastPos[1].id, 3); // owns a tracker
    EXPECT_EQ(roster.pres.count(2), 0u);
    EXPECT_EQ(roster.pres.count(3), 1u);
    EXPECT_EQ(roster.alias, (std::map<std::int32_t, std::int32_t>{{10, 1}, {12, 3}}));
    EXPECT_EQ(roster.prob.count(1), 1u);
    EXPECT_EQ(roster.prob.count(2), 0u);
}
