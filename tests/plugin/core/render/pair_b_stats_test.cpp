// Line B's per-person fade statistics: sure and shadow people are told apart by score, sure people
// with an id reach the force statistics, and the line's exact text; a line empties everything.
#include "core/render/lines/pair_b_stats.h"

#include <gtest/gtest.h>

#include <array>

using namespace orvane::render_lines;

TEST(PairBStats, SureAndShadowFadesMakeTheExactLine) {
    ov::line_b::ForceSecond force;
    PairBStats stats;
    const std::array<float, 4> fades{0.2f, 0.9f, 0.5f, 0.7f};
    const std::array<float, 2> scores{0.95f, 0.5f}; // person 1 is a shadow; 2 and 3 have no score
    const std::array<int32_t, 3> ids{4, 9, 7};      // person 3 has no id
    const std::array<float, 1> values{0.3f};        // the others' values are 0
    stats.addField({fades, scores, ids, values}, force);
    const std::array<float, 1> later{0.4f};
    const std::array<int32_t, 1> laterIds{4};
    stats.addField({later, {}, laterIds, values}, force);
    EXPECT_EQ(stats.fades(), 4u);
    EXPECT_EQ(stats.shadows(), 1u);
    EXPECT_EQ(force.persons.count(9), 0u) << "a shadow is not a person of the plan";

    EXPECT_EQ(stats.write(3, 0.75, force).view(),
              "[orvane pair_b] people=3 n=4 fade_med=0.500 fade_p10=0.200 fade_min=0.200 fade_max=0.700 "
              "weight=0.75 shadow_n=1 shadow_med=0.900 all_med=0.500 gate=-1.00 big=-1..-1 "
              "per=7@0.00:0.500,4@0.30:0.400 ff=-1");
    EXPECT_TRUE(force.persons.empty());

    EXPECT_EQ(stats.write(-1, 0.0, force).view(),
              "[orvane pair_b] people=-1 n=0 fade_med=-1.000 fade_p10=-1.000 fade_min=-1.000 fade_max=-1.000 "
              "weight=0.00 shadow_n=0 shadow_med=-1.000 all_med=-1.000 gate=-1.00 big=-1..-1 per=none ff=-1");
}
