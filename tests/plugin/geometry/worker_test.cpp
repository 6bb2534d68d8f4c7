// The face geometry worker with a scripted engine and a stepped clock: the latest-wins slot, the
// kept results and pick, clear, failures and their pauses, bad inputs, the detector schedule and
// regions, steady and moving faces, warp grids on and off.
#include "geometry/person_plan.h"
#include "geometry/smooth_face_worker.h"

#include "geometry_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::SceneFace;

// A steady clock the test moves by hand.
class TestClock {
public:
    SteadyTime now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(std::chrono::milliseconds d) {
        std::lock_guard lock(mutex_);
        now_ += d;
    }

private:
    mutable std::mutex mutex_;
    SteadyTime now_ = SteadyTime{} + 1000s;
};

class GeometryWorker : public ::testing::Test {
protected:
    GeometryWorker() {
        SmoothFaceWorker::Seams seams;
        seams.engines = engine.factory();
        seams.clock = [this] { return clock.now(); };
        seams.log = [this](std::string_view line) {
            std::lock_guard lock(logMutex);
            logLines.emplace_back(line);
        };
        worker = std::make_unique<SmoothFaceWorker>(std::move(seams));
    }

    // Submits one 640 x 480 frame (output 1280 x 960) and waits for the worker to finish it.
    void run(std::uint64_t frameNumber, double captureMs, std::uint32_t outW = 1280, std::uint32_t outH = 960) {
        worker->submit(test::frame(640, 480, frameNumber, captureMs), outW, outH);
        ASSERT_TRUE(test::waitIdle(*worker));
    }

    std::shared_ptr<const SmoothFaceResult> newest() const { return worker->pick(kNewestFrame); }

    std::size_t logCount() {
        std::lock_guard lock(logMutex);
        return logLines.size();
    }

    test::ScriptedEngine engine;
    TestClock clock;
    std::mutex logMutex;
    std::vector<std::string> logLines;
    std::unique_ptr<SmoothFaceWorker> worker;
};

TEST_F(GeometryWorker, PickReturnsTheNewestResultNotLaterThanTheFrame) {
    EXPECT_EQ(worker->pick(10), nullptr);
    for (std::uint64_t n : {10u, 11u, 12u})
        run(n, 10000.0 + 33.0 * static_cast<double>(n));
    ASSERT_NE(worker->pick(11), nullptr);
    EXPECT_EQ(worker->pick(11)->frameKey, 11u);
    EXPECT_EQ(worker->pick(9), nullptr);
    EXPECT_EQ(worker->pick(100)->frameKey, 12u);
    EXPECT_EQ(worker->pick(kNewestFrame)->frameKey, 12u);
    // Two results of one frame number: the older one is picked.
    run(13, 10500.0);
    const auto first13 = worker->pick(13);
    run(13, 10533.0);
    EXPECT_EQ(worker->pick(13), first13);
    EXPECT_EQ(worker->pick(13)->generation, 1u);
}

TEST_F(GeometryWorker, KeepsTheLastSixResults) {
    for (std::uint64_t n = 1; n <= 7; ++n)
        run(n, 10000.0 + 33.0 * static_cast<double>(n));
    EXPECT_EQ(worker->pick(1), nullptr);
    for (std::uint64_t n = 2; n <= 7; ++n)
        EXPECT_EQ(worker->pick(n)->frameKey, n);
}

TEST_F(GeometryWorker, OnlyTheNewestOfTwoSubmissionsIsProcessed) {
    // Hold the thread in the engine's creation so both submissions land before it takes one.
    std::unique_lock hold(engine.mutex);
    const int before = engine.entered.load();
    worker->submit(test::frame(640, 480, 1, 10000.0), 1280, 960);
    ASSERT_TRUE(test::waitEntered(engine, before)); // the thread took frame 1 and blocks in the engine
    worker->submit(test::frame(640, 480, 2, 10033.0), 1280, 960);
    worker->submit(test::frame(640, 480, 3, 10066.0), 1280, 960);
    hold.unlock();
    ASSERT_TRUE(test::waitIdle(*worker));
    ASSERT_NE(worker->pick(1), nullptr);
    EXPECT_EQ(worker->pick(2)->frameKey, 1u); // frame 2 was replaced before it was taken
    EXPECT_EQ(worker->pick(3)->frameKey, 3u);
}

