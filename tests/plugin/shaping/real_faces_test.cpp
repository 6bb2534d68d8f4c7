// Face shaping on the meshes the real face models find in the shared photos (skipped when the
// models and photos are not beside the project): complete results in head coordinates, the
// displacement where each setting says, masks on the right regions and no fold anywhere.
#include "face/face_runtime.h"
#include "shaping/head_frame.h"
#include "shaping_test_support.h"

#include "face_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane {
namespace {

using face_shape::Pt;
using namespace shaping_test;

// Landmarks are stored flat as x, y pairs, so landmark i sits at 2i and 2i + 1, which is the
// layout landmark() reads.
struct PhotoFace {
    std::string photo;
    double width = 0.0, height = 0.0;
    std::vector<double> landmarks; // frame pixels
};

// Every face the real models find in the shared photos (at most 1280 pixels on the long side).
const std::vector<PhotoFace>& photoFaces() {
    // The static is filled by a lambda on first use, so the models run once and all tests share
    // the same faces. A missing folder leaves the list empty.
    static const std::vector<PhotoFace> faces = [] {
        std::vector<PhotoFace> out;
        const auto shared = test::sharedDir();
        if (!shared)
            return out;
        FaceRuntime runtime(*shared / "models", ORVANE_TEST_ORT_PATH);
        for (const char* name : {"astronaut.png", "laos.jpg", "model_face.jpg", "woman_portrait.jpg"}) {
            FaceInput in = test::fitWithin(test::loadPhoto(*shared / "photos" / name), 1280);
            in.captureTime = SteadyTime{} + std::chrono::seconds(1);
            const FaceResult result = runtime.infer(in);
            for (const FaceTrack& track : result.tracks) {
                PhotoFace face{name, static_cast<double>(in.width), static_cast<double>(in.height), {}};
                for (const auto& p : track.mesh) {
                    // Mesh coordinates are fractions of the picture, so they are multiplied by its
                    // size: x 0.5 in a picture 1280 wide becomes 640.
                    face.landmarks.push_back(static_cast<double>(p.x) * in.width);
                    face.landmarks.push_back(static_cast<double>(p.y) * in.height);
                }
                out.push_back(std::move(face));
            }
        }
        return out;
    }();
    return faces;
}

class RealFaceShaping : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the count below is not demanded when the photos are
        // absent.
        if (!test::sharedDir())
            GTEST_SKIP() << "real models and photos not present";
        ASSERT_GE(photoFaces().size(), 4u) << "every photo has at least one face, laos two";
    }

    // Head tilt as the angle of the line from landmark 33 to 263, in radians. Level gives 0, and
    // with y growing downwards a right end 10 pixels right and 10 lower gives about 0.785. shiftAt
    // takes it out again so that the probed axes follow the face.
    static double rollOf(const PhotoFace& f) {
        const Pt a = landmark(f.landmarks, 33), b = landmark(f.landmarks, 263);
        return std::atan2(b[1] - a[1], b[0] - a[0]);
    }
    static face_shape::Result compute(const PhotoFace& f, const face_shape::Values& v,
                                      const std::vector<face_shape::RefineEntry>* refine = nullptr) {
        return face_shape::computeFace(f.landmarks, v, 1.0, 0.0, f.width, f.height, 64, refine);
    }
};

TEST_F(RealFaceShaping, SettingsMoveTheirRegionsTheWayTheySay) {
    using namespace face_shape;
    // Probed on the half facing the camera (a turned face's far half is squeezed behind its
    // outline); the sign is for the picture-left landmark, mirrored across for x.
    struct Case {
        const char* name;
        int item;
        int left, right;
        int axis;
        double sign;
    };
    // Signs follow picture axes with y growing downwards, so +1 on axis 1 means down, as for the
    // lengthened chin. Midline probes use the same landmark on both sides.
    const Case cases[] = {
        {"chin lengthens the chin", kChin, 152, 152, 1, +1},
        {"small lifts the chin", kSmall, 152, 152, 1, -1},
        {"thin pulls the jaw in", kThin, 172, 397, 0, +1},
        {"bigeye grows the eye outwards", kBigeye, 33, 263, 0, -1},
        {"nosethin narrows the wing", kNosethin, 98, 327, 0, +1},
        {"mouthheight lifts the mouth", kMouthheight, 17, 17, 1, -1},
        {"browheight lifts the brows", kBrowheight, 105, 334, 1, -1},
        {"smile lifts the corner", kSmile, 61, 291, 1, -1},
    };
    for (const PhotoFace& f : photoFaces()) {
        const double roll = rollOf(f);
        face_shape::detail::HeadFrame head;
        ASSERT_TRUE(face_shape::detail::buildHeadFrame(f.landmarks, {}, 1.0, 0.0, head));
        // A turned head shows its near half wider, so the outline landmark farther from the
        // frame's x zero marks the half to probe. With 0.6 at 454 against 0.3 at 234, the right
        // half is used.
        const bool rightNear = std::fabs(head.xs(head.L[454])) > std::fabs(head.xs(head.L[234]));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << f.photo << ": " << c.name << (rightNear ? " (right half)" : ""));
            const auto r = compute(f, item(c.item, 1, 1));
            ASSERT_TRUE(r.hasWarp);
            EXPECT_EQ(r.ring.size(), 72u);
            EXPECT_EQ(r.oval.size(), 36u);
            const int at = rightNear ? c.right : c.left;
            // Only x mirrors between the halves: thin expects +1 at landmark 172 but -1 at 397,
            // while vertical signs hold on both sides.
            const double sign = rightNear && c.axis == 0 ? -c.sign : c.sign;
            const Pt d = shiftAt(r, landmark(f.landmarks, at), roll);
            // The shift must have the right direction and a size tied to the face, so that small
            // and large faces are judged alike: an fw of 300 asks for more than 0.6 pixels.
            EXPECT_GT(d[static_cast<size_t>(c.axis)] * sign, 0.002 * r.fw) << d[0] << ", " << d[1];
            // A determinant at or below zero means the warp has folded, so a floor of 0.1 leaves
            // room before that for a single setting at full strength.
            EXPECT_GE(minDet(r), 0.1);
        }
    }
}

