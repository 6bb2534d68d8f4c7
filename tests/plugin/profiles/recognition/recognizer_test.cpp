// The recognizer wrapper: the verifier and the name lease as tables of sightings, refits from a
// gallery, the live crop and enrolment check, and the ruler version tag.

#include "profiles/recognizer.h"

#include "profiles/switch_machine.h"
#include "recognition_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace orvane::anchor;
using orvane::test::frontalMesh;
using orvane::test::TempFolder;
// Checks the recognition wrapper from its small state machines up to whole recognizer sessions.
// Verifier and NameLease are fed hand-written sightings, with NaN for a score that is absent. The
// session tests make persons with personSample, write the ruler from centredRuler to a temporary
// folder, load it, rebuild from a gallery and then step through frames at rising times. The order
// load, rebuild, step matters, since without a gallery there is nothing to match. The last tests
// call the crop, enrolment and version helpers directly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Verifier, WeakMatchesBecomeStrangersUntilTheyRecover) {
    struct Sighting {
        int32_t id;
        double own, best;
        int32_t expected;
    };
    // One verifier takes all rows, so each expectation depends on the rows before it. While id 5
    // is doubted, the 0.48 sighting neither counts towards the three high ones nor restarts them.
    // For -9 the own score is absent and best decides: three low ones turn it into -1, a row
    // without scores leaves it there, and a single 0.5 brings it back.
    const std::vector<Sighting> steps{
        {5, 0.9, 0.9, 5},     {5, 0.4, 0.4, 5},     {5, 0.4, 0.4, 5},
        {5, 0.4, 0.4, -1}, // three low in a row: doubted
        {5, 0.6, 0.6, -1},    {5, 0.48, 0.48, -1},  {5, 0.6, 0.6, -1},
        {5, 0.6, 0.6, 5}, // three high recover it
        {-9, kNaN, 0.3, -9},  {-9, kNaN, 0.3, -9},  {-9, kNaN, 0.3, -1},
        {-9, kNaN, kNaN, -1}, // low best: stranger
        {-9, kNaN, 0.5, -9},  {-1, kNaN, kNaN, -1}, {0, kNaN, kNaN, 0},
    };
    Verifier v;
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(v.feed(steps[i].id, steps[i].own, steps[i].best), steps[i].expected) << "sighting " << i;
}

TEST(NameLease, ThreeConfirmationsHoldTheNameForTwoAndAHalfSeconds) {
    NameLease lease;
    const FaceBox box{100, 100, 50, 50};
    for (double t : {0.0, 0.1, 0.2}) {
        lease.box(box);
        lease.feed(t, 5, 0.8);
    }
    EXPECT_TRUE(lease.leaseHeld);
    EXPECT_EQ(lease.leased, 5);
    // The hold runs from the last confirmation: 0.2 + 2.5 = 2.7.
    EXPECT_DOUBLE_EQ(lease.holdUntil, 2.7);
    lease.box(box);
    lease.feed(1.0, 5, 0.3); // a weak sighting keeps the lease but breaks the streak
    EXPECT_TRUE(lease.leaseHeld);
    EXPECT_EQ(lease.streak, 0);
    // The boxes are 50 wide and 60 apart, so they do not overlap at all. The lease goes as soon as
    // the box jumps, before another score is fed.
    lease.box(FaceBox{160, 100, 50, 50}); // IoU far below 0.6
    EXPECT_FALSE(lease.leaseHeld);
    EXPECT_EQ(lease.leased, 0);

    NameLease stranger;
    for (double t : {0.0, 0.1, 0.2})
        stranger.feed(t, 5, 0.9);
    // A single stranger result clears the name at once, although the three confirmations would
    // have held it until 2.7.
    stranger.feed(0.3, kStranger, kNaN);
    EXPECT_EQ(stranger.leased, 0);

    NameLease stale;
    stale.feed(0.0, 5, 0.9);
    stale.feed(0.1, 5, 0.9);
    // The gap is 3.0 - 0.1 = 2.9 seconds. Within the limit this would have been the third
    // confirmation and taken the lease; instead it counts as the first of a new streak.
    stale.feed(3.0, 5, 0.9); // more than 2.5 s after the last: the streak restarts
    EXPECT_FALSE(stale.leaseHeld);
    EXPECT_EQ(stale.streak, 1);

    NameLease carried; // strong scores before the name came through carry two sightings
    carried.pre(0.0, 5);
    carried.pre(0.1, 5);
    carried.feed(0.2, 5, 0.9);
    EXPECT_TRUE(carried.leaseHeld);
}

