// The point-control refinement text: what is valid, which rows count, how entries merge, and
// numbers read the same under any process locale.
#include "shaping/refine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

TEST(RefineText, ValidityOnFlagAndPointsInForce) {
    struct Case {
        const char* text;
        bool valid;
        bool on;
        size_t points;
    };
    // Bad rows are skipped without making the text invalid, whereas broken JSON or a version other
    // than the number 1 rejects all of it. When a key repeats, the first one counts, so v 1 then 2
    // is valid and v 2 then 1 is not. Only a real false turns "on" off. A row needs five numbers,
    // a whole listed point and a nonzero offset; values after the fifth are ignored.
    const Case cases[] = {
        {"", false, false, 0},
        {"   ", false, false, 0},
        {"not json", false, false, 0},
        {"[1]", false, false, 0},
        {R"({"x":1})", false, false, 0},
        {R"({"v":2,"manual":[[33,0.01,0,0.1,0.5]]})", false, false, 0},
        {R"({"v":"1","manual":[[33,0.01,0,0.1,0.5]]})", false, false, 0},
        {R"({"v":1,"manual":[[33,0.01,0,0.1,0.5]]})", true, true, 1},
        {R"({"v":1,"v":2,"manual":[[33,0.01,0,0.1,0.5]]})", true, true, 1},
        {R"({"v":2,"v":1})", false, false, 0},
        {R"({"v":1,"on":false,"manual":[[33,0.01,0,0.1,0.5]]})", true, false, 0},
        {R"({"v":1,"on":"no","manual":[[33,0.01,0,0.1,0.5]]})", true, true, 1},
        {R"({"v":1,"on":true,"manual":[[33,0,0,0.1,0.5]]})", true, true, 0},
        {R"({"v":1,"manual":[[33.5,0.1,0,0.1,0.5],[478,0.1,0,0.1,0.5],[-1,0.1,0,0.1,0.5]]})", true, true, 0},
        {R"({"v":1,"manual":[[34,0.1,0,0.1,0.5]]})", true, true, 0}, // not a refine point
        {R"({"v":1,"manual":[[33,0.1,0,0.1],[61,"a",0,0.1,0.5],7]})", true, true, 0},
        {R"({"v":1,"manual":[[33,0.1,0,0.1,0.5,9],[61,0,0.2,0.1,0.5]]})", true, true, 2},
        {R"({"v":1,"manual":{"0":[33,0.1,0,0.1,0.5]}})", true, true, 0},
        {R"({"v":1} x)", false, false, 0},
        {R"({"v":1,)", false, false, 0},
        {R"({"v":1,"manual":[[33,1e999,0,0.1,0.5]]})", false, false, 0}, // out of range: malformed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const face_shape::Refine refine = face_shape::parseRefine(c.text);
        EXPECT_EQ(refine.valid, c.valid);
        // The flag is compared for valid texts only; the entry count is checked for all, as an
        // invalid text must yield no entries.
        if (c.valid) {
            EXPECT_EQ(refine.on, c.on);
        }
        EXPECT_EQ(face_shape::refineList(refine).size(), c.points);
    }
}

// A payload whose member "x" holds a number inside `arrays` nested arrays.
std::string nested(int arrays) {
    // With the root object at depth 0 the outermost array is at depth 1, so the number sits one
    // deeper than the count of arrays.
    return R"({"v":1,"x":)" + std::string(static_cast<size_t>(arrays), '[') + "1" +
           std::string(static_cast<size_t>(arrays), ']') + "}";
}

TEST(RefineText, NestingUpToNineLevelsReads) {
    EXPECT_TRUE(face_shape::parseRefine(nested(7)).valid);  // the number sits at depth 8
    EXPECT_FALSE(face_shape::parseRefine(nested(8)).valid); // depth 9 is too deep
}