TEST_F(GeometryWorker, ClearDropsTheFrameInFlightAndStartsFromAResetTracker) {
    engine.setScene({SceneFace{320, 240, 100}});
    run(1, 10000.0);
    run(2, 10033.0);
    const std::uint64_t firstId = newest()->stills.at(0).id;

    std::unique_lock hold(engine.mutex); // the next frame blocks in its detector or mesh run
    const int before = engine.entered.load();
    worker->submit(test::frame(640, 480, 3, 10066.0), 1280, 960);
    ASSERT_TRUE(test::waitEntered(engine, before));
    worker->clear();
    hold.unlock();
    ASSERT_TRUE(test::waitIdle(*worker));
    EXPECT_EQ(worker->pick(kNewestFrame), nullptr);

    run(4, 10100.0);
    const auto after = newest();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->generation, 2u);
    EXPECT_TRUE(after->detected);
    ASSERT_EQ(after->stills.size(), 1u);
    EXPECT_GT(after->stills[0].id, firstId); // a new track: the tracker was reset (ids keep counting)
}

TEST_F(GeometryWorker, FailuresPauseOneTwoFourThenEightSeconds) {
    engine.failCreations = 5;
    const std::chrono::milliseconds expected[] = {1000ms, 2000ms, 4000ms, 8000ms, 8000ms};
    double capture = 10000.0;
    std::uint64_t frameNumber = 1;
    int creations = 0;
    for (const auto pause : expected) {
        run(frameNumber++, capture += 33.0); // fails
        ++creations;
        EXPECT_EQ(engine.gpuRequests.size(), static_cast<std::size_t>(creations));
        clock.advance(pause - 1ms);
        run(frameNumber++, capture += 33.0); // dropped during the pause: no engine attempt
        EXPECT_EQ(engine.gpuRequests.size(), static_cast<std::size_t>(creations));
        clock.advance(1ms);
    }
    EXPECT_EQ(newest(), nullptr); // failed frames publish nothing
    run(frameNumber++, capture += 33.0);
    ASSERT_NE(newest(), nullptr);
    EXPECT_EQ(logCount(), 1u); // the first failure of the run is logged

    // One success returns the next pause to one second.
    engine.failDetections = 1;
    run(frameNumber++, capture += 33.0);
    clock.advance(999ms);
    const int before = engine.created;
    run(frameNumber++, capture += 33.0);
    EXPECT_EQ(engine.created, before);
    clock.advance(1ms);
    run(frameNumber++, capture += 33.0);
    EXPECT_EQ(engine.created, before + 1);
}

TEST_F(GeometryWorker, AFailureOnDirectMlMakesLaterEnginesCpuOnly) {
    engine.providerMode = geometry::kDirectMl;
    run(1, 10000.0);
    EXPECT_EQ(worker->gpuState(), geometry::kDirectMl);
    EXPECT_EQ(newest()->device, geometry::kDirectMl);
    engine.failDetections = 1;
    run(2, 10033.0);
    clock.advance(1000ms);
    run(3, 10066.0);
    EXPECT_EQ(worker->gpuState(), geometry::kCpuOnly);
    EXPECT_EQ(newest()->device, geometry::kCpuOnly);
    EXPECT_EQ(engine.gpuRequests, (std::vector<bool>{true, false}));
}

TEST_F(GeometryWorker, BadInputsAreDroppedWithoutAPauseAndLoggedOnce) {
    struct Case {
        const char* what;
        std::uint32_t width, height, outW, outH;
        std::size_t bytes;
    };
    const Case cases[] = {{"buffer too short", 64, 64, 640, 640, 64 * 64 * 4 - 1},
                          {"buffer too long", 64, 64, 640, 640, 64 * 64 * 4 + 4},
                          {"zero size", 0, 0, 640, 640, 0},
                          {"zero output width", 64, 64, 0, 640, 64 * 64 * 4},
                          {"zero output height", 64, 64, 640, 0, 64 * 64 * 4}};
    std::uint64_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto in = test::frame(64, 64, n, 10000.0 + 33.0 * static_cast<double>(n));
        in->width = c.width;
        in->height = c.height;
        in->pixels.resize(c.bytes);
        worker->submit(in, c.outW, c.outH);
        ASSERT_TRUE(test::waitIdle(*worker));
        EXPECT_EQ(worker->pick(n), nullptr);
        ++n;
    }
    EXPECT_EQ(engine.gpuRequests.size(), 0u);
    EXPECT_EQ(logCount(), 1u);
    run(n, 20000.0); // no pause follows
    EXPECT_NE(worker->pick(n), nullptr);
}

TEST_F(GeometryWorker, DetectorRestsWhileRegionsFollowTheFaces) {
    engine.setScene({SceneFace{200, 240, 100}, SceneFace{450, 240, 100}});
    run(1, 10000.0);
    EXPECT_TRUE(newest()->detected);
    EXPECT_EQ(newest()->faceCount, 2u);
    EXPECT_EQ(newest()->meshCount, 2u);
    run(2, 10040.0);
    EXPECT_FALSE(newest()->detected);
    EXPECT_EQ(newest()->faceCount, 2u); // kept from the last detection
    EXPECT_EQ(newest()->meshCount, 2u);
    run(3, 10120.0);
    EXPECT_TRUE(newest()->detected);
    EXPECT_EQ(engine.detections, 2);
}

