// The depth helper's command line: pairs, exact option names, the parent id's reading.

#include "depth/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::optional<gauge::Arguments> parse(std::vector<const char*> args) {
    return gauge::parseArguments(args);
}

} // namespace

TEST(GaugeCommandLine, RefusedCommandLines) {
    // Nearly every row spoils one thing in an otherwise good line: a name without its value, an
    // unknown name, the wrong case, a single dash, an empty value, or a parent that is absent or
    // does not read as a positive number. In the last row the later empty --shm replaces the good
    // one, so the emptiness check has to apply to the final value.
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"--shm"},
        {"--shm", "Local\\b", "--dir"},
        {"--shm", "Local\\b", "--dir", "/m", "--parent", "12", "--extra", "1"},
        {"--SHM", "Local\\b", "--dir", "/m", "--parent", "12"},
        {"-shm", "Local\\b", "--dir", "/m", "--parent", "12"},
        {"--shm", "", "--dir", "/m", "--parent", "12"},
        {"--shm", "Local\\b", "--dir", "", "--parent", "12"},
        {"--shm", "Local\\b", "--dir", "/m"},
        {"--shm", "Local\\b", "--dir", "/m", "--parent", "0"},
        {"--shm", "Local\\b", "--dir", "/m", "--parent", "-5"},
        {"--shm", "Local\\b", "--dir", "/m", "--parent", "abc"},
        {"--shm", "Local\\b", "--dir", "/m", "--parent", "12", "--shm", ""},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const char* a : args)
            shown += std::string(a) + " ";
        EXPECT_FALSE(parse(args).has_value()) << shown;
    }
}

TEST(GaugeCommandLine, LaterValuesWinAndAllThreeAreRead) {
    // The options come in a different order than above, --dir appears twice, and the parent's
    // trailing letters are ignored once 12 has been read.
    const auto args =
        parse({"--dir", "/first", "--shm", "Local\\ov_body_depth_7_0", "--parent", "12abc", "--dir", "/second"});
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(args->shm, "Local\\ov_body_depth_7_0");
    EXPECT_EQ(args->dir, "/second");
    EXPECT_EQ(args->parent, 12);
}

TEST(GaugeCommandLine, ProcessIdIsReadLikeAtoi) {
    // Leading blanks and one sign are accepted and reading stops at the first other character, so
    // "4 2" gives 4 and "+-3" gives 0.
    const struct {
        const char* text;
        long long value;
    } cases[] = {
        {"12", 12}, {"  42", 42}, {"+7", 7},  {"-5", -5},  {"12abc", 12},
        {"abc", 0}, {"", 0},      {"+-3", 0}, {" \t9", 9}, {"4 2", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gauge::parseProcessId(c.text), c.value) << '"' << c.text << '"';
    }
    // Too many digits saturate far above any process id instead of wrapping to a small one.
    EXPECT_GT(gauge::parseProcessId("99999999999999999999999999"), 1LL << 40);
    // The negative side must keep its sign, so that such a parent is still refused like -5.
    EXPECT_LT(gauge::parseProcessId("-99999999999999999999999999"), 0);
}
