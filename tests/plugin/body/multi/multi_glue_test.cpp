// The multi-person field thread and its glue on synthetic results of two people: fields composed
// and published, duplicates queued once, recomposition without a new roster frame, generations,
// errors and exceptions, the renderer rebuilt on a new frame size, and the wall hook.

#include "body/body_multi/multi_glue_thread.h"
#include "multi/synthetic_people.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace body_multi;

namespace {

constexpr int kW = 320;
constexpr int kH = 180;

std::shared_ptr<MultiResult> twoPeople(std::uint64_t seq, double t, int w = kW, int h = kH) {
    auto r = std::make_shared<MultiResult>();
    r->seq = seq;
    r->time = t;
    r->width = w;
    r->height = h;
    r->frame =
        test::syntheticFrame(t, {test::syntheticPerson(1, 0.35 * w, w, h), test::syntheticPerson(2, 0.65 * w, w, h)});
    r->gray.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 60);
    r->rgb.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 60);
    return r;
}

body_shape::Amounts slimming(float slim) {
    body_shape::Amounts a;
    a.slim = slim;
    a.waist = slim;
    return a;
}

// Waits (at most 10 s) until the thread has published `count` fields in all since `thread` was
// made, collecting their render times.
struct Published {
    std::vector<float> render;
    std::vector<float> compose;
    std::uint32_t errors = 0;

    bool waitFor(MultiGlueThread& thread, std::size_t count) {
        return waitUntil(thread, [&] { return render.size() >= count; });
    }
    bool waitForErrors(MultiGlueThread& thread, std::uint32_t count) {
        return waitUntil(thread, [&] { return errors >= count; });
    }
    void take(MultiGlueThread& thread) {
        std::vector<float> r, c;
        thread.takeTimes(r, c, errors);
        render.insert(render.end(), r.begin(), r.end());
        compose.insert(compose.end(), c.begin(), c.end());
    }
    template <typename Done>
    bool waitUntil(MultiGlueThread& thread, Done&& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            take(thread);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

} // namespace

TEST(MultiGlue, ComposesAFieldOfTheAnalysedFrameAndRecomposesOnlyForNewAmounts) {
    MultiGlue glue;
    EXPECT_TRUE(PluginTracker::opts().first);
    EXPECT_FALSE(PluginTracker::opts().second);
    EXPECT_TRUE(PluginTracker::opts().third);
    bool composed = false;
    for (std::uint64_t i = 1; i <= 40; ++i)
        composed = glue.step(*twoPeople(i, static_cast<double>(i) / 30), slimming(0.8f), 2.0f, 2.0f, nullptr);
    ASSERT_TRUE(composed);
    const MultiField& field = glue.field();
    EXPECT_EQ(field.width, kW);
    EXPECT_EQ(field.gridWidth, (kW + 3) / 4);
    EXPECT_EQ(field.gridHeight, (kH + 3) / 4);
    EXPECT_EQ(field.data.size(), static_cast<std::size_t>(field.gridWidth * field.gridHeight * 4));
    EXPECT_EQ(field.key, 40u);
    EXPECT_DOUBLE_EQ(field.time, 40.0 / 30);
    EXPECT_EQ(field.people, 2);
    EXPECT_TRUE(field.nonZero) << "slimming moves the waists";

    Render<PluginTracker>* render = glue.render();
    const std::int32_t frames = static_cast<std::int32_t>(render->lastUpdate.size());
    EXPECT_FALSE(glue.step(*twoPeople(40, 40.0 / 30), slimming(0.8f), 2.0f, 2.0f, nullptr)) << "nothing new";
    body_shape::Amounts bustOnly = slimming(0.8f);
    bustOnly.bust = 1.0f;
    bustOnly.lineC = true;
    EXPECT_FALSE(glue.step(*twoPeople(40, 40.0 / 30), bustOnly, 2.0f, 2.0f, nullptr)) << "bust is not compared";
    const double renderMs = glue.field().renderMs;
    EXPECT_TRUE(glue.step(*twoPeople(40, 40.0 / 30), slimming(0.0f), 2.0f, 2.0f, nullptr)) << "recomposed";
    EXPECT_FALSE(glue.field().nonZero);
    EXPECT_EQ(glue.field().renderMs, renderMs) << "no new roster frame";
    EXPECT_EQ(glue.render(), render);
    EXPECT_EQ(static_cast<std::int32_t>(render->lastUpdate.size()), frames);

    // A new frame size builds a new renderer with new trackers.
    glue.step(*twoPeople(41, 41.0 / 30, 160, 90), slimming(0.8f), 4.0f, 4.0f, nullptr);
    EXPECT_EQ(glue.field().width, 160);
    EXPECT_EQ(glue.render()->width, 160);
}

// The analysed frame's border bars, found on its grey plane as the single-person body finds them,
// bound every person's warp: bars at the sides keep still sideways, bars above and below up and down.
TEST(MultiGlue, BorderBarsOfTheAnalysedFrameBoundTheField) {
    struct Case {
        const char* name;
        int left, right, top, bottom; // the picture between the bars
    };
    body_shape::Amounts amounts = slimming(0.8f);
    amounts.head = 1.0f; // a smaller head moves its pixels up and down as well
    for (const Case c : {Case{"pillarbox", 130, 190, 0, kH}, Case{"letterbox", 0, kW, 40, 110}}) {
        MultiGlue plain, barred;
        for (std::uint64_t i = 1; i <= 40; ++i) {
            const auto r = twoPeople(i, static_cast<double>(i) / 30);
            plain.step(*r, amounts, 1.0f, 1.0f, nullptr);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const bool picture = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                    r->gray[static_cast<std::size_t>(y * kW + x)] =
                        picture ? static_cast<std::uint8_t>(90 + 40 * std::sin(0.3 * x + 0.2 * y)) : 0;
                }
            barred.step(*r, amounts, 1.0f, 1.0f, nullptr);
        }
        ASSERT_TRUE(barred.field().nonZero) << c.name;
        const MultiField& a = plain.field();
        const MultiField& b = barred.field();
        float reached = 0.0f;
        for (int y = 0; y < b.gridHeight; ++y)
            for (int x = 0; x < b.gridWidth; ++x) {
                const int px = 4 * x, py = 4 * y;
                const std::size_t i = static_cast<std::size_t>((y * b.gridWidth + x) * 4);
                if (px < c.left || px >= c.right) {
                    EXPECT_EQ(b.data[i], 0.0f) << c.name << " " << px << ", " << py;
                    reached = std::max(reached, std::abs(a.data[i]));
                }
                if (py < c.top || py >= c.bottom) {
                    EXPECT_EQ(b.data[i + 1], 0.0f) << c.name << " " << px << ", " << py;
                    reached = std::max(reached, std::abs(a.data[i + 1]));
                }
            }
        EXPECT_GT(reached, 0.1f) << c.name << ": without bars the warps reach there";
    }
}

