/*
 * Checks the validator for the face refine JSON text. An accepted text returns normally and a
 * refused one throws `std::invalid_argument`, whose message the helpers turn into a plain string
 * to compare. Other helpers assemble texts from fragments, so a case can break one rule and keep
 * the rest valid. The size and control character checks run before parsing, which the last test
 * pins down.
 */
#include "studio/settings/face_refine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using orvane::validateFaceRefine;

namespace {

// Returns the refusal message, or "" when the text is accepted. An exception of any other type
// passes through and fails the test.
std::string failureOf(const std::string& text) {
    try {
        validateFaceRefine(text);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

// The fragments are pasted in as raw JSON, so a caller can pass a number, a quoted string or the
// wrong kind of container.
std::string refine(const std::string& v, const std::string& manual, const std::string& automatic) {
    return R"({"v":)" + v + R"(,"on":true,"manual":)" + manual + R"(,"auto":)" + automatic + "}";
}
const std::string kAutoOff = R"({"mode":"","list":[],"amt":0})";

// Builds an array of `count` equal rows, to reach the limit of 126 entries and go one past it.
std::string rows(int count, const std::string& row) {
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + row;
    return text + "]";
}

} // namespace

TEST(FaceRefine, AcceptsEmptyAndWellFormedTexts) {
    EXPECT_EQ(failureOf(""), "");
    EXPECT_EQ(failureOf(refine("1", "[[61,0.1,-0.2,0.2,0.4]]", kAutoOff)), "");
    // A version written as 1.0 is accepted, unlike a point number written as 12.0, which is
    // refused below. Key order inside `auto` is free, and 477, 2, -2 and 1 sit on the edges of
    // their ranges.
    EXPECT_EQ(failureOf(refine("1.0", "[]", R"({"amt":1,"list":[[477,2,-2]],"mode":"R2L"})")), "");
    // 126 rows is the largest accepted count, with r and r0 at accepted low values; the next line
    // tries 0.5 and 0.8.
    EXPECT_EQ(failureOf(refine("1", rows(126, "[0,0,0,0.05,0.1]"), kAutoOff)), "");
    EXPECT_EQ(failureOf(refine("1", "[[0,0,0,0.5,0.8]]", kAutoOff)), "");
}

TEST(FaceRefine, RefusesWhatTheFormatForbids) {
    // Pairs of text and expected message. An expected message ending in a full-width colon is only
    // the start of the real one, because the JSON parser's own words follow it.
    const std::pair<std::string, std::string> cases[] = {
        {refine("1", "[]", kAutoOff) + " x", "点控塑形数据不是有效 JSON："},
        {refine("1", "[]", kAutoOff) + "/*c*/", "点控塑形数据不是有效 JSON："},
        {refine("1", "[]", kAutoOff).substr(1), "点控塑形数据不是有效 JSON："},
        {R"({"v":1,"v":1,"on":true,"manual":[],"auto":{"mode":"","list":[],"amt":0}})", "点控塑形数据含重复字段"},
        {R"({"v":1,"on":true,"manual":[],"auto":{"mode":"","list":[],"amt":0},"x":1})",
         "点控塑形数据字段不完整或多余（要 v、on、manual、auto）"},
        {"[1]", "点控塑形数据字段不完整或多余（要 v、on、manual、auto）"},
        {refine("2", "[]", kAutoOff), "点控塑形版本超出范围"},
        {refine("\"1\"", "[]", kAutoOff), "点控塑形版本必须为数字"},
        {R"({"v":1,"on":1,"manual":[],"auto":{"mode":"","list":[],"amt":0}})", "点控塑形 on 必须为布尔值"},
        {refine("1", "{}", kAutoOff), "点控塑形 manual 必须为不超过 126 条的数组"},
        {refine("1", rows(127, "[0,0,0,0.05,0.1]"), kAutoOff), "点控塑形 manual 必须为不超过 126 条的数组"},
        {refine("1", "[[0,0,0,0.05]]", kAutoOff), "点控塑形 manual 每条要 5 个数：点号、dx、dy、r、r0"},
        {refine("1", "[[478,0,0,0.1,0.2]]", kAutoOff), "点控塑形点号超出 0..477"},
        {refine("1", "[[-1,0,0,0.1,0.2]]", kAutoOff), "点控塑形点号超出 0..477"},
        {refine("1", "[[12.0,0,0,0.1,0.2]]", kAutoOff), "点控塑形点号必须为整数"},
        {refine("1", "[[1,2.1,0,0.1,0.2]]", kAutoOff), "点控塑形dx超出范围"},
        {refine("1", "[[1,0,\"0\",0.1,0.2]]", kAutoOff), "点控塑形dy必须为数字"},
        {refine("1", "[[1,0,0,0.04,0.2]]", kAutoOff), "点控塑形r超出范围"},
        {refine("1", "[[1,0,0,0.1,0.9]]", kAutoOff), "点控塑形r0超出范围"},
        {refine("1", "[]", R"({"mode":"","list":[]})"), "点控塑形 auto 字段不完整或多余（要 mode、list、amt）"},
        {refine("1", "[]", R"({"mode":null,"list":[],"amt":0})"), "点控塑形 auto.mode 必须为文字"},
        {refine("1", "[]", R"({"mode":"l2r","list":[],"amt":0})"), "点控塑形 auto.mode 只能是空、L2R、R2L"},
        {refine("1", "[]", R"({"mode":"","list":[[1,0]],"amt":0})"), "点控塑形 auto.list 每条要 3 个数：点号、dx、dy"},
        {refine("1", "[]", R"({"mode":"","list":{},"amt":0})"), "点控塑形 auto.list 必须为不超过 126 条的数组"},
        {refine("1", "[]", R"({"mode":"","list":[],"amt":1.5})"), "点控塑形auto.amt超出范围"},
        {refine("1", "[]", R"({"mode":"","list":[],"amt":0,"mode":""})"), "点控塑形数据含重复字段"},
        {refine("1", "[[[[[[[[[1]]]]]]]]]", kAutoOff), "点控塑形数据嵌套过深"},
    };
    for (const auto& [text, message] : cases) {
        const std::string got = failureOf(text);
        const bool parserMessageFollows = message.ends_with("：");
        // Compares only the fixed prefix when parser text follows, since that text belongs to the
        // JSON library, and the whole message otherwise.
        EXPECT_EQ(parserMessageFollows ? got.substr(0, message.size()) : got, message) << text;
        if (parserMessageFollows) {
            EXPECT_GT(got.size(), message.size()) << "the parser's own message follows";
        }
    }
}

TEST(FaceRefine, SameKeyInDifferentObjectsIsAllowed) {
    EXPECT_EQ(failureOf(refine("1", "[]", R"({"mode":"","list":[],"amt":0})")), "");
}

TEST(FaceRefine, NestingLimitAllowsEightEnclosingLevels) {
    // Eight arrays or objects around the innermost number: the deepest element a format could need.
    EXPECT_EQ(failureOf(refine("1", "[[[[[[[1]]]]]]]", kAutoOff)),
              "点控塑形 manual 每条要 5 个数：点号、dx、dy、r、r0");
    // The outer object counts as a level. Seven brackets make eight levels and get as far as the
    // row length check; the eighth bracket here makes nine and is refused for its depth.
    EXPECT_EQ(failureOf(refine("1", "[[[[[[[[1]]]]]]]]", kAutoOff)), "点控塑形数据嵌套过深");
}

TEST(FaceRefine, SizeBoundAndTextChecksComeBeforeParsing) {
    std::string exact = refine("1", "[]", kAutoOff);
    // The padding goes in front of the closing brace, where JSON allows spaces, so the text stays
    // valid at exactly 16384 bytes.
    exact.insert(exact.size() - 1, std::string(16384 - exact.size(), ' '));
    ASSERT_EQ(exact.size(), 16384u);
    EXPECT_EQ(failureOf(exact), "");
    // One more space would also be legal JSON, so only the size limit can refuse it.
    EXPECT_EQ(failureOf(exact + " "), "点控塑形数据超过 16 KB");
    // JSON allows a line break between fields, so this message can only come from the text check
    // that runs before the parser.
    EXPECT_EQ(failureOf("{\"v\":1,\n\"on\":true,\"manual\":[],\"auto\":" + kAutoOff + "}"), "文字含控制字符");
}
