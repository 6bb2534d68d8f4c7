/*
 * Checks the JSON text of the options, written by encodeOptions and read by decodeOptions. Reading
 * doesn't fail: text that is unusable as a whole gives the default Options, and a bad member falls
 * back by itself while the others are kept.
 */
#include "profiles/options_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace orvane::anchor;
using nlohmann::json;

// update replaces members of the same name, so a test could also override the format. No version
// is written, and the reader accepts that.
std::string optionsWith(const json& members) {
    json root = {{"format", "norlite-anchor-options"}};
    root.update(members);
    return root.dump();
}

TEST(OptionsFile, RoundTripAndWrittenForm) {
    Options o;
    o.autoSwitch = true;
    o.keepUnknown = true;
    o.scope = kScopeFace | kScopeBody;
    o.blendMs = 600;
    o.neutral = false;
    o.unverified = false;
    o.leave = false;
    const std::string text = encodeOptions(o);
    EXPECT_EQ(decodeOptions(text), o);
    // The exact text fixes the member order, which is alphabetical because the JSON object sorts
    // its keys, and the one-space indent.
    EXPECT_EQ(text, "{\n \"autoSwitch\": true,\n \"blendMs\": 600,\n \"format\": \"norlite-anchor-options\",\n"
                    " \"leave\": false,\n \"neutral\": false,\n \"scope\": [\n  \"face\",\n  \"body\"\n ],\n"
                    " \"unknown\": \"keep\",\n \"unverified\": false,\n \"version\": 1\n}");
    EXPECT_EQ(decodeOptions(encodeOptions(Options{})), Options{});
    EXPECT_NE(encodeOptions(Options{}).find("\"unknown\": \"default\""), std::string::npos);
}

TEST(OptionsFile, UnusableTextGivesTheDefaults) {
    // The right members under a wrong or non-string format are ignored too. The 200 open brackets
    // are deeply nested, unfinished JSON.
    for (const std::string& text : {std::string(), std::string("not json"), std::string("[]"), std::string("{}"),
                                    std::string(R"({"format":"norlite-anchor-profile","autoSwitch":true})"),
                                    std::string(R"({"format":7,"autoSwitch":true})"), std::string(200, '[')})
        EXPECT_EQ(decodeOptions(text), Options{}) << text.substr(0, 40);
}

TEST(OptionsFile, MembersAreReadLeniently) {
    // Only certain whole numbers count: 600.0 is a float and "600" a string, so both give the
    // default of 300.
    const std::pair<json, int32_t> blends[] = {{450, 300}, {600, 600}, {0, 0}, {600.0, 300}, {"600", 300}, {-600, 300}};
    for (const auto& [value, expected] : blends)
        EXPECT_EQ(decodeOptions(optionsWith({{"blendMs", value}})).blendMs, expected) << value;

    // An empty list selects nothing, and a non-string entry is skipped. An unknown name, or a
    // value that isn't a list, selects all scopes, 15.
    const std::pair<json, uint32_t> scopes[] = {
        {json::array(), 0u}, {{"face", 3}, 2u}, {{"face", "nope"}, 15u}, {{"body", "makeup"}, 12u}, {"face", 15u},
    };
    for (const auto& [value, expected] : scopes)
        EXPECT_EQ(decodeOptions(optionsWith({{"scope", value}})).scope, expected) << value;

    EXPECT_FALSE(decodeOptions(optionsWith({{"unknown", "default"}})).keepUnknown);
    // The match is case-sensitive, and any other string means keep; a non-string gives the
    // default.
    EXPECT_TRUE(decodeOptions(optionsWith({{"unknown", "Default"}})).keepUnknown);
    EXPECT_TRUE(decodeOptions(optionsWith({{"unknown", "anything"}})).keepUnknown);
    EXPECT_FALSE(decodeOptions(optionsWith({{"unknown", 1}})).keepUnknown);

    // Switches take only real booleans: 1 and "false" are ignored, while leave is still read.
    const Options typed = decodeOptions(optionsWith({{"autoSwitch", 1}, {"neutral", "false"}, {"leave", false}}));
    EXPECT_FALSE(typed.autoSwitch);
    EXPECT_TRUE(typed.neutral);
    EXPECT_FALSE(typed.leave);
    EXPECT_TRUE(typed.unverified);
}

} // namespace
