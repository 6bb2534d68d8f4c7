// Screenshot analysis on synthetic pictures and meshes: the verdict of each rule with its exact
// sentence and the measurements it keeps, the rule order, the four samples of a usable shot, the
// crop at the picture's corner, and the head-turn buckets.
#include "profiles/shots/shot_analysis.h"

#include "shot_pictures.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane::anchor;
using orvane::test::paint;
using orvane::test::shotFace;
using orvane::test::skinPicture;

// Sentences are compared in full, so a change of wording or of a limit quoted in them has to be
// made here too.
constexpr const char* kUnreadable = "图片读不出来或尺寸不对（宽、高要在 64～8192 像素之间），请换一张截图";
constexpr const char* kNoFace =
    "没找到脸：背面、全侧脸、脸太小或太暗都认不了，这张用不上；请截一张正对镜头、脸看得清的画面";

// The limits 64 and 8192 are themselves allowed. With no faces passed in, a picture that gets past
// the size rule ends at NoFace, which is how the accepted sizes are recognised.
TEST(ShotAnalysis, PictureSizeRule) {
    // This buffer holds only 64 x 64 pixels but is also passed with larger claimed sizes. Those
    // cases rely on the size being refused before any pixel is read.
    const auto picture = skinPicture(64, 64, 0);
    struct Case {
        const uint8_t* rgba;
        uint32_t width, height;
        ShotCode code;
    };
    // This size is accepted, so the buffer really has to hold all of its 8192 * 64 * 4 bytes.
    std::vector<uint8_t> wide(size_t{8192} * 64 * 4, 128);
    for (const Case& c : std::vector<Case>{{nullptr, 100, 100, ShotCode::Unreadable},
                                           {picture.rgba.data(), 63, 100, ShotCode::Unreadable},
                                           {picture.rgba.data(), 100, 8193, ShotCode::Unreadable},
                                           {picture.rgba.data(), 64, 64, ShotCode::NoFace},
                                           {wide.data(), 8192, 64, ShotCode::NoFace}}) {
        const ShotResult r = analyzeShot({c.rgba, c.width, c.height}, {});
        EXPECT_EQ(r.code, c.code) << c.width << "x" << c.height;
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.faces, 0);
        EXPECT_TRUE(r.samples.empty());
        if (c.code == ShotCode::Unreadable) {
            EXPECT_EQ(r.text, kUnreadable);
        }
        if (c.code == ShotCode::NoFace) {
            EXPECT_EQ(r.text, kNoFace);
        }
    }
}

TEST(ShotAnalysis, UsableFrontalShotCarriesFourSamples) {
    const auto picture = skinPicture(640, 480);
    const ShotResult r = analyzeShot(picture.image(), {shotFace(320, 240, 150)});
    ASSERT_TRUE(r.ok) << r.text << " sharp=" << r.sharpness << " occ=" << r.occlusion;
    EXPECT_EQ(r.code, ShotCode::Usable);
    EXPECT_EQ(r.text, "可以用：正脸");
    EXPECT_EQ(r.angle, ShotAngle::Front);
    EXPECT_EQ(r.faces, 1);
    EXPECT_NEAR(r.faceWidth, 150.0, 1e-3);
    EXPECT_NEAR(r.yaw, 0.0, 1e-6);
    EXPECT_GE(r.sharpness, 100.0);
    EXPECT_LT(r.occlusion, 0.1);
    ASSERT_EQ(r.samples.size(), 4u);
    // The samples of one shot share the mesh and differ only in the crop. Thinning of stored
    // samples depends on this, since it recognises repeats by their equal mesh.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(r.samples[i].mesh, r.samples[0].mesh);
        EXPECT_NE(r.samples[i].crop, r.samples[0].crop);
    }
    EXPECT_TRUE(r.notes.empty());
}

TEST(ShotAnalysis, OtherFacesSplitAtHalfTheWidestFace) {
    const auto picture = skinPicture(800, 480);
    // 50 is exactly half of 100 and still counts as a similar face, so the half itself belongs to
    // the refusal.
    const ShotResult several = analyzeShot(picture.image(), {shotFace(250, 240, 100), shotFace(600, 240, 50)});
    EXPECT_EQ(several.code, ShotCode::SeveralFaces);
    EXPECT_EQ(several.text, "画面里有 2 张差不多大的脸，分不清登记谁；请截只有她一个人、或她的脸明显最大的画面");
    EXPECT_EQ(several.faces, 2);
    EXPECT_NEAR(several.faceWidth, 100.0, 1e-3);
    EXPECT_GT(several.sharpness, 0.0); // measured before the rule
    EXPECT_TRUE(several.notes.empty());

    // Half of 150 is 75, so the face of 49.9 is ignored and only mentioned in a note. The smaller
    // face comes first in the list to show that position does not decide.
    const ShotResult one = analyzeShot(picture.image(), {shotFace(600, 240, 49.9), shotFace(250, 240, 150)});
    EXPECT_NE(one.code, ShotCode::SeveralFaces);
    ASSERT_EQ(one.notes.size(), 1u);
    EXPECT_EQ(one.notes[0], "画面里还有 1 张小脸，已忽略");
    EXPECT_NEAR(one.faceWidth, 150.0, 1e-3); // the widest face, wherever it stands in the list
}

