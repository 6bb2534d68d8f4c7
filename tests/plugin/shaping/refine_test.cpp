// What the render road reads of the point-control refinement text.
#include "shaping/refine.h"

#include <gtest/gtest.h>

#include <string>

TEST(RefineText, ValidityOnFlagAndPointsInForce) {
    struct Case {
        const char* text;
        bool valid;
        bool on;
        size_t points;
    };
    const Case cases[] = {
        {"", false, false, 0},
        {"   ", false, false, 0},
        {"not json", false, false, 0},
        {"[1]", false, false, 0},
        {R"({"x":1})", false, false, 0},
        {R"({"v":2,"manual":[[33,0.01,0,0.1,0.5]]})", false, false, 0},
        {R"({"v":1,"manual":[[33,0.01,0,0.1,0.5]]})", true, true, 1},
        {R"({"v":1,"on":false,"manual":[[33,0.01,0,0.1,0.5]]})", true, false, 0},
        {R"({"v":1,"on":"no","manual":[[33,0.01,0,0.1,0.5]]})", true, true, 1},
        {R"({"v":1,"on":true,"manual":[[33,0,0,0.1,0.5]]})", true, true, 0},
        {R"({"v":1,"manual":[[33.5,0.1,0,0.1,0.5],[478,0.1,0,0.1,0.5],[-1,0.1,0,0.1,0.5]]})", true, true, 0},
        {R"({"v":1,"manual":[[33,0.1,0,0.1],[34,"a",0,0.1,0.5],7]})", true, true, 0},
        {R"({"v":1,"manual":[[33,0.1,0,0.1,0.5,9],[61,0,0.2,0.1,0.5]]})", true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const face_shape::Refine refine = face_shape::parseRefine(c.text);
        EXPECT_EQ(refine.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(refine.on, c.on);
        }
        EXPECT_EQ(face_shape::refineList(refine).size(), c.points);
    }
}

TEST(RefineText, ALaterRowForThePointReplacesTheEarlierInPlace) {
    const auto list = face_shape::refineList(
        face_shape::parseRefine(R"({"v":1,"manual":[[33,0.1,0,0.1,0.5],[61,0,0.2,0.1,0.5],[33,-0.05,0.01,0.2,0.4]]})"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].point, 33);
    EXPECT_DOUBLE_EQ(list[0].dx, -0.05);
    EXPECT_DOUBLE_EQ(list[0].r, 0.2);
    EXPECT_EQ(list[1].point, 61);
}
