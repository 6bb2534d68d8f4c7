// Contact attenuation maps of a roster frame: the per-cell rate limit, maps held and limited from
// frame to frame, the blend next to a fading person, and a lone person's map relaxing to free.

#include "body/body_multi/attenuation_maps.h"
#include "body/body_multi/contact_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

using namespace body_multi;

namespace {

constexpr double kFrame = 1.0 / 30.0;
constexpr int kGw = 16;
constexpr int kGh = 8;

// A cell grid with ones in columns [x0, x1).
GridRef columns(int x0, int x1) {
    Grid g{kGw, kGh, std::vector<float>(kGw * kGh, 0.0f)};
    for (int y = 0; y < kGh; ++y)
        for (int x = x0; x < x1; ++x)
            g.data[static_cast<std::size_t>(y * kGw + x)] = 1.0f;
    return std::make_shared<const Grid>(std::move(g));
}

// People standing in columns 0..4, 6..9 and 11..15 of the cell grid.
OutFrame threePeople() {
    OutFrame f;
    f.masks = {{1, columns(0, 5)}, {2, columns(6, 10)}, {3, columns(11, 16)}};
    return f;
}

std::vector<double> asDouble(const Grid& g) {
    return {g.data.begin(), g.data.end()};
}

// The maps of every masked person against the others, order undecided.
std::vector<Grid> direct(const OutFrame& f, double scale) {
    std::vector<ContactIn> ins;
    std::vector<std::int32_t> ids;
    for (const auto& [id, g] : f.masks) {
        ins.push_back({scale, false, g.get(), nullptr});
        ids.push_back(id);
    }
    const Front undecided = frontOf(ids, {});
    return contactK(ins, &undecided);
}

} // namespace

TEST(AttenuationMaps, CellRateLimit) {
    struct Case {
        double held, next, dt, expected;
    };
    const Case cases[] = {
        {0.5, 0.2, kFrame, 0.5 - kFrame / 0.3}, // the fall is limited
        {0.5, 0.45, kFrame, 0.45},              // within the allowed fall
        {0.5, 0.9, kFrame, 0.509},              // 2 % of the rise plus 0.001
        {0.5, 0.9, 0.0, 0.5},                   // no time, no change
        {0.5, 0.9, 0.001, 0.5 + 0.001 / 3.0},   // the rise capped by dt/3
    };
    for (const Case& c : cases)
        EXPECT_NEAR(limitContact(c.held, c.next, c.dt), c.expected, 1e-12) << c.held << " -> " << c.next;
}

TEST(AttenuationMaps, SeveralPeopleAreHeldAndLimited) {
    OutFrame f = threePeople();
    const std::vector<KMapPerson> people = {{1, 20, 1, false}, {2, 20, 1, false}, {3, 20, 1, false}};
    KMapHold hold;
    std::map<std::int32_t, double> relax = {{9, 1.0}};
    attenuationMaps(1.0, people, {}, {}, f, hold, relax);
    EXPECT_TRUE(relax.empty());
    ASSERT_EQ(f.kmaps.size(), 3u);
    const std::vector<Grid> first = direct(f, 20.0);
    for (std::int32_t id = 1; id <= 3; ++id) {
        const KMap& k = f.kmaps.at(id);
        EXPECT_FALSE(k.limited);
        EXPECT_EQ(k.width, kGw);
        EXPECT_EQ(k.values, asDouble(first[static_cast<std::size_t>(id - 1)]));
        EXPECT_EQ(hold.at(id).first, 1.0);
    }

    // The next frame: the outer people step away, so person 2's map would jump up; it may only
    // rise slowly. A held map 0.1 s old is not used.
    OutFrame next = threePeople();
    next.masks[1] = columns(0, 2);
    next.masks[3] = columns(14, 16);
    const std::vector<Grid> second = direct(next, 20.0);
    const KMap before = hold.at(2).second;
    OutFrame late = next;
    KMapHold lateHold = hold;
    attenuationMaps(1.0 + kFrame, people, {}, {}, next, hold, relax);
    const KMap& k2 = next.kmaps.at(2);
    EXPECT_TRUE(k2.limited);
    ASSERT_EQ(k2.values.size(), before.values.size());
    for (std::size_t i = 0; i < k2.values.size(); ++i)
        EXPECT_DOUBLE_EQ(k2.values[i],
                         limitContact(before.values[i], static_cast<double>(second[1].data[i]), (1.0 + kFrame) - 1.0));
    EXPECT_NE(k2.values, asDouble(second[1]));

    attenuationMaps(1.1, people, {}, {}, late, lateHold, relax);
    EXPECT_FALSE(late.kmaps.at(2).limited);
}