TEST(MultiGlue, ResultsWithoutPeopleEndTheStep) {
    MultiGlue glue;
    auto failed = twoPeople(1, 0.1);
    failed->error = "multi_inference_failed multi_bad_input";
    EXPECT_FALSE(glue.step(*failed, slimming(1), 1, 1, nullptr));
    auto empty = std::make_shared<MultiResult>();
    empty->seq = 2;
    EXPECT_FALSE(glue.step(*empty, slimming(1), 1, 1, nullptr));
    EXPECT_EQ(glue.render(), nullptr);
}

// A crowded result with planes that do not fit its size: the step composes at most eight people
// and never fails on the data.
TEST(MultiGlue, CrowdedResultsWithPlanesOfOtherLengthsAreComposed) {
    MultiGlue glue;
    auto crowd = twoPeople(1, 0.1);
    crowd->frame.persons.clear();
    for (int i = 0; i < 10; ++i)
        crowd->frame.persons.push_back(test::syntheticPerson(i + 1, 16.0 + 32.0 * i, kW, kH, 24));
    crowd->frame.persons[3].mask.resize(100);
    crowd->gray.resize(10);
    crowd->rgb.clear();
    bool composed = false;
    for (std::uint64_t i = 1; i <= 10; ++i) {
        crowd->seq = i;
        crowd->time = static_cast<double>(i) / 30;
        crowd->frame.stamp = crowd->time;
        ASSERT_NO_THROW(composed = glue.step(*crowd, slimming(0.8f), 2.0f, 2.0f, nullptr));
    }
    EXPECT_TRUE(composed);
    EXPECT_EQ(glue.field().people, 8);
    EXPECT_EQ(glue.field().ids.size(), 8u);
    for (const float v : glue.field().data)
        ASSERT_TRUE(std::isfinite(v));
}

