/*
 * Pins down small text routines: trimming blanks beyond ASCII, comparing digit strings of any
 * length, and turning numbers into text and back. The tests are mostly tables of inputs with exact
 * results, and formatting is also compared with the C library's %g. The last test changes the
 * locale and an environment variable for the whole process, so nothing else may depend on them
 * while it runs.
 */
#include "douyin/number_text.h"
#include "douyin/preset_text.h"
#include "douyin/slider_convert.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include <unistd.h>

namespace {

using ov::line_a::douyin::detail::bigGreater;
using ov::line_a::douyin::detail::formatG;
using ov::line_a::douyin::detail::leadingNumber;
using ov::line_a::douyin::detail::trim;

} // namespace

TEST(PresetText, Trim) {
    // E3 80 80 is the ideographic space and C2 A0 the no-break space. Both go from the ends, while
    // the blank between the characters stays.
    EXPECT_EQ(trim("\xE3\x80\x80\xC2\xA0甜 美\xC2\xA0\xE3\x80\x80"), "甜 美");
    EXPECT_EQ(trim(" \t\r\n\xEF\xBB\xBF"), "");
    EXPECT_EQ(trim("\xEF\xBB\xBF a \xE3\x80\x80 b\t"), "a \xE3\x80\x80 b");
    EXPECT_EQ(trim(""), "");
    // Half of an ideographic space is not a blank.
    EXPECT_EQ(trim("\xE3\x80x"), "\xE3\x80x");
}

TEST(PresetText, BigGreater) {
    // Leading zeros do not count and an empty string equals zero. The last row has more digits
    // than 64 bits can hold: 20 digits lose to 21, although comparing the text would put 9 above
    // 1.
    const struct {
        const char* a;
        const char* b;
        bool greater;
    } cases[] = {
        {"10", "9", true},
        {"9", "10", false},
        {"007", "7", false},
        {"7", "007", false},
        {"", "0", false},
        {"0", "", false},
        {"1", "", true},
        {"7644508248078291506", "7322287893517439497", true},
        {"99999999999999999999", "100000000000000000000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bigGreater(c.a, c.b), c.greater) << c.a << " > " << c.b;
}

TEST(NumberText, FormatsAsPercentG) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {60, "60"},
        {-30, "-30"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {123456, "123456"},
        {1234567, "1.23457e+06"},
        {1e-5, "1e-05"},
        {1e308, "1e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatG(value), text);
        char reference[64];
        std::snprintf(reference, sizeof reference, "%g", value);
        // Holds only while the process locale uses a dot as its decimal mark, so the locale test
        // has to restore what it changes.
        EXPECT_EQ(formatG(value), reference);
    }
}

TEST(NumberText, LeadingNumber) {
    // The longest prefix that forms a number counts: "1e" and "1e+" lack exponent digits and give
    // 1, and "0x10" stops after the 0.
    const std::pair<const char*, double> cases[] = {
        {"12abc", 12}, {"  \t0.5", 0.5}, {"-3", -3}, {"+2", 2},     {".5", 0.5}, {"5.", 5},
        {"1e2x", 100}, {"1e", 1},        {"1e+", 1}, {"2E-1", 0.2}, {"0x10", 0}, {"1,5", 1},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(leadingNumber(text), value) << text;
    // NaN stands for "no number". The words inf and nan are refused, so is a value too large for a
    // double, and an ideographic space is not skipped as a leading blank.
    for (const char* text : {"", "   ", "abc", ".", "-", "inf", "nan", "infinity", "1e999", "-1e999", "\xE3\x80\x80 1"})
        EXPECT_TRUE(std::isnan(leadingNumber(text))) << text;
}

// Formatting and reading numbers ignore the process locale (here one whose decimal mark is a
// comma, built for the test with localedef).
TEST(NumberText, IndependentOfTheProcessLocale) {
    const auto folder = std::filesystem::temp_directory_path() / ("orvane_locale_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string build = "localedef -i de_DE -f UTF-8 " + (folder / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) {
        // GTEST_SKIP returns at once, so the folder has to go first.
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "localedef could not build a German locale";
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char reference[32];
    std::snprintf(reference, sizeof reference, "%g", 1.5);
    EXPECT_STREQ(reference, "1,5"); // the locale is in force
    EXPECT_EQ(formatG(1.5), "1.5");
    EXPECT_EQ(leadingNumber("0.25"), 0.25);
    // The comma ends the number even where the locale makes it the decimal mark, which leaves 0.
    EXPECT_EQ(leadingNumber("0,25"), 0);
    std::setlocale(LC_ALL, previous.c_str());
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
}
