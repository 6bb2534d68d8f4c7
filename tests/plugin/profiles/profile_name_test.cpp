/*
 * Pins the name rule, the time stamp form and the cutting of UTF-8 text. validName trims blanks
 * and then either returns the name or throws with a message for the first rule broken. Its limit
 * of 16 characters is really 48 bytes, which is why 49 ASCII letters are refused with the same
 * message as 17 Chinese characters.
 */
#include "profiles/profile_name.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using namespace orvane::anchor;
using orvane::test::failureText;

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(ProfileName, MessagesOfTheRule) {
    const std::string han = "\xE4\xB8\xBB"; // 主
    // A trailing newline is refused and not trimmed away. Surrogates and over-long forms have
    // proper lead and continuation bytes, so they pass the UTF-8 structure check and fall under
    // the later message for invisible characters; a lone C0 or a broken continuation byte does
    // not.
    const std::pair<std::string, std::string> cases[] = {
        {"", "名字不能为空"},
        {"   ", "名字不能为空"},
        {"a\tb", "名字含控制字符"},
        {" name\n", "名字含控制字符"},
        {"a\x7F", "名字含控制字符"},
        {"\xC0", "名字不是有效 UTF-8"},
        {"ab\xE4\xB8", "名字不是有效 UTF-8"},
        {"\xE4\x41\x80", "名字不是有效 UTF-8"},
        {"a\xEF\xBB\xBF", "名字含不可见或控制字符"}, // U+FEFF
        {"\xE2\x80\xAE"
         "evil",
         "名字含不可见或控制字符"},                  // U+202E
        {"\xE2\x81\xA6x", "名字含不可见或控制字符"}, // U+2066
        {"\xE2\x80\xA8", "名字含不可见或控制字符"},  // U+2028
        {"\xC2\x85", "名字含不可见或控制字符"},      // C1 control
        {"\xED\xA0\x80", "名字含不可见或控制字符"},  // surrogate
        {"\xE0\x80\xAF", "名字含不可见或控制字符"},  // over-long
        {repeat(han, 17), "名字太长（最多 16 个字）"},
        {repeat("a", 49), "名字太长（最多 16 个字）"},
        {"a/b", "名字不能含 / \\ : * ? \" < > |"},
        {"a\\b", "名字不能含 / \\ : * ? \" < > |"},
        {"what?", "名字不能含 / \\ : * ? \" < > |"},
        {"\"q\"", "名字不能含 / \\ : * ? \" < > |"},
        {"a|b", "名字不能含 / \\ : * ? \" < > |"},
    };
    for (const auto& [name, message] : cases)
        EXPECT_EQ(failureText([&] { validName(name); }), message) << name;
    EXPECT_THROW(validName(""), std::invalid_argument);
}

TEST(ProfileName, AcceptedNamesAreTrimmed) {
    const std::string han = "\xE4\xB8\xBB";
    EXPECT_EQ(validName("  " + han + han + "  "), han + han);
    EXPECT_EQ(validName(repeat(han, 16)), repeat(han, 16));
    EXPECT_EQ(validName(repeat("a", 48)), repeat("a", 48));
    EXPECT_EQ(validName(" " + repeat("a", 48) + " "), repeat("a", 48)); // the limit applies after trimming
    EXPECT_EQ(validName("Anna Lee"), "Anna Lee");
}

TEST(ProfileName, UtcStampForm) {
    const std::string now = utcNow();
    // Nineteen characters of date and time plus the Z.
    EXPECT_EQ(now.size(), 20u);
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)"))) << now;
}

TEST(ProfileName, Utf8PrefixNeverCutsACharacter) {
    const std::string han = "\xE4\xB8\xBB";
    EXPECT_EQ(utf8Prefix("abc", 64), "abc");
    // Byte 64 is the first byte of the 22nd character, so the cut moves back to 63. With one ASCII
    // letter in front, as below, 21 characters fill the 64 bytes exactly.
    EXPECT_EQ(utf8Prefix(repeat(han, 22), 64), repeat(han, 21)); // 66 bytes: the 22nd would be cut
    EXPECT_EQ(utf8Prefix("a" + repeat(han, 21), 64), "a" + repeat(han, 21));
    EXPECT_EQ(utf8Prefix(repeat("x", 70), 64), repeat("x", 64));
}

} // namespace
