/*
 * Exercises blendRefine, which mixes two refine settings, each given as JSON text, by an amount
 * that runs from the first setting towards the second. Each test builds its inputs with refine()
 * and blends them. Where one input must come back unchanged, the whole returned text is compared;
 * where a real mixture is expected, the text is parsed and its members are checked one by one.
 */
#include "profiles/profile_blend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace {

using nlohmann::json;
using orvane::anchor::blendRefine;

// A braced list turns into a JSON object only when every element is a pair starting with a string.
// The named members therefore form objects, while rows such as {33, 0.2, ...} stay arrays.
std::string refine(bool on, const json& manual, const std::string& mode, const json& list, double amount) {
    return json{{"v", 1}, {"on", on}, {"manual", manual}, {"auto", {{"mode", mode}, {"list", list}, {"amt", amount}}}}
        .dump();
}

TEST(RefineBlend, TrivialCases) {
    const std::string a = refine(true, {{33, 0.2, 0.1, 0.2, 0.4}}, "L2R", {{1, 0.5, 0.5}}, 0.8);
    const std::string off1 = refine(false, {{33, 0.2, 0.1, 0.2, 0.4}}, "", json::array(), 0);
    const std::string off2 = refine(false, json::array(), "R2L", json::array(), 1);
    EXPECT_EQ(blendRefine(a, a, 0.3), a);
    // With both sides switched off the target is returned even at 0.3, although off1 still holds a
    // manual row.
    EXPECT_EQ(blendRefine(off1, off2, 0.3), off2);
    EXPECT_EQ(blendRefine("", off2, 0.3), off2);
    EXPECT_EQ(blendRefine(a, off2, 1), off2);
    // An amount above 1 acts like 1.
    EXPECT_EQ(blendRefine(a, off2, 7), off2);
    // Unreadable text: from before the middle, to from then on.
    EXPECT_EQ(blendRefine("{broken", a, 0.3), "{broken");
    EXPECT_EQ(blendRefine("{broken", a, 0.7), a);
}

// Empty text counts as a setting without displacement. Only the first two values after the point
// number fade: at 0.5, 0.2 becomes 0.1 and -0.1 becomes -0.05, while 0.2 and 0.4 are kept whole.
TEST(RefineBlend, FadeInFromNothing) {
    const std::string to = refine(true, {{33, 0.2, -0.1, 0.2, 0.4}}, "L2R", {{1, 0.5, 0.5}}, 0.8);
    const json half = json::parse(blendRefine("", to, 0.5));
    EXPECT_EQ(half["v"], 1);
    EXPECT_EQ(half["on"], true);
    EXPECT_EQ(half["manual"], json({{33, 0.1, -0.05, 0.2, 0.4}}));
    EXPECT_EQ(half["auto"]["mode"], "L2R");
    EXPECT_EQ(half["auto"]["list"], json({{1, 0.5, 0.5}}));
    EXPECT_DOUBLE_EQ(half["auto"]["amt"].get<double>(), 0.4);
    // Written compactly, members in key order.
    EXPECT_EQ(blendRefine("", to, 0.5).substr(0, 8), "{\"auto\":");
}

