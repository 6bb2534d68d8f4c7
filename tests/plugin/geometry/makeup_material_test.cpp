// The makeup material reader: the built-in material, every rule of the format on a small material
// and its broken variants, and the stage weights that turn an amount into a blend of stages.
#include "geometry/makeup/material.h"
#include "geometry/makeup/material_format.h"

#include "makeup_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace makeup {
namespace {

// Checks the shipped data by its geometry as well as its counts. The uv values are x, y pairs with
// y downward on a 256-unit square, so a swapped or flipped axis would break the landmark
// comparisons.
TEST(MakeupMaterial, TheBuiltInMaterialParsesAndLaysItsMeshOnTheFace) {
    const Data& m = data();
    ASSERT_TRUE(m.ok);
    // Repeated calls must hand out the same record, not a new copy.
    EXPECT_EQ(&m, &data());
    EXPECT_EQ(m.version, 2);
    EXPECT_EQ(m.vertexCount, 514u);
    EXPECT_GT(m.triangles.size(), 900u);
    EXPECT_EQ(m.colourTables.size(), 12u);
    EXPECT_EQ(m.lipContour.size(), 20u);
    EXPECT_FLOAT_EQ(m.lipSoftness, 0.006f);
    EXPECT_FLOAT_EQ(m.tuning[0], 0.017544f);
    EXPECT_FLOAT_EQ(m.tuning[12], 177.692f);
    // An upright frontal face: forehead top above the chin, both near the middle column, and the
    // outline fills most of the square.
    auto u = [&](int i) { return m.uv[2 * static_cast<std::size_t>(i)]; };
    auto v = [&](int i) { return m.uv[2 * static_cast<std::size_t>(i) + 1]; };
    EXPECT_LT(v(10), 30.0f);
    EXPECT_GT(v(152), 225.0f);
    EXPECT_NEAR(u(10), 128.0f, 12.0f);
    EXPECT_NEAR(u(152), 128.0f, 12.0f);
    EXPECT_LT(u(234), 50.0f);
    EXPECT_GT(u(454), 206.0f);
    EXPECT_LT(v(159), v(13)); // eye above mouth
    // Every channel has its stamps, growing with the stage.
    for (std::size_t c = 0; c < 7; ++c)
        for (std::size_t s = 0; s < 4; ++s) {
            // Patches are stored channel by channel, four stages each: channel 6, stage 2 is patch
            // 26.
            const Patch& p = m.patches[c * 4 + s];
            EXPECT_GT(p.w * p.h, 0) << "channel " << c << " stage " << s;
            if (s > 0) {
                EXPECT_GT(p.scale, m.patches[c * 4 + s - 1].scale) << "channel " << c << " stage " << s;
            }
        }
}

// Offsets of the small material's blocks.
std::size_t patchCountAt(const MaterialSource& s) {
    // 12 header bytes, 4 per uv number and 6 per triangle (three 16-bit indices) precede the patch
    // count. These offsets must follow any change to the format, or the byte edits below would hit
    // the wrong field.
    return 12 + 4 * s.uv.size() + 6 * s.triangles.size();
}
// Skips the 2-byte patch count, 12 bytes plus pixels for each patch, and a fixed block of 131072
// bytes.
std::size_t tableCountAt(const MaterialSource& s) {
    std::size_t at = patchCountAt(s) + 2;
    for (const PatchSource& p : s.patches)
        at += 12 + p.pixels.size();
    return at + 131072;
}
// Skips the table count, twelve tables of 33 * 33 * 33 * 3 = 107811 bytes, and the trailer of 17
// four-byte numbers.
std::size_t contourAt(const MaterialSource& s) {
    return tableCountAt(s) + 2 + 12 * 107811 + 68;
}

// Writes the low byte first, so 300 becomes 2c 01. An offset outside the buffer throws from at()
// instead of corrupting memory.
void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v & 0xff);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// One change to a well-formed material and the verdict expected of parse. `source` edits the
// description before it is written, `bytes` edits the written file; an empty function means no
// edit.
struct Variant {
    std::string name;
    bool ok;
    std::function<void(MaterialSource&)> source;
    std::function<void(const MaterialSource&, std::vector<std::uint8_t>&)> bytes;
};