// Samples of one synthetic person: a skin-tinted pattern of its own (stripes or checks) on a
// frontal mesh.
FaceSample personSample(int person) {
    FaceSample s;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            bool bright = false;
            // The four patterns are diagonal stripes, vertical stripes, checks and horizontal
            // stripes. Person 4 would look the same as person 0, so tests that need distinct faces
            // must stay within 0 to 3.
            switch (person % 4) {
            case 0:
                bright = (x + y) % 9 < 2;
                break;
            case 1:
                bright = x / 3 % 2 == 0;
                break;
            case 2:
                bright = (x / 5 + y / 5) % 2 == 0;
                break;
            default:
                bright = y / 2 % 2 == 0;
                break;
            }
            const auto v = static_cast<uint8_t>(bright ? 190 : 120);
            const auto i = static_cast<size_t>(y * 64 + x) * 3;
            // Red stays above green and green above blue for a skin tint: bright pixels are 220,
            // 190, 170 and dark ones 150, 120, 100, all within a byte.
            s.crop[i] = static_cast<uint8_t>(v + 30);
            s.crop[i + 1] = v;
            s.crop[i + 2] = static_cast<uint8_t>(v - 20);
        }
    // Every person shares this mesh, so only the crop pattern tells them apart. With 0.4 pixels
    // per unit the cheeks lie at x 16 and 48 and the chin at y 55.2, inside the 64 x 64 crop.
    const std::vector<float> mesh = frontalMesh(32, 36, 40);
    std::copy(mesh.begin(), mesh.end(), s.mesh.begin());
    return s;
}

// A ruler centred on the four synthetic persons, so each differs from the others.
orvane::test::RulerFolderSpec centredRuler() {
    orvane::test::RulerFolderSpec spec = orvane::test::usableRuler(32);
    rr::Model model;
    model.set_ref(spec.ref.data());
    for (auto* files : {&spec.r, &spec.ru}) {
        const rr::Ruler ruler = orvane::test::blocksOf(files->use);
        files->mu.assign(files->mu.size(), 0.0);
        for (int person = 0; person < 4; ++person) {
            const FaceSample sample = personSample(person);
            // Each person adds a quarter of its weighted input, so mu ends as the mean of the
            // four. Once it is subtracted, the four inputs sum to zero and point in different
            // directions; the spread stays 1.
            const std::vector<double> x = ruler.cat(model.feats(sample.crop.data(), sample.mesh.data()));
            for (size_t j = 0; j < x.size(); ++j)
                files->mu[j] += x[j] / 4.0;
        }
    }
    return spec;
}

class RecognizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvane::test::writeRulerFolder(dir.path(), centredRuler());
        // A failed assertion in SetUp keeps the test body from running, so the tests can rely on a
        // loaded recognizer.
        ASSERT_TRUE(recognizer.load(dir.path().string())) << recognizer.loadError();
    }
    int32_t step(double t, const FaceSample& s, int32_t* raw = nullptr, double* own = nullptr, double* best = nullptr) {
        // The box has the centre and width of the mesh from personSample, and it stays the same
        // between calls so that the lease sees a face that has not moved.
        return recognizer.step(t, FaceBox{32, 36, 40, 40}, s.mesh.data(), 0.95, s.crop.data(), 1.0, raw, own, best);
    }
    // Declared before the recognizer, so it is destroyed after it.
    TempFolder dir;
    Recognizer recognizer;
};

TEST_F(RecognizerTest, NothingIsRecognisedBeforeARefit) {
    // The 42 is a marker: best must come back unwritten when there is nothing to compare with,
    // whereas own is set to NaN.
    double best = 42.0, own = 0.0;
    int32_t raw = 0;
    EXPECT_EQ(step(0.0, personSample(0), &raw, &own, &best), kNoResult);
    EXPECT_EQ(raw, kNoResult);
    EXPECT_TRUE(std::isnan(own));
    EXPECT_EQ(best, 42.0) << "untouched";
    EXPECT_EQ(recognizer.stamp(), ~uint64_t{0});
    // An empty gallery still counts as a rebuild: it enrols nobody, yet the stamp takes the
    // gallery's number 3.
    EXPECT_EQ(recognizer.rebuild(Gallery{3, {}}), 0);
    EXPECT_EQ(recognizer.stamp(), 3u);
}

