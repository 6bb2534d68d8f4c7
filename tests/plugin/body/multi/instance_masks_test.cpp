// The instance split of two overlapping people and the soft filters.

#include "body/body_multi/body_axis.h"
#include "body/body_multi/instance_masks.h"
#include "body/body_multi/soft_filters.h"
#include "standing_person.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace body_multi;

namespace {

// The picture is 200 x 160 pixels and the expected grid a quarter of that on each side, 50 x 40,
// so one cell covers 4 x 4 pixels. The band limits used below are multiples of 4, which leaves no
// block half covered.
constexpr int kW = 200;
constexpr int kH = 160;
constexpr int kGw = 50;
constexpr int kGh = 40;

// A standing person of shoulder width s with the head at (cx, 20), all points visible.
Skel person(double cx, double s) {
    return Skel{test::standingPoints(cx, s, 20), std::vector<double>(33, 0.9)};
}

// Probability 1 for columns in [from, to), 0 elsewhere.
std::vector<float> band(int from, int to) {
    std::vector<float> plane(static_cast<size_t>(kW * kH), 0.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = from; x < to; ++x)
            plane[static_cast<size_t>(y * kW + x)] = 1.0f;
    return plane;
}

// Two people whose bands share pixel columns 80 to 119, grid columns 20 to 29, so that both
// contact and a contest over ownership can occur. The order of the members matters: la and lb are
// computed from skels, which must be initialised before them.
struct TwoPeople {
    std::vector<float> a = band(0, 120);
    std::vector<float> b = band(80, 200);
    std::vector<Skel> skels = {person(80, 40), person(120, 40)};
    std::vector<double> la = limbDist(skels[0], kGw, kGh);
    std::vector<double> lb = limbDist(skels[1], kGw, kGh);
    // The planes are views of a and b, so only the order matrix differs between two splits of the
    // same object.
    InstanceMasks split(const Front& front) const {
        const std::vector<std::span<const float>> planes = {a, b};
        return instanceMasks(planes, skels, front, kH, kW);
    }
};

} // namespace

// A single plane is accepted with no skeletons and an empty order, because there is nobody to
// compare distances with.
TEST(InstanceMasks, OnePersonOwnsTheUnionAndTouchesNobody) {
    const std::vector<float> a = band(20, 60);
    const std::vector<std::span<const float>> planes = {a};
    const InstanceMasks m = instanceMasks(planes, {}, Front{}, kH, kW);
    ASSERT_EQ(m.owned.size(), 1u);
    EXPECT_EQ(m.owned[0].data, m.probs[0].data);
    EXPECT_EQ(m.probs[0].width, kGw);
    EXPECT_EQ(m.contact[0].data, std::vector<float>(kGw * kGh, 0.0f));
    EXPECT_TRUE(m.pairs.empty());
}

TEST(InstanceMasks, ContactNeedsBothPeopleAndADecidedOrderAsksForEqualDistances) {
    const TwoPeople two;
    const InstanceMasks undecided = two.split(Front{2, {-1, -1, -1, -1}});
    // The matrix is read row by row: entry 1 says person 0 is in front of person 1, entry 2 says
    // the reverse is not so, and -1 means undecided or the diagonal.
    const InstanceMasks decided = two.split(Front{2, {-1, 1, 0, -1}});
    ASSERT_EQ(undecided.pairs.size(), 4u);
    // Pairs are stored as row x 2 + column; 0 and 3 pair a person with themselves and stay empty.
    EXPECT_TRUE(undecided.pairs[0].data.empty());
    EXPECT_TRUE(undecided.pairs[3].data.empty());
    int touching = 0;
    int equal = 0;
    for (size_t c = 0; c < static_cast<size_t>(kGw * kGh); ++c) {
        const bool both = undecided.probs[0].data[c] > 0.5f && undecided.probs[1].data[c] > 0.5f && two.la[c] < 1.1 &&
                          two.lb[c] < 1.1;
        // Distances 0.9 and 0.7 count as contact under either order, while 1.0 and 0.5 count only
        // while the order is undecided.
        const bool close = both && std::fabs(two.la[c] - two.lb[c]) < 0.3;
        EXPECT_EQ(undecided.pairs[1].data[c], both ? 1.0f : 0.0f) << c;
        EXPECT_EQ(undecided.pairs[2].data[c], both ? 1.0f : 0.0f) << c;
        EXPECT_EQ(decided.pairs[1].data[c], close ? 1.0f : 0.0f) << c;
        EXPECT_EQ(decided.contact[0].data[c], close ? 1.0f : 0.0f) << c;
        touching += both ? 1 : 0;
        equal += close ? 1 : 0;
    }
    // Without these two counts the loop could pass on a scene where the stricter rule removes
    // nothing or leaves no contact at all.
    EXPECT_GT(touching, equal);
    EXPECT_GT(equal, 0);
}

