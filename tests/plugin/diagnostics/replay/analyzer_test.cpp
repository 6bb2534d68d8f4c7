// The analyser thread: queueing limits, exactly one delivery, the deadlines, and a stop that
// delivers nothing.
#include "diagnostics/replay/analyzer.h"

#include "replay_test_faces.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace orvane::replay {
namespace {

using namespace std::chrono_literals;

// Collects deliveries; a delivery can be held back to keep the thread busy.
struct Deliveries {
    std::mutex mutex;
    std::condition_variable changed;
    // Filled on the analyser thread under the mutex. Tests read it after waitFor has seen the
    // delivery, or after the analyser is destroyed.
    std::vector<Export> runs;
    SteadyTime at{};

    // The callback keeps a pointer to this object, so a Deliveries must outlive its Analyzer. The
    // tests declare it first, which destroys it last.
    DoneCallback callback() {
        return [this](Export&& e) {
            std::lock_guard lock(mutex);
            runs.push_back(std::move(e));
            at = std::chrono::steady_clock::now();
            changed.notify_all();
        };
    }
    // The condition is checked before sleeping, so a delivery made before this call is not missed.
    // Returns false when the limit passes first.
    bool waitFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return runs.size() >= count; });
    }
};

// A test can see the callback's data before delivered() turns true, so the flag is polled
// separately. It gives up silently after 2000 sleeps of 1 ms, and the caller has to check the
// flag.
void waitDelivered(const Analyzer& a) {
    for (int i = 0; i < 2000 && !a.delivered(); ++i)
        std::this_thread::sleep_for(1ms);
}

// Sets a number and no crops, which is enough for tests that count frames but measure no faces.
std::shared_ptr<const Frame> frame(uint64_t n) {
    auto f = std::make_shared<Frame>();
    f->number = n;
    return f;
}

TEST(ReplayAnalyzer, FinishDeliversOnceWithEverythingQueuedBefore) {
    Deliveries d;
    Analyzer a(30.0, {{"folder", "run"}}, d.callback());
    // Five frames stay below the queue limit of eight, so none is dropped even if the analyser
    // thread starts late.
    for (uint64_t n = 1; n <= 5; ++n)
        a.frame(frame(n));
    auto none = std::make_shared<FaceResult>();
    none->status = "no_face";
    a.result(none);
    // A null result is ignored: the count of recognition results below is 1, not 2.
    a.result(nullptr);
    a.finish();
    // The second finish must not cause a second delivery, which the size check on the runs
    // confirms.
    a.finish();
    a.frame(frame(6)); // closed: ignored, not counted
    ASSERT_TRUE(d.waitFor(1, 5s));
    waitDelivered(a);
    EXPECT_TRUE(a.delivered());
    ASSERT_EQ(d.runs.size(), 1u);
    EXPECT_EQ(d.runs[0].folder, "run");
    EXPECT_EQ(d.runs[0].metrics["frames"]["analyzed"], 5u);
    EXPECT_EQ(d.runs[0].metrics["frames"]["recognition_results"], 1u);
    EXPECT_EQ(d.runs[0].metrics["frames"]["results_without_face"], 1u);
    EXPECT_EQ(d.runs[0].metrics["frames"]["dropped_while_busy"], 0u);
}

// Holds the analyser thread before its first event until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are guarded by the mutex. Once open is set it stays set, so later events pass the
    // gate without stopping.
    bool entered = false, open = false;
    // Made for the analyser's beforeEvent option. Waiting gives the mutex back, so the test can
    // still call waitEntered and release while the thread is held. The gate must outlive the
    // Analyzer that uses it.
    std::function<void()> step() {
        return [this] {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        };
    }
    // The limit makes a test fail instead of hanging when the analyser thread takes no event.
    bool waitEntered() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(ReplayAnalyzer, NinthWaitingFrameIsDroppedButResultsAreNot) {
    Gate gate;
    Deliveries d;
    AnalyzerOptions options;
    options.beforeEvent = gate.step();
    Analyzer a(30.0, nlohmann::json::object(), d.callback(), options);
    a.frame(frame(1));
    ASSERT_TRUE(gate.waitEntered()); // frame 1 is taken; the thread holds before analysing it
    // Frame 1 has left the queue, so nine frames now ask for eight places and frame 10 is dropped.
    // Without the wait above, frame 1 could still hold a place and the count would vary.
    for (uint64_t n = 2; n <= 10; ++n)
        a.frame(frame(n));
    EXPECT_EQ(a.droppedWhileBusy(), 1u);
    auto none = std::make_shared<FaceResult>();
    none->status = "no_face";
    // The queue is full of frames here, and the result must still get in, because the limit
    // applies to frames alone.
    a.result(none);
    a.finish();
    gate.release();
    ASSERT_TRUE(d.waitFor(1, 5s));
    const nlohmann::json& frames = d.runs[0].metrics["frames"];
    // Frame 1 plus the eight waiting frames 2 to 9.
    EXPECT_EQ(frames["analyzed"], 9u);
    EXPECT_EQ(frames["dropped_while_busy"], 1u);
    EXPECT_EQ(frames["recognition_results"], 1u);
}