TEST(RefineText, ManualRowsAreClampedToTheirBrushAndDragLimit) {
    struct Case {
        const char* row;
        double dx, dy, r, r0;
    };
    // Radius and inner ratio are clamped first, to 0.057 to 0.4 and 0.2 to 0.7, and the drag limit
    // is worked out from the clamped values. In the second row r 0.01 becomes 0.057 and the limit
    // 0.012825, so the offset 0.01 survives; the raw radius would have allowed only 0.00225.
    const Case cases[] = {
        {"[33,0.1,0,0.1,0.5]", 0.0225, 0.0, 0.1, 0.5},   // shortened to 0.45 * 0.5 * 0.1
        {"[33,0.01,0,0.01,0.5]", 0.01, 0.0, 0.057, 0.5}, // within the limit of the smallest brush
        {"[33,0.02,0,0.01,0.5]", 0.45 * 0.5 * 0.057, 0.0, 0.057, 0.5},
        {"[33,0.001,0.002,0.9,0.1]", 0.001, 0.002, 0.4, 0.2},
        {"[33,0,-0.001,0.2,0.95]", 0.0, -0.001, 0.2, 0.7},
        {"[33,0.03,0.04,0.4,0.2]", 0.03, 0.04, 0.4, 0.2}, // length 0.05, limit 0.144
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const auto list =
            face_shape::refineList(face_shape::parseRefine(std::string(R"({"v":1,"manual":[)") + c.row + "]}"));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].point, 33);
        EXPECT_NEAR(list[0].dx, c.dx, 1e-12);
        EXPECT_NEAR(list[0].dy, c.dy, 1e-12);
        EXPECT_DOUBLE_EQ(list[0].r, c.r);
        EXPECT_DOUBLE_EQ(list[0].r0, c.r0);
        EXPECT_FALSE(list[0].noLimit);
    }
}

TEST(RefineText, ALaterRowForThePointReplacesTheEarlierInPlace) {
    // The later row for 33 takes over offset and brush as a whole, with nothing added up, but
    // keeps the first position in the list.
    const auto list = face_shape::refineList(face_shape::parseRefine(
        R"({"v":1,"manual":[[33,0.01,0,0.1,0.5],[61,0,0.02,0.1,0.5],[33,-0.005,0.001,0.2,0.4]]})"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].point, 33);
    EXPECT_DOUBLE_EQ(list[0].dx, -0.005);
    EXPECT_DOUBLE_EQ(list[0].r, 0.2);
    EXPECT_EQ(list[1].point, 61);
}

TEST(RefineText, AutomaticRowsScaleByTheirAmountAndMergeWithManualRows) {
    // Automatic offsets are multiplied by amt and added to a manual row for the same point: 0.01 +
    // 0.5 * 0.02 gives dx 0.02, and 0 + 0.5 * 0.02 gives dy 0.01. Point 263 has no manual row and
    // becomes 0.5 * 0.2 = 0.1.
    const char* text =
        R"({"v":1,"manual":[[33,0.01,0,0.1,0.5]],)"
        R"("auto":{"mode":"L2R","amt":0.5,"list":[[33,0.02,0.02],[263,0.2,0],[61,0.000001,0],[34,1,1]]}})";
    const face_shape::Refine refine = face_shape::parseRefine(text);
    EXPECT_EQ(refine.mode, "L2R");
    EXPECT_DOUBLE_EQ(refine.amt, 0.5);
    // Point 34 is already dropped while parsing because it is not a refine point. The tiny offset
    // of 61 is still kept here and falls away only in refineList.
    EXPECT_EQ(refine.autoRows.size(), 3u);
    const auto list = face_shape::refineList(refine);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].point, 33);
    EXPECT_DOUBLE_EQ(list[0].dx, 0.02);
    EXPECT_DOUBLE_EQ(list[0].dy, 0.01);
    EXPECT_DOUBLE_EQ(list[0].r, 0.1); // the manual brush stays
    // An automatic share lifts the drag limit for the whole merged entry, even though its brush
    // came from a manual row.
    EXPECT_TRUE(list[0].noLimit);
    EXPECT_EQ(list[1].point, 263);
    EXPECT_DOUBLE_EQ(list[1].dx, 0.1); // unclamped
    // Automatic rows carry no brush of their own, so a point without a manual row gets the default
    // one.
    EXPECT_DOUBLE_EQ(list[1].r, face_shape::kRefineAutoBrush[0]);
    EXPECT_DOUBLE_EQ(list[1].r0, face_shape::kRefineAutoBrush[1]);
    EXPECT_TRUE(list[1].noLimit);
}