// Limits are tested in pairs, the last accepted value beside the first refused one. Note the two
// index ranges: triangles may use all 514 vertices (up to 513), while the lip contour stops at
// 477.
TEST(MakeupMaterial, EveryRuleOfTheFormatIsChecked) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Variant> variants = {
        {"well formed", true, {}, {}},
        {"version 1", true, [](MaterialSource& s) { s.version = 1; }, {}},
        {"shorter than the header", false, {}, [](const MaterialSource&, auto& b) { b.resize(11); }},
        {"other magic", false, {}, [](const MaterialSource&, auto& b) { b[7] = '3'; }},
        {"513 vertices", false, [](MaterialSource& s) { s.uv.resize(2 * 513); }, {}},
        {"triangle index -1", false, [](MaterialSource& s) { s.triangles[1][2] = -1; }, {}},
        {"triangle index V", false, [](MaterialSource& s) { s.triangles[0][0] = 514; }, {}},
        {"triangle index V - 1", true, [](MaterialSource& s) { s.triangles[0][0] = 513; }, {}},
        {"27 patches", false, {}, [](const MaterialSource& s, auto& b) { putU16(b, patchCountAt(s), 27); }},
        {"29 patches", false, {}, [](const MaterialSource& s, auto& b) { putU16(b, patchCountAt(s), 29); }},
        {"patch to column 256", true, [](MaterialSource& s) { s.patches[5].x = 254; }, {}},
        {"patch past column 256", false, [](MaterialSource& s) { s.patches[5].x = 255; }, {}},
        {"patch past row 256", false, [](MaterialSource& s) { s.patches[27].y = 255; }, {}},
        {"empty patch",
         true,
         [](MaterialSource& s) {
             // Width and pixels go together, so that the pixel count still equals width times
             // height and only the emptiness is tested.
             s.patches[3].w = 0;
             s.patches[3].pixels.clear();
         },
         {}},
        {"11 tables", false, {}, [](const MaterialSource& s, auto& b) { putU16(b, tableCountAt(s), 11); }},
        {"one byte more", false, {}, [](const MaterialSource&, auto& b) { b.push_back(0); }},
        {"one byte less", false, {}, [](const MaterialSource&, auto& b) { b.pop_back(); }},
        {"version 1 magic with the version 2 tail", false, {}, [](const MaterialSource&, auto& b) { b[7] = '1'; }},
        {"contour of 2", false, [](MaterialSource& s) { s.lipContour.resize(2); }, {}},
        {"contour of 3", true, [](MaterialSource& s) { s.lipContour.resize(3); }, {}},
        {"contour of 64", true, [](MaterialSource& s) { s.lipContour.resize(64, 13); }, {}},
        {"contour of 65", false, [](MaterialSource& s) { s.lipContour.resize(65, 13); }, {}},
        {"contour index 477", true, [](MaterialSource& s) { s.lipContour[4] = 477; }, {}},
        {"contour index 478", false, [](MaterialSource& s) { s.lipContour[4] = 478; }, {}},
        {"contour length beyond the end",
         false,
         {},
         [](const MaterialSource& s, auto& b) { putU16(b, contourAt(s), 30); }},
        {"softness 0", true, [](MaterialSource& s) { s.lipSoftness = 0.0f; }, {}},
        {"softness 0.1", false, [](MaterialSource& s) { s.lipSoftness = 0.1f; }, {}},
        {"softness -0.001", false, [](MaterialSource& s) { s.lipSoftness = -0.001f; }, {}},
        {"softness NaN", false, [nan](MaterialSource& s) { s.lipSoftness = nan; }, {}},
    };
    // Each variant starts from a new small material, so edits never add up.
    for (const Variant& variant : variants) {
        MaterialSource source = test::smallSource();
        // Calling an empty std::function throws, hence the check here and before the byte edit.
        if (variant.source)
            variant.source(source);
        std::vector<std::uint8_t> bytes = writeMaterial(source);
        // Gets the edited source, so the offset helpers match the bytes just written.
        if (variant.bytes)
            variant.bytes(source, bytes);
        Data parsedRecord;
        EXPECT_EQ(parse(bytes.data(), bytes.size(), parsedRecord), variant.ok) << variant.name;
        EXPECT_EQ(parsedRecord.ok, variant.ok) << variant.name;
    }
}

TEST(MakeupMaterial, ASmallMaterialReadsBackAsWritten) {
    const auto m = test::parsed(test::smallSource());
    ASSERT_TRUE(m->data.ok);
    const Data& d = m->data;
    EXPECT_EQ(d.triangles[1], (std::array<std::int32_t, 3>{1, 33, 32}));
    EXPECT_FLOAT_EQ(d.uv[2 * 33], 8.0f);
    EXPECT_FLOAT_EQ(d.uv[2 * 33 + 1], 8.0f);
    // Channel 6, stage 2: a patch late in the list shows that the reader steps correctly over the
    // earlier ones.
    const Patch& p = d.patches[6 * 4 + 2];
    EXPECT_EQ(p.x, 60);
    EXPECT_EQ(p.y, 20);
    // Patch pixels are compared as signed bytes.
    EXPECT_EQ(static_cast<std::int8_t>(p.pixels[1]), 3);
    EXPECT_EQ(d.maskMap[1], 100);
    EXPECT_EQ(d.colourTables[11][0], 11);
    // Trailer numbers 4..7 are skipped.
    EXPECT_FLOAT_EQ(d.tuning[3], 0.04f);
    EXPECT_FLOAT_EQ(d.tuning[4], 0.09f);
    EXPECT_FLOAT_EQ(d.tuning[12], 0.17f);
    EXPECT_EQ(d.lipContour.front(), 78);
}

