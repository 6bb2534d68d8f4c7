// Closing, chamfer distance, limb distances and the contact attenuation maps.

#include "body/body_multi/body_axis.h"
#include "body/body_multi/contact_maps.h"
#include "body/body_multi/mask_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace body_multi;

namespace {

Bin bin(int w, int h, const std::vector<int>& on) {
    Bin b{w, h, std::vector<std::uint8_t>(static_cast<size_t>(w * h), 0)};
    for (int i : on)
        b.data[static_cast<size_t>(i)] = 1;
    return b;
}

Bin filled(int w, int h) {
    return Bin{w, h, std::vector<std::uint8_t>(static_cast<size_t>(w * h), 1)};
}

Grid grid(const Bin& b) {
    Grid g{b.width, b.height, std::vector<float>(b.data.size())};
    for (size_t i = 0; i < b.data.size(); ++i)
        g.data[i] = b.data[i] != 0 ? 1.0f : 0.0f;
    return g;
}

float smoothstep(double w) {
    w = std::clamp(w, 0.0, 1.0);
    return static_cast<float>((3 - 2 * w) * w * w);
}

constexpr double kStep = 62587.0 / 65536.0;
constexpr double kDiag = 89738.0 / 65536.0;

} // namespace

TEST(MaskFilters, ClosingFillsNarrowHolesAndKeepsTheBorder) {
    // A filled 9 x 9 image with a one-pixel hole in the middle.
    Bin holed = filled(9, 9);
    holed.data[40] = 0;
    // The radius is s x 0.075: 0.495 rounds to 0 and leaves the image as it is; 1.0005 and 1.5 close.
    EXPECT_EQ(closeMask(holed, 6.6).data, holed.data);
    EXPECT_EQ(closeMask(holed, 13.34).data, filled(9, 9).data);
    EXPECT_EQ(closeMask(holed, 20).data, filled(9, 9).data);
    // The image border does not eat into a region touching it.
    const Bin corner = bin(9, 9, {0, 1, 2, 9, 10, 11, 18, 19, 20});
    EXPECT_EQ(closeMask(corner, 20).data, corner.data);
    // Absurd sizes cost no more than the image: everything joins up.
    const Bin two = bin(9, 9, {0, 80});
    const Bin joined = closeMask(two, 1e12);
    EXPECT_EQ(joined.data, filled(9, 9).data);
    EXPECT_EQ(closeMask(two, std::nan("")).data, two.data);
}

TEST(MaskFilters, ChamferDistanceGrowsByItsStepsFromTheUnsetPixel) {
    Bin corner = filled(5, 5);
    corner.data[0] = 0;
    const Grid d = distanceTransform3(corner);
    EXPECT_FLOAT_EQ(d.data[0], 0.0f);
    EXPECT_FLOAT_EQ(d.data[1], static_cast<float>(kStep));
    EXPECT_FLOAT_EQ(d.data[4], static_cast<float>(4 * kStep));
    EXPECT_FLOAT_EQ(d.data[6], static_cast<float>(kDiag));
    EXPECT_FLOAT_EQ(d.data[24], static_cast<float>(4 * kDiag));
    EXPECT_FLOAT_EQ(d.data[23], static_cast<float>(3 * kDiag + kStep));
    // No unset pixel: the border value spreads in.
    const Grid none = distanceTransform3(filled(3, 3));
    for (float v : none.data)
        EXPECT_GT(v, 32768.0f);
}

