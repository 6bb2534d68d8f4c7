/*
 * Checks validUtf8, which throws on malformed UTF-8 and on control characters, and trim, which
 * strips white space from both ends. failureOf turns the exception into its message, so one table
 * holds accepted and refused texts.
 */
#include "studio/settings/text_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string failureOf(const std::string& text) {
    try {
        orvane::validUtf8(text);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}
} // namespace

TEST(TextChecks, Utf8Table) {
    // Broken byte structure gets the shorter message. A well-formed sequence with a forbidden
    // value gets the longer one: F4 90 80 80 decodes to 0x110000, just past the limit.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain", ""},
        {"红色 · 朱红", ""},
        {"\xF0\x9F\x98\x80", ""}, // U+1F600
        {"\xF4\x8F\xBF\xBF", ""}, // U+10FFFF
        {"a\tb", "文字含控制字符"},
        {std::string("a\0b", 3), "文字含控制字符"},
        {"\x7F", "文字含控制字符"},
        {"\xC0\x80", "文字不是有效 UTF-8"},
        {"\x80", "文字不是有效 UTF-8"},
        {"\xF5\x80\x80\x80", "文字不是有效 UTF-8"},
        {"\xE4\xBD", "文字不是有效 UTF-8"}, // runs past the end
        {"\xE4\x41\xA0", "文字不是有效 UTF-8"},
        {"\xED\xA0\x80", "文字不是有效 UTF-8 或含控制字符"}, // surrogate
        {"\xC2\x80", "文字不是有效 UTF-8 或含控制字符"},     // U+0080
        {"\xE0\x80\xAF", "文字不是有效 UTF-8 或含控制字符"}, // overlong
        {"\xF0\x8F\xBF\xBF", "文字不是有效 UTF-8 或含控制字符"},
        {"\xF4\x90\x80\x80", "文字不是有效 UTF-8 或含控制字符"}, // above U+10FFFF
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(failureOf(text), message) << "case of " << text.size() << " bytes";
}

TEST(TextChecks, TrimRemovesAsciiWhiteSpaceOnly) {
    EXPECT_EQ(orvane::trim(" \t\r\n\v\fname x \n"), "name x");
    EXPECT_EQ(orvane::trim(" \t "), "");
    // E3 80 80 is the ideographic space U+3000, which must stay at both ends.
    EXPECT_EQ(orvane::trim("\xE3\x80\x80name\xE3\x80\x80"), "\xE3\x80\x80name\xE3\x80\x80");
}
