// The multi-person tracker driven by scenario tables on scripted people: the single-person loop,
// the switches into and out of multi mode, face seeding with cool-downs and strikes, slide vetoes,
// people followed through a jump of the picture, person-box probes and seeding, and the crowd rule.

#include "body/multi_person/multi_pose.h"
#include "body/multi_person/skeleton_measures.h"
#include "scripted_people.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

using namespace body_multi;
using body_multi::test::Person;
using body_multi::test::ScriptedModels;
using body_multi::test::standing;

namespace {

constexpr double kFrame = 1.0 / 30;

std::vector<std::int32_t> ids(const MultiPose::Out& out) {
    std::vector<std::int32_t> v;
    for (const auto& [id, res] : out.people)
        v.push_back(id);
    return v;
}

std::vector<FaceF> facesOf(ScriptedModels& models, std::initializer_list<int> keys) {
    std::vector<FaceF> out;
    for (int k : keys)
        out.push_back(models.person(k).faceF());
    return out;
}

struct Scene {
    ScriptedModels models{640, 360};
    MultiPose pose{models, 360, 640, true, true};
    double time = 0;

    MultiPose::Out frame(const std::vector<FaceF>* faces = nullptr) {
        time += kFrame;
        return pose.step(time, faces);
    }
    MultiPose::Out frame(std::initializer_list<int> faceKeys) {
        const std::vector<FaceF> faces = facesOf(models, faceKeys);
        return frame(&faces);
    }
};

} // namespace

TEST(RoiGeometry, UprightAndSidewaysRegions) {
    const Roi up = roiFromDelta(0, 0, 0, -10, 1.25);
    EXPECT_DOUBLE_EQ(up.size, 25.0);
    EXPECT_NEAR(up.angle, 0.0, 1e-12);
    const Roi side = roiFromDelta(0, 0, 10, 0, 1.25);
    EXPECT_DOUBLE_EQ(side.size, 25.0);
    EXPECT_NEAR(side.angle, std::numbers::pi / 2, 1e-12);
    const Roi down = roiFromDelta(0, 0, 0, 10, 1.25);
    EXPECT_NEAR(down.angle, -std::numbers::pi, 1e-12); // wrapped into [-pi, pi)
}

TEST(RoiGeometry, RegionsBeyondTheFrameSizeKeepTheirHeadSideEdge) {
    // The middle of the crop's top edge: where crop pixel (128, 0) lands.
    const auto top = [](const Roi& r) {
        return std::pair{r.cx + std::sin(r.angle) * r.size / 2, r.cy - std::cos(r.angle) * r.size / 2};
    };
    struct Case {
        const char* what;
        Roi roi;
        double size;
    };
    const Case cases[] = {
        {"inside the limit", {300, 200, 600, 0.3}, 600},         {"exactly the longer side", {300, 200, 640, 0}, 640},
        {"upright, hips far below", {300, 800, 2000, 0}, 640},   {"tilted", {300, 800, 2000, 0.4}, 640},
        {"upside down", {300, 0, 1500, -std::numbers::pi}, 640},
    };
    for (const Case& c : cases) {
        const Roi r = boundRoi(c.roi, 640, 360);
        EXPECT_DOUBLE_EQ(r.size, c.size) << c.what;
        EXPECT_DOUBLE_EQ(r.angle, c.roi.angle) << c.what;
        EXPECT_NEAR(top(r).first, top(c.roi).first, 1e-9) << c.what;
        EXPECT_NEAR(top(r).second, top(c.roi).second, 1e-9) << c.what;
    }
    const Roi odd{NAN, 0, NAN, 0};
    EXPECT_TRUE(std::isnan(boundRoi(odd, 640, 360).size)); // left for the caller's finiteness check
}