// A face list is not lost when its job is overtaken: with the anti-jitter rules on, a newer result
// without faces is analysed with the overtaken job's list (itself perhaps carried), and the glue
// reads the carried list in place of the result's own.
TEST(MultiGlueThread, OvertakenFaceListsAreCarriedOver) {
    const std::vector<Face> faces{{0.9, 100, 40, 60, 60}};
    auto withFaces = twoPeople(1, 0.1);
    withFaces->frame.faces = faces;
    const auto without = twoPeople(2, 0.2);
    const MultiGlueThread::Job pending{withFaces, slimming(1), 1, 1, 1, nullptr, nullptr};

    const auto carried = MultiGlueThread::carryFaces(pending, *without, true);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->size(), 1u);
    EXPECT_EQ(MultiGlueThread::carryFaces(pending, *without, false), nullptr) << "only with the anti-jitter rules";
    EXPECT_EQ(MultiGlueThread::carryFaces(pending, *withFaces, true), nullptr) << "the same result";
    auto ownFaces = twoPeople(3, 0.3);
    ownFaces->frame.faces.emplace();
    EXPECT_EQ(MultiGlueThread::carryFaces(pending, *ownFaces, true), nullptr) << "a list of its own, even empty";
    const MultiGlueThread::Job overtaken{without, slimming(1), 1, 1, 1, nullptr, carried};
    EXPECT_EQ(MultiGlueThread::carryFaces(overtaken, *twoPeople(4, 0.4), true), carried) << "carried on again";
    const MultiGlueThread::Job faceless{without, slimming(1), 1, 1, 1, nullptr, nullptr};
    EXPECT_EQ(MultiGlueThread::carryFaces(faceless, *twoPeople(4, 0.4), true), nullptr);

    MultiGlue plain, glue;
    plain.step(*without, slimming(1), 1, 1, nullptr);
    glue.step(*without, slimming(1), 1, 1, nullptr, carried.get());
    EXPECT_EQ(plain.field().faceFrames, 0);
    EXPECT_EQ(glue.field().faceFrames, 1) << "the frame was analysed with the carried faces";
    EXPECT_FALSE(without->frame.faces) << "the result itself is left as it is";
}

TEST(MultiGlue, WallsNeedTheGreyPlaneOfTheResultInWork) {
    MultiGlue glue;
    const std::vector<Pt> pts = test::standingPoints(100, 50, 30);
    const std::vector<double> weights(33, 1.0);
    const auto walls = glue.walls(pts, weights);
    EXPECT_TRUE(std::isnan(walls[0]) && std::isnan(walls[1])) << "no result in work";
}

