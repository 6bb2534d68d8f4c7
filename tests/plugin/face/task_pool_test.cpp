// Side tasks on the engine's kept threads: values and failures come back through the handle, a
// released handle has waited for its task, tasks beyond the workers wait their turn, and the pool
// runs what is queued before it stops.
#include "face/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvane::face_detail {
namespace {

TEST(TaskPool, ValuesAndFailuresComeBackThroughTheHandle) {
    TaskPool pool(2);
    TaskResult<int> value = pool.submit([] { return 42; });
    TaskResult<std::string> failed = pool.submit([]() -> std::string { throw std::runtime_error("task failed"); });
    TaskResult<void> nothing = pool.submit([] {});
    EXPECT_EQ(value.get(), 42);
    EXPECT_FALSE(value.valid());
    EXPECT_THROW(failed.get(), std::runtime_error);
    nothing.get();
    EXPECT_FALSE(TaskResult<int>{}.valid());
}

TEST(TaskPool, ReleasingAHandleWaitsForItsTask) {
    TaskPool pool(1);
    for (const bool byAssignment : {false, true}) {
        std::atomic<bool> finished{false};
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        std::thread opener;
        {
            TaskResult<void> handle = pool.submit([&finished, opened] {
                opened.wait(); // held until the test is releasing the handle
                finished = true;
            });
            opener = std::thread([&gate] { gate.set_value(); });
            if (byAssignment) {
                handle = TaskResult<void>{};
                EXPECT_TRUE(finished.load());
            }
        } // the end of the scope releases the handle
        EXPECT_TRUE(finished.load()) << byAssignment;
        opener.join();
    }
}

TEST(TaskPool, TasksBeyondTheWorkersWaitTheirTurnAndAllRun) {
    TaskPool pool(2);
    EXPECT_EQ(pool.threads(), 2u);
    std::vector<TaskResult<int>> results;
    for (int k = 0; k < 50; ++k)
        results.push_back(pool.submit([k] { return k * k; }));
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(results[static_cast<std::size_t>(k)].get(), k * k);
    EXPECT_EQ(TaskPool(0).threads(), 1u); // at least one worker
}

TEST(TaskPool, StoppingRunsWhatIsQueued) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::vector<TaskResult<int>> results; // outlive the pool
    {
        TaskPool pool(1);
        results.push_back(pool.submit([opened] {
            opened.wait(); // the one worker is busy while the others queue up
            return 0;
        }));
        for (int k = 1; k < 20; ++k)
            results.push_back(pool.submit([k] { return k; }));
        gate.set_value();
    }
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(results[static_cast<std::size_t>(k)].wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(results[static_cast<std::size_t>(k)].get(), k);
    }
}

} // namespace
} // namespace orvane::face_detail
