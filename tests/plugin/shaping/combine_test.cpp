// Overlapping faces: the wider face stays, narrower faces fade inside and near its ring.
#include "shaping_test_support.h"
#include "synthetic_face.h"

#include <gtest/gtest.h>

namespace {

using namespace shaping_test;

// Builds one test face at a fixed height of 400 in a 1600 x 900 frame, with the small item at full
// strength on both sides, so that there are displacements to fade. Only the centre and the width
// differ between faces, and the width decides which one is in front.
face_shape::Result face(double cx, double width) {
    return face_shape::computeFace(orvane::test::syntheticFace(cx, 400, width), item(face_shape::kSmall, 1, 1), 1.0,
                                   0.0, 1600, 900, 64, nullptr);
}

// The largest front weight a cell of `back` gets from `front`'s ring.
double frontWeight(const face_shape::Result& front, const face_shape::Pt& p) {
    // Zero or less clamps to t = 0 and gives the full weight 1; from 0.05 face widths outwards the
    // weight is 0. For a 300 px face the band is 15 px, so at 7.5 px t is 0.5 and the weight is 1
    // - 0.25 * 2 = 0.5.
    const double t = std::clamp(face_shape::polyDist(front.ring, p[0], p[1], false) / (0.05 * front.fw), 0.0, 1.0);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

TEST(CombineFaces, SingleAndDistantFacesAreUntouched) {
    std::vector<face_shape::Result> one{face(500, 250)};
    const auto before = one[0].dx;
    face_shape::combine(one);
    EXPECT_EQ(one[0].dx, before);
    std::vector<face_shape::Result> apart{face(300, 250), face(1300, 240)};
    const auto copy = apart;
    face_shape::combine(apart);
    EXPECT_EQ(apart[1].dx, copy[1].dx);
    EXPECT_EQ(apart[0].dx, copy[0].dx);
}

TEST(CombineFaces, TheNarrowerFaceFadesBehindTheWiderOne) {
    struct Case {
        const char* name;
        double widthA, widthB;
        size_t front;
    };
    const Case cases[] = {
        {"wider first", 300, 240, 0},
        {"wider second", 240, 300, 1},
        {"equal: the earlier is in front", 260, 260, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<face_shape::Result> faces{face(600, c.widthA), face(850, c.widthB)};
        // combine() edits the faces in place, so the expected values have to come from a copy
        // taken first.
        const auto before = faces;
        face_shape::combine(faces);
        const size_t back = 1 - c.front;
        EXPECT_EQ(faces[c.front].dx, before[c.front].dx);
        const auto& b = faces[back];
        int faded = 0;
        for (int j = 0; j < b.n; ++j)
            for (int i = 0; i < b.n; ++i) {
                const size_t q = static_cast<size_t>(j * b.n + i);
                const double w = frontWeight(before[c.front], cellCentre(b, i, j));
                EXPECT_NEAR(b.dx[q], static_cast<double>(before[back].dx[q]) * (1.0 - w), 1e-4);
                // Under full weight the result must be exactly zero. Counting the cells that moved
                // before proves that the check met real displacements.
                if (w >= 1.0) {
                    EXPECT_EQ(b.dx[q], 0.0f);
                    faded += before[back].dx[q] != 0.0f;
                }
            }
        EXPECT_GT(faded, 0);
    }
}

TEST(CombineFaces, GridlessFacesTakeNoPartAndThreeFacesUseTheLargerWeight) {
    auto gridless = face(700, 400);
    // At 400 px this is the widest face, so it would be in front of all the others if its missing
    // grid did not rule it out.
    gridless.hasWarp = false;
    std::vector<face_shape::Result> faces{gridless, face(600, 300), face(780, 280), face(700, 200)};
    const auto before = faces;
    face_shape::combine(faces);
    EXPECT_EQ(faces[1].dx, before[1].dx);
    const auto& third = faces[3];
    for (int j = 0; j < third.n; ++j)
        for (int i = 0; i < third.n; ++i) {
            const auto p = cellCentre(third, i, j);
            // The weights are not multiplied or added: two weights of 0.5 leave half of the
            // displacement, not a quarter or nothing.
            const double w = std::max(frontWeight(before[1], p), frontWeight(before[2], p));
            const size_t q = static_cast<size_t>(j * third.n + i);
            ASSERT_NEAR(third.dy[q], static_cast<double>(before[3].dy[q]) * (1.0 - w), 1e-4);
        }
}

} // namespace