TEST(MultiGlueThread, PublishesFieldsAndQueuesTheSameJobOnce) {
    MultiGlueThread thread;
    EXPECT_EQ(thread.latest(), nullptr);
    Published seen;
    for (std::uint64_t i = 1; i <= 3; ++i) {
        thread.submit(twoPeople(i, static_cast<double>(i) / 30), slimming(0.8f), 2.0f, 2.0f, nullptr);
        ASSERT_TRUE(seen.waitFor(thread, i));
    }
    ASSERT_NE(thread.latest(), nullptr);
    EXPECT_EQ(thread.latest()->key, 3u);

    // The same result, amounts, scales and plan again: dropped before it reaches the thread.
    const auto same = twoPeople(3, 0.1);
    thread.submit(same, slimming(0.8f), 2.0f, 2.0f, nullptr);
    body_shape::Amounts bust = slimming(0.8f);
    bust.bust = 0.5f;
    thread.submit(same, bust, 2.0f, 2.0f, nullptr);
    thread.submit(nullptr, slimming(0.1f), 2.0f, 2.0f, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen.take(thread);
    EXPECT_EQ(seen.render.size(), 3u);
    // New amounts: queued and only recomposed.
    thread.submit(same, slimming(0.2f), 2.0f, 2.0f, nullptr);
    ASSERT_TRUE(seen.waitFor(thread, 4));
    EXPECT_EQ(seen.render[3], seen.render[2]) << "the roster frame was not run again";
    // A NaN scale never matches, so it is queued every time.
    thread.submit(same, slimming(0.2f), NAN, 2.0f, nullptr);
    thread.submit(same, slimming(0.2f), NAN, 2.0f, nullptr);
    EXPECT_TRUE(seen.waitFor(thread, 5));
}

TEST(MultiGlueThread, ResetDropsTheFieldAndStartsTheGlueOver) {
    MultiGlueThread thread;
    Published seen;
    thread.submit(twoPeople(1, 0.1), slimming(0.8f), 1, 1, nullptr);
    ASSERT_TRUE(seen.waitFor(thread, 1));
    thread.reset();
    EXPECT_EQ(thread.latest(), nullptr);
    // The same result again is no duplicate after a reset.
    thread.submit(twoPeople(1, 0.1), slimming(0.8f), 1, 1, nullptr);
    ASSERT_TRUE(seen.waitFor(thread, 2));
    ASSERT_NE(thread.latest(), nullptr);
    EXPECT_EQ(thread.latest()->key, 1u);
}

TEST(MultiGlueThread, ErrorsAreCountedAndKeepThePreviousField) {
    MultiGlueThread thread;
    Published seen;
    thread.submit(twoPeople(1, 0.1), slimming(0.8f), 1, 1, nullptr);
    ASSERT_TRUE(seen.waitFor(thread, 1));
    const auto before = thread.latest();

    auto failed = twoPeople(2, 0.2);
    failed->error = "multi_inference_failed x";
    thread.submit(failed, slimming(0.8f), 1, 1, nullptr);
    ASSERT_TRUE(seen.waitForErrors(thread, 1));
    EXPECT_EQ(thread.latest(), before);

    // A person with too few landmarks makes the roster frame throw: counted, the field stays.
    auto broken = twoPeople(3, 0.3);
    broken->frame.persons[0].pts.resize(5);
    thread.submit(broken, slimming(0.8f), 1, 1, nullptr);
    ASSERT_TRUE(seen.waitForErrors(thread, 2));
    EXPECT_EQ(thread.latest(), before);

    // The glue starts over and carries on with the next good result.
    thread.submit(twoPeople(4, 0.4), slimming(0.8f), 1, 1, nullptr);
    ASSERT_TRUE(seen.waitFor(thread, 2));
    EXPECT_EQ(thread.latest()->key, 4u);
    EXPECT_EQ(seen.errors, 2u);
}

TEST(MultiGlueThread, TwoFiltersFieldThreadsRunSideBySide) {
    auto first = std::make_unique<MultiGlueThread>();
    Published seenFirst;
    first->submit(twoPeople(1, 0.1), slimming(0.8f), 1, 1, nullptr);
    // A second filter's thread is made while the first one works.
    MultiGlueThread second;
    Published seenSecond;
    for (std::uint64_t i = 2; i <= 4; ++i) {
        first->submit(twoPeople(i, static_cast<double>(i) / 30), slimming(0.8f), 1, 1, nullptr);
        second.submit(twoPeople(i, static_cast<double>(i) / 30), slimming(0.5f), 1, 1, nullptr);
    }
    EXPECT_TRUE(seenFirst.waitUntil(*first, [&] { return first->latest() && first->latest()->key == 4; }));
    EXPECT_TRUE(seenSecond.waitUntil(second, [&] { return second.latest() && second.latest()->key == 4; }));
    first.reset(); // one filter goes while the other stays
    second.submit(twoPeople(5, 5.0 / 30), slimming(0.5f), 1, 1, nullptr);
    EXPECT_TRUE(seenSecond.waitUntil(second, [&] { return second.latest()->key == 5; }));
}

// Two still people analysed at a slow renderer's pace (results 0.7 s apart, and once 4 s late, a
// busy machine's stall): once the trackers have seen the pace (their second result), each person
// keeps the tracker that follows them, is never followed anew, and every field is composed whole,
// at more than its envelope's start, and the same as the one before it.
TEST(MultiGlue, StillPeopleAnalysedSlowlyKeepTheirTrackersAndTheirField) {
    MultiGlue glue;
    std::vector<float> previous;
    std::map<std::int32_t, std::uint32_t> lostAtStart;
    for (std::uint64_t i = 1; i <= 30; ++i) {
        const double t = 0.7 * static_cast<double>(i) + (i > 20 ? 4.0 : 0.0);
        ASSERT_NO_THROW(glue.step(*twoPeople(i, t), slimming(1.0f), 2.0f, 2.0f, nullptr));
        ASSERT_NE(glue.render(), nullptr);
        for (const auto& [id, tracker] : glue.render()->trackers) {
            if (i == 2) {
                lostAtStart[id] = tracker->tracker().lost;
            } else if (i > 2) {
                EXPECT_EQ(tracker->tracker().lost, lostAtStart[id]) << "person " << id << " at result " << i;
            }
        }
        const MultiField& field = glue.field();
        if (i > 10) {
            EXPECT_EQ(field.people, 2) << "result " << i;
            EXPECT_TRUE(field.nonZero) << "result " << i;
            for (const float weight : field.weights)
                EXPECT_GT(weight, 0.6f) << "the envelope rises past its start at result " << i;
            float moved = 0;
            for (std::size_t k = 0; k < field.data.size() && k < previous.size(); ++k)
                moved = std::max(moved, std::fabs(field.data[k] - previous[k]));
            EXPECT_LT(moved, 0.05f) << "result " << i;
        }
        previous = field.data;
    }
}
