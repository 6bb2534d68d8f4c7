// What the filter core hands the person layer and the geometry worker: the body part of the hub
// snapshot made from a single-person body observation, read back by the body tracker adapter, and
// the geometry worker's recognition link over a real profile runtime.
#include "core/render/people/body_snapshot.h"
#include "core/session/profile_recognition.h"
#include "geometry/anchor_feed.h"
#include "person/body_adapter.h"
#include "person/hub.h"
#include "profiles/anchor_runtime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ov::base::impl::Hub;

// A person standing in the middle of a 640 x 480 frame, every landmark well visible.
body_shape::Observation standingPerson(std::int64_t captureNs) {
    body_shape::Observation o;
    o.captureNs = captureNs;
    o.score = 0.9f;
    for (std::size_t i = 0; i < o.points.size(); ++i) {
        const float row = static_cast<float>(i) / static_cast<float>(o.points.size());
        o.points[i] = {300.0f + 40.0f * static_cast<float>(i % 3), 60.0f + 380.0f * row};
        o.visibility[i] = 0.9f;
    }
    return o;
}

TEST(BodySnapshot, TheObservationReachesTheBodyTrackerAdapter) {
    const std::int64_t captureNs = 50'000'000'000;
    const body_shape::Observation observation = standingPerson(captureNs);
    ov::base::impl::BodyIn part;
    part.people.resize(3); // a reused snapshot's leftovers
    orvane::fillBodyPart(observation, 640, 480, part);
    EXPECT_EQ(part.time, 50.0);
    EXPECT_EQ(part.width, 640.0f);
    EXPECT_EQ(part.score, 0.9f);
    ASSERT_EQ(part.people.size(), 1u);
    EXPECT_EQ(part.people[0].id, 0);
    EXPECT_EQ(part.people[0].x[32], observation.points[32].x);
    EXPECT_EQ(part.people[0].y[0], observation.points[0].y);

    Hub& hub = Hub::instance();
    const int owner = 0;
    hub.attach(&owner, {});
    ov::base::impl::Snapshot snapshot;
    snapshot.time = 50.1;
    snapshot.hasBodies = true;
    snapshot.body = part;
    hub.publish(&owner, snapshot);
    ov::base::impl::BodyTracker tracker;
    const ov::base::FrameBody bodies = tracker.latestAt(50.2);
    hub.detach(&owner);
    ASSERT_EQ(bodies.bodies.size(), 1u);
    EXPECT_NEAR(bodies.bodies[0].bbox.x, 300.0 / 640.0, 1e-4);
    EXPECT_NEAR(bodies.bodies[0].conf, 0.9f, 1e-6);
}

TEST(BodySnapshot, AnObservationWithNobodyGivesNoBody) {
    body_shape::Observation nobody;
    nobody.captureNs = 50'000'000'000;
    nobody.status = body_shape::kStatusNobody;
    ov::base::BodyObs body;
    ov::base::impl::BodyIn part;
    orvane::fillBodyPart(nobody, 640, 480, part);
    ASSERT_EQ(part.people.size(), 1u);
    EXPECT_FALSE(ov::base::impl::bodyFromPixels(part.people[0], part.width, part.height, part.score, body));
}

// Two tracked people and one whose landmarks are cut short, from the multi-person worker.
body_multi::MultiResult twoTracked() {
    body_multi::MultiResult r;
    r.time = 40.5;
    r.width = 640;
    r.height = 360;
    for (const std::int32_t id : {4, 9, 11}) {
        body_multi::InPerson p;
        p.id = id;
        const std::size_t points = id == 11 ? 32 : 33;
        for (std::size_t i = 0; i < points; ++i) {
            p.pts.push_back({100.0 * id + double(i), 20.0 + 10.0 * double(i)});
            p.vis.push_back(0.8);
        }
        r.frame.persons.push_back(std::move(p));
    }
    return r;
}

TEST(BodySnapshot, EveryPersonTheMultiPersonWorkerTracksIsABodyWithItsTrackId) {
    const body_multi::MultiResult result = twoTracked();
    ov::base::impl::BodyIn part;
    part.people.resize(5); // a reused snapshot's leftovers
    ASSERT_TRUE(orvane::fillBodyPart(result, part));
    EXPECT_EQ(part.time, 40.5);
    EXPECT_EQ(part.width, 640.0f);
    EXPECT_EQ(part.height, 360.0f);
    EXPECT_EQ(part.score, -1.0f) << "the multi-person worker gives no confidence";
    ASSERT_EQ(part.people.size(), 2u) << "a person without all 33 landmarks is left out";
    EXPECT_EQ(part.people[0].id, 4);
    EXPECT_EQ(part.people[1].id, 9);
    EXPECT_EQ(part.people[1].x[32], 932.0f);
    EXPECT_EQ(part.people[1].y[32], 340.0f);
    EXPECT_FLOAT_EQ(part.people[1].visibility[0], 0.8f);

    for (const char* error : {"", "model failed"}) {
        body_multi::MultiResult unusable = twoTracked();
        unusable.error = error;
        if (*error == 0)
            unusable.width = 0;
        ov::base::impl::BodyIn kept = part;
        EXPECT_FALSE(orvane::fillBodyPart(unusable, kept)) << error;
        EXPECT_EQ(kept.people.size(), 2u) << "left untouched";
    }
}

TEST(ProfileRecognitionLink, NoRuntimeNoLink) {
    EXPECT_EQ(orvane::profileRecognition(nullptr), nullptr);
}

TEST(ProfileRecognitionLink, ReadsAndWritesTheRuntime) {
    auto runtime = std::make_shared<orvane::anchor::Runtime>();
    const auto link = orvane::profileRecognition(runtime);
    ASSERT_NE(link, nullptr);

    const std::uint64_t before = link->appliedCount();
    runtime->applied(3, "manual", {}, {}, "", 0);
    EXPECT_EQ(link->appliedCount(), before + 1);

    // The person the main face's doubt is checked against is the applied profile's, not the last
    // one recognised.
    runtime->live({orvane::anchor::kPresenceSingle, 1.0, 1, 1, {1}, true, 5, 1e18});
    ASSERT_EQ(runtime->status(1.0).person, 5);
    EXPECT_EQ(link->currentPerson(1.0), 3);

    EXPECT_FALSE(link->pairMode());
    runtime->setPair(true);
    EXPECT_TRUE(link->pairMode());
    link->publishPair(2.0, {{5, 1.0f, 2.0f, 30.0f, 40.0f, 7, true}, {8, 0.0f, 0.0f, 1.0f, 1.0f, 0, false}});
    const orvane::anchor::Status status = runtime->status(2.0);
    ASSERT_EQ(status.pairTags.size(), 2u);
    EXPECT_EQ(status.pairTags[0], (orvane::anchor::PairTag{5, 1.0f, 2.0f, 30.0f, 40.0f, 7, true}));
    EXPECT_EQ(status.pairTime, 2.0);

    // Without a loaded ruler folder a recognizer names nobody and its lease holds nobody.
    const auto recognizer = link->makeRecognizer();
    EXPECT_FALSE(recognizer->load("/nonexistent/anchor_ruler"));
    EXPECT_EQ(recognizer->leaseUntil(7), -1e18);
    const auto throttle = link->makeThrottle();
    EXPECT_TRUE(throttle->take(1.0));
    EXPECT_FALSE(throttle->take(1.001)) << "steps are at least about 29 ms apart";
    EXPECT_EQ(throttle->held(), 1u);
    throttle->clear();
    EXPECT_EQ(throttle->held(), 0u);
    EXPECT_TRUE(throttle->take(1.001));
}

} // namespace