TEST_F(GeometryWorker, AtMostSixRegionsAndThreeMeshesAFrame) {
    std::vector<SceneFace> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(SceneFace{40.0 + 80.0 * i, 240, 50});
    engine.setScene(seven);
    run(1, 10000.0);
    EXPECT_EQ(newest()->faceCount, 7u);
    // Six regions on a frame where the detector ran: two meshes, the cursor moves by two.
    EXPECT_EQ(newest()->meshCount, 2u);
    run(2, 10030.0);
    EXPECT_FALSE(newest()->detected);
    EXPECT_EQ(newest()->meshCount, 3u);
    {
        std::lock_guard lock(engine.mutex);
        ASSERT_EQ(engine.meshed.size(), 5u);
        // Frame 1 meshed regions 0 and 1, frame 2 regions 2, 3 and 4 (largest first; equal sizes keep
        // the detector's order, left to right).
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_NEAR(engine.meshed[k].cx, 40.0 + 80.0 * static_cast<double>(k), 1.0);
    }
}

TEST_F(GeometryWorker, SmallDetectionsAreNotCounted) {
    // A detector box of 25 x 25 (1.5 x 25 = 37.5 < 38) is neither counted nor followed.
    engine.setScene({SceneFace{200, 240, 25.0 / 1.2}, SceneFace{400, 240, 25.4 / 1.2}});
    run(1, 10000.0);
    EXPECT_EQ(newest()->faceCount, 1u);
}

TEST_F(GeometryWorker, StillFacesStandStillAndKeepTheirIds) {
    engine.setScene({SceneFace{200, 240, 120}, SceneFace{450, 250, 110}});
    std::vector<StillFaceLm> previous;
    for (std::uint64_t n = 1; n <= 40; ++n) {
        run(n, 10000.0 + 33.0 * static_cast<double>(n));
        const auto r = newest();
        ASSERT_EQ(r->stills.size(), 2u);
        if (n > 1) {
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(r->stills[i].id, previous[i].id);
                if (n > 5) {
                    EXPECT_EQ(r->stills[i].points, previous[i].points) << "frame " << n;
                }
            }
        }
        previous = r->stills;
    }
    // Output pixels: the analysis frame is scaled by two.
    EXPECT_NEAR(previous[0].points[2 * 234], 2.0 * (200.0 - 60.0), 0.5);
    const auto r = newest();
    ASSERT_EQ(r->grids.size(), 2u);
    for (const SmoothFaceGrid& grid : r->grids)
        EXPECT_EQ(grid.grid.size(), 8192u);
}

TEST_F(GeometryWorker, MovingFacesAreFollowed) {
    double x = 200.0;
    for (std::uint64_t n = 1; n <= 30; ++n) {
        engine.setScene({SceneFace{x, 240, 120}});
        run(n, 10000.0 + 33.0 * static_cast<double>(n));
        x += 4.0;
    }
    const auto r = newest();
    ASSERT_EQ(r->stills.size(), 1u);
    // Landmark 234 of the last mesh lies at (x - 4 - 60) analysis pixels; the output is twice that.
    const double expected = 2.0 * (x - 4.0 - 60.0);
    EXPECT_NEAR(r->stills[0].points[2 * 234], expected, 2.0 * 4.0 * 1.5); // within about a frame and a half
}

TEST_F(GeometryWorker, GridsOnlyWhileSmoothingIsWanted) {
    engine.setScene({SceneFace{320, 240, 120}});
    std::array<float, 100> shape{};
    worker->setShape(shape, false);
    for (std::uint64_t n = 1; n <= 20; ++n)
        run(n, 10000.0 + 33.0 * static_cast<double>(n));
    EXPECT_TRUE(newest()->grids.empty());
    worker->setShape(shape, true);
    run(21, 10000.0 + 33.0 * 21);
    EXPECT_EQ(newest()->grids.size(), 1u);
}

TEST_F(GeometryWorker, FacesSkippedByTheMeshBudgetCarryTheirFields) {
    std::vector<SceneFace> four;
    for (int i = 0; i < 4; ++i)
        four.push_back(SceneFace{90.0 + 150.0 * i, 240, 100});
    engine.setScene(four);
    std::uint32_t carried = 0;
    for (std::uint64_t n = 1; n <= 40; ++n) {
        run(n, 10000.0 + 33.0 * static_cast<double>(n));
        if (n > 20) {
            carried += newest()->carriedCount;
            EXPECT_EQ(newest()->grids.size(), 4u) << "frame " << n;
        }
    }
    EXPECT_GT(carried, 0u);
}