TEST_F(RecognizerTest, AnEnrolledFaceIsRecognisedAndLeased) {
    Gallery gallery{7, {{11, {}}, {12, {personSample(1), personSample(1)}}, {13, {personSample(2)}}}};
    ASSERT_EQ(recognizer.rebuild(gallery), 2) << "the entry without samples takes no index";
    const FaceSample face = personSample(1);
    int32_t raw = 0;
    double own = 0, best = 0;
    // The name needs three sightings, so the first two frames give no result even though the face
    // matches perfectly.
    EXPECT_EQ(step(0.0, face), kNoResult);
    EXPECT_EQ(step(0.1, face), kNoResult);
    EXPECT_EQ(step(0.2, face, &raw, &own, &best), 12);
    EXPECT_EQ(raw, 12);
    // Both samples of profile 12 equal the face being shown, so the similarity is 1 up to
    // rounding.
    EXPECT_NEAR(own, 1.0, 1e-9);
    EXPECT_NEAR(best, 1.0, 1e-9);
    EXPECT_TRUE(recognizer.lease().leaseHeld);
    EXPECT_EQ(recognizer.lease().leased, 12);
    const FaceBox box{32, 36, 40, 40};
    EXPECT_TRUE(recognizer.supports(12, box, face.mesh.data(), 0.95, face.crop.data(), 1.0));
    EXPECT_FALSE(recognizer.supports(11, box, face.mesh.data(), 0.95, face.crop.data(), 1.0)) << "no samples";
    EXPECT_FALSE(recognizer.supports(0, box, face.mesh.data(), 0.95, face.crop.data(), 1.0));

    recognizer.noFace(1.0);
    EXPECT_FALSE(recognizer.lease().leaseHeld) << "any frame without a face drops the lease";
    recognizer.noFace(2.0); // a second of no face: the session starts over
    // The same face gives no result on its first frame again, as it did at time 0.
    EXPECT_EQ(step(2.1, face), kNoResult);
}

TEST(RecognizerScale, ARulerWithLowerThresholdsRecognisesOnItsOwnScale) {
    // Three of the four centred persons enrolled as one profile: its template lies opposite the
    // fourth, so the first person's own similarity is well under the default threshold.
    const Gallery gallery{1, {{31, {personSample(1), personSample(2), personSample(3)}}}};
    const FaceSample face = personSample(1);
    const FaceBox box{32, 36, 40, 40};
    const auto steps = [&](Recognizer& recognizer, double& own, double& best) {
        int32_t result = 0;
        // Six frames are more than the three a name needs, so the last result is a settled one.
        // The scores are those of the last frame.
        for (int i = 0; i < 6; ++i)
            result = recognizer.step(0.1 * i, box, face.mesh.data(), 0.95, face.crop.data(), 1.0, nullptr, &own, &best);
        return result;
    };
    TempFolder stated;
    orvane::test::writeRulerFolder(stated.path(), centredRuler());
    Recognizer atDefault;
    ASSERT_TRUE(atDefault.load(stated.path().string()));
    ASSERT_EQ(atDefault.rebuild(gallery), 1);
    double unknown = 0.0, raw = 0.0;
    EXPECT_NE(steps(atDefault, unknown, raw), 31) << "under the default theta 0.52";
    // The lower bound keeps theta well above zero, as it is a divisor further down.
    ASSERT_GT(raw, 0.1);
    ASSERT_LT(raw, 0.45) << "the verifier would doubt it on the stated scale";

    // The same ruler whose conf line puts theta just under that similarity: the session accepts
    // it, and the verifier, the name lease and the vouch check read it on the stated scale.
    orvane::test::RulerFolderSpec spec = centredRuler();
    // A similarity of 0.3014 gives floor(241.12) / 1000 = 0.241. The text form is 0.241000, and
    // its first five characters keep all three decimals, so the file and this variable agree.
    const double theta = std::floor(800.0 * raw) / 1000.0; // 0.8 of it, written exactly in three decimals
    spec.extraMeta = "conf theta=" + std::to_string(theta).substr(0, 5) + " margin=0.04 theta_up=0.9 margin_up=0.1\n";
    TempFolder own;
    orvane::test::writeRulerFolder(own.path(), spec);
    Recognizer onRuler;
    ASSERT_TRUE(onRuler.load(own.path().string()));
    ASSERT_EQ(onRuler.rebuild(gallery), 1);
    double scaled = 0.0, best = 0.0;
    EXPECT_EQ(steps(onRuler, scaled, best), 31);
    // With similarity 0.3014 and theta 0.241 the report is about 0.65. As theta is at most 0.8 of
    // the similarity, the scaled score is at least 0.52 / 0.8 = 0.65.
    EXPECT_NEAR(scaled, raw * 0.52 / theta, 1e-6) << "reported on the stated scale";
    // Only one profile is enrolled, so its own score is also the best.
    EXPECT_NEAR(best, scaled, 1e-12);
    EXPECT_TRUE(onRuler.lease().leaseHeld);
    EXPECT_TRUE(onRuler.supports(31, box, face.mesh.data(), 0.95, face.crop.data(), 1.0));
}