TEST(ShotAnalysis, EqualWidthsKeepTheFirstFace) {
    const auto picture = skinPicture(800, 480);
    const ShotResult r = analyzeShot(picture.image(), {shotFace(200, 240, 100), shotFace(600, 240, 100)});
    EXPECT_EQ(r.code, ShotCode::SeveralFaces);
    // The second face is centred at x = 600, so a box starting left of 200 can only belong to the
    // first.
    EXPECT_LT(r.box[0], 200.0f); // the box of the first face
}

// Two of the cases break two rules at once and so pin the order: size is judged before the head
// turn, and a covered mouth before blur. A reordering of the rules would show up as a different
// code and sentence.
TEST(ShotAnalysis, RulesInOrderWithTheirSentences) {
    struct Case {
        const char* what;
        orvane::StillShotFace face;
        // Noise gives the skin its fine detail: with 0 the picture fails the sharpness rule, with
        // 40 it passes on to the other rules.
        int noise;
        bool coverMouth;
        ShotCode code;
        std::string text;
    };
    // The rule compares the exact width while the sentence prints it rounded, so 63.6 is refused
    // and shown as 64.
    const std::string tooSmall63 =
        "脸太小（脸宽约 64 像素，至少要 64），认不清细节；请截近一点的画面，或用原图别用缩略图";
    const std::string unclear = "这张脸看得不够清楚（多半是角度太大或被挡住），认不了；请换一张正一点、脸上没东西挡的";
    const std::vector<Case> cases{
        {"63.6 wide", shotFace(320, 240, 63.6), 40, false, ShotCode::TooSmall, tooSmall63},
        {"small and turned away", shotFace(320, 240, 40, 0.98, 0.9), 40, false, ShotCode::TooSmall,
         "脸太小（脸宽约 40 像素，至少要 64），认不清细节；请截近一点的画面，或用原图别用缩略图"},
        {"confidence 0.85", shotFace(320, 240, 150, 0.85), 40, false, ShotCode::Unclear, unclear},
        {"turned away", shotFace(320, 240, 150, 0.98, 0.8), 40, false, ShotCode::TooMuchProfile,
         "侧得太多，这个角度认不了；请转到能看见两只眼睛再截"},
        {"head up", shotFace(320, 240, 150, 0.98, 0.0, -0.25), 40, false, ShotCode::HeadTilted,
         "抬头太多，这个角度认不了；请把头放低一点、能看清整张脸再截"},
        {"head down", shotFace(320, 240, 150, 0.98, 0.0, 0.3), 40, false, ShotCode::HeadTilted,
         "低头太多，这个角度认不了；请把头抬起来一点、能看清整张脸再截"},
        {"blurred and covered", shotFace(320, 240, 150), 0, true, ShotCode::Occluded,
         "下半张脸被挡住了（手、话筒、口罩或头发），认不准；请截脸上没东西挡的画面"},
        {"blurred", shotFace(320, 240, 150), 0, false, ShotCode::Blurred,
         "画面太糊，认不清；请截清楚的一帧（别截动作中拖影的、别用压缩过的小图）"},
    };
    for (const Case& c : cases) {
        // The picture is built anew for each case because paint() changes it in place.
        auto picture = skinPicture(640, 480, c.noise);
        if (c.coverMouth)
            paint(picture, 200, 262, 440, 400, 30, 30, 30); // a dark mask from below the nose down
        const ShotResult r = analyzeShot(picture.image(), {c.face});
        EXPECT_EQ(r.code, c.code) << c.what << " yaw=" << r.yaw << " pitch=" << r.pitch << " occ=" << r.occlusion
                                  << " sharp=" << r.sharpness;
        EXPECT_EQ(r.text, c.text) << c.what;
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.samples.empty()) << c.what;
        EXPECT_EQ(r.faces, 1);
        EXPECT_GT(r.faceWidth, 0.0); // every measurement is kept on a rejection
    }
}

TEST(ShotAnalysis, SizeRuleEdges) {
    const auto picture = skinPicture(640, 480);
    // Only the size verdict is of interest here, so the accepted width is checked for not being
    // TooSmall, whatever the later rules say.
    EXPECT_NE(analyzeShot(picture.image(), {shotFace(320, 240, 64)}).code, ShotCode::TooSmall);
    EXPECT_EQ(analyzeShot(picture.image(), {shotFace(320, 240, 63.99)}).code, ShotCode::TooSmall);
}