TEST(RefineBlend, ManualRowsMixInOrderOfFirstAppearance) {
    const std::string from = refine(true, {{10, 0.4, 0.4, 0.1, 0.2}, {20, 1.0, 0, 0.3, 0.3}, {10, 0.2, 0.2, 0.1, 0.2}},
                                    "", json::array(), 0);
    // Point 20 is on both sides, so all four values mix, e.g. 0.3 * 0.75 + 0.1 * 0.25 = 0.25 for
    // the third. Points 10 and 30 are on one side only and scale just their displacement: 0.2 *
    // 0.75 = 0.15 and 1.0 * 0.25 = 0.25.
    const std::string to = refine(true, {{30, 1.0, 1.0, 0.4, 0.5}, {20, 0, 1.0, 0.1, 0.5}}, "", json::array(), 0);
    const json mixed = json::parse(blendRefine(from, to, 0.25))["manual"];
    ASSERT_EQ(mixed.size(), 3u);
    const auto expectRow = [](const json& row, int point, std::array<double, 4> values) {
        ASSERT_EQ(row.size(), 5u);
        EXPECT_EQ(row[0], point);
        // JSON numbers compare equal across types (10 == 10.0), so the integer type needs its own
        // check.
        EXPECT_TRUE(row[0].is_number_integer());
        for (size_t i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(row[i + 1].get<double>(), values[i]) << point << " value " << i;
    };
    expectRow(mixed[0], 10, {0.15, 0.15, 0.1, 0.2}); // the last row given for point 10
    expectRow(mixed[1], 20, {0.75, 0.25, 0.25, 0.35});
    expectRow(mixed[2], 30, {0.25, 0.25, 0.4, 0.5});
}

TEST(RefineBlend, AutoParts) {
    const std::string l2rA = refine(true, json::array(), "L2R", {{1, 0.4, 0}, {2, 0, 0.4}}, 0.5);
    const std::string l2rB = refine(true, json::array(), "L2R", {{2, 0.4, 0}, {3, 0, 1}}, 1);
    // With equal modes each side's own amount is folded into its rows and the result's amount
    // becomes 1. Point 1 gives 0.4 * 0.5 * 0.5 = 0.1, and point 2 gets 0.4 * 1 * 0.5 = 0.2 from
    // the second side.
    const json same = json::parse(blendRefine(l2rA, l2rB, 0.5))["auto"];
    EXPECT_EQ(same["amt"], 1);
    EXPECT_TRUE(same["amt"].is_number_integer());
    ASSERT_EQ(same["list"].size(), 3u);
    EXPECT_DOUBLE_EQ(same["list"][0][1].get<double>(), 0.1);
    EXPECT_DOUBLE_EQ(same["list"][1][1].get<double>(), 0.2);
    EXPECT_DOUBLE_EQ(same["list"][1][2].get<double>(), 0.1);
    EXPECT_DOUBLE_EQ(same["list"][2][2].get<double>(), 0.5);

    const std::string r2l = refine(true, json::array(), "R2L", {{9, 0.1, 0.1}}, 0.6);
    // Different modes are not mixed. The first fades out up to the middle, 0.5 * (1 - 2 * 0.25) =
    // 0.25, and then the second fades in, 0.6 * (2 * 0.75 - 1) = 0.3.
    const json early = json::parse(blendRefine(l2rA, r2l, 0.25))["auto"];
    EXPECT_EQ(early["mode"], "L2R");
    EXPECT_EQ(early["list"], json({{1, 0.4, 0}, {2, 0, 0.4}}));
    EXPECT_DOUBLE_EQ(early["amt"].get<double>(), 0.25);
    const json late = json::parse(blendRefine(l2rA, r2l, 0.75))["auto"];
    EXPECT_EQ(late["mode"], "R2L");
    EXPECT_DOUBLE_EQ(late["amt"].get<double>(), 0.3);

    const std::string plainOn = refine(true, {{5, 0.1, 0.1, 0.2, 0.3}}, "", json::array(), 0);
    // A target without an auto mode needs no switch at the middle, so the amount fades over the
    // whole way: 0.5 * 0.75 = 0.375.
    const json out = json::parse(blendRefine(l2rA, plainOn, 0.25))["auto"];
    EXPECT_EQ(out["mode"], "L2R");
    EXPECT_DOUBLE_EQ(out["amt"].get<double>(), 0.375);
}

TEST(RefineBlend, ResultsThatBreakTheRulesFallBack) {
    // Summed displacements beyond the allowed range make the result unusable.
    const std::string a = refine(true, json::array(), "L2R", {{1, 2, 2}}, 1);
    const std::string b = refine(true, json::array(), "L2R", {{1, 2, 2}, {1, 2, 2}}, 1);
    // Point 1 adds up to 2 * 0.6 + (2 + 2) * 0.4 = 2.8. The fallback then picks the nearer side,
    // as it does for unreadable text.
    EXPECT_EQ(blendRefine(a, b, 0.4), a);
    EXPECT_EQ(blendRefine(a, b, 0.6), b);
    // More than 126 manual rows together.
    json rowsA = json::array();
    json rowsB = json::array();
    for (int p = 0; p < 100; ++p) {
        rowsA.push_back({p, 0.1, 0.1, 0.2, 0.3});
        rowsB.push_back({p + 100, 0.1, 0.1, 0.2, 0.3});
    }
    const std::string many = refine(true, rowsA, "", json::array(), 0);
    const std::string other = refine(true, rowsB, "", json::array(), 0);
    // The two sets share no point, so they would merge into 200 rows although each alone stays
    // within the limit.
    EXPECT_EQ(blendRefine(many, other, 0.2), many);
}

} // namespace
