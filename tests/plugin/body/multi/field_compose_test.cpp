// Composition of the multi-person field: the cell sampler and derivatives on small planes, the
// weights of near and far people, partial presence, contact maps, the per-person plan, bad
// records, the cap of 8 persons, and a field that would fold kept above the fold bound.

#include "body/body_multi/field_compose.h"
#include "body/body_multi/fold_scale.h"
#include "body/body_multi/person_tracker.h"
#include "multi/tracked_person.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace body_multi;

namespace {

constexpr int kW = 640;
constexpr int kH = 360;
constexpr int kGw = (kW + 3) / 4;
constexpr int kGh = (kH + 3) / 4;

Params tracked(float neckX, float neckY, float scale) {
    return test::trackedPerson(neckX, neckY, scale, kW, kH);
}

body_shape::Amounts slimming(float slim) {
    body_shape::Amounts a;
    a.slim = slim;
    a.waist = slim;
    return a;
}

OutFrame frameOf(std::vector<Params> params) {
    OutFrame f;
    for (std::size_t i = 0; i < params.size(); ++i)
        f.ids.push_back(static_cast<std::int32_t>(i + 1));
    f.params = std::move(params);
    return f;
}

// A person for the weight tests: a vertical capsule at x from y 0 to 100 with the given scale.
Person capsule(float x, float scale, float presence = 1.0f) {
    Person p;
    p.values.scale.x = scale;
    p.head = {x, 0};
    p.bottom = {x, 100};
    p.presence = presence;
    return p;
}

float cellX(const MultiField& f, int x, int y) {
    return f.data[static_cast<std::size_t>((y * f.gridWidth + x) * 4)];
}

float largestShift(const MultiField& f) {
    float most = 0.0f;
    for (float v : f.data)
        most = std::max(most, std::abs(v));
    return most;
}

// The smallest Jacobian determinant of a composed field (in analysis pixels; scales of 1).
double minDeterminant(const MultiField& f) {
    std::vector<double> dx, dy;
    for (std::size_t i = 0; i < f.data.size(); i += 4) {
        dx.push_back(static_cast<double>(f.data[i]));
        dy.push_back(static_cast<double>(f.data[i + 1]));
    }
    std::vector<double> a, b, c, d;
    gradient(dx, f.gridWidth, f.gridHeight, 4.0, a, b);
    gradient(dy, f.gridWidth, f.gridHeight, 4.0, c, d);
    double low = INFINITY;
    for (std::size_t i = 0; i < a.size(); ++i)
        low = std::min(low, (1.0 + a[i]) * (1.0 + d[i]) - b[i] * c[i]);
    return low;
}

} // namespace

