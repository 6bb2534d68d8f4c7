// Two streamers' plans at the pace of the workers that answer for them: the render road publishes
// a snapshot every frame holding the newest answers of the body and face workers, the adapters
// read it, the binder binds and the plan decides. On a fast machine the answers come every frame;
// on a software renderer or a loaded machine frames come a few a second and the answers a second
// or more apart, and each streamer must still keep their own profile in every frame, while a
// worker that falls silent still lets its people go and a person who left is gone at once.
#include "person/body_adapter.h"
#include "person/hub.h"
#include "person/pair_binder.h"
#include "person/plan_decisions.h"
#include "person/recognizer_adapter.h"
#include "person_snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ov::base;
using namespace ov::base::impl;
using namespace ov::line_b;

struct Pace {
    const char* name;
    double frame;   // seconds between rendered frames
    double answer;  // seconds between the captures the workers answer for
    double latency; // seconds from a capture until its answer is in the published snapshot
};

const Pace kPaces[] = {
    {"a fast machine: every frame answered", 1.0 / 30, 1.0 / 30, 1.0 / 30},
    {"a busy machine: 10 frames a second, answers every other frame", 0.1, 0.2, 0.1},
    {"4 frames a second, answers every third frame", 0.25, 0.75, 0.5},
    {"2 frames a second, answers 1.5 s apart", 0.5, 1.5, 0.5},
    {"1.4 frames a second, answers every other frame", 0.7, 1.4, 0.7},
    // A frame is staged, handed to the worker a frame later and its answer published a frame after
    // the worker's: at three frames a second on a loaded machine every frame is answered, but each
    // answer is in a second after its capture, longer than three of the gaps.
    {"about 3 frames a second, every frame answered a second after its capture", 0.3, 0.3, 1.0},
};

constexpr std::int32_t kFirst = 1, kSecond = 2; // the streamers' profiles

// The first man stands left, the second right, each with his face in his head; the face worker
// names and vouches for both.
FaceIn faceOf(std::int32_t person) {
    const float left = person == kFirst ? 200.0f : 650.0f;
    return {std::uint32_t(person), left, 100, 100, 100, person, 0.9, true};
}

// The face as the face worker gives it while its recognition does not vouch for a name (between
// recognition steps on a slow machine, or when a name's hold has lapsed).
FaceIn unnamed(FaceIn face) {
    face.person = 0;
    face.similarity = std::nan("");
    face.vouched = false;
    return face;
}

BodyPersonIn bodyOf(std::int32_t person) {
    return standing(person, person == kFirst ? 50.0f : 550.0f);
}

// The centre of the man's face, normalised.
Point faceCentre(std::int32_t person) {
    const FaceIn f = faceOf(person);
    return {(f.x + f.w / 2) / 1000.0f, (f.y + f.h / 2) / 1000.0f};
}

// The profile the plan gives the man's face: that of the slot whose upper body holds it; 0 when
// no slot takes a profile there.
std::int32_t profileAt(const ApplyFrame& plan, std::int32_t person) {
    const Point c = faceCentre(person);
    for (const SlotApply& slot : plan.slots)
        if (slot.source == kProfile && slot.box.x <= c.x && c.x <= slot.box.x + slot.box.w &&
            slot.box.y - 0.05f * slot.box.h <= c.y && c.y <= slot.box.y + 0.5f * slot.box.h)
            return slot.profile;
    return 0;
}

// One filter's person layer, frame by frame, with workers answering at a pace.
class Layer {
public:
    explicit Layer(const Pace& pace) : pace_(pace) { Hub::instance().attach(&owner_, nullptr); }
    ~Layer() { Hub::instance().detach(&owner_); }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // The frame at `t`: the newest answer in by then (none newer from a silent worker) is
    // published, read, bound and planned.
    const ApplyFrame& frameAt(double t) {
        Snapshot s;
        s.time = t;
        s.hasFaces = true;
        s.hasBodies = true;
        // Counted in whole answers, so that the same answer always has the same capture time.
        double answers = std::floor((t - pace_.latency) / pace_.answer + 1e-9);
        while (answers * pace_.answer >= silentFrom)
            answers -= 1;
        const double captured = answers * pace_.answer;
        if (captured >= 0) {
            if (captured != lastAnswer)
                longestDelay = std::max(longestDelay, t - captured);
            lastAnswer = captured;
            s.body = bodyPart(captured, {});
            s.anchor.time = captured;
            s.anchor.multi = true;
            s.anchor.width = 1000;
            s.anchor.height = 1000;
            const bool named = captured < namesLapse || captured >= namesLapse + 4.0;
            for (const std::int32_t person : {kFirst, kSecond}) {
                if (person == kSecond && captured >= secondLeaves)
                    continue;
                s.body.people.push_back(bodyOf(person));
                s.anchor.faces.push_back(named ? faceOf(person) : unnamed(faceOf(person)));
            }
        }
        Hub::instance().publish(&owner_, s);
        recognizer_.fillLatestAt(t, identity_);
        tracker_.fillLatestAt(t, bodies_);
        binder_.step(identity_, bodies_, t, pair_);
        ApplyRules rules;
        rules.active = true;
        const ParamsLookup lookup = [](std::int32_t id, PersonParams& out) {
            out = PersonParams{};
            return id == kFirst || id == kSecond;
        };
        decide(pair_, false, rules, PersonParams{}, lookup, plan_);
        return plan_;
    }