TEST(RoiGeometry, AFollowedRegionHoldsStillThroughNoiseAndFollowsAMove) {
    const Roi held{300, 200, 400, 0.1};
    struct Case {
        const char* what;
        Roi next;
        bool kept;
    };
    const Case cases[] = {
        {"the same region", held, true},
        {"shifted by 4 % of the side", {316, 200, 400, 0.1}, true},
        {"grown by 4 %", {300, 200, 416, 0.1}, true},
        {"turned by 0.07 rad", {300, 200, 400, 0.17}, true},
        {"turned across the wrap", {300, 200, 400, 0.1 - 2 * std::numbers::pi + 0.05}, true},
        {"shifted by 6 % of the side", {300, 224, 400, 0.1}, false},
        {"grown by 6 %", {300, 200, 424, 0.1}, false},
        {"turned by 0.1 rad", {300, 200, 400, 0.2}, false},
        {"not a number", {NAN, 200, 400, 0.1}, false},
    };
    for (const Case& c : cases) {
        const Roi r = steadyRoi(held, c.next);
        const Roi& want = c.kept ? held : c.next;
        EXPECT_TRUE(r.cx == want.cx || (std::isnan(r.cx) && std::isnan(want.cx))) << c.what;
        EXPECT_EQ(r.cy, want.cy) << c.what;
        EXPECT_EQ(r.size, want.size) << c.what;
        EXPECT_EQ(r.angle, want.angle) << c.what;
    }
    EXPECT_EQ(steadyRoi(Roi{}, held).size, held.size) << "a region without a side is replaced";
}

TEST(MultiPose, CarriedRegionsStayWithinTheFrameSize) {
    ScriptedModels models(640, 360);
    // A person whose alignment points put the region centre far below the frame.
    models.people.push_back(standing(1, 320, 100, 150)); // a region of 750 pixels
    MultiPose pose(models, 360, 640, true, true);
    pose.step(0.0, nullptr);
    ASSERT_TRUE(pose.soloRoi);
    EXPECT_LE(pose.soloRoi->size, 640.0);
}

TEST(BigFaces, KeepsFacesNearTheLargestAndAboveTheFloor) {
    ScriptedModels models(640, 360);
    MultiPose pose(models, 360, 640, true, true);
    const auto sized = [](std::initializer_list<double> sizes) {
        std::vector<FaceF> v;
        for (double s : sizes)
            v.push_back(FaceF{1, 0, 0, s, s / 2});
        return v;
    };
    EXPECT_EQ(pose.bigFacesF(sized({100, 45, 39})).size(), 2u);
    EXPECT_EQ(pose.bigFacesF(sized({10.8})).size(), 1u); // 3 % of 360
    EXPECT_EQ(pose.bigFacesF(sized({10.7})).size(), 0u);
    EXPECT_TRUE(pose.bigFacesF({}).empty());
}

TEST(SingleMode, FollowsOnePersonWithOneDetectorRun) {
    Scene scene;
    scene.models.people = {standing(1, 320, 60)};
    for (int i = 0; i < 5; ++i) {
        const auto out = scene.frame();
        EXPECT_EQ(ids(out), (std::vector<std::int32_t>{0}));
    }
    EXPECT_EQ(scene.models.count.detectCalls, 1);
    EXPECT_EQ(scene.models.count.landmarkCalls, 5);
    EXPECT_FALSE(scene.pose.multi);
}

TEST(SingleMode, NobodyRunsTheDetectorEveryFrame) {
    Scene scene;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(scene.frame().people.empty());
    EXPECT_EQ(scene.models.count.detectCalls, 3);
    EXPECT_EQ(scene.models.count.landmarkCalls, 0);
}

