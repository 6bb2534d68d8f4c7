/*
 * Holds the parts of the switch handling that work on plain text to fixed examples: the default
 * list, the splitting of a list into names, and the match of a feature or fault name against such
 * a list. The lists are passed in as arguments, so these tests neither set variables nor leave
 * overrides behind.
 */
#include "core/filter/features.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ov::base;
using ov::line_d::faultListed;

TEST(Features, KnownNamesAndTheDefaultList) {
    EXPECT_THAT(featureNames(), testing::ElementsAre("line_a_anchor_beauty", "line_a_douyin_import", "line_b_pair",
                                                     "line_c_hip", "line_d_bust", "line_e_slim"));
    // This is the length of the joined text, not a count of names: the six names have 83
    // characters and five one-character separators make 88.
    EXPECT_EQ(kDefaultOnFeatures.size(), 88u);
    for (const std::string& name : featureNames())
        EXPECT_TRUE(featureDefaultOn(name)) << name;
    EXPECT_FALSE(featureDefaultOn("line_d_bust_guard"));
    EXPECT_FALSE(featureDefaultOn("line_d"));
    EXPECT_FALSE(featureDefaultOn(""));
}

TEST(Features, EnvironmentListTokens) {
    EXPECT_THAT(splitFeatureList("line_b_pair; line_c_hip"), testing::ElementsAre("line_b_pair", "line_c_hip"));
    EXPECT_THAT(splitFeatureList(",,a;;b  c,"), testing::ElementsAre("a", "b", "c"));
    EXPECT_TRUE(splitFeatureList("").empty());
    EXPECT_TRUE(splitFeatureList(" ;, ").empty());
    const auto all = splitFeatureList("all");
    EXPECT_TRUE(listEnables(all, "line_d_bust_guard"));
    const auto two = splitFeatureList("line_b_pair;line_c_hip");
    EXPECT_TRUE(listEnables(two, "line_c_hip"));
    EXPECT_FALSE(listEnables(two, "line_c"));
    // The word for everything counts in lower case only.
    EXPECT_FALSE(listEnables(splitFeatureList("ALL"), "line_c_hip"));
}

TEST(Features, FaultListMatchesTrimmedTokensExactly) {
    const std::string list = "  body_model_missing  ,other";
    EXPECT_TRUE(faultListed(list, "body_model_missing"));
    EXPECT_TRUE(faultListed(list, "other"));
    EXPECT_FALSE(faultListed(list, "body_model"));
    EXPECT_FALSE(faultListed("body_model", "body_model_missing"));
    EXPECT_FALSE(faultListed("\tbody_model_missing", "body_model_missing")); // only spaces are trimmed
    EXPECT_FALSE(faultListed(list, ""));
    EXPECT_FALSE(faultListed("", ""));
}