TEST(ReplayAnalyzer, BacklogPastTheDeadlineIsAbandonedButStillDelivered) {
    Gate gate;
    Deliveries d;
    // The idle grace leaves the thread time to start, even under a sanitizer.
    AnalyzerOptions options{500ms, 10ms, gate.step()};
    // The planned time is 0 seconds, so waiting ends 500 ms after the start and the backlog grace
    // 10 ms later. The 700 ms sleep below goes past both.
    Analyzer a(0.0, nlohmann::json::object(), d.callback(), options);
    a.frame(frame(1));
    ASSERT_TRUE(gate.waitEntered());
    for (uint64_t n = 2; n <= 5; ++n)
        a.frame(frame(n));
    std::this_thread::sleep_for(700ms); // past the wait limit and its backlog grace
    gate.release();
    ASSERT_TRUE(d.waitFor(1, 5s));
    // The event already held by the gate is still finished after the deadline, which accounts for
    // the one analysed frame.
    EXPECT_EQ(d.runs[0].metrics["frames"]["analyzed"], 1u) << "the four waiting frames are dropped uncounted";
}

TEST(ReplayAnalyzer, DestroyedWhileBusyFinishesTheEventAndDeliversNothing) {
    Gate gate;
    Deliveries d;
    AnalyzerOptions options;
    options.beforeEvent = gate.step();
    auto a = std::make_unique<Analyzer>(30.0, nlohmann::json::object(), d.callback(), options);
    a->frame(frame(1));
    a->finish();
    ASSERT_TRUE(gate.waitEntered());
    // The reset below waits for the event held by the gate, so the release has to come from
    // another thread. The 20 ms pause lets the destructor begin first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        gate.release();
    });
    a.reset();
    releaser.join();
    // The finish was already queued, but destruction wins over it. The analyser is gone by now, so
    // the list can be read without the mutex.
    EXPECT_TRUE(d.runs.empty());
}

TEST(ReplayAnalyzer, EndsOnItsOwnWhenFramesStopComing) {
    Deliveries d;
    // Taken before the analyser is created, so the measured span cannot come out shorter than the
    // analyser's own wait.
    const SteadyTime created = std::chrono::steady_clock::now();
    // A backlog grace of seconds: on a loaded machine the analyser's thread may first run after the
    // planned time and its idle grace, and must still analyse the frame handed to it in time.
    Analyzer a(0.05, nlohmann::json::object(), d.callback(), AnalyzerOptions{100ms, 5000ms, {}});
    a.frame(frame(1));
    ASSERT_TRUE(d.waitFor(1, 5s));
    EXPECT_GE(d.at - created, 150ms) << "planned 50 ms plus 100 ms of idle grace";
    waitDelivered(a);
    a.frame(frame(2));
    a.finish(); // closed: nothing happens
    EXPECT_EQ(d.runs.size(), 1u);
    EXPECT_EQ(d.runs[0].metrics["frames"]["analyzed"], 1u);
}

TEST(ReplayAnalyzer, DestroyedWhileWaitingDeliversNothing) {
    Deliveries d;
    const SteadyTime created = std::chrono::steady_clock::now();
    {
        // The analyser would wait up to its planned 30 seconds. Leaving this block within 2
        // seconds shows that destruction wakes the thread early.
        Analyzer a(30.0, nlohmann::json::object(), d.callback());
        a.frame(frame(1));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - created, 2s);
    EXPECT_TRUE(d.runs.empty());
}

TEST(ReplayAnalyzer, FailedReportStillMarksDelivered) {
    // A meta that is not an object makes building the report throw. The callback is then not run,
    // but delivered() must still turn true, or its poller would wait in vain.
    Analyzer a(30.0, nlohmann::json::array(), [](Export&&) { FAIL() << "no Export for a bad meta"; });
    a.finish();
    waitDelivered(a);
    EXPECT_TRUE(a.delivered());
    // A run without a callback must reach the same end state.
    Analyzer empty(30.0, nlohmann::json::object(), DoneCallback{});
    empty.finish();
    waitDelivered(empty);
    EXPECT_TRUE(empty.delivered());
}

TEST(ReplayAnalyzer, AnalysisErrorsAreCountedAndTheRunGoesOn) {
    Deliveries d;
    int events = 0;
    AnalyzerOptions options;
    // Throws in place of analysing the first event. The plain counter is used by the analyser
    // thread alone, and it is declared before the analyser so that it lives longer.
    options.beforeEvent = [&events] {
        if (++events == 1)
            throw std::bad_alloc();
    };
    Analyzer a(30.0, nlohmann::json::object(), d.callback(), options);
    a.frame(frame(1));
    a.frame(frame(2));
    a.finish();
    ASSERT_TRUE(d.waitFor(1, 5s));
    EXPECT_EQ(d.runs[0].metrics["frames"]["analysis_errors"], 1u);
    // Frame 1 is lost to the error and frame 2 is analysed as usual.
    EXPECT_EQ(d.runs[0].metrics["frames"]["analyzed"], 1u);
}

} // namespace
} // namespace orvane::replay
