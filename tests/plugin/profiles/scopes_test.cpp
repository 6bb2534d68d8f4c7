/*
 * Checks the translation between setting keys, scope bits and scope names. The bits are 1 beauty,
 * 2 face, 4 makeup and 8 body, and a mask is any combination of them. Keys map to one bit, masks
 * expand to key lists in schema order, and names convert to masks and back.
 */
#include "profiles/scopes.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace orvane::anchor;
using orvane::test::failureText;

TEST(Scopes, KeysMapToTheirScope) {
    // Keys must match exactly, including case. A known prefix is not enough: makeup_lash maps to 4
    // but makeup_glitter to 0.
    const std::pair<const char*, uint32_t> cases[] = {
        {"deyellow_enabled", 1},
        {"look_mode", 1},
        {"teeth_strength", 1},
        {"clarity_strength", 1},
        {"face_smooth_enabled", 2},
        {"face_smooth_strength", 2},
        {"face_shape_teeth", 2},
        {"face_shape_smooth_l", 2},
        {"face_shape_nasolabial", 2},
        {"makeup_lash", 4},
        {"makeup_contour", 4},
        {"face_shape_bust", 8},
        {"hip_strength", 8},
        {"arm_slim_enabled", 8},
        // colour grade, unknown keys and bare prefixes follow nobody
        {"enabled", 0},
        {"global_intensity", 0},
        {"degray_strength", 0},
        {"degray_enabled", 0},
        {"red_hue", 0},
        {"custom1_color", 0},
        {"face_shape_", 0},
        {"makeup_", 0},
        {"face_shape_Small", 0},
        {"Face_shape_small", 0},
        {"makeup_glitter", 0},
        {"", 0},
    };
    for (const auto& [key, scope] : cases)
        EXPECT_EQ(scopeOfKey(key), scope) << key;
}

TEST(Scopes, PersonKeysFollowTheSchemaOrder) {
    const std::vector<std::string> all = personKeys(kAllScopes);
    // The four scopes below add up to this total, 21 + 73 + 9 + 19 = 122, so no key is counted
    // under two scopes.
    EXPECT_EQ(all.size(), 122u);
    EXPECT_TRUE(personKeys(0).empty());
    EXPECT_EQ(personKeys(kScopeBeauty).size(), 21u);
    EXPECT_EQ(personKeys(kScopeFace).size(), 73u);
    EXPECT_EQ(personKeys(kScopeMakeup).size(), 9u);
    EXPECT_EQ(personKeys(kScopeBody).size(), 19u);
    // Schema order: every key appears after the one before it in the schema.
    size_t last = 0;
    for (const std::string& key : all) {
        // The search restarts at 0 for each key, so a key out of order gets a smaller index than
        // last and fails.
        size_t index = 0;
        while (orvane::schema()[index].key != key)
            ++index;
        EXPECT_GE(index, last) << key;
        last = index;
    }
    EXPECT_EQ(personKeys(kScopeMakeup).front(), "makeup_cream");
    EXPECT_EQ(personKeys(kScopeMakeup).back(), "makeup_contour");
}

TEST(Scopes, NamesOfBitsAndMasks) {
    EXPECT_EQ(scopeName(1), "beauty");
    EXPECT_EQ(scopeName(8), "body");
    // Only a single known bit has a name; 3 is two bits at once.
    for (const uint32_t odd : {0u, 3u, 16u, 0x80000000u})
        EXPECT_EQ(scopeName(odd), "") << odd;
    // Unknown bits are dropped, and names come lowest bit first: 10 = 2 + 8.
    EXPECT_EQ(scopeNames(255), (std::vector<std::string>{"beauty", "face", "makeup", "body"}));
    EXPECT_EQ(scopeNames(10), (std::vector<std::string>{"face", "body"}));
    EXPECT_TRUE(scopeNames(0).empty());
}

TEST(Scopes, MaskFromNames) {
    EXPECT_EQ(scopeFromNames({}), 0u);
    // Names are combined as bits, so a repeated one gives 2 and not 4.
    EXPECT_EQ(scopeFromNames({"face", "face"}), 2u);
    EXPECT_EQ(scopeFromNames({"body", "beauty", "makeup", "face"}), 15u);
    // The message quotes the name that failed, here the second one, because case matters.
    EXPECT_EQ(failureText([] { scopeFromNames({"face", "Face"}); }), "未知的切换范围：Face");
    EXPECT_EQ(failureText([] { scopeFromNames({""}); }), "未知的切换范围：");
    EXPECT_THROW(scopeFromNames({"colour"}), std::invalid_argument);
}

} // namespace
