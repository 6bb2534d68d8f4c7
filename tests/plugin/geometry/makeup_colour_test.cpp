// The makeup control record and colour table: switches and stage blends of the tuning numbers, the
// three look blocks blended for their amounts, identity blocks when off or without a material.
#include "geometry/makeup/makeup_colour.h"

#include "makeup_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace makeup {
namespace {

// Texel (r, g, b) of block k: R, G, B bytes.
std::array<int, 3> texel(const std::vector<std::uint8_t>& lut, int block, int r, int g, int b) {
    const std::size_t at =
        ((static_cast<std::size_t>(33 * block + g)) * kLutWidth + static_cast<std::size_t>(b * 33 + r)) * 4;
    return {lut[at], lut[at + 1], lut[at + 2]};
}

int identity(int index) {
    return static_cast<int>(std::lround(static_cast<float>(index) * 255.0f / 32.0f));
}

TEST(MakeupControl, SwitchesAndStrengths) {
    const auto m = test::parsed(test::smallSource());
    // tuning: cream amounts .01 .. .04, cream radius .09, cream epsilon .10, base amounts .11 .. .14,
    // base radius .15, base epsilon .16.
    Values none;
    EXPECT_EQ(control(m->data, none).values, Control{}.values);

    Values lipOnly;
    lipOnly.lip = 40.0f;
    const auto lip = control(m->data, lipOnly).values;
    EXPECT_EQ(lip[0], 1.0f);
    EXPECT_EQ(lip[1], 0.0f);
    EXPECT_EQ(lip[2], 0.0f);
    EXPECT_EQ(lip[3], 1.0f);
    EXPECT_EQ(lip[4], 0.0f);
    EXPECT_EQ(lip[6], 0.0f);
    EXPECT_FLOAT_EQ(lip[5], 0.09f);
    EXPECT_FLOAT_EQ(lip[7], 0.15f);
    EXPECT_FLOAT_EQ(lip[8], 0.10f);
    EXPECT_FLOAT_EQ(lip[9], 0.16f);
    EXPECT_EQ(lip[10], 0.0f);
    EXPECT_EQ(lip[11], 0.0f);

    Values creamAndBase;
    creamAndBase.cream = 12.5f; // half of stage 0 from 0
    creamAndBase.base = 150.0f; // acts as 100
    creamAndBase.filter = 1.0f;
    const auto both = control(m->data, creamAndBase).values;
    EXPECT_EQ(both[1], 1.0f);
    EXPECT_EQ(both[2], 1.0f);
    EXPECT_EQ(both[3], 1.0f);
    EXPECT_FLOAT_EQ(both[4], 0.005f);
    EXPECT_FLOAT_EQ(both[6], 0.14f);

    Data broken;
    EXPECT_EQ(control(broken, creamAndBase).values, Control{}.values);
}

TEST(MakeupLut, OffAmountsAndBrokenMaterialsGiveIdentityBlocks) {
    const auto m = test::parsed(test::smallSource());
    Data broken;
    Values on;
    on.cream = on.filter = 80.0f;
    const Values nan{std::numeric_limits<float>::quiet_NaN(), -5.0f};
    for (const auto& [material, amounts] :
         {std::pair{&m->data, Values{}}, std::pair{&broken, on}, std::pair{&m->data, nan}}) {
        std::vector<std::uint8_t> lut;
        buildLut(*material, amounts, lut);
        ASSERT_EQ(lut.size(), kLutBytes);
        for (int block = 0; block < 3; ++block)
            for (const int i : {0, 1, 16, 31, 32}) {
                EXPECT_EQ(texel(lut, block, i, 32 - i, i / 2),
                          (std::array<int, 3>{identity(i), identity(32 - i), identity(i / 2)}));
                EXPECT_EQ(lut[((static_cast<std::size_t>(33 * block + i)) * kLutWidth) * 4 + 3], 255);
            }
    }
    EXPECT_EQ(identity(1), 8);
    EXPECT_EQ(identity(32), 255);
}

TEST(MakeupLut, BlocksFollowTheirStages) {
    MaterialSource source = test::smallSource();
    for (std::size_t t = 0; t < 12; ++t) // table t: every entry 10 t + its grid index r
        for (std::size_t e = 0; e < source.tables[t].size(); e += 3)
            for (std::size_t c = 0; c < 3; ++c)
                source.tables[t][e + c] = static_cast<std::uint8_t>(10 * t + (e / 3) % 33);
    const auto m = test::parsed(source);
    struct Case {
        float cream, filter;
        float outside, inside, look; // expected value at r = 0
    };
    const Case cases[] = {
        {25.0f, 50.0f, 40.0f, 50.0f, 10.0f},     // exactly tables 4, 5 and 1
        {100.0f, 37.5f, 100.0f, 110.0f, 5.0f},   // tables 10, 11; halfway between tables 0 and 1
        {150.0f, 100.0f, 100.0f, 110.0f, 30.0f}, // above 100 acts as 100
        {62.5f, 75.0f, 70.0f, 80.0f, 20.0f},     // halfway between tables 6/8 and 7/9
    };
    std::vector<std::uint8_t> lut;
    for (const Case& c : cases) {
        Values v;
        v.cream = c.cream;
        v.filter = c.filter;
        buildLut(m->data, v, lut);
        EXPECT_EQ(texel(lut, 0, 0, 5, 7)[0], c.outside) << c.cream;
        EXPECT_EQ(texel(lut, 1, 0, 5, 7)[1], c.inside) << c.cream;
        EXPECT_EQ(texel(lut, 2, 0, 5, 7)[2], c.look) << c.filter;
        EXPECT_EQ(texel(lut, 0, 3, 0, 0)[0], c.outside + 3) << c.cream;
    }
    // Below 25 the blend starts from the identity: 10 of 25 is 40% of table 0 (value 0 + r).
    Values low;
    low.filter = 10.0f;
    buildLut(m->data, low, lut);
    EXPECT_EQ(texel(lut, 2, 32, 0, 0)[0], static_cast<int>(std::lround(255.0f * 0.6f + 32.0f * 0.4f)));
    EXPECT_EQ(texel(lut, 2, 0, 32, 0)[1], static_cast<int>(std::lround(255.0f * 0.6f)));
}

TEST(MakeupLut, ReusesTheCallersStorage) {
    std::vector<std::uint8_t> lut;
    buildLut(data(), Values{}, lut);
    const std::uint8_t* storage = lut.data();
    Values v;
    v.cream = 70.0f;
    buildLut(data(), v, lut);
    EXPECT_EQ(lut.data(), storage);
}

} // namespace
} // namespace makeup
