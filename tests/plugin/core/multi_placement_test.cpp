#include "core/render/uploads/multi_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace orvane {
namespace {

using face_motion::FacePlacer;
using face_motion::History;
using face_motion::LumaFrame;

// A still 272 x 150 photo of two people pasted on a plain backdrop, 320 x 180 luma frames; `dx`
// moves the photo (a video that jumps and comes back).
constexpr std::uint32_t kLumaW = 320, kLumaH = 180;

double photo(double x, double y) {
    const bool person = (x > 30 && x < 110) || (x > 150 && x < 250);
    const double texture = 40 * std::sin(x * 0.21) * std::cos(y * 0.17) + 25 * std::sin((x + 2 * y) * 0.08);
    return (person ? 150 : 40) + (person ? texture : texture / 4);
}

LumaFrame pasted(std::uint64_t number, int dx) {
    LumaFrame f;
    f.frameNumber = number;
    f.width = kLumaW;
    f.height = kLumaH;
    f.luma.assign(std::size_t{kLumaW} * kLumaH, 90);
    for (std::uint32_t y = 15; y < 165; ++y)
        for (std::uint32_t x = 0; x < kLumaW; ++x) {
            const int px = int(x) - 24 - dx;
            if (px >= 0 && px < 272)
                f.luma[std::size_t{y} * kLumaW + x] = static_cast<std::uint8_t>(std::lround(photo(px, y - 15.0)));
        }
    return f;
}

// The field of the still photo, analysed at 320 x 180: each person slimmed by a displacement that
// reaches from their neck to the frame's edge beside them.
body_multi::MultiField stillField() {
    body_multi::MultiField f;
    f.width = int(kLumaW);
    f.height = int(kLumaH);
    f.gridWidth = 80;
    f.gridHeight = 45;
    f.data.assign(size_t(80 * 45 * 4), 0.0f);
    for (int y = 10; y < 42; ++y)
        for (int x = 0; x < 80; ++x)
            f.data[size_t(y * 80 + x) * 4] = x < 40 ? 1.5f : -2.0f;
    f.neckX = {0.25f, 0.7f};
    f.people = 2;
    return f;
}

TEST(MultiPlacement, AfterAJumpAndBackTheStillFieldIsDrawnAsAnalysed) {
    // Frames 1..3 still, 4..5 jumped 37 pixels (150 of 1280), 6..9 back in place.
    History history;
    const int offsets[] = {0, 0, 0, 37, 37, 0, 0, 0, 0};
    for (std::uint64_t n = 1; n <= 9; ++n)
        history.push(pasted(n, offsets[n - 1]));
    const body_multi::MultiField field = stillField();
    FieldPeople people;
    fieldPeople(field, people);
    ASSERT_EQ(people.boxes.size(), 2u);
    std::vector<float> moved;
    // Analysed before the jump and drawn frame by frame, as the render road draws it.
    FacePlacer placer;
    const int key = 0;
    for (std::uint64_t to = 2; to <= 9; ++to) {
        const auto& placed = placer.place(history, &key, 1, to, people.boxes);
        if (offsets[to - 1] != 0)
            continue; // while jumped, dropping a person is allowed
        for (size_t k = 0; k < placed.size(); ++k) {
            EXPECT_TRUE(placed[k].trusted) << "frame " << to << " person " << k;
            EXPECT_NEAR(placed[k].shift[0] * kLumaW, 0.0f, 0.5f) << "frame " << to << " person " << k;
            EXPECT_NEAR(placed[k].scale, 1.0f, 0.01f) << "frame " << to << " person " << k;
        }
        placeField(field, people, placed, moved);
        float worst = 0;
        for (size_t i = 0; i < moved.size(); ++i)
            worst = std::max(worst, std::abs(moved[i] - field.data[i]));
        EXPECT_LE(worst, 1.0f) << "frame " << to << ": the warp drawn differs from the still warp";
    }
    // A jump further than one link's search: lost while away, placed again once back.
    History far;
    const int farOffsets[] = {0, 0, 90, 0, 0};
    for (std::uint64_t n = 1; n <= 5; ++n)
        far.push(pasted(n, farOffsets[n - 1]));
    FacePlacer afar;
    for (std::uint64_t to = 2; to <= 5; ++to) {
        const auto& placed = afar.place(far, &key, 1, to, people.boxes);
        if (farOffsets[to - 1] != 0)
            continue;
        for (size_t k = 0; k < placed.size(); ++k) {
            EXPECT_TRUE(placed[k].trusted) << "frame " << to << " person " << k;
            EXPECT_NEAR(placed[k].shift[0] * kLumaW, 0.0f, 0.5f) << "frame " << to << " person " << k;
        }
    }
    // Analysed while jumped, drawn back in place: moved back by the jump.
    FacePlacer later;
    for (std::uint64_t to = 6; to <= 9; ++to) {
        const auto& placed = later.place(history, &key, 4, to, people.boxes);
        for (size_t k = 0; k < placed.size(); ++k) {
            EXPECT_TRUE(placed[k].trusted) << "frame " << to << " person " << k;
            EXPECT_NEAR(placed[k].shift[0] * kLumaW, -37.0f, 1.0f) << "frame " << to << " person " << k;
        }
    }
}

} // namespace
} // namespace orvane
