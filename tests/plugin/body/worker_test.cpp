// The single-person body worker on a scripted engine and clock: latest-wins intake, the kept
// observations the render takes up to the frame it draws, generations, back-off after failures,
// DirectML fallback and shutdown during an analysis.
#include "body/body_worker.h"
#include "body/observation_intake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace body_shape {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A scripted world: a settable clock, engines that can be told to fail, and a gate that holds an
// analysis until the test opens it.
struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point now{std::chrono::seconds(1000)};
    int creations = 0;
    int createFailures = 0; // the next n creations throw
    int runFailures = 0;    // the next n runs throw
    bool onGpu = false;
    bool hold = false; // analyses wait while set
    int running = 0;
    int resets = 0;
    std::vector<std::uint64_t> analysed;

    Worker::Seams seams() {
        Worker::Seams s;
        s.clock = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            return now;
        };
        s.engines = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++creations;
            if (createFailures > 0) {
                --createFailures;
                throw std::runtime_error("body_model_missing");
            }
            auto a = std::make_unique<Analysis>();
            a->onGpu = onGpu;
            a->resetTracking = [this] {
                std::lock_guard<std::mutex> l(mutex);
                ++resets;
            };
            a->run = [this](const Input& in) {
                std::unique_lock<std::mutex> l(mutex);
                ++running;
                changed.notify_all();
                changed.wait(l, [&] { return !hold; });
                --running;
                analysed.push_back(in.frame);
                changed.notify_all();
                if (runFailures > 0) {
                    --runFailures;
                    throw std::runtime_error("inference");
                }
                Observation o;
                o.frame = in.frame;
                o.score = 0.9f;
                return o;
            };
            return a;
        };
        return s;
    }
    void advance(std::chrono::milliseconds d) {
        std::lock_guard<std::mutex> lock(mutex);
        now += d;
    }
    void setHold(bool on) {
        std::lock_guard<std::mutex> lock(mutex);
        hold = on;
        changed.notify_all();
    }
    template <typename Pred>
    bool waitFor(Pred pred) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 5s, pred);
    }
};

std::shared_ptr<const Input> input(std::uint64_t frame) {
    auto in = std::make_shared<Input>();
    in->frame = frame;
    in->width = in->height = 2;
    in->rgba.assign(16, 0);
    return in;
}

void waitIdle(const Worker& w) {
    for (int i = 0; i < 5000 && !w.ready(); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(w.ready());
}

TEST(BodyWorker, NewerSubmissionReplacesTheWaitingOne) {
    Script s;
    Worker w(s.seams());
    s.setHold(true);
    w.submit(input(1));
    ASSERT_TRUE(s.waitFor([&] { return s.running == 1; }));
    w.submit(input(2));
    w.submit(input(3));
    s.setHold(false);
    waitIdle(w);
    ASSERT_TRUE(s.waitFor([&] { return s.analysed.size() == 2; }));
    EXPECT_EQ(s.analysed, (std::vector<std::uint64_t>{1, 3}));
    ASSERT_NE(w.latest(), nullptr);
    EXPECT_EQ(w.latest()->frame, 3u);
    EXPECT_EQ(w.gpuState(), gpuFailed() ? 3 : 2); // the process-wide flag outlives tests run together
    EXPECT_EQ(w.lastError(), "");
}

// The render hands over each frame's capture one frame late and draws the frame two back, so the
// worker's newest observation is mostly a frame ahead of the drawn one. Every observation is still
// taken, in order, each once the frame it was made from is drawn, however the render's frames fall.
struct IntakeCase {
    const char* name;
    std::vector<bool> handsOver; // per render frame: a capture is handed over
    std::vector<bool> takes;     // per render frame: the render reaches its body step
};

TEST(BodyWorker, TheRenderTakesEveryObservationUpToTheFrameItDraws) {
    const std::vector<IntakeCase> cases = {
        {"every frame", std::vector<bool>(12, true), std::vector<bool>(12, true)},
        {"every second capture",
         {true, false, true, false, true, false, true, false, true, false, true, false},
         std::vector<bool>(12, true)},
        {"two frames passed through by the draw gate",
         std::vector<bool>(12, true),
         {true, true, true, false, false, true, true, true, true, true, true, true}},
    };
    for (const IntakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        Worker w(s.seams());
        std::shared_ptr<const Observation> accepted;
        std::vector<std::uint64_t> taken;
        std::uint64_t drawn = 0;
        for (std::uint64_t frame = 2; frame < c.handsOver.size() + 2; ++frame) {
            if (c.handsOver[frame - 2]) {
                w.submit(input(frame - 1));
                waitIdle(w); // the worker answered before the render's body step: a frame ahead
            }
            drawn = frame - 2;
            if (!c.takes[frame - 2])
                continue;
            takeObservations(w, accepted, drawn, [&](const Observation& o) {
                EXPECT_LE(o.frame, drawn) << "taken before its frame was drawn";
                taken.push_back(o.frame);
            });
        }
        std::vector<std::uint64_t> due;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            for (std::uint64_t f : s.analysed)
                if (f <= drawn)
                    due.push_back(f);
        }
        EXPECT_EQ(taken, due);
    }
}

