// The face worker with scripted engines and a stepped clock: the single latest-wins slot, clear,
// failures and their pauses, revalidation, the kept face, the presence feed and statistics.
#include "face/face_runtime.h"
#include "face/face_speed.h"
#include "face/face_worker.h"
#include "face/presence.h"
#include "face/tracking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// A steady clock the test moves by hand.
class TestClock {
public:
    SteadyTime now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(std::chrono::nanoseconds d) {
        std::lock_guard lock(mutex_);
        now_ += d;
    }
    FaceClock function() {
        return [this] { return now(); };
    }

private:
    mutable std::mutex mutex_;
    SteadyTime now_ = SteadyTime{} + 100s;
};

// Scripted engines: what infer answers, how creation and inference fail, and what they were asked.
class Script {
public:
    std::mutex mutex;
    std::condition_variable changed;
    int created = 0;
    int entered = 0; // infer calls begun
    int inferred = 0;
    int resets = 0;
    int directionResets = 0;
    int failCreations = 0;  // the next n creations throw
    int failInferences = 0; // the next n inferences throw
    bool gpu = false;
    bool hold = false; // infer waits until released
    std::string status = "detected";
    std::vector<std::uint64_t> framesSeen;
    TestClock* clock = nullptr; // moved on by `takes` in every analysis when set
    std::chrono::milliseconds takes{0};

    FaceEngineFactory factory() {
        return [this]() -> std::unique_ptr<FaceEngine> {
            std::lock_guard lock(mutex);
            if (failCreations > 0) {
                --failCreations;
                throw std::runtime_error("face_runtime_missing");
            }
            ++created;
            auto engine = std::make_unique<FaceEngine>();
            engine->usesGpu = gpu;
            engine->infer = [this](const FaceInput& in) { return infer(in); };
            engine->resetTracking = [this] {
                std::lock_guard l(mutex);
                ++resets;
            };
            engine->forgetDirection = [this] {
                std::lock_guard l(mutex);
                ++directionResets;
            };
            engine->setSoloGate = [](std::shared_ptr<ov_live::SoloGate>) {};
            return engine;
        };
    }

    // Waits until `n` analyses have begun.
    void awaitEntered(int n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= n; });
    }

    void holdNext() {
        std::lock_guard lock(mutex);
        hold = true;
    }
    void answer(std::string next) {
        std::lock_guard lock(mutex);
        status = std::move(next);
    }
    int resetCount() {
        std::lock_guard lock(mutex);
        return resets;
    }

    void release() {
        {
            std::lock_guard lock(mutex);
            hold = false;
        }
        changed.notify_all();
    }

private:
    FaceResult infer(const FaceInput& in) {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [this] { return !hold; });
        ++inferred;
        framesSeen.push_back(in.frameNumber);
        if (clock)
            clock->advance(takes);
        if (failInferences > 0) {
            --failInferences;
            throw std::runtime_error("face_mesh_shape");
        }
        FaceResult r;
        r.generation = in.generation;
        r.width = in.width;
        r.height = in.height;
        r.time = r.sourceTime = in.captureTime;
        r.status = status;
        r.boxes = {Box4{10, 10, 40, 40}};
        if (status == "detected") {
            r.tracks.resize(1);
            r.complete = true;
            r.activeSkinPixels = 1;
            r.mask.assign(640u * 640u * 4u, 0);
            r.reference = in.pixels;
            r.soloGated = in.liveSolo;
        }
        return r;
    }
};

std::shared_ptr<const FaceInput> frame(std::uint64_t number, SteadyTime at, std::uint8_t fill = 0,
                                       std::uint64_t generation = 1) {
    auto in = std::make_shared<FaceInput>();
    in->width = 32;
    in->height = 32;
    in->pixels.assign(32u * 32u * 4u, fill);
    in->generation = generation;
    in->frameNumber = number;
    in->captureTime = at;
    return in;
}

