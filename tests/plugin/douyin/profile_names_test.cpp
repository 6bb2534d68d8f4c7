/*
 * Checks how a profile gets a legal and free name, and how a profile is copied under one. The name
 * functions are tested with plain values; cleanName takes the store's name rule as an argument,
 * here the one of the fake store. The copy test works on one in-memory store that changes with
 * each step, so the order of its calls matters.
 */
#include "douyin/profile_copy.h"
#include "douyin/profile_names.h"

#include "fake_profile_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using ov::line_a::roster::cleanName;
using ov::line_a::roster::duplicate;
using ov::line_a::roster::isGenericName;
using ov::line_a::roster::uniqueName;

// FALLBACK as the result shows that the candidate was given up.
std::string clean(const std::string& candidate) {
    return cleanName(candidate, "FALLBACK", douyin_test::validProfileName);
}

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(ProfileNames, GenericNames) {
    // Generic are the names for the state in effect, and 预设 followed by nothing but ASCII digits,
    // at least one. A trailing space or a full-width digit makes it a name of its own.
    for (const char* name : {"当前生效", "当前生效（和所有预设都不一样）", "预设1", "预设12"})
        EXPECT_TRUE(isGenericName(name)) << name;
    for (const char* name : {"预设", "预设A", "我的预设1", "预设1 ", "预设１", ""})
        EXPECT_FALSE(isGenericName(name)) << name;
}

TEST(ProfileNames, CleanName) {
    // The limit is 48 bytes, cut between characters. 美 takes 3 bytes, so 17 of them (51 bytes)
    // become 16, and after 47 x the 美 is dropped whole. Forbidden characters are removed first; if
    // nothing valid is left, the fallback is used.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b:c", "abc"},
        {R"(  小美 \*?"<>| )", "小美"},
        {"\xE3\x80\x80甜美\xC2\xA0", "甜美"},
        {"a\tb\x7F"
         "c",
         "abc"},
        {repeat("x", 60), repeat("x", 48)},
        {repeat("美", 17), repeat("美", 16)},
        {repeat("x", 47) + "美", repeat("x", 47)},
        {"  /:  ", "FALLBACK"},
        {"", "FALLBACK"},
        {"a\xE2\x80\xAE"
         "b",
         "FALLBACK"}, // a right-to-left override breaks the name rule
        {"\xFF", "FALLBACK"},
    };
    for (const auto& [candidate, cleaned] : cases)
        EXPECT_EQ(clean(candidate), cleaned) << candidate;
    // The fallback itself is not checked.
    EXPECT_EQ(cleanName("/", "  also/bad ", douyin_test::validProfileName), "  also/bad ");
}

TEST(ProfileNames, UniqueName) {
    EXPECT_EQ(uniqueName({}, "小美 副本"), "小美 副本");
    EXPECT_EQ(uniqueName({"小美 副本"}, "小美 副本"), "小美 副本(2)");
    EXPECT_EQ(uniqueName({"小美 副本", "小美 副本(2)"}, "小美 副本"), "小美 副本(3)");
    // A long base is cut on a character boundary to leave room for the suffix.
    const std::string base = repeat("美", 16) + " 副本";
    // The base has 48 + 1 + 6 = 55 bytes. "(2)" takes 3 of the 48 allowed, and the remaining 45
    // hold 15 characters.
    EXPECT_EQ(uniqueName({base}, base), repeat("美", 15) + "(2)");
    std::set<std::string> all = {"a"};
    for (int n = 2; n <= 999; ++n)
        all.insert("a(" + std::to_string(n) + ")");
    // With every number up to 999 taken, the base comes back although it is taken too, so callers
    // must be ready for the store to refuse it.
    EXPECT_EQ(uniqueName(all, "a"), "a");
}

TEST(ProfileCopy, Duplicate) {
    douyin_test::FakeProfileStore store;
    auto ops = store.ops();
    const int32_t id = store.add("小美");
    store.profiles[id].settings = {{"face_shape_thin_l", 30}};
    store.profiles[id].faceRefine = "refine";
    store.profiles[id].sourceApp = "直播伴侣";

    const auto first = duplicate(ops, id);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.name, "小美 副本");
    const auto& copy = store.profiles.at(first.id);
    EXPECT_EQ(copy.name, "小美 副本");
    EXPECT_EQ(copy.settings, store.profiles.at(id).settings);
    EXPECT_EQ(copy.faceRefine, "refine");
    EXPECT_EQ(copy.sourceApp, "直播伴侣");
    EXPECT_EQ(duplicate(ops, id).name, "小美 副本(2)");

    // The copy's name would need 48 + 7 = 55 bytes. It is refused with id 0 and not shortened.
    const int32_t longId = store.add(repeat("美", 16));
    const auto tooLong = duplicate(ops, longId);
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(tooLong.id, 0);
    EXPECT_EQ(tooLong.message, "复制失败：名字太长（最多 16 个字）");
    EXPECT_EQ(duplicate(ops, 4242).message, "复制失败：档案不存在或读不了");
    // Comes last because the flag stays set and makes even the existing profile fail.
    store.listFails = true;
    EXPECT_EQ(duplicate(ops, id).message, "复制失败：主播档案目录读不了");
}