TEST(ShotAnalysis, FaceAtTheCornerIsCroppedInsideThePicture) {
    const auto picture = skinPicture(200, 160);
    // The centres lie on a corner or so far out that a face 120 wide misses the picture entirely.
    // The verdict is left open; the face must still be counted and the crop must cope with having
    // few or no pixels.
    for (const auto& [cx, cy] : std::vector<std::pair<double, double>>{{0, 0}, {200, 160}, {-500, 80}, {900, 900}}) {
        const ShotResult r = analyzeShot(picture.image(), {shotFace(cx, cy, 120)});
        EXPECT_EQ(r.faces, 1);
        EXPECT_NE(r.code, ShotCode::Unreadable) << cx << "," << cy;
    }
}

TEST(ShotAnalysis, BrokenMeshesNeverCrash) {
    const auto picture = skinPicture(320, 240);
    orvane::StillShotFace face = shotFace(160, 120, 100);
    // Every comparison with NaN is false, so a plain "width < 64" would let this mesh through. The
    // expected TooSmall requires an unmeasurable width to count as no width.
    for (auto& point : face.landmarks)
        point = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f};
    const ShotResult r = analyzeShot(picture.image(), {face});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, ShotCode::TooSmall); // a mesh without a width is too small
}

TEST(ShotAnalysis, AngleBuckets) {
    struct Case {
        double yaw, noseDown;
        ShotAngle angle;
    };
    // Negative yaw is left and negative nose-down is up. The turn from front to right lies between
    // 0.19 and 0.25, while a much smaller pitch, -0.07 or 0.06, already leaves the front bucket.
    for (const Case& c : std::vector<Case>{{0.0, 0.0, ShotAngle::Front},
                                           {0.25, 0.0, ShotAngle::Right},
                                           {-0.25, 0.0, ShotAngle::Left},
                                           {0.19, 0.0, ShotAngle::Front},
                                           {0.0, -0.07, ShotAngle::Up},
                                           {0.0, 0.06, ShotAngle::Down},
                                           {0.3, 0.2, ShotAngle::Right}}) { // yaw is judged first
        const orvane::StillShotFace face = shotFace(300, 300, 100, 0.98, c.yaw, c.noseDown);
        double yaw = 0, pitch = 0;
        // angleOf reads the landmarks as one flat run of floats and hands yaw and pitch back
        // through its last two arguments.
        EXPECT_EQ(shot_detail::angleOf(face.landmarks[0].data(), yaw, pitch), c.angle) << c.yaw << "/" << c.noseDown;
        EXPECT_NEAR(yaw, c.yaw, 1e-3);
    }
    // The stored-sample counts use the same buckets.
    FaceSample left;
    const orvane::StillShotFace turned = shotFace(300, 300, 100, 0.98, -0.3);
    // The mesh is filled by a raw copy, so landmarks and mesh must both be contiguous floats in
    // the same order. The size of the mesh sets how much is copied.
    std::memcpy(left.mesh.data(), turned.landmarks[0].data(), sizeof(float) * left.mesh.size());
    // Slot 1 counts left faces; the same sample given twice counts twice.
    EXPECT_EQ(shotAngleCounts({left, left}), (std::array<int32_t, 5>{0, 2, 0, 0, 0}));
    EXPECT_EQ(shotAngleCounts({}), (std::array<int32_t, 5>{}));
}

TEST(ShotAnalysis, AngleNames) {
    EXPECT_STREQ(shotAngleName(ShotAngle::Front), "正脸");
    EXPECT_STREQ(shotAngleName(ShotAngle::Left), "左侧脸");
    EXPECT_STREQ(shotAngleName(ShotAngle::Right), "右侧脸");
    EXPECT_STREQ(shotAngleName(ShotAngle::Up), "抬头");
    EXPECT_STREQ(shotAngleName(ShotAngle::Down), "低头");
    // 5 is the first value after the five buckets. Values outside them fall back to the front
    // name, so the caller always gets a printable string.
    EXPECT_STREQ(shotAngleName(static_cast<ShotAngle>(5)), "正脸");
    EXPECT_STREQ(shotAngleName(static_cast<ShotAngle>(255)), "正脸");
}

TEST(ShotAnalysis, AreaShrinkAveragesExactlyTheCoveredArea) {
    // 3 x 1 to 2 x 1: each output covers one and a half source pixels.
    const std::vector<uint8_t> row{0, 0, 0, 255, 90, 0, 0, 255, 180, 0, 0, 255};
    const auto out = shot_detail::areaShrink(row.data(), 3, 0, 0, 3, 1, 2, 1);
    // Two pixels of four channels make 8 bytes, so index 4 is the first channel of the second
    // pixel. Index 3 is the first pixel's alpha, which stays 255 because every source pixel has
    // 255.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], 30);  // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(out[4], 150); // (90 * 0.5 + 180) / 1.5
    EXPECT_EQ(out[3], 255);
}

} // namespace