TEST(LimbDist, BodyIsZeroAndOnlyVisibleLimbsCount) {
    // Shoulders 100 px apart at y 150 around x 200, head at (200, 100), hips at y 270.
    Skel skel;
    skel.points.assign(33, Pt{200, 200});
    skel.vis.assign(33, 0.9);
    auto at = [&](int i, double x, double y) { skel.points[static_cast<size_t>(i)] = {x, y}; };
    at(0, 200, 100);
    at(7, 190, 100);
    at(8, 210, 100);
    at(11, 150, 150);
    at(12, 250, 150);
    at(23, 170, 270);
    at(24, 230, 270);
    // Right arm straight out to x 350 along y 150.
    at(14, 300, 150);
    at(16, 350, 150);
    at(13, 150, 150);
    at(15, 150, 150);
    const int cols = 100, rows = 80;
    auto cell = [&](const std::vector<double>& d, double x, double y) {
        return d[static_cast<size_t>(std::floor(y / 4)) * cols + static_cast<size_t>(std::floor(x / 4))];
    };
    const std::vector<double> visible = limbDist(skel, cols, rows);
    EXPECT_DOUBLE_EQ(cell(visible, 202, 202), 0.0);                    // torso
    EXPECT_DOUBLE_EQ(cell(visible, 330, 150), 0.0);                    // on the forearm
    EXPECT_NEAR(cell(visible, 330, 190), (40.0 - 11.0) / 100.0, 1e-9); // 40 px below the forearm
    skel.vis[16] = 0.3;                                                // not above 0.3: the forearm is gone
    EXPECT_GT(cell(limbDist(skel, cols, rows), 330, 150), 0.0);
}

TEST(ContactK, AlonePeopleAndExtraObstacles) {
    const Grid empty{6, 4, std::vector<float>(24, 0.0f)};
    const Grid body = grid(bin(6, 4, {0, 1, 6, 7}));
    EXPECT_EQ(contactK({ContactIn{10, false, &body, nullptr}}, nullptr)[0].data.size(), 0u);
    const auto ones = contactK({ContactIn{10, false, &body, &empty}}, nullptr);
    EXPECT_EQ(ones[0].data, std::vector<float>(24, 1.0f));
    // A person without a mask obstructs nobody but still gets a map from the others.
    const auto pair = contactK({ContactIn{10, false, nullptr, nullptr}, ContactIn{10, false, &body, nullptr}}, nullptr);
    EXPECT_EQ(pair[0].width, 6);
    EXPECT_EQ(pair[1].data.size(), 0u);
}

TEST(ContactK, RampFromTheOthersMasksIsLongerBehindThem) {
    // Person 1 fills the first column of a 12 x 1 row; person 0 stands to the right.
    const Grid maskLeft = grid(bin(12, 1, {0}));
    const Grid maskRight = grid(bin(12, 1, {10, 11}));
    const double scale = 10.0; // closing radius 1: neither mask changes
    for (const bool precise : {false, true}) {
        const std::vector<ContactIn> people = {ContactIn{scale, precise, &maskRight, nullptr},
                                               ContactIn{scale, precise, &maskLeft, nullptr}};
        const Front inFront{2, {-1, 1, 0, -1}};
        const Front behind{2, {-1, 0, 1, -1}};
        const Front undecided{2, {-1, -1, -1, -1}};
        const std::pair<const Front*, double> cases[] = {
            {&inFront, 0.25}, {&behind, 0.4}, {&undecided, 0.4}, {nullptr, 0.25}};
        for (const auto& [front, ramp] : cases) {
            const Grid k = contactK(people, front)[0];
            ASSERT_EQ(k.data.size(), 12u);
            EXPECT_EQ(k.data[0], 0.0f);
            for (int x = 1; x < 12; ++x) {
                const double distance = static_cast<float>(x * kStep);
                EXPECT_NEAR(k.data[static_cast<size_t>(x)], smoothstep((4 * distance - 6) / (ramp * scale)), 1e-6)
                    << x << " " << ramp;
            }
        }
    }
    const Grid other{5, 1, std::vector<float>(5, 0.0f)};
    EXPECT_THROW(
        contactK({ContactIn{scale, false, &maskLeft, nullptr}, ContactIn{scale, false, &other, nullptr}}, nullptr),
        std::invalid_argument);
    // A size that is not a number must not spread NaN: the ramp is taken over one pixel at least.
    const double nan = std::nan("");
    const auto guarded =
        contactK({ContactIn{nan, false, &maskRight, nullptr}, ContactIn{nan, false, &maskLeft, nullptr}}, nullptr)[0];
    for (float v : guarded.data)
        EXPECT_TRUE(std::isfinite(v));
}