TEST(BodyWorker, ClearDropsTheRunningResultAndRestartsTracking) {
    Script s;
    Worker w(s.seams());
    w.submit(input(1));
    waitIdle(w);
    ASSERT_NE(w.latest(), nullptr);
    s.setHold(true);
    w.submit(input(2));
    ASSERT_TRUE(s.waitFor([&] { return s.running == 1; }));
    w.clear();
    EXPECT_EQ(w.latest(), nullptr);
    EXPECT_EQ(w.next(nullptr, ~std::uint64_t{0}), nullptr) << "an observation of the old generation was kept";
    s.setHold(false);
    waitIdle(w);
    EXPECT_EQ(w.latest(), nullptr); // started before the clear: never published
    const int resetsBefore = s.resets;
    w.submit(input(3));
    waitIdle(w);
    ASSERT_NE(w.latest(), nullptr);
    EXPECT_EQ(w.latest()->frame, 3u);
    EXPECT_EQ(s.resets, resetsBefore + 1);
}

TEST(BodyWorker, FailedCreationBacksOffAndTriesAgain) {
    Script s;
    s.createFailures = 1;
    Worker w(s.seams());
    w.submit(input(1));
    waitIdle(w);
    EXPECT_EQ(w.lastError(), "body_component_load_failed");
    EXPECT_EQ(w.latest(), nullptr);
    s.advance(999ms);
    w.submit(input(2));
    waitIdle(w);
    EXPECT_EQ(s.creations, 1); // dropped during the pause
    EXPECT_EQ(w.latest(), nullptr);
    s.advance(1ms);
    w.submit(input(3));
    waitIdle(w);
    EXPECT_EQ(s.creations, 2);
    ASSERT_NE(w.latest(), nullptr);
    EXPECT_EQ(w.latest()->frame, 3u);
    EXPECT_EQ(w.lastError(), "body_component_load_failed"); // a success keeps the text
}

TEST(BodyWorker, PausesDoubleUpToEightSeconds) {
    EXPECT_EQ(Worker::retryPause(1), 1s);
    EXPECT_EQ(Worker::retryPause(2), 2s);
    EXPECT_EQ(Worker::retryPause(3), 4s);
    EXPECT_EQ(Worker::retryPause(4), 8s);
    Script s;
    s.runFailures = 5;
    Worker w(s.seams());
    std::uint64_t frame = 0;
    for (auto pause : {1000ms, 2000ms, 4000ms, 8000ms, 8000ms}) {
        w.submit(input(++frame));
        waitIdle(w);
        EXPECT_EQ(w.lastError(), "body_inference_failed");
        const int before = s.creations;
        s.advance(pause - 1ms);
        w.submit(input(++frame));
        waitIdle(w);
        EXPECT_EQ(s.creations, before) << pause.count();
        s.advance(1ms);
    }
    w.submit(input(++frame));
    waitIdle(w);
    ASSERT_NE(w.latest(), nullptr);
    EXPECT_EQ(w.latest()->frame, frame);
}

TEST(BodyWorker, DirectMlFailureSendsLaterEnginesToTheCpu) {
    Script s;
    s.onGpu = true;
    s.runFailures = 1;
    Worker w(s.seams());
    w.submit(input(1));
    waitIdle(w);
    EXPECT_EQ(w.gpuState(), 1);
    EXPECT_TRUE(gpuFailed());
    EXPECT_EQ(gpuFallbackReason(), 4);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.onGpu = false;
    }
    s.advance(1s);
    w.submit(input(2));
    waitIdle(w);
    EXPECT_EQ(w.gpuState(), 3);

    Script other;
    Worker later(other.seams());
    later.submit(input(1));
    waitIdle(later);
    EXPECT_EQ(later.gpuState(), 3);
}

TEST(BodyWorker, DestroyWaitsForTheAnalysisAndPublishesNothing) {
    Script s;
    auto w = std::make_unique<Worker>(s.seams());
    s.setHold(true);
    w->submit(input(1));
    ASSERT_TRUE(s.waitFor([&] { return s.running == 1; }));
    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        s.setHold(false);
    });
    w.reset();
    release.join();
    EXPECT_EQ(s.analysed.size(), 1u);
}

TEST(BodyWorker, NullSubmissionsAreIgnored) {
    Script s;
    Worker w(s.seams());
    w.submit(nullptr);
    EXPECT_TRUE(w.ready());
    EXPECT_EQ(w.latest(), nullptr);
}

} // namespace
} // namespace body_shape