TEST(AttenuationMaps, FadingNeighbourBlendsTheMapsWithAndWithoutThem) {
    OutFrame f = threePeople();
    // Person 2 in the middle is fading in (gate 0.4).
    const std::vector<KMapPerson> people = {{1, 20, 1, false}, {2, 20, 0.4, false}, {3, 20, 1, false}};
    KMapHold hold;
    std::map<std::int32_t, double> relax;
    attenuationMaps(1.0, people, {}, {}, f, hold, relax);

    std::vector<ContactIn> all;
    for (const auto& [id, g] : f.masks)
        all.push_back({20.0, false, g.get(), nullptr});
    const Front front3 = frontOf(std::vector<std::int32_t>{1, 2, 3}, {});
    const std::vector<Grid> with = contactK(all, &front3);
    const std::vector<ContactIn> full = {all[0], all[2]};
    const Front front2 = frontOf(std::vector<std::int32_t>{1, 3}, {});
    const std::vector<Grid> without = contactK(full, &front2);
    for (const auto& [id, index, other] : {std::tuple{1, 0, 0}, std::tuple{3, 2, 1}}) {
        SCOPED_TRACE(id);
        const std::vector<double>& values = f.kmaps.at(id).values;
        const Grid& a = with[static_cast<std::size_t>(index)];
        const Grid& b = without[static_cast<std::size_t>(other)];
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(values[i], static_cast<double>(a.data[i] * 0.4f + b.data[i] * 0.6f));
    }
    // The fading person's own map is the map with everybody: nobody else is fading.
    EXPECT_EQ(f.kmaps.at(2).values, asDouble(with[1]));
}

TEST(AttenuationMaps, LonePersonRelaxesToFreeAndThenHasNoMap) {
    OutFrame f;
    KMapHold hold = {{4, {1.0, KMap{2, 1, false, {0.5, 0.998}}}}};
    std::map<std::int32_t, double> relax;
    const KMapPerson alone{4, 20, 1, false};
    double t = 1.0 + kFrame;
    attenuationMaps(t, {&alone, 1}, {}, {}, f, hold, relax);
    EXPECT_EQ(relax.at(4), t);
    ASSERT_EQ(f.kmaps.count(4), 1u);
    EXPECT_NEAR(f.kmaps.at(4).values[0], 0.511, 1e-6);
    EXPECT_NEAR(f.kmaps.at(4).values[1], 0.99904, 1e-6);
    EXPECT_FALSE(f.kmaps.at(4).limited);

    int frames = 1;
    while (f.kmaps.count(4) != 0 && frames < 1000) {
        f.kmaps.clear();
        t += kFrame;
        attenuationMaps(t, {&alone, 1}, {}, {}, f, hold, relax);
        ++frames;
    }
    EXPECT_LT(frames, 1000);
    EXPECT_GE(*std::min_element(hold.at(4).second.values.begin(), hold.at(4).second.values.end()), 0.999);
}

TEST(AttenuationMaps, NoMapsWithoutAFreshHeldMapOrForAHiddenPerson) {
    struct Case {
        const char* what;
        bool hidden;
        double heldAt;
    };
    const Case cases[] = {{"hidden", true, 1.0}, {"held 0.125 s before", false, 0.875}, {"nothing held", false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutFrame f;
        KMapHold hold;
        if (c.heldAt >= 0)
            hold[4] = {c.heldAt, KMap{1, 1, false, {0.5}}};
        const KMapHold before = hold;
        std::map<std::int32_t, double> relax;
        const KMapPerson p{4, 20, 1, c.hidden};
        attenuationMaps(1.0, {&p, 1}, {}, {}, f, hold, relax);
        EXPECT_TRUE(f.kmaps.empty());
        EXPECT_TRUE(relax.empty());
        EXPECT_EQ(hold.size(), before.size());
    }
    OutFrame f;
    KMapHold hold;
    std::map<std::int32_t, double> relax;
    attenuationMaps(1.0, {}, {}, {}, f, hold, relax);
    EXPECT_TRUE(f.kmaps.empty());
}