TEST(FieldCompose, CellSamplerReadsCellCentresAndRepeatsEdges) {
    const Grid g{2, 2, {0.0f, 1.0f, 2.0f, 3.0f}};
    struct Case {
        float x, y, expected;
    };
    const Case cases[] = {
        {2, 2, 0.0f},
        {6, 2, 1.0f},
        {2, 6, 2.0f},
        {6, 6, 3.0f}, // cell centres
        {4, 2, 0.5f},
        {4, 4, 1.5f}, // half way
        {-20, -20, 0.0f},
        {40, 40, 3.0f},
        {40, 2, 1.0f},              // outside: edges repeat
        {2.125f, 2, 1.0f / 32.0f},  // one lattice step
        {2.0625f, 2, 0.0f},         // half a step: to even
        {2.1875f, 2, 2.0f / 32.0f}, // one and a half steps: to even
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(sampleCell(g, {c.x, c.y}), c.expected) << c.x << "," << c.y;
    EXPECT_THROW(sampleCell(Grid{2, 2, {1.0f}}, {0, 0}), std::invalid_argument);
}

TEST(FieldCompose, GradientIsCentralInsideAndOneSidedAtBorders) {
    std::vector<double> gx, gy;
    // 3 x 2: rows 0 1 4 / 10 11 14.
    gradient({0, 1, 4, 10, 11, 14}, 3, 2, 2.0, gx, gy);
    EXPECT_EQ(gx, (std::vector<double>{0.5, 1.0, 1.5, 0.5, 1.0, 1.5}));
    EXPECT_EQ(gy, (std::vector<double>{5, 5, 5, 5, 5, 5}));
    gradient({3, 4}, 1, 2, 1.0, gx, gy); // one column: no x derivative
    EXPECT_EQ(gx, (std::vector<double>{0, 0}));
    EXPECT_EQ(gy, (std::vector<double>{1, 1}));
    gradient({3, 4}, 0, 2, 1.0, gx, gy);
    EXPECT_EQ(gx, (std::vector<double>{0, 0}));
    EXPECT_THROW(gradient({1, 2, 3}, 2, 2, 1.0, gx, gy), std::invalid_argument);
}

TEST(FieldCompose, MedianScale) {
    EXPECT_EQ(medianS({}), 1.0);
    const std::vector<Person> three = {capsule(0, 30), capsule(0, 10), capsule(0, 20)};
    EXPECT_EQ(medianS(three), 20.0);
    const std::vector<Person> four = {capsule(0, 30), capsule(0, 10), capsule(0, 20), capsule(0, 50)};
    EXPECT_EQ(medianS(four), 25.0);
}

TEST(FieldCompose, NearerPersonTakesTheCellWithASmoothBand) {
    // Two capsules 200 pixels apart, scales 40 and 80: the band is 0.25 x 40 = 10 pixels of
    // difference in capsule distance each way, 5 pixels along the line between them.
    const std::vector<Person> two = {capsule(100, 40), capsule(300, 80)};
    struct Case {
        float x;
        float left, right;
    };
    auto ss = [](float u) { return u * u * (3 - 2 * u); };
    const Case cases[] = {
        {150, 1, 0}, {195, 1, 0}, {197.5f, ss(0.75f), ss(0.25f)}, {200, 0.5f, 0.5f}, {202.5f, ss(0.25f), ss(0.75f)},
        {205, 0, 1}, {280, 0, 1},
    };
    for (const Case& c : cases) {
        float w[2] = {-1, -1};
        combine({c.x, 50}, two, w);
        EXPECT_FLOAT_EQ(w[0], c.left) << c.x;
        EXPECT_FLOAT_EQ(w[1], c.right) << c.x;
    }
}

TEST(FieldCompose, PartlyPresentNeighbourSilencesOnlyByItsPresence) {
    // The second person stands nearer to the point; at presence 0.4 the first keeps 60 %.
    for (const auto& [presence, expected] : {std::pair{1.0f, 0.0f}, std::pair{0.4f, 0.6f}, std::pair{0.0f, 1.0f}}) {
        const std::vector<Person> two = {capsule(100, 40), capsule(300, 40, presence)};
        float w[2];
        combine({290, 50}, two, w);
        EXPECT_FLOAT_EQ(w[0], expected) << presence;
    }
    // The own mask keeps a person up where a nearer one would silence them.
    std::vector<Person> masked = {capsule(100, 40), capsule(300, 40)};
    masked[0].mask = Grid{1, 1, {0.7f}};
    float w[2];
    combine({290, 50}, masked, w);
    EXPECT_FLOAT_EQ(w[0], 0.7f);
}

TEST(FieldCompose, EmptyFrameGivesAZeroFieldOfTheRightSize) {
    OutFrame f;
    f.crowd = true;
    f.faceCount = 3;
    f.faceFrames = 12;
    MultiField field;
    field.ids = {5};
    compose(f, slimming(1), kW, kH, 2, 2, field, nullptr);
    EXPECT_EQ(field.gridWidth, kGw);
    EXPECT_EQ(field.gridHeight, kGh);
    EXPECT_EQ(field.data.size(), static_cast<std::size_t>(kGw * kGh * 4));
    EXPECT_EQ(largestShift(field), 0.0f);
    EXPECT_FALSE(field.nonZero);
    EXPECT_EQ(field.people, 0);
    EXPECT_TRUE(field.ids.empty());
    EXPECT_TRUE(field.crowd);
    EXPECT_EQ(field.faceCount, 3);
    EXPECT_EQ(field.faceFrames, 12);
}

TEST(FieldCompose, OnePersonIsTheirOwnWarpScaledByTheContactMap) {
    const Params one = tracked(320, 100, 70);
    MultiField plain;
    compose(frameOf({one}), slimming(1), kW, kH, 1, 1, plain, nullptr);
    ASSERT_TRUE(plain.nonZero);
    EXPECT_EQ(plain.people, 1);
    EXPECT_EQ(plain.ids, std::vector<int>{1});
    EXPECT_EQ(plain.weights, std::vector<float>{static_cast<float>(one.weight)});

    // Output scales multiply the components.
    MultiField scaled;
    compose(frameOf({one}), slimming(1), kW, kH, 2, 3, scaled, nullptr);
    // A contact map of 0.5 everywhere halves the field; a map with too few values is 0 beyond them.
    OutFrame half = frameOf({one});
    half.kmaps[1] = KMap{kGw, kGh, false, std::vector<double>(static_cast<std::size_t>(kGw * kGh), 0.5)};
    MultiField halved;
    compose(half, slimming(1), kW, kH, 1, 1, halved, nullptr);
    OutFrame partial = frameOf({one});
    partial.kmaps[1] = KMap{kGw, kGh, false, std::vector<double>(static_cast<std::size_t>(kGw * (kGh / 2)), 1.0)};
    MultiField cut;
    compose(partial, slimming(1), kW, kH, 1, 1, cut, nullptr);
    // A mask changes nothing for a person alone.
    OutFrame masked = frameOf({one});
    masked.masks[1] = std::make_shared<const Grid>(Grid{kGw, kGh, std::vector<float>(kGw * kGh, 1.0f)});
    MultiField withMask;
    compose(masked, slimming(1), kW, kH, 1, 1, withMask, nullptr);

    for (std::size_t i = 0; i < plain.data.size(); i += 4) {
        const std::size_t cell = i / 4;
        EXPECT_EQ(scaled.data[i], plain.data[i] * 2);
        EXPECT_EQ(scaled.data[i + 1], plain.data[i + 1] * 3);
        EXPECT_EQ(halved.data[i], plain.data[i] * 0.5f);
        EXPECT_EQ(withMask.data[i], plain.data[i]);
        if (cell >= static_cast<std::size_t>(kGw * (kGh / 2 + 1))) {
            EXPECT_EQ(cut.data[i], 0.0f);
        }
        EXPECT_EQ(plain.data[i + 2], 0.0f);
        EXPECT_EQ(plain.data[i + 3], 0.0f);
    }
}

// Bars at the picture's sides, top and bottom are the analysed frame's edges for every person: no
// cell in a side bar moves sideways, none in a top or bottom bar up or down, though the people's
// warps reach them without the bars.
TEST(FieldCompose, NoPersonsWarpCrossesABorderBar) {
    const OutFrame two = frameOf({tracked(160, 100, 60), tracked(480, 100, 60)});
    const body_shape::Borders bars{130, 510, 50, 200}; // x of the side bars, y of the top and bottom bars
    body_shape::Amounts amounts = slimming(1);
    amounts.head = 1; // a smaller head moves its pixels up and down as well
    MultiField free, barred;
    compose(two, amounts, kW, kH, 1, 1, free, nullptr);
    compose(two, amounts, kW, kH, 1, 1, barred, nullptr, bars);
    ASSERT_TRUE(barred.nonZero) << "the people are still reshaped between the bars";
    float freeInBars = 0.0f;
    for (int y = 0; y < kGh; ++y)
        for (int x = 0; x < kGw; ++x) {
            const float px = 4.0f * static_cast<float>(x) + 0.5f, py = 4.0f * static_cast<float>(y) + 0.5f;
            const std::size_t i = static_cast<std::size_t>((y * kGw + x) * 4);
            const bool side = px < bars[0] || px >= bars[1], row = py < bars[2] || py >= bars[3];
            if (side) {
                EXPECT_EQ(barred.data[i], 0.0f) << px << ", " << py;
                freeInBars = std::max(freeInBars, std::abs(free.data[i]));
            }
            if (row) {
                EXPECT_EQ(barred.data[i + 1], 0.0f) << px << ", " << py;
                freeInBars = std::max(freeInBars, std::abs(free.data[i + 1]));
            }
        }
    EXPECT_GT(freeInBars, 0.5f) << "without the bars the warps reach into them";
}

TEST(FieldCompose, FarApartPeopleEachKeepTheirOwnWarp) {
    const Params left = tracked(160, 100, 60);
    const Params right = tracked(480, 100, 60);
    MultiField both, otherRight;
    compose(frameOf({left, right}), slimming(1), kW, kH, 1, 1, both, nullptr);
    // The same left person beside another far-away person (a lone person's field is not damped
    // against folds at all, so the comparison is between two pairs).
    compose(frameOf({left, tracked(520, 80, 60)}), slimming(1), kW, kH, 1, 1, otherRight, nullptr);
    EXPECT_EQ(both.people, 2);
    // Around the left person's waist the field is theirs alone.
    for (int y = 40; y < 60; ++y)
        for (int x = 25; x < 55; ++x)
            EXPECT_NEAR(cellX(both, x, y), cellX(otherRight, x, y), 0.05f) << x << "," << y;
    // Both waists are narrowed: the sides move in opposite directions.
    EXPECT_GT(largestShift(both), 1.0f);
}

TEST(FieldCompose, FieldThatWouldFoldIsDampedAboveTheBound) {
    // A large slimmed person whose contact map cuts off sharply across their side, and a second
    // person far away: the summed field folds at the cut.
    body_shape::Amounts strong = slimming(1);
    strong.hip = 1;
    strong.shoulderWidth = 1;
    OutFrame frame = frameOf({tracked(250, 40, 300), tracked(560, 60, 40)});
    std::vector<double> cut(static_cast<std::size_t>(kGw * kGh), 1.0);
    for (int y = 0; y < kGh; ++y)
        for (int x = 105; x < kGw; ++x)
            cut[static_cast<std::size_t>(y * kGw + x)] = 0.0;
    frame.kmaps[1] = KMap{kGw, kGh, false, cut};

    std::vector<Person> persons;
    for (const Params& p : frame.params)
        persons.push_back(composedPerson(toPlugin(p), strong, kW, kH));
    persons[0].kmap = Grid{kGw, kGh, std::vector<float>(cut.begin(), cut.end())};
    FoldInfo info;
    foldScale(persons, kW, kH, &info);
    EXPECT_LT(info.minJFirst, 0.0);
    EXPECT_GE(info.minJLast, 0.3);
    EXPECT_GE(info.foldRounds, 1);
    EXPECT_LT(info.maxDistAfter, info.maxDistBefore);

    MultiField field;
    compose(frame, strong, kW, kH, 1, 1, field, nullptr);
    ASSERT_EQ(field.people, 2);
    EXPECT_GE(minDeterminant(field), 0.3);
    // Alone (no fold scale), the same person folds.
    OutFrame alone = frame;
    alone.params.pop_back();
    alone.ids.pop_back();
    MultiField folded;
    compose(alone, strong, kW, kH, 1, 1, folded, nullptr);
    EXPECT_LT(minDeterminant(folded), 0.0);
}

TEST(FieldCompose, PlanAmountsPerPickedPerson) {
    const Params left = tracked(160, 100, 60);
    const Params right = tracked(480, 100, 60);
    ov::line_b::ApplyFrame plan;
    plan.active = true;
    ov::line_b::SlotApply slot;
    slot.box = {0.0f, 0.0f, 0.5f, 1.0f}; // the left half
    slot.anchor = {0.25f, 0.2f};
    slot.person = 7;
    slot.params.bodyAmount = {1, 1, 0, 0}; // slim and waist
    plan.slots.push_back(slot);            // the rest: all body amounts 0

    MultiField field;
    compose(frameOf({left, right}), slimming(0), kW, kH, 1, 1, field, &plan);
    ASSERT_EQ(field.tags.size(), 2u);
    EXPECT_TRUE(field.tags[0].matched);
    EXPECT_EQ(field.tags[0].person, 7);
    EXPECT_FALSE(field.tags[1].matched);
    float leftMost = 0, rightMost = 0;
    for (int y = 0; y < kGh; ++y)
        for (int x = 0; x < kGw; ++x) {
            float& most = x < kGw / 2 ? leftMost : rightMost;
            most = std::max(most, std::abs(cellX(field, x, y)));
        }
    EXPECT_GT(leftMost, 1.0f);
    EXPECT_EQ(rightMost, 0.0f);

    // An inactive plan: the global amounts for everybody, no tags.
    plan.active = false;
    compose(frameOf({left, right}), slimming(1), kW, kH, 1, 1, field, &plan);
    EXPECT_TRUE(field.tags.empty());
    EXPECT_GT(largestShift(field), 1.0f);
}

TEST(FieldCompose, UnusableRecordsAreLeftOutAndPicksStayAligned) {
    const Params left = tracked(160, 100, 60);
    Params broken = left;
    broken.fields.erase("s");
    ov::line_b::ApplyFrame plan;
    plan.active = true;
    ov::line_b::SlotApply slot;
    slot.box = {0.0f, 0.0f, 0.5f, 1.0f};
    slot.anchor = {0.25f, 0.2f};
    slot.person = 3;
    plan.slots.push_back(slot);
    MultiField field;
    compose(frameOf({broken, left}), slimming(1), kW, kH, 1, 1, field, &plan);
    EXPECT_EQ(field.people, 1);
    EXPECT_EQ(field.ids, std::vector<int>{2});
    ASSERT_EQ(field.tags.size(), 1u);
    EXPECT_EQ(field.tags[0].person, 3);

    // Not-a-number positions never reach the field.
    Params nan = left;
    nan.fields["n"].values = {NAN, NAN};
    compose(frameOf({nan}), slimming(1), kW, kH, 1, 1, field, nullptr);
    for (float v : field.data)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(FieldCompose, AtMostEightPersons) {
    std::vector<Params> many;
    for (int i = 0; i < 10; ++i)
        many.push_back(tracked(40.0f + 60.0f * static_cast<float>(i), 80, 30));
    OutFrame frame = frameOf(many);
    frame.params[9].hidden = true;
    frame.params[2].fields["pres"] = Field{'P', {0.25}};
    frame.params[3].hidden = true;
    MultiField field;
    compose(frame, slimming(1), kW, kH, 1, 1, field, nullptr);
    EXPECT_EQ(field.people, 8);
    EXPECT_EQ(field.ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(field.presence, (std::vector<float>{1, 1, 0.25f, 0, 1, 1, 1, 1}));
    EXPECT_NEAR(field.neckX[0], 40.0f / kW, 1e-3f);
}

// A record whose position, size or head is not a number cannot be placed: it is left out, and the
// people beside it keep their own warps (its non-numbers would otherwise reach every cell through
// the weights of the others).
TEST(FieldCompose, PeopleWithoutANumberForTheirPlaceAreLeftOut) {
    const Params left = tracked(160, 100, 60);
    MultiField alone;
    compose(frameOf({left}), slimming(1), kW, kH, 1, 1, alone, nullptr);
    struct Case {
        const char* field;
        std::vector<double> values;
    };
    for (const Case& c : {Case{"n", {NAN, 100}}, Case{"s", {NAN}}, Case{"n", {480, INFINITY}}}) {
        SCOPED_TRACE(c.field);
        Params broken = tracked(480, 100, 60);
        broken.fields[c.field].values = c.values;
        MultiField field;
        compose(frameOf({left, broken}), slimming(1), kW, kH, 1, 1, field, nullptr);
        EXPECT_EQ(field.people, 1);
        EXPECT_EQ(field.ids, std::vector<int>{1});
        EXPECT_EQ(field.weights.size(), 1u);
        EXPECT_TRUE(field.nonZero);
        for (int y = 40; y < 60; ++y)
            for (int x = 25; x < 55; ++x)
                ASSERT_EQ(cellX(field, x, y), cellX(alone, x, y)) << x << "," << y;
        for (float v : field.data)
            ASSERT_TRUE(std::isfinite(v));
    }
}