TEST(SingleMode, AWeakResultGetsOneDetectorRetryInTheSameFrame) {
    Scene scene;
    scene.models.people = {standing(1, 320, 60)};
    scene.frame();
    // The person steps aside: the held region loses them, the detector finds them again at once.
    scene.models.person(1).cx = 100;
    const auto moved = scene.frame();
    EXPECT_EQ(ids(moved), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(scene.models.count.detectCalls, 2);
    EXPECT_EQ(scene.models.count.landmarkCalls, 3);
    // Too weak everywhere: one retry, then nobody.
    scene.models.person(1).presence = 0.49;
    EXPECT_TRUE(scene.frame().people.empty());
    EXPECT_FALSE(scene.pose.soloRoi.has_value());
}

TEST(ModeSwitch, TwoFramesOfTwoFacesEnterMultiAndSeedTheSecondPerson) {
    Scene scene;
    scene.models.people = {standing(1, 180, 60), standing(2, 460, 60)};
    const auto first = scene.frame({1, 2});
    EXPECT_FALSE(scene.pose.multi);
    EXPECT_EQ(first.people.size(), 1u);
    const auto second = scene.frame({1, 2});
    EXPECT_TRUE(scene.pose.multi);
    ASSERT_EQ(ids(second), (std::vector<std::int32_t>{0, 1}));
    EXPECT_NEAR(second.people[0].second->pts[0].x, 180, 1e-9);
    EXPECT_NEAR(second.people[1].second->pts[0].x, 460, 1e-9);
    // Seeding ran with the known person hidden except the face being seeded.
    ASSERT_EQ(scene.models.lastMask.size(), 640u * 360u);
    // Both stay tracked on later frames, each run with the other hidden.
    const auto third = scene.frame({1, 2});
    EXPECT_EQ(ids(third), (std::vector<std::int32_t>{0, 1}));
    EXPECT_FALSE(scene.models.lastMask.empty());
}

TEST(ModeSwitch, OneFrameOfTwoFacesIsNotEnough) {
    Scene scene;
    scene.models.people = {standing(1, 180, 60), standing(2, 460, 60)};
    scene.frame({1, 2});
    scene.frame({1});
    scene.frame({1, 2});
    EXPECT_FALSE(scene.pose.multi);
    // A frame without a face list neither counts nor resets.
    scene.frame();
    scene.frame({1, 2});
    EXPECT_TRUE(scene.pose.multi);
}

TEST(ModeSwitch, CrowdsProlongMultiButNeverStartItOrSeed) {
    Scene scene;
    scene.models.people = {standing(1, 80, 60, 80), standing(2, 240, 60, 80), standing(3, 400, 60, 80),
                           standing(4, 560, 60, 80)};
    for (int i = 0; i < 4; ++i) {
        const auto out = scene.frame({1, 2, 3, 4});
        EXPECT_TRUE(out.crowd);
    }
    EXPECT_FALSE(scene.pose.multi);
    scene.frame({1, 2});
    scene.frame({1, 2});
    ASSERT_TRUE(scene.pose.multi);
    ASSERT_EQ(scene.pose.tracks.size(), 2u);
    for (int i = 0; i < 60; ++i)
        scene.frame({1, 2, 3, 4});
    EXPECT_TRUE(scene.pose.multi);
    EXPECT_EQ(scene.pose.tracks.size(), 2u); // no seeding in a crowd
}

TEST(ModeSwitch, LeavingMultiKeepsTheMostProminentPerson) {
    Scene scene;
    scene.models.people = {standing(1, 150, 60), standing(2, 330, 60)};
    scene.frame({1, 2});
    scene.frame({1, 2});
    ASSERT_EQ(scene.pose.tracks.size(), 2u);
    // The first person leaves; with one track and no faces multi mode ends 1.2 s after the evidence.
    scene.models.people.erase(scene.models.people.begin());
    const double evidence = scene.time;
    MultiPose::Out out;
    while (scene.pose.multi)
        out = scene.frame();
    EXPECT_GE(scene.time - evidence, 1.2);
    EXPECT_LT(scene.time - evidence, 1.2 + kFrame + 1e-9);
    EXPECT_EQ(ids(out), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(scene.pose.soloId, 1);
}

TEST(ModeSwitch, AWorkerSlowerThanTheHoldKeepsPeopleItSeesAtEveryStep) {
    Scene scene;
    scene.models.people = {standing(1, 150, 60), standing(2, 430, 60)};
    scene.frame({1, 2});
    scene.frame({1, 2});
    ASSERT_TRUE(scene.pose.multi);
    // Steps 1.5 s and 3 s apart without face lists, both people seen at each: nobody is lost.
    for (const double gap : {1.5, 3.0, 1.5}) {
        scene.time += gap;
        const auto out = scene.pose.step(scene.time, nullptr);
        EXPECT_TRUE(scene.pose.multi) << gap;
        EXPECT_EQ(ids(out), (std::vector<std::int32_t>{0, 1})) << gap;
    }
    // A step that sees one person, then the next after the hold: multi mode ends.
    scene.models.people.erase(scene.models.people.begin());
    scene.time += 1.5;
    scene.pose.step(scene.time, nullptr);
    EXPECT_TRUE(scene.pose.multi) << "the evidence is 1.5 s old but no step had missed it";
    scene.time += 1.5;
    scene.pose.step(scene.time, nullptr);
    EXPECT_FALSE(scene.pose.multi);

    // A worker paused for 20 s checks its tracks anew: one person gone, the other kept until the hold
    // has passed on steps that saw only one.
    Scene paused;
    paused.models.people = {standing(1, 150, 60), standing(2, 430, 60)};
    paused.frame({1, 2});
    paused.frame({1, 2});
    paused.models.people.erase(paused.models.people.begin());
    paused.time += 20;
    const auto after = paused.pose.step(paused.time, nullptr);
    EXPECT_TRUE(paused.pose.multi);
    EXPECT_EQ(ids(after), (std::vector<std::int32_t>{1}));
    paused.time += 0.1;
    paused.pose.step(paused.time, nullptr);
    EXPECT_FALSE(paused.pose.multi) << "the last step with both is more than 1.2 s old";
}

TEST(ModeSwitch, ExitPicksWiderShouldersThenTheCentreThenTheEarlierTrack) {
    const struct {
        double x1, s1, x2, s2;
        std::int32_t kept;
    } cases[] = {
        {100, 100, 500, 140, 8}, // wider shoulders win
        {200, 100, 330, 100, 8}, // equal widths: closer to the centre line
        {220, 100, 420, 100, 7}, // equal scores: the earlier track
    };
    for (const auto& c : cases) {
        ScriptedModels models(640, 360);
        models.people = {standing(1, c.x1, 40, c.s1), standing(2, c.x2, 40, c.s2)};
        MultiPose pose(models, 360, 640, true, true);
        pose.multi = true;
        for (int k : {1, 2}) {
            auto t = std::make_shared<PTrack>();
            t->id = 6 + k;
            t->res = models.landmarks(
                Roi{models.person(k).hips().x, models.person(k).hips().y, 5 * models.person(k).s, 0}, nullptr);
            t->roi = roiOf(*t->res);
            pose.tracks.push_back(t);
        }
        const auto people = pose.exitMulti();
        EXPECT_EQ(pose.soloId, c.kept) << c.x1;
        ASSERT_EQ(people.size(), 1u);
        EXPECT_EQ(people[0].first, c.kept);
    }
}

TEST(Tracks, ThreeSlideVetoesKeepTheOldResultAndTheFourthDropsTheTrack) {
    Scene scene;
    scene.models.people = {standing(1, 200, 60), standing(2, 330, 60)};
    scene.frame({1, 2});
    scene.frame({1, 2});
    ASSERT_EQ(scene.pose.tracks.size(), 2u);
    // From now on the second person's region answers with the first person.
    scene.models.person(2).slideOnto = 1;
    for (int veto = 1; veto <= 3; ++veto) {
        const auto out = scene.frame();
        ASSERT_EQ(out.people.size(), 2u) << veto;
        EXPECT_NEAR(out.people[1].second->pts[0].x, 330, 1e-9);
        EXPECT_EQ(scene.pose.tracks[1]->slides, veto);
    }
    const auto out = scene.frame();
    EXPECT_EQ(ids(out), (std::vector<std::int32_t>{0}));
}

TEST(Tracks, YoungFaceSeededTracksLostSoonAreStruck) {
    const struct {
        double lostAfter;
        std::size_t strikes;
    } cases[] = {{0.9, 1}, {1.1, 0}};
    for (const auto& c : cases) {
        Scene scene;
        scene.models.people = {standing(1, 180, 60), standing(2, 460, 60)};
        scene.frame({1, 2});
        scene.frame({1, 2});
        ASSERT_EQ(scene.pose.tracks.size(), 2u);
        const double born = scene.pose.tracks[1]->born;
        while (scene.time + kFrame - born < c.lostAfter)
            scene.frame({1, 2});
        scene.models.person(2).presence = 0.2;
        scene.frame({1, 2});
        EXPECT_EQ(scene.pose.strikes.size(), c.strikes) << c.lostAfter;
    }
}

TEST(Tracks, AFailedSeedCoolsItsSpotDown) {
    Scene scene;
    scene.models.people = {standing(1, 180, 60), standing(2, 460, 60)};
    scene.models.person(2).presence = 0.3; // the face is there, the body cannot be found
    scene.frame({1, 2});
    scene.frame({1, 2});
    ASSERT_TRUE(scene.pose.multi);
    ASSERT_EQ(scene.pose.cools.size(), 1u);
    const int runs = scene.models.count.landmarkCalls;
    scene.frame({1, 2}); // within 0.5 s: the spot is cooling, only the track's own run
    EXPECT_EQ(scene.models.count.landmarkCalls, runs + 1);
    const double cooledAt = scene.pose.cools.front().time;
    while (scene.time + kFrame - cooledAt < 0.5)
        scene.frame({1, 2});
    const int beforeExpiry = scene.models.count.landmarkCalls;
    scene.frame({1, 2});
    // The expired spot is pruned and seeding is tried again; it fails again and sets a new spot.
    EXPECT_EQ(scene.models.count.landmarkCalls, beforeExpiry + 2);
    ASSERT_EQ(scene.pose.cools.size(), 1u);
    EXPECT_EQ(scene.pose.cools.front().time, scene.time);
}

TEST(Strikes, RepeatedLossesAtOneSpotCoolDownLonger) {
    ScriptedModels models(640, 360);
    MultiPose pose(models, 360, 640, true, true);
    const double expected[] = {1, 2, 4, 4};
    for (int i = 0; i < 4; ++i) {
        pose.strike(i * 1.0, 100.0f + static_cast<float>(i), 100.0f, 50);
        EXPECT_EQ(pose.cools.back().duration, expected[i]) << i;
    }
    EXPECT_EQ(pose.strikes.size(), 1u);
    EXPECT_EQ(pose.strikes[0].count, 4);
    pose.strike(5.0, 300.0f, 100.0f, 50);
    EXPECT_EQ(pose.strikes.size(), 2u);
}

TEST(Probe, TwoSuccessfulSingleModeProbesSwitchToMulti) {
    Scene scene;
    scene.models.people = {standing(1, 200, 60), standing(2, 450, 70)};
    scene.models.person(2).detectable = false; // only the person-box model sees the second person
    for (int i = 1; i <= 29; ++i) {
        scene.frame();
        EXPECT_EQ(scene.models.count.yoloxCalls, i / 15) << i;
    }
    EXPECT_EQ(scene.pose.probeHits, 1);
    EXPECT_FALSE(scene.pose.multi);
    const auto switching = scene.frame();
    EXPECT_EQ(ids(switching), (std::vector<std::int32_t>{0})); // still answered from single mode
    EXPECT_TRUE(scene.pose.multi);
    ASSERT_EQ(scene.pose.tracks.size(), 2u);
    EXPECT_EQ(scene.pose.tracks[1]->id, 1);
    const auto next = scene.frame();
    EXPECT_EQ(ids(next), (std::vector<std::int32_t>{0, 1}));
}

TEST(Probe, RejectsBoxesOfKnownBlurryOrTooSmallPeople) {
    const struct {
        const char* name;
        double secondScale;
        double secondSharpness;
        double secondX;
        std::size_t found;
    } cases[] = {
        {"plausible", 100, 100, 450, 1},
        {"blurry", 100, 20, 450, 0},
        {"too small", 50, 100, 450, 0},
        {"same place", 100, 100, 205, 0},
    };
    for (const auto& c : cases) {
        ScriptedModels models(640, 360);
        models.people = {standing(1, 200, 60),
                         standing(2, c.secondX, 60, c.secondScale).withSharpness(c.secondSharpness)};
        MultiPose pose(models, 360, 640, true, true);
        const auto known = models.landmarks(Roi{200, 230, 500, 0}, nullptr);
        const auto found = pose.probeYolo({known}, 0.6, false);
        EXPECT_EQ(found.size(), c.found) << c.name;
    }
}

TEST(Probe, ABoxSeenTwiceWithinTheWindowBecomesATrack) {
    const struct {
        double gap;
        bool tracked;
    } cases[] = {{0.33, true}, {0.66, false}};
    for (const auto& c : cases) {
        ScriptedModels models(640, 360);
        models.people = {standing(1, 200, 60), standing(2, 450, 60)};
        MultiPose pose(models, 360, 640, true, true);
        auto t = std::make_shared<PTrack>();
        t->id = 0;
        t->res = models.landmarks(Roi{200, 230, 500, 0}, nullptr);
        t->roi = roiOf(*t->res);
        pose.tracks = {t};
        pose.seedYolo(0.0);
        EXPECT_EQ(pose.tracks.size(), 1u);
        ASSERT_EQ(pose.pends.size(), 1u);
        pose.seedYolo(c.gap);
        EXPECT_EQ(pose.tracks.size() == 2, c.tracked) << c.gap;
        EXPECT_EQ(pose.pends.size(), c.tracked ? 0u : 1u);
    }
}

TEST(SeedingFace, CoverageByNoseEyesOrHead) {
    Person p = standing(1, 100, 100, 100);
    const auto pts = p.points();
    const struct {
        Face face;
        bool covered;
    } cases[] = {
        {Face{1, 100 + 25, 100, 25, 25}, true},   // nose exactly k w / 2 to the side
        {Face{1, 100 + 25.1, 100, 25, 30}, true}, // outside the box, head centre within the size
        {Face{1, 100 + 60, 100, 25, 25}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(covers(pts, c.face, 2.0), c.covered) << c.face.cx;
}

// A face seeds the body the pose detector finds below it in the detector's own region, unless that
// region's axis is turned more than a quarter turn from upright (the head below the hips, as the
// detector reports a man behind a podium and a microphone, where the landmarks fit nobody); then
// the upright region below the face serves, and the person is seeded.
TEST(SeedingFace, ADetectionTurnedPastAQuarterTurnGivesWayToTheUprightRegion) {
    for (const double tilt : {0.0, 0.5, -1.2, 2.3, -2.3, std::numbers::pi}) {
        Scene scene;
        Person p = standing(1, 320, 80, 60);
        p.detectedTilt = tilt;
        scene.models.people = {p};
        std::optional<Roi> roi;
        const std::shared_ptr<PRes> r = scene.pose.seed(p.faceF(), roi);
        ASSERT_TRUE(r) << "tilt " << tilt;
        ASSERT_TRUE(roi) << "tilt " << tilt;
        EXPECT_NEAR(r->pts[0].x, p.points()[0].x, 1e-9) << "tilt " << tilt;
        EXPECT_NEAR(roi->angle, 0.0, 1e-9) << "tilt " << tilt;
    }
}

// The picture jumps sideways with two people in it: both are answered on their new places in the
// first frame after the jump, under the ids they had. A short jump moves one person towards where
// the other was (no slide, since the other moved alike); a longer one puts them where the other's
// mask of the last frame lies (that mask no longer hides them); the longest takes them out of
// their held regions (the person boxes take each to their own place). And back again.
TEST(Tracks, APictureThatJumpsIsFollowedAtOnceUnderTheSameIds) {
    for (const double jump : {30.0, -30.0, 100.0, -100.0, 200.0}) {
        SCOPED_TRACE(jump);
        Scene scene;
        const double left = jump > 0 ? 150 : 300;
        scene.models.people = {standing(1, left, 60), standing(2, left + 130, 60)};
        for (int i = 0; i < 3; ++i)
            scene.frame({1, 2});
        ASSERT_EQ(scene.pose.tracks.size(), 2u);
        for (const double by : {jump, -jump}) {
            for (Person& p : scene.models.people)
                p.cx += by;
            const auto out = scene.frame();
            ASSERT_EQ(ids(out), (std::vector<std::int32_t>{0, 1})) << "after moving by " << by;
            EXPECT_NEAR(out.people[0].second->pts[0].x, scene.models.person(1).cx, 1e-9) << by;
            EXPECT_NEAR(out.people[1].second->pts[0].x, scene.models.person(2).cx, 1e-9) << by;
        }
    }
}

// Two people whose bodies the frame cuts off below the shoulders: the landmark model places such a
// body partly where the run's region expects it and only the head where it is, so in the region a
// jump left behind the shoulders move by part of the jump, often too little to count as a move,
// and the region the answer gives lies inside the held region's dead zone. Each region is taken
// along by the whole jump, the answers come out on the bodies and stay there, and back again.
TEST(Tracks, APictureThatJumpsTakesEachRegionAlongByTheWholeJumpWhereTheBodyLags) {
    for (const double jump : {45.0, -45.0, 100.0, -100.0}) {
        SCOPED_TRACE(jump);
        Scene scene;
        scene.models.people = {standing(1, 200, 60), standing(2, 420, 60)};
        for (Person& p : scene.models.people)
            p.cropPull = 0.6;
        for (int i = 0; i < 3; ++i)
            scene.frame({1, 2});
        ASSERT_EQ(scene.pose.tracks.size(), 2u);
        for (const double by : {jump, -jump}) {
            for (Person& p : scene.models.people)
                p.cx += by;
            for (int frame = 1; frame <= 4; ++frame) {
                const auto out = scene.frame();
                ASSERT_EQ(ids(out), (std::vector<std::int32_t>{0, 1})) << "after moving by " << by;
                for (std::size_t k = 0; k < 2; ++k) {
                    const std::vector<Pt> body = scene.models.person(static_cast<int>(k) + 1).points();
                    const auto& pts = out.people[k].second->pts;
                    for (const std::size_t point : {11u, 12u, 23u, 24u})
                        EXPECT_NEAR(pts[point].x, body[point].x, 1.0)
                            << "person " << k + 1 << ", point " << point << ", frame " << frame << " after moving by "
                            << by;
                }
            }
        }
    }
}

// The picture jumps with two people side by side while the right one turns away (lost in their
// held region for the frame): the mask that person held lies where they were, still mostly on
// their own moved box, and now on the left person's moved body. The runs that look for the left
// person at their new place hide nothing of their own body; the held-region runs of the frame,
// made before anyone knows of the move, are not looked at.
TEST(Tracks, APersonFollowedAfterAJumpIsNotHiddenByAMaskLeftWhereTheOtherWas) {
    Scene scene;
    scene.models.people = {standing(1, 150, 60), standing(2, 300, 60)};
    for (int i = 0; i < 3; ++i)
        scene.frame({1, 2});
    ASSERT_EQ(scene.pose.tracks.size(), 2u);
    for (Person& p : scene.models.people)
        p.cx += 60;
    scene.models.person(2).presence = 0.3;
    const Person& left = scene.models.person(1);
    const Person& right = scene.models.person(2);
    const auto hidesOwnBody = [&](const std::vector<std::uint8_t>& mask) {
        const auto body = left.rect();
        int hidden = 0;
        for (int y = std::max(0, static_cast<int>(body[1])); y < std::min(360, static_cast<int>(body[3])); ++y)
            for (int x = std::max(0, static_cast<int>(body[0])); x < std::min(640, static_cast<int>(body[2])); ++x)
                hidden += mask[static_cast<std::size_t>(y * 640 + x)] != 0 ? 1 : 0;
        return hidden;
    };
    int runs = 0;
    int followRuns = 0;
    scene.models.seeLandmarkRun = [&](const Roi& roi, const std::vector<std::uint8_t>* mask) {
        runs += 1;
        const double toLeft = std::hypot(roi.cx - left.hips().x, roi.cy - left.hips().y);
        const double toRight = std::hypot(roi.cx - right.hips().x, roi.cy - right.hips().y);
        if (runs <= 2 || toLeft >= toRight)
            return; // a held-region run, or one looking for the right person
        followRuns += 1;
        if (mask) {
            EXPECT_EQ(hidesOwnBody(*mask), 0) << "follow run " << followRuns << " at " << roi.cx;
        }
    };
    scene.frame();
    EXPECT_GE(followRuns, 1);
}

// Still people, and people who move by less than their region follows, cost no person-box pass
// beyond the periodic search for newcomers, and keep their held regions.
TEST(Tracks, StillAndSlowPeopleCostNoPersonBoxPass) {
    Scene scene;
    scene.models.people = {standing(1, 150, 60), standing(2, 400, 60)};
    for (int i = 0; i < 3; ++i)
        scene.frame({1, 2});
    ASSERT_EQ(scene.pose.tracks.size(), 2u);
    const int before = scene.models.count.yoloxCalls;
    const int frames = scene.pose.multiFrames;
    for (int i = 0; i < 9; ++i) {
        for (Person& p : scene.models.people)
            p.cx += 2;
        scene.frame();
    }
    const int periodic = (scene.pose.multiFrames / 10) - (frames / 10);
    EXPECT_EQ(scene.models.count.yoloxCalls - before, periodic);
    EXPECT_EQ(scene.pose.tracks.size(), 2u);
}
