// Age-based pruning of per-id caches.

#include "body/body_multi/prune_maps.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

using namespace body_multi;

TEST(PruneMaps, OlderThanTheLimitGoesAndTrackedIdsStay) {
    std::map<std::pair<int, int>, std::pair<double, int>> timed = {
        {{1, 2}, {90.0, 0}}, {{1, 3}, {89.999, 0}}, {{2, 3}, {95.0, 0}}};
    EXPECT_EQ(pruneOlder(timed, 100.0, 10.0, [](const auto& v) { return v.first; }), 1u);
    EXPECT_EQ(timed.count({1, 2}), 1u); // exactly 10 s old stays
    EXPECT_EQ(timed.count({1, 3}), 0u);

    std::map<std::int32_t, std::string> untimed = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};
    const std::map<std::int32_t, double> lastSeen = {{1, 80.0}, {2, 95.0}, {3, 80.0}};
    // 1: old and untracked, goes; 2: recent; 3: old but tracked; 4: never seen, untracked.
    EXPECT_EQ(pruneByLast(untimed, lastSeen, 100.0, 10.0, [](std::int32_t id) { return id == 3; }), 2u);
    EXPECT_EQ(untimed.size(), 2u);
    EXPECT_EQ(untimed.count(2), 1u);
    EXPECT_EQ(untimed.count(3), 1u);
}