    double namesLapse = 1e9;   // the face worker names nobody for four seconds of captures from then
    double secondLeaves = 1e9; // captures from then on no longer see the second man
    double silentFrom = 1e9;   // the workers answer for no capture from then on
    double lastAnswer = -1.0;  // the capture of the newest answer published
    double longestDelay = 0.0; // the longest time from a capture to the frame that first read its answer

private:
    Pace pace_;
    int owner_ = 0;
    Recognizer recognizer_;
    BodyTracker tracker_;
    PairBinder binder_;
    FrameIdentity identity_;
    FrameBody bodies_;
    PairFrame pair_;
    ApplyFrame plan_;
};

// Each man's profile, frame by frame, once bound (at the start answers take a few frames to come
// and be bound, which is not what is judged), whether the face worker names him all along or its
// names lapse for a while (its name hold ran out between slow recognition steps): a bound body
// keeps its person between names.
TEST(PlanAtAPace, EachStreamerKeepsTheirOwnProfileInEveryFrame) {
    for (const auto& [pace, lapse] : [] {
             std::vector<std::pair<Pace, double>> cases;
             for (const Pace& pace : kPaces)
                 for (const double lapse : {1e9, 15.0})
                     cases.emplace_back(pace, lapse);
             return cases;
         }()) {
        SCOPED_TRACE(std::string(pace.name) + (lapse < 1e9 ? ", names lapsing" : ""));
        Layer layer(pace);
        layer.namesLapse = lapse;
        int lost = 0;
        std::string first;
        for (int k = 0; k * pace.frame < 40.0; ++k) {
            const double t = k * pace.frame;
            const ApplyFrame& plan = layer.frameAt(t);
            if (t < 8.0)
                continue;
            const std::int32_t a = profileAt(plan, kFirst), b = profileAt(plan, kSecond);
            if (a == kFirst && b == kSecond)
                continue;
            if (lost++ == 0)
                first = "at " + std::to_string(t) + " s the first man has profile " + std::to_string(a) +
                        " and the second " + std::to_string(b) + ", " + std::to_string(plan.slots.size()) +
                        " slots, the newest answer " + std::to_string(t - layer.lastAnswer) + " s old";
        }
        EXPECT_EQ(lost, 0) << first;
    }
}

// A worker that falls silent lets its people go once its last answer is old for its pace (after a
// second on a fast machine, as before; else three of its gaps, or a quarter more than a gap and the
// longest time an answer took to be read, whichever is longer), and a man the workers no longer see loses his slot with
// the first answer that misses him.
TEST(PlanAtAPace, ASilentWorkerLetsItsPeopleGoAndAManWhoLeftIsGoneAtOnce) {
    for (const Pace& pace : kPaces) {
        SCOPED_TRACE(pace.name);
        Layer layer(pace);
        layer.secondLeaves = 12.0;
        layer.silentFrom = 20.0;
        double secondGone = -1.0, firstGone = -1.0;
        for (int k = 0; k * pace.frame < 40.0; ++k) {
            const double t = k * pace.frame;
            const ApplyFrame& plan = layer.frameAt(t);
            if (t < 8.0)
                continue;
            if (secondGone < 0 && profileAt(plan, kSecond) != kSecond)
                secondGone = t;
            if (firstGone < 0 && profileAt(plan, kFirst) != kFirst)
                firstGone = t;
            if (firstGone >= 0) {
                EXPECT_EQ(profileAt(plan, kFirst), 0) << t << " s: once gone, gone";
            }
        }
        // The first answer without him is in the snapshot `latency` after its capture.
        const double firstMiss = std::ceil(12.0 / pace.answer - 1e-9) * pace.answer + pace.latency;
        EXPECT_NEAR(secondGone, firstMiss, pace.frame + 1e-6) << "the second man's slot goes with him";
        const double lastCapture = std::ceil(20.0 / pace.answer - 1e-9) * pace.answer - pace.answer;
        const double limit = std::max({1.0, 3.0 * pace.answer, 1.25 * (pace.answer + layer.longestDelay)});
        EXPECT_GT(firstGone, lastCapture + limit - 1e-6) << "kept while the last answer is current";
        EXPECT_LE(firstGone, lastCapture + limit + pace.frame + 1e-6) << "then let go";
    }
}

} // namespace