TEST_F(RecognizerTest, AFailedLoadLeavesNothingToRecognise) {
    Recognizer broken;
    EXPECT_FALSE(broken.load((dir.path() / "missing").string()));
    EXPECT_FALSE(broken.loaded());
    EXPECT_FALSE(broken.loadError().empty());
    // The gallery holds a sample, but without a ruler nobody is enrolled. The stamp moves on all
    // the same.
    EXPECT_EQ(broken.rebuild(Gallery{1, {{1, {personSample(0)}}}}), 0);
    EXPECT_EQ(broken.stamp(), 1u);
}

TEST(RecognitionHelpers, LiveCropClampsAtTheBorderAndRefusesBadMeshes) {
    std::vector<uint8_t> rgba(200 * 100 * 4);
    // Alpha is 255 and the colours hold the pixel's column, as i / 4 is the pixel number and the
    // image is 200 wide: a ramp from left to right.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i / 4) % 200);
    std::vector<uint8_t> crop(12288, 7);
    // The face is centred at x 10 and its cheek lies 16 pixels to the left, at -6, so the crop has
    // to reach past the image border.
    EXPECT_TRUE(alignFromRgba(rgba.data(), 200, 100, frontalMesh(10, 50, 40).data(), 1.0, crop.data()));
    EXPECT_NE(crop, std::vector<uint8_t>(12288, 0));
    EXPECT_TRUE(alignFromRgba(rgba.data(), 200, 100, frontalMesh(5000, -3000, 40).data(), 1.0, crop.data()))
        << "far off: clamped";
    std::vector<float> nan = frontalMesh(50, 50, 40);
    nan[400 * 3 + 1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(alignFromRgba(rgba.data(), 200, 100, nan.data(), 1.0, crop.data()));
    // A refused mesh leaves the crop black rather than with the pixels of the previous call.
    EXPECT_EQ(crop, std::vector<uint8_t>(12288, 0));
    EXPECT_FALSE(alignFromRgba(rgba.data(), 1, 1, frontalMesh(0, 0, 40).data(), 1.0, crop.data()));
}

TEST(RecognitionHelpers, EnrollableNeedsAFrontalUncoveredFace) {
    const FaceSample skin = personSample(3);
    EXPECT_TRUE(enrollable(skin.mesh.data(), 0.95, 1.0, skin.crop.data()));
    EXPECT_FALSE(enrollable(skin.mesh.data(), 0.5, 1.0, skin.crop.data()));
    EXPECT_FALSE(enrollable(frontalMesh(32, 36, 40, 0.3).data(), 0.95, 1.0, skin.crop.data())) << "turned beyond 0.7";
    FaceSample masked = skin;
    // The mouth corners lie at y 36 + 26 * 0.4 = 46.4 and the chin at 55.2, so this green patch
    // covers the lower face and leaves the nose tip at 39.2 and the eyes free.
    for (int r = 44; r <= 61; ++r)
        for (int c = 14; c <= 49; ++c) {
            const auto i = static_cast<size_t>(r * 64 + c) * 3;
            masked.crop[i] = 40;
            masked.crop[i + 1] = 180;
            masked.crop[i + 2] = 60;
        }
    EXPECT_FALSE(enrollable(masked.mesh.data(), 0.95, 1.0, masked.crop.data()));
}

TEST(RecognitionHelpers, RulerVersionTag) {
    TempFolder dir;
    EXPECT_EQ(rulerVersion(dir.path().string()), "") << "no meta.txt";
    orvane::test::writeBytes(dir.path() / "meta.txt", "");
    // An empty meta.txt still has a tag, which sets it apart from the empty string given for a
    // missing one.
    EXPECT_EQ(rulerVersion(dir.path().string()), "14650fb0739d0383");
    orvane::test::writeBytes(dir.path() / "meta.txt", "a");
    const std::string tag = rulerVersion(dir.path().string());
    EXPECT_EQ(tag.size(), 16u);
    EXPECT_NE(tag, "14650fb0739d0383");
    // The folder holds only meta.txt at this point: that is enough for a tag but not for a usable
    // ruler.
    EXPECT_FALSE(rulerUsable(dir.path().string()));
    orvane::test::writeRulerFolder(dir.path(), orvane::test::usableRuler(8));
    EXPECT_TRUE(rulerUsable(dir.path().string()));
}

} // namespace
