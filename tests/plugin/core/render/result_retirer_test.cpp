// Worker results the road has finished with are dropped on the release thread, never while anyone
// else still holds them, and none is lost when the keeper goes.
#include "core/render/feeds/result_retirer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {
namespace {

// Records the thread its destructor ran on.
struct Tracked {
    struct Log {
        std::mutex mutex;
        std::vector<std::thread::id> threads;
        std::size_t count() {
            std::lock_guard lock(mutex);
            return threads.size();
        }
    };
    explicit Tracked(Log& l) : log(l) {}
    ~Tracked() {
        std::lock_guard lock(log.mutex);
        log.threads.push_back(std::this_thread::get_id());
    }
    Log& log;
};

bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(ResultRetirer, DropsAResultOnItsOwnThreadOnlyOnceNobodyElseHoldsIt) {
    Tracked::Log log;
    ResultRetirer retirer;
    auto first = std::make_shared<const Tracked>(log);
    std::shared_ptr<const Tracked> stage = first; // a road stage still bound to it
    retirer.keep(first);
    first.reset();
    retirer.keep(std::make_shared<const Tracked>(log)); // the newer result takes its place

    retirer.sweep();
    EXPECT_EQ(retirer.kept(), 2u) << "a stage still holds the older result";
    stage.reset();
    retirer.sweep();
    EXPECT_EQ(retirer.kept(), 1u);
    ASSERT_TRUE(waitFor([&] { return log.count() == 1; }));
    std::lock_guard lock(log.mutex);
    EXPECT_NE(log.threads.front(), std::this_thread::get_id());
}

TEST(ResultRetirer, KeepsTheNewestEvenWhenOnlyItHoldsIt) {
    Tracked::Log log;
    ResultRetirer retirer;
    retirer.keep(std::make_shared<const Tracked>(log));
    retirer.sweep();
    retirer.sweep();
    EXPECT_EQ(retirer.kept(), 1u);
    EXPECT_EQ(log.count(), 0u);
}

TEST(ResultRetirer, NullAndTheSameResultAgainAreNotKeptTwice) {
    Tracked::Log log;
    ResultRetirer retirer;
    auto result = std::make_shared<const Tracked>(log);
    retirer.keep(nullptr);
    retirer.keep(result);
    retirer.keep(result);
    retirer.keep(nullptr);
    EXPECT_EQ(retirer.kept(), 1u);
    EXPECT_EQ(result.use_count(), 2);
}

TEST(ResultRetirer, ManyHeldResultsLetTheOldestGoAndNoneIsLost) {
    Tracked::Log log;
    std::vector<std::shared_ptr<const Tracked>> held;
    {
        ResultRetirer retirer;
        for (int k = 0; k < 20; ++k) {
            held.push_back(std::make_shared<const Tracked>(log));
            retirer.keep(held.back());
            retirer.sweep();
        }
        EXPECT_LE(retirer.kept(), 8u);
        EXPECT_EQ(log.count(), 0u) << "every result is still held elsewhere";
        held.clear(); // the oldest twelve now live on only where the keeper let them go
        EXPECT_TRUE(waitFor([&] { return log.count() == 12u; }));
        retirer.sweep();
    }
    EXPECT_EQ(log.count(), 20u) << "the keeper's own results go with it";
}

// Another thread (a worker) drops its references while the graphics thread keeps and sweeps.
TEST(ResultRetirer, WorkersDroppingReferencesMeanwhileIsSafe) {
    Tracked::Log log;
    constexpr int kResults = 400;
    {
        ResultRetirer retirer;
        std::mutex mutex;
        std::vector<std::shared_ptr<const Tracked>> published;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            while (!done.load()) {
                std::lock_guard lock(mutex);
                if (published.size() > 2)
                    published.erase(published.begin());
            }
        });
        for (int k = 0; k < kResults; ++k) {
            auto result = std::make_shared<const Tracked>(log);
            {
                std::lock_guard lock(mutex);
                published.push_back(result);
            }
            retirer.keep(std::move(result));
            retirer.sweep();
        }
        done.store(true);
        worker.join();
        retirer.sweep();
    }
    EXPECT_EQ(log.count(), static_cast<std::size_t>(kResults));
}

} // namespace
} // namespace orvane