// Waits (real time, bounded) until the worker took and finished everything.
void settle(const FaceWorker& worker) {
    for (int i = 0; i < 2000 && !worker.ready(); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(worker.ready());
}

// Submits a frame and waits until it is published (or dropped).
void analyse(FaceWorker& worker, std::shared_ptr<const FaceInput> input) {
    worker.submit(std::move(input));
    settle(worker);
}

TEST(FaceWorker, OnlyTheNewestSubmissionIsAnalysed) {
    TestClock clock;
    Script script;
    script.hold = true;
    FaceWorker worker(script.factory(), clock.function());
    worker.submit(frame(1, clock.now()));
    script.awaitEntered(1);
    worker.submit(frame(2, clock.now(), 1));
    worker.submit(frame(3, clock.now(), 2)); // replaces 2 before the thread is free
    script.release();
    settle(worker);
    std::lock_guard lock(script.mutex);
    EXPECT_EQ(script.framesSeen, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(worker.latest()->frameNumber, 3u);
}

TEST(FaceWorker, ClearDropsTheResultInFlightAndResetsTracking) {
    TestClock clock;
    Script script;
    FaceWorker worker(script.factory(), clock.function());
    EXPECT_EQ(worker.latest(), nullptr);
    analyse(worker, frame(1, clock.now()));
    ASSERT_NE(worker.latest(), nullptr);
    const int resetsBefore = script.resetCount();

    script.holdNext();
    worker.submit(frame(2, clock.now() + 10ms, 1));
    script.awaitEntered(2);
    worker.clear();
    worker.clear(); // bumps the generation once
    script.release();
    settle(worker);
    EXPECT_EQ(worker.latest(), nullptr);

    analyse(worker, frame(3, clock.now() + 20ms, 2));
    ASSERT_NE(worker.latest(), nullptr);
    EXPECT_EQ(worker.latest()->frameNumber, 3u);
    std::lock_guard lock(script.mutex);
    EXPECT_EQ(script.resets, resetsBefore + 1);
}

TEST(FaceWorker, FailedCreationsPauseOneTwoAndFourSeconds) {
    TestClock clock;
    Script script;
    script.failCreations = 3;
    FaceWorker worker(script.factory(), clock.function());
    const auto submitAndRead = [&](std::uint64_t n) {
        analyse(worker, frame(n, clock.now(), static_cast<std::uint8_t>(n)));
        return worker.latest();
    };
    auto r = submitAndRead(1);
    EXPECT_EQ(r->status, "unavailable");
    EXPECT_EQ(r->error, "face_component_load_failed");
    EXPECT_EQ(r->frameNumber, 1u);
    clock.advance(999ms);
    EXPECT_EQ(submitAndRead(2)->error, "face_component_load_failed"); // answered inside the pause
    clock.advance(1ms);
    EXPECT_EQ(submitAndRead(3)->status, "unavailable"); // second failed creation
    clock.advance(1999ms);
    submitAndRead(4);
    clock.advance(1ms);
    EXPECT_EQ(submitAndRead(5)->status, "unavailable"); // third failed creation: 4 s pause
    clock.advance(3s);
    submitAndRead(6);
    {
        std::lock_guard lock(script.mutex);
        EXPECT_EQ(script.created, 0);
    }
    clock.advance(1s);
    EXPECT_EQ(submitAndRead(7)->status, "detected");
    std::lock_guard lock(script.mutex);
    EXPECT_EQ(script.created, 1);
    EXPECT_EQ(FaceWorker::retryPause(4), 8000ms);
    EXPECT_EQ(FaceWorker::retryPause(9), 8000ms);
}

TEST(FaceWorker, AFailedAnalysisDiscardsTheEngineAndOnDirectMlMarksTheGpu) {
    TestClock clock;
    Script script;
    script.gpu = true;
    script.failInferences = 1;
    FaceWorker worker(script.factory(), clock.function());
    analyse(worker, frame(1, clock.now()));
    EXPECT_EQ(worker.latest()->status, "unavailable");
    EXPECT_EQ(worker.latest()->error, "face_inference_failed");
    EXPECT_TRUE(faceGpuFailed());
    EXPECT_EQ(faceGpuFallbackReason(), 4);
    clock.advance(1s);
    analyse(worker, frame(2, clock.now(), 1));
    EXPECT_EQ(worker.latest()->status, "detected");
    std::lock_guard lock(script.mutex);
    EXPECT_EQ(script.created, 2);
}

TEST(FaceWorker, IdenticalFramesAreRevalidatedWithoutTheEngine) {
    TestClock clock;
    Script script;
    FaceWorker worker(script.factory(), clock.function());
    analyse(worker, frame(1, clock.now(), 9));
    analyse(worker, frame(2, clock.now() + 30ms, 9));
    analyse(worker, frame(3, clock.now() + 60ms, 9));
    auto r = worker.latest();
    EXPECT_TRUE(r->revalidated);
    EXPECT_EQ(r->revalidations, 2u);
    EXPECT_EQ(r->time, clock.now() + 60ms);
    EXPECT_EQ(r->frameNumber, 3u);
    // The masks hold for the identical frame: a still face's motion is measured from it, never from
    // a frame long gone from the motion history.
    EXPECT_EQ(r->maskFrame, 3u);
    {
        std::lock_guard lock(script.mutex);
        EXPECT_EQ(script.inferred, 1);
    }
    // A count-only or a changed frame is analysed.
    auto counted = std::make_shared<FaceInput>(*frame(4, clock.now() + 90ms, 9));
    counted->countOnly = true;
    analyse(worker, counted);
    analyse(worker, frame(5, clock.now() + 120ms, 8));
    std::lock_guard lock(script.mutex);
    EXPECT_EQ(script.inferred, 3);
}

TEST(FaceWorker, ALostFaceStaysPublishedForItsFadeOut) {
    TestClock clock;
    Script script;
    FaceWorker worker(script.factory(), clock.function());
    analyse(worker, frame(1, clock.now(), 1));
    script.answer("no_face");
    analyse(worker, frame(2, clock.now() + 100ms, 2));
    EXPECT_EQ(worker.latest()->status, "detected");
    EXPECT_EQ(worker.latest()->frameNumber, 1u);
    worker.submit(frame(3, clock.now() + 2s, 3)); // long past the fade-out
    settle(worker);
    EXPECT_EQ(worker.latest()->status, "no_face");
}

TEST(FaceWorker, ACountOnlyFrameNeverKeepsTheFaceAndTimeGoingBackResetsTracking) {
    TestClock clock;
    Script script;
    FaceWorker worker(script.factory(), clock.function());
    analyse(worker, frame(1, clock.now(), 1));
    script.answer("no_face");
    auto counted = std::make_shared<FaceInput>(*frame(2, clock.now() + 50ms, 2));
    counted->countOnly = true;
    analyse(worker, counted);
    EXPECT_EQ(worker.latest()->status, "no_face");
    const int resets = script.resetCount();
    analyse(worker, frame(3, clock.now() + 10ms, 3)); // earlier than the published result
    EXPECT_EQ(script.resetCount(), resets + 1);
}

TEST(FaceWorker, IntervalsAndLatencyAfterThreeIntervals) {
    TestClock clock;
    Script script;
    FaceWorker worker(script.factory(), clock.function());
    const SteadyTime start = clock.now();
    const std::array<int, 4> gaps = {0, 30, 40, 35};
    SteadyTime at = start;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        at += std::chrono::milliseconds(gaps[i]);
        analyse(worker, frame(i + 1, at, static_cast<std::uint8_t>(i)));
        if (i < 3) {
            // Nothing seen of the cadence (no hand-over gap, an instant analysis): the shortest hold.
            EXPECT_EQ(worker.latest()->intervalMs, 0.0f) << i;
            EXPECT_EQ(faceCadenceHoldMs(worker.latest()->intervalMs, worker.latest()->latencyMs), 180.0) << i;
        }
    }
    clock.advance(150ms);
    worker.submit(frame(5, at + 33ms, 9)); // captured at start + 138 ms, published at start + 150 ms
    settle(worker);
    EXPECT_FLOAT_EQ(worker.latest()->intervalMs, 40.0f); // the longest of 30, 40, 35, 33
    EXPECT_FLOAT_EQ(worker.latest()->latencyMs, 12.0f);
    worker.submit(frame(6, at + 1200ms, 10)); // a gap above a second empties the queue
    settle(worker);
    EXPECT_EQ(worker.latest()->intervalMs, 0.0f) << "measured again from the start";
    script.answer("no_face");
    analyse(worker, frame(7, at + 3000ms, 11));
    EXPECT_EQ(worker.latest()->intervalMs, -1.0f) << "a result without a face is held by nothing";
}

// A render rate of 2.5 frames a second: an input is read back 400 ms after it was staged and its
// analysis takes 600 ms. Frame times are those of the render road: the result is drawn at the
// first render frame after its publication, and the next input is staged two frames after that.
TEST(FaceWorker, BeforeThreeIntervalsTheHoldFollowsTheFrameGapAndTheAnalysis) {
    TestClock clock;
    Script script;
    script.clock = &clock;
    script.takes = 600ms;
    FaceWorker worker(script.factory(), clock.function());
    constexpr auto kFrame = 400ms;
    const auto heldAt = [](const FaceResult& r, SteadyTime drawn) {
        const double ageMs = std::chrono::duration<double, std::milli>(drawn - r.time).count();
        return ageMs <= faceCadenceHoldMs(r.intervalMs, r.latencyMs);
    };
    SteadyTime captured = clock.now();
    std::shared_ptr<const FaceResult> before;
    for (std::uint64_t n = 1; n <= 3; ++n) {
        auto in = std::make_shared<FaceInput>(*frame(n, captured, static_cast<std::uint8_t>(n)));
        clock.advance(captured + kFrame - clock.now());
        in->handOverTime = clock.now();
        analyse(worker, in);
        const auto r = worker.latest();
        ASSERT_EQ(r->frameNumber, n);
        EXPECT_FLOAT_EQ(r->latencyMs, 1000.0f) << n;
        EXPECT_FLOAT_EQ(r->intervalMs, 3 * 400.0f + 2 * 600.0f) << n; // two intervals measured at most
        const SteadyTime firstDraw = clock.now() + kFrame;
        EXPECT_TRUE(heldAt(*r, firstDraw)) << "result " << n << " is drawn whole the first time";
        if (before) {
            EXPECT_TRUE(heldAt(*before, firstDraw)) << "result " << n - 1 << " stands until " << n << " is drawn";
        }
        before = r;
        captured = clock.now() + 2 * kFrame;
    }

    // A face really lost still goes after the hold and its fade.
    script.answer("no_face");
    const SteadyTime lastFace = before->time;
    const double fadeOutMs = faceFadeOutMs(*before);
    std::uint64_t n = 4;
    for (; n < 12 && worker.latest()->status == "detected"; ++n) {
        auto in = std::make_shared<FaceInput>(*frame(n, captured, static_cast<std::uint8_t>(n)));
        clock.advance(captured + kFrame - clock.now());
        in->handOverTime = clock.now();
        analyse(worker, in);
        if (worker.latest()->status == "detected") {
            const double lostForMs = std::chrono::duration<double, std::milli>(captured - lastFace).count();
            EXPECT_LT(lostForMs, fadeOutMs);
        }
        captured = clock.now() + 2 * kFrame;
    }
    EXPECT_EQ(worker.latest()->status, "no_face");
    EXPECT_LE(n, 8u) << "the lost face is let go after its fade-out, four inputs at this cadence";
}

// A loaded machine: inputs every 200 ms, most analysed in 100 ms, every fourth in 500 ms. Once a
// slow analysis has been seen, every result stands until the next one is published, the slow ones
// included; a hold by the latest latency alone ran out before each slow result came.
TEST(FaceWorker, ASlowAnalysisOnceSeenIsCoveredByTheHoldOfTheResultBeforeIt) {
    TestClock clock;
    Script script;
    script.clock = &clock;
    FaceWorker worker(script.factory(), clock.function());
    const SteadyTime start = clock.now();
    std::shared_ptr<const FaceResult> before;
    for (std::uint64_t n = 1; n <= 16; ++n) {
        const SteadyTime captured = start + std::chrono::milliseconds(200 * n);
        if (clock.now() < captured)
            clock.advance(captured - clock.now());
        {
            std::lock_guard lock(script.mutex);
            script.takes = n % 4 == 0 ? 500ms : 100ms;
        }
        analyse(worker, frame(n, captured, static_cast<std::uint8_t>(n)));
        const auto r = worker.latest();
        ASSERT_EQ(r->frameNumber, n);
        if (before && n > 5) {
            const double ageMs = std::chrono::duration<double, std::milli>(clock.now() - before->time).count();
            EXPECT_LE(ageMs, faceCadenceHoldMs(before->intervalMs, before->latencyMs))
                << "result " << n - 1 << " ran out before " << n << " was published";
        }
        before = r;
    }
}

TEST(FaceWorker, TheEngineMadeForTheFirstInputLengthensItsLatencyNotTheExpectedInterval) {
    TestClock clock;
    Script script;
    script.clock = &clock;
    script.takes = 200ms;
    FaceEngineFactory engines = [&clock, made = script.factory()] {
        clock.advance(3s); // loading the models
        return made();
    };
    FaceWorker worker(std::move(engines), clock.function());
    auto in = std::make_shared<FaceInput>(*frame(1, clock.now()));
    clock.advance(100ms);
    in->handOverTime = clock.now();
    analyse(worker, in);
    const auto r = worker.latest();
    EXPECT_FLOAT_EQ(r->latencyMs, 3300.0f);
    EXPECT_FLOAT_EQ(r->intervalMs, 3 * 100.0f + 2 * 200.0f);
    EXPECT_GE(faceCadenceHoldMs(r->intervalMs, r->latencyMs), 3300.0 + 100.0) << "drawn whole the first time";
}

TEST(FaceWorker, ASlowRenderRateIsMeasuredAsTheCadenceAndALostFrameIsBridged) {
    // Inputs every 1155 ms (a render rate of 2.6 frames a second, an input every third frame).
    TestClock clock;
    Script script;
    FaceWorker worker(script.factory(), clock.function());
    SteadyTime at = clock.now();
    for (std::uint64_t i = 1; i <= 4; ++i, at += 1155ms)
        analyse(worker, frame(i, at, static_cast<std::uint8_t>(i)));
    EXPECT_FLOAT_EQ(worker.latest()->intervalMs, 1155.0f) << "long intervals at a steady cadence are measured";
    EXPECT_GT(faceFadeOutMs(*worker.latest()), 1155.0) << "a result stands until the next one is due";
    script.answer("no_face");
    analyse(worker, frame(5, at, 5));
    EXPECT_EQ(worker.latest()->status, "detected") << "one input without the face is bridged";
    EXPECT_EQ(worker.latest()->frameNumber, 4u);
}

TEST(FaceWorker, OnlyAnIntervalFarBeyondTheCadenceIsAPause) {
    const std::deque<double> live = {33, 35, 34};
    const std::deque<double> slow = {1155, 1160, 1150};
    const struct {
        const std::deque<double>* intervals;
        double ms;
        bool pause;
    } cases[] = {
        {&live, 900, false},    // not above a second
        {&live, 1200, true},    // a pause in a live cadence
        {&slow, 1200, false},   // the slow cadence itself
        {&slow, 2300, false},   // one frame late
        {&slow, 4000, true},    // far beyond it
        {nullptr, 5000, false}, // nothing measured yet: the first intervals are the cadence
    };
    const std::deque<double> none;
    for (const auto& c : cases)
        EXPECT_EQ(isInputPause(c.intervals ? *c.intervals : none, c.ms), c.pause) << c.ms;
}

TEST(FaceWorker, FeedsThePresenceGateWithFreshDetections) {
    TestClock clock;
    Script script;
    auto gate = std::make_shared<ov_live::SoloGate>();
    gate->setPreferredFeeder(ov_live::face);
    FaceWorker worker(script.factory(), clock.function());
    worker.setSoloGate(gate);
    auto in = std::make_shared<FaceInput>(*frame(1, SteadyTime{} + 10s, 1));
    in->soloStamp = gate->generation();
    analyse(worker, in);
    const ov_live::SoloStatus status = gate->status(10.0);
    EXPECT_TRUE(status.fresh);
    EXPECT_EQ(status.faceCount, 1u);
}

TEST(FaceWorker, APresenceFeedCarriesTheTimeItsAnalysisTook) {
    // Analyses of 1.2 s on captures 0.9 s apart: the second capture waits 0.3 s for the first
    // analysis and is fed 1.5 s after it was taken; its status stays fresh for two intervals and
    // that delay, until the next capture would have been fed.
    TestClock clock;
    Script script;
    script.clock = &clock;
    script.takes = 1200ms;
    auto gate = std::make_shared<ov_live::SoloGate>();
    gate->setPreferredFeeder(ov_live::face);
    FaceWorker worker(script.factory(), clock.function());
    worker.setSoloGate(gate);
    const SteadyTime first = clock.now();
    for (std::uint8_t i = 0; i < 2; ++i) {
        auto in = std::make_shared<FaceInput>(*frame(i + 1u, first + i * 900ms, static_cast<std::uint8_t>(i + 1)));
        in->soloStamp = gate->generation();
        analyse(worker, in);
    }
    const double second = static_cast<double>(face_detail::nanos(first + 900ms)) / 1e9;
    EXPECT_NEAR(gate->status(second).delay, 1.5, 1e-6);
    EXPECT_TRUE(gate->status(second + 1.8 + 1.5 - 0.01).fresh);
    EXPECT_FALSE(gate->status(second + 1.8 + 1.5 + 0.01).fresh);
}

TEST(FaceWorker, StoppingWaitsForTheFrameInAnalysis) {
    TestClock clock;
    Script script;
    script.hold = true;
    auto worker = std::make_unique<FaceWorker>(script.factory(), clock.function());
    worker->submit(frame(1, clock.now()));
    script.awaitEntered(1);
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        script.release();
    });
    worker.reset(); // joins after the held analysis ends
    releaser.join();
    std::lock_guard lock(script.mutex);
    EXPECT_EQ(script.inferred, 1);
}

} // namespace
} // namespace orvane
