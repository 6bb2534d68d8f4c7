// The analysis threads are sized by the cores the process may run on: an affinity narrower than
// the machine counts, never more than the machine's threads, and either count alone when the other
// is unknown.
#include "face/usable_threads.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace orvane::face_detail {
namespace {

TEST(UsableThreads, TheAffinityBoundsTheMachinesThreads) {
    struct Case {
        unsigned affinity, hardware, usable;
    };
    for (const Case c : {Case{4, 15, 4}, Case{15, 15, 15}, Case{16, 8, 8}, Case{1, 2, 1}, Case{0, 6, 6}, Case{3, 0, 3},
                         Case{0, 0, 0}}) {
        EXPECT_EQ(usableThreads(c.affinity, c.hardware), c.usable) << c.affinity << " of " << c.hardware;
    }
}

TEST(UsableThreads, ThisProcessCountsItsOwnAffinity) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const auto affinity = static_cast<unsigned>(CPU_COUNT(&set));
    EXPECT_EQ(usableThreads(), usableThreads(affinity, std::thread::hardware_concurrency()));
    EXPECT_GE(usableThreads(), 1u);
}

} // namespace
} // namespace orvane::face_detail
