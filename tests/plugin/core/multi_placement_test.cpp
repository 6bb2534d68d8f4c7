#include "core/render/uploads/multi_placement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

// A 160 x 80 analysed frame: 40 x 20 cells. Two people, necks at x = 40 and x = 120, each with a
// block of displacement (person 0 pulls left by 3, person 1 right by 2) over cells 6..13 and 26..33.
body_multi::MultiField twoPeople() {
    body_multi::MultiField f;
    f.width = 160;
    f.height = 80;
    f.gridWidth = 40;
    f.gridHeight = 20;
    f.data.assign(40 * 20 * 4, 0.0f);
    for (int y = 5; y < 15; ++y) {
        for (int x = 6; x < 14; ++x)
            f.data[size_t(y * 40 + x) * 4] = -3.0f;
        for (int x = 26; x < 34; ++x)
            f.data[size_t(y * 40 + x) * 4] = 2.0f;
    }
    f.neckX = {0.25f, 0.75f};
    f.people = 2;
    return f;
}

float dxAt(const std::vector<float>& grid, int x, int y) {
    return grid[size_t(y * 40 + x) * 4];
}

TEST(MultiPlacement, EachCellBelongsToTheNearestNeck) {
    const body_multi::MultiField field = twoPeople();
    FieldPeople people;
    fieldPeople(field, people);
    ASSERT_EQ(people.boxes.size(), 2u);
    EXPECT_EQ(people.owner[size_t(8 * 40 + 10)], 0u);
    EXPECT_EQ(people.owner[size_t(8 * 40 + 30)], 1u);
    EXPECT_EQ(people.owner[0], kNoFieldOwner) << "a cell that moves nothing";
    // Person 0's cells 6..13 x 5..14: analysis pixels 24..56 x 20..60.
    EXPECT_FLOAT_EQ(people.boxes[0][0] * 160, 24.0f);
    EXPECT_FLOAT_EQ(people.boxes[0][2] * 160, 32.0f);
    EXPECT_FLOAT_EQ(people.boxes[0][1] * 80, 20.0f);
    EXPECT_FLOAT_EQ(people.boxes[0][3] * 80, 40.0f);
    body_multi::MultiField broken = field;
    broken.data.pop_back();
    fieldPeople(broken, people);
    EXPECT_TRUE(people.owner.empty()) << "a grid its size does not fill";
}

TEST(MultiPlacement, EachPersonsPartMovesWithThemAndAnUntrustedOneIsDropped) {
    const body_multi::MultiField field = twoPeople();
    FieldPeople people;
    fieldPeople(field, people);
    std::vector<float> moved;
    // Person 0 moved 8 analysis pixels (two cells) right; person 1 stood.
    const std::vector<face_motion::Placement> swayed = {{{8.0f / 160, 0}, true}, {}};
    EXPECT_TRUE(fieldMoves(swayed, people.boxes, field.width, field.height));
    placeField(field, people, swayed, moved);
    EXPECT_FLOAT_EQ(dxAt(moved, 8, 8), -3.0f);
    EXPECT_FLOAT_EQ(dxAt(moved, 15, 8), -3.0f) << "the block now reaches cell 15";
    EXPECT_FLOAT_EQ(dxAt(moved, 7, 8), 0.0f) << "and no longer cell 7";
    EXPECT_FLOAT_EQ(dxAt(moved, 26, 8), 2.0f) << "the second person's part stays";
    EXPECT_FLOAT_EQ(dxAt(moved, 33, 8), 2.0f);

    // Person 1 jumped: their part is dropped, person 0's stays as analysed.
    const std::vector<face_motion::Placement> jumped = {{}, {{0.3f, 0}, false}};
    EXPECT_TRUE(fieldMoves(jumped, people.boxes, field.width, field.height));
    placeField(field, people, jumped, moved);
    EXPECT_FLOAT_EQ(dxAt(moved, 10, 8), -3.0f);
    for (int x = 20; x < 40; ++x)
        EXPECT_EQ(dxAt(moved, x, 8), 0.0f) << x;

    EXPECT_FALSE(fieldMoves(std::vector<face_motion::Placement>{{}, {}}, people.boxes, field.width, field.height))
        << "nobody moved";
    const std::vector<face_motion::Placement> trembled = {{{0.1f / 160, 0}, true, 1.001f}, {}};
    EXPECT_FALSE(fieldMoves(trembled, people.boxes, field.width, field.height))
        << "a tenth of a pixel: the field as analysed is drawn";
}

TEST(MultiPlacement, AZoomedPersonsPartGrowsWithThem) {
    const body_multi::MultiField field = twoPeople();
    FieldPeople people;
    fieldPeople(field, people);
    std::vector<float> moved;
    // Person 0 grown by a half about the centre of their cells (40, 40).
    placeField(field, people, std::vector<face_motion::Placement>{{{0, 0}, true, 1.5f}, {}}, moved);
    EXPECT_NEAR(dxAt(moved, 10, 9), -4.5f, 1e-4f) << "the displacement grows with the person";
    // The block's cells spanned pixels 24..56; grown about 40 they reach pixel 20.5 (cell 5) in full,
    // while cell 2 (pixel 8.5) still lies outside.
    EXPECT_NEAR(dxAt(moved, 5, 9), -4.5f, 1e-4f);
    EXPECT_EQ(dxAt(moved, 2, 9), 0.0f);
}

} // namespace
} // namespace orvane