TEST_F(GeometryWorker, PerPersonPlansScaleEachFaceField) {
    engine.setScene({SceneFace{320, 240, 120}});
    auto plan = std::make_shared<ov::line_b::ApplyFrame>();
    plan->active = true;
    ov::line_b::SlotApply slot;
    slot.box = {0.2f, 0.3f, 0.6f, 0.8f};
    slot.anchor = {0.5f, 0.5f};
    slot.params.shape[0] = slot.params.shape[1] = 1.7f;
    plan->slots = {slot};
    worker->setShapeOverrides(plan);
    std::array<float, 100> shape{};
    worker->setShape(shape, false); // the filter's own flag does not matter in per-person mode
    for (std::uint64_t n = 1; n <= 20; ++n)
        run(n, 10000.0 + 33.0 * static_cast<double>(n));
    auto r = newest();
    EXPECT_TRUE(r->perPerson);
    ASSERT_EQ(r->grids.size(), 1u);
    float largest = 0.0f;
    for (const float v : r->grids[0].grid)
        largest = std::max(largest, std::fabs(v));
    EXPECT_GT(largest, 1.0f); // amount clamped to 1

    // The person's halves differ: no smoothing for anyone, so no field at all.
    auto uneven = std::make_shared<ov::line_b::ApplyFrame>(*plan);
    uneven->slots[0].params.shape[1] = 0.5f;
    worker->setShapeOverrides(uneven);
    run(21, 10000.0 + 33.0 * 21);
    EXPECT_TRUE(newest()->grids.empty());
    // Smoothing wanted by the plan's own values, but not for this person: a zero field.
    uneven->rest.shape[0] = uneven->rest.shape[1] = 1.0f;
    run(22, 10000.0 + 33.0 * 22);
    r = newest();
    ASSERT_EQ(r->grids.size(), 1u);
    for (const float v : r->grids[0].grid)
        ASSERT_EQ(v, 0.0f);
}

TEST_F(GeometryWorker, ACaptureTimeGoingBackwardsStartsAfresh) {
    engine.setScene({SceneFace{320, 240, 120}});
    run(1, 10000.0);
    run(2, 10033.0);
    const std::uint64_t id = newest()->stills.at(0).id;
    run(3, 5000.0);
    ASSERT_EQ(newest()->stills.size(), 1u);
    EXPECT_GT(newest()->stills[0].id, id);
    EXPECT_TRUE(newest()->detected);
    EXPECT_EQ(newest()->captureNs, 5'000'000'000);
}

TEST_F(GeometryWorker, AnchorFacesBeforeAnyRecognition) {
    const AnchorFaceSet set = worker->anchorFaces();
    EXPECT_EQ(set.time, -1.0);
    EXPECT_FALSE(set.pairMode);
    EXPECT_EQ(set.width, 0u);
    EXPECT_EQ(set.height, 0u);
    EXPECT_TRUE(set.tags.empty());
    EXPECT_EQ(worker->gpuState(), 0u);
}

TEST(GeometryWorkerRetry, PausesDoubleUpToEightSeconds) {
    EXPECT_EQ(SmoothFaceWorker::retryPause(1), 1s);
    EXPECT_EQ(SmoothFaceWorker::retryPause(2), 2s);
    EXPECT_EQ(SmoothFaceWorker::retryPause(3), 4s);
    EXPECT_EQ(SmoothFaceWorker::retryPause(4), 8s);
    EXPECT_EQ(SmoothFaceWorker::retryPause(9), 8s);
}

// Render's calls from one thread while the worker runs: clean under ThreadSanitizer.
TEST(GeometryWorkerThreads, RenderCallsNeverWaitForTheWorker) {
    test::ScriptedEngine engine;
    engine.setScene({SceneFace{200, 240, 100}, SceneFace{450, 240, 100}});
    SmoothFaceWorker::Seams seams;
    seams.engines = engine.factory();
    SmoothFaceWorker worker(std::move(seams));
    std::array<float, 100> shape{};
    for (std::uint64_t n = 1; n <= 200; ++n) {
        worker.setShape(shape, n % 7 != 0);
        worker.setMakeup({});
        worker.setRefine(n % 50 ? "" : R"({"v":1})");
        worker.submit(test::frame(640, 480, n, 10000.0 + 16.0 * static_cast<double>(n)), 1280, 960);
        if (n % 60 == 0)
            worker.clear();
        (void)worker.pick(n);
        (void)worker.gpuState();
        (void)worker.anchorFaces();
    }
    EXPECT_TRUE(test::waitIdle(worker));
}

} // namespace
} // namespace orvane