// Tries over 1,400 lengths, since a step of 997 keeps the run short while cutting at varied places
// in the blocks.
TEST(MakeupMaterial, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
    const std::vector<std::uint8_t> bytes = writeMaterial(test::smallSource());
    Data d;
    for (std::size_t length = 0; length < bytes.size(); length += 997) {
        // Copied into a vector of exactly this length, so a read past the end leaves the
        // allocation, where a memory checker can catch it, rather than landing on the remaining
        // bytes.
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(parse(cut.data(), cut.size(), d)) << length;
    }
    EXPECT_FALSE(parse(nullptr, 0, d));
}

// Parses into records that are already filled, first with bad bytes, then with a version 1 file.
// Nothing of the earlier content may remain either way, or a refused material would still look
// usable.
TEST(MakeupMaterial, ParsingStartsFromAFreshRecord) {
    const auto good = test::parsed(test::smallSource());
    Data d = good->data;
    // Longer than the 12-byte header, so the length check on the header alone does not explain the
    // refusal.
    const std::vector<std::uint8_t> bad(20, 0);
    EXPECT_FALSE(parse(bad.data(), bad.size(), d));
    EXPECT_TRUE(d.uv.empty());
    EXPECT_TRUE(d.colourTables.empty());
    EXPECT_TRUE(d.lipContour.empty());
    EXPECT_EQ(d.patches[0].pixels, nullptr);
    EXPECT_EQ(d.maskMap, nullptr);
    EXPECT_EQ(d.version, 1);

    // Version 1 carries no lip contour or softness, so these must return to empty and 0 and not
    // keep the version 2 values.
    const auto v1 = test::parsed(test::smallSource(1));
    Data again = good->data;
    ASSERT_TRUE(parse(v1->bytes.data(), v1->bytes.size(), again));
    EXPECT_EQ(again.version, 1);
    EXPECT_TRUE(again.lipContour.empty());
    EXPECT_EQ(again.lipSoftness, 0.0f);
}

// An amount falls in one of four segments of 25; lower and upper are the stages at its ends and t
// the position between them, with lower -1 meaning nothing applied yet. For 60, the segment is 50
// to 75, giving stages 1 and 2 and t = 10 / 25 = 0.4. A boundary belongs to the segment below it:
// 25 gives t = 1, not stage 0 with t = 0. Above 100 acts as 100; zero, negative and NaN are off.
TEST(MakeupMaterial, StageWeights) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float amount;
        bool on;
        int lower, upper;
        float t;
    };
    const Case cases[] = {
        {0.0f, false, -1, 0, 0.0f}, {-5.0f, false, -1, 0, 0.0f}, {nan, false, -1, 0, 0.0f},  {12.5f, true, -1, 0, 0.5f},
        {25.0f, true, -1, 0, 1.0f}, {37.5f, true, 0, 1, 0.5f},   {50.0f, true, 0, 1, 1.0f},  {60.0f, true, 1, 2, 0.4f},
        {75.0f, true, 1, 2, 1.0f},  {100.0f, true, 2, 3, 1.0f},  {150.0f, true, 2, 3, 1.0f},
    };
    for (const Case& c : cases) {
        const StageWeights w = stageWeights(c.amount);
        EXPECT_EQ(w.on, c.on) << c.amount;
        // When off, only the flag is checked; the other fields in those rows are fillers.
        if (!c.on)
            continue;
        EXPECT_EQ(w.lower, c.lower) << c.amount;
        EXPECT_EQ(w.upper, c.upper) << c.amount;
        EXPECT_FLOAT_EQ(w.t, c.t) << c.amount;
    }
    // Uneven steps make a wrong stage pair visible: 62.5 lies halfway between stages 1 and 2, so 2
    // + 0.5 * (4 - 2) = 3, and 12.5 is half of stage 0 from zero.
    const std::array<float, 4> stages = {1.0f, 2.0f, 4.0f, 8.0f};
    EXPECT_FLOAT_EQ(blendStages(stages, 12.5f), 0.5f);
    EXPECT_FLOAT_EQ(blendStages(stages, 62.5f), 3.0f);
    EXPECT_FLOAT_EQ(blendStages(stages, 1000.0f), 8.0f);
    EXPECT_FLOAT_EQ(blendStages(stages, nan), 0.0f);
}

} // namespace
} // namespace makeup