TEST(InstanceMasks, PersonInFrontTakesTheCellsNearItsBody) {
    const TwoPeople two;
    const InstanceMasks undecided = two.split(Front{2, {-1, -1, -1, -1}});
    const InstanceMasks aInFront = two.split(Front{2, {-1, 1, 0, -1}});
    int moved = 0;
    for (size_t c = 0; c < static_cast<size_t>(kGw * kGh); ++c) {
        // The comparison is strict, so a cell at equal distance belongs to person 0.
        const bool nearerB = two.lb[c] < two.la[c];
        // Being in front is not enough to win a cell: person 0 also needs a probability above 0.5
        // there and a limb distance below 1.1.
        const bool takenByA = nearerB && undecided.probs[0].data[c] > 0.5f && two.la[c] < 1.1;
        // The owner receives the larger of the two probabilities, not its own, so a cell that
        // changes hands keeps its value.
        const float u = std::max(undecided.probs[0].data[c], undecided.probs[1].data[c]);
        EXPECT_EQ(undecided.owned[1].data[c], nearerB ? u : 0.0f) << c;
        EXPECT_EQ(aInFront.owned[0].data[c], nearerB && !takenByA ? 0.0f : u) << c;
        moved += takenByA ? 1 : 0;
    }
    EXPECT_GT(moved, 0);
}

TEST(InstanceMasks, BadInputIsRefused) {
    const TwoPeople two;
    const std::vector<std::span<const float>> planes = {two.a, two.b};
    // In turn: no planes, one skeleton for two planes, an order for three people, and a width of
    // 201, which would need 32160 values where each plane has 32000.
    EXPECT_THROW(instanceMasks({}, {}, Front{}, kH, kW), std::invalid_argument);
    EXPECT_THROW(instanceMasks(planes, {two.skels[0]}, Front{2, {-1, -1, -1, -1}}, kH, kW), std::invalid_argument);
    EXPECT_THROW(instanceMasks(planes, two.skels, Front{3, std::vector<std::int8_t>(9, -1)}, kH, kW),
                 std::invalid_argument);
    EXPECT_THROW(instanceMasks(planes, two.skels, Front{2, {-1, -1, -1, -1}}, kH, kW + 1), std::invalid_argument);
}

TEST(SoftFilters, BlurMirrorsBordersAndKeepsConstants) {
    // An impulse at the left edge of a 1 x 5 row, three taps of deviation 1: the mirror reads
    // index 1 for -1, so the edge sample is not repeated.
    const Grid impulse{5, 1, {1, 0, 0, 0, 0}};
    const Grid blurred = gaussianBlur(impulse, 3, 1.0);
    // The weights are side, 1, side over their sum, about 0.274, 0.452, 0.274. Repeating the edge
    // sample would give about 0.726 at index 0 instead of 0.452.
    const double side = static_cast<double>(static_cast<float>(std::exp(-0.5)));
    const double sum = 1.0 + 2.0 * side;
    EXPECT_NEAR(blurred.data[0], 1.0 / sum, 1e-6);
    EXPECT_NEAR(blurred.data[1], side / sum, 1e-6);
    EXPECT_NEAR(blurred.data[2], 0.0, 1e-9);
    // A single row is its own mirror in the vertical pass; sigma 0 takes the derived value.
    const Grid ones{7, 1, std::vector<float>(7, 1.0f)};
    for (float v : gaussianBlur(ones, 5, 0.0).data)
        EXPECT_NEAR(v, 1.0f, 1e-6f);
    EXPECT_THROW(gaussianBlur(ones, 0, 1.0), std::invalid_argument);

    const Grid zeros{8, 6, std::vector<float>(48, 0.0f)};
    // An empty mask must come back exactly zero, while a uniform 0.9 is lifted to 1 right up to
    // the borders.
    EXPECT_EQ(softMask(zeros, 200.0f).data, zeros.data);
    const Grid full{8, 6, std::vector<float>(48, 0.9f)};
    for (float v : softMask(full, 200.0f).data)
        EXPECT_NEAR(v, 1.0f, 1e-5f);
    EXPECT_THROW(softMask(full, NAN), std::invalid_argument);
    // An enormous body scale costs no more than a few grid sides.
    for (float v : softMask(full, 3e30f).data)
        EXPECT_NEAR(v, 1.0f, 1e-4f);
}