TEST_F(RealFaceShaping, MasksLieOnTheEyesIrisesAndNose) {
    // Both items are switched on together, so one result fills the feature mask and the tone mask.
    face_shape::Values v;
    for (const int k : {face_shape::kBrighteye, face_shape::kNose3d})
        v.left[static_cast<size_t>(k)] = v.right[static_cast<size_t>(k)] = 1.0;
    for (const PhotoFace& f : photoFaces()) {
        SCOPED_TRACE(f.photo);
        const auto r = compute(f, v);
        const auto m = face_shape::rasterMasks(r, f.width, f.height);
        ASSERT_TRUE(m.valid);
        // Reads a mask at a frame point. The mask box is split into 128 by 128 pixels of four
        // channels: in a box 256 wide, a point 100 to the right of its edge falls in column 50.
        // Points outside the box are clamped to the border pixel, so the chin checks below also
        // hold for a box that ends above the chin.
        const auto at = [&](const std::vector<std::uint8_t>& img, const Pt& p, int channel) {
            const int cx = std::clamp(static_cast<int>((p[0] - m.x) / (m.w / 128)), 0, 127);
            const int cy = std::clamp(static_cast<int>((p[1] - m.y) / (m.h / 128)), 0, 127);
            return img[static_cast<size_t>((cy * 128 + cx) * 4 + channel)];
        };
        EXPECT_GT(at(m.featureMask, landmark(f.landmarks, 468), 1), 100); // iris
        EXPECT_GT(at(m.featureMask, landmark(f.landmarks, 473), 1), 100);
        EXPECT_GT(at(m.toneMask, landmark(f.landmarks, 195), 0), 60);   // ridge highlight
        EXPECT_EQ(at(m.featureMask, landmark(f.landmarks, 152), 0), 0); // nothing on the chin
        EXPECT_EQ(at(m.toneMask, landmark(f.landmarks, 152), 0), 0);
        EXPECT_EQ(at(m.toneMask, landmark(f.landmarks, 468), 0), 0); // kept off the eyes
    }
}

TEST_F(RealFaceShaping, RandomSettingsAndRefinementNeverFold) {
    // The fixed seed makes runs repeatable. Draws are taken in sequence, so adding or removing one
    // changes the later trials.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> amount(-1.0, 1.0), unit(0.0, 1.0);
    const auto& points = face_shape::refinePts();
    for (const PhotoFace& f : photoFaces())
        for (int trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(testing::Message() << f.photo << " trial " << trial);
            face_shape::Values v;
            for (size_t k = 0; k < face_shape::kItemCount; ++k) {
                v.left[k] = amount(rng);
                // About half of the items are symmetric, and the rest get an independent right
                // side, which covers opposite amounts across the midline.
                v.right[k] = unit(rng) < 0.5 ? v.left[k] : amount(rng);
            }
            std::vector<face_shape::RefineEntry> refine;
            for (int k = 0; k < 10; ++k) {
                // Radii span 0.057 to 0.4 and inner ratios 0.2 to 0.7, the ranges that parsed
                // manual rows are clamped to. The length stays within 0.45 * (1 - r0) * r, at most
                // 0.045 for r 0.2 and r0 0.5, so folds have to be prevented by more than the drag
                // limit.
                const double r = 0.057 + 0.343 * unit(rng), r0 = 0.2 + 0.5 * unit(rng);
                const double a = 6.283185307179586 * unit(rng), len = 0.45 * (1 - r0) * r * unit(rng);
                // Truncating a value below 125.999 gives an index from 0 to 125, so the list must
                // hold at least 126 points.
                refine.push_back({points[static_cast<size_t>(unit(rng) * 125.999)], len * std::cos(a),
                                  len * std::sin(a), r, r0, false});
            }
            const auto r = compute(f, v, &refine);
            ASSERT_TRUE(r.hasWarp);
            // Each cell is checked on its own, because NaN fails every ordering comparison and a
            // running minimum can pass over it.
            for (size_t q = 0; q < r.dx.size(); ++q)
                ASSERT_TRUE(std::isfinite(r.dx[q]) && std::isfinite(r.dy[q]));
            // The floor is 0.05 here, lower than for single settings, with 1e-6 of slack for
            // rounding.
            EXPECT_GE(minDet(r), 0.05 - 1e-6);
        }
}

} // namespace
} // namespace orvane