TEST(RefineText, AutomaticAmountAndModeDefaults) {
    struct Case {
        const char* autoPart;
        const char* mode;
        double amt;
        size_t entries;
    };
    // A missing or non-numeric amt counts as 0 and so yields no entries, while 2 is cut to 1. An
    // unknown mode becomes empty but its rows still apply, and an empty list clears the mode while
    // keeping the amount. None of this makes the text invalid.
    const Case cases[] = {
        {R"({"mode":"R2L","list":[[33,0.1,0]]})", "R2L", 0.0, 0},
        {R"({"mode":"R2L","amt":0,"list":[[33,0.1,0]]})", "R2L", 0.0, 0},
        {R"({"mode":"X","amt":2,"list":[[33,0.1,0]]})", "", 1.0, 1},
        {R"({"mode":"L2R","amt":1,"list":[]})", "", 1.0, 0},
        {R"({"mode":"L2R","amt":"1","list":[[33,0.1,0]]})", "L2R", 0.0, 0},
        {R"([1])", "", 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoPart);
        const auto refine = face_shape::parseRefine(std::string(R"({"v":1,"auto":)") + c.autoPart + "}");
        EXPECT_TRUE(refine.valid);
        EXPECT_EQ(refine.mode, c.mode);
        EXPECT_DOUBLE_EQ(refine.amt, c.amt);
        EXPECT_EQ(face_shape::refineList(refine).size(), c.entries);
    }
}

TEST(RefineText, StringsKeepEscapedQuotes) {
    face_shape::detail::JV root;
    // An escaped quote must not end a key or a string. Both members have the same key, and get
    // returns the first of them, the string and not the 2.
    ASSERT_TRUE(face_shape::detail::readJson(R"({"a\"b":"x\"y","a\"b":2})", root));
    const face_shape::detail::JV* v = root.get("a\"b");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->s, "x\"y");
    EXPECT_EQ(root.obj.size(), 2u); // repeated keys are all kept
}

TEST(RefineText, NumbersDoNotDependOnTheProcessLocale) {
    const char* text = R"({"v":1,"manual":[[33,0.0125,-0.0015,0.25,0.45]]})";
    const auto before = face_shape::refineList(face_shape::parseRefine(text));
    // setlocale returns storage that a later call may overwrite, so the name is copied before the
    // locale is changed.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
#ifdef ORVANE_TEST_LOCALES
    // A decimal-comma locale compiled beside the test, for machines that install none.
    ::setenv("LOCPATH", ORVANE_TEST_LOCALES, 0);
#endif
    const char* commaLocale = nullptr;
    // A failed setlocale returns null and changes nothing; the first name that succeeds stays in
    // force for the parse below.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            commaLocale = name;
            break;
        }
    if (!commaLocale) {
        // GTEST_SKIP leaves the test at once, so the locale is put back first.
        std::setlocale(LC_NUMERIC, saved.c_str());
        GTEST_SKIP() << "no decimal-comma locale installed";
    }
    // The second parse proves something only if the comma is really in force, as a locale-bound
    // reader would then stop at the dot and take 0.0125 for 0.
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',') << commaLocale;
    const auto after = face_shape::refineList(face_shape::parseRefine(text));
    // Restored ahead of the assertions, because a failing ASSERT returns and would leave the comma
    // locale to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_DOUBLE_EQ(after[0].dx, 0.0125);
    EXPECT_DOUBLE_EQ(after[0].dy, -0.0015);
    EXPECT_DOUBLE_EQ(after[0].r, 0.25);
    EXPECT_DOUBLE_EQ(after[0].r0, 0.45);
}

} // namespace
