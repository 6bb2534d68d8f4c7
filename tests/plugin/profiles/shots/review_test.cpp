// The set review: exact summaries from the counts, the screen against stored profiles at its
// thresholds, and the flags and similar-profile sentence on a generated ruler folder.
#include "profiles/shots/shot_review.h"
#include "profiles/shots/shot_screen.h"
#include "profiles/shots/shot_services.h"

#include "recognition_support.h"
#include "shot_pictures.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane::anchor;
using orvane::test::usableShot;

std::vector<ShotResult> batchOf(const std::vector<ShotAngle>& angles) {
    std::vector<ShotResult> shots;
    for (ShotAngle angle : angles)
        shots.push_back(usableShot(angle));
    return shots;
}

TEST(ShotReview, SummariesFromTheCounts) {
    using A = ShotAngle;
    struct Case {
        std::vector<ShotAngle> angles;
        std::string text;
    };
    const std::vector<Case> cases{
        {{A::Front}, "已收 1 张：正脸 1。建议再补正脸、左侧脸、右侧脸、抬头、低头各 1 张，转头时认得更稳"},
        {{A::Front, A::Front}, "已收 2 张：正脸 2。建议再补左侧脸、右侧脸、抬头、低头各 1 张，转头时认得更稳"},
        {{A::Left},
         "已收 1 张：左侧脸 1。还没有正脸，至少要 1 张正脸才能存。建议再补右侧脸、抬头、低头各 1 张，转头时认得更稳"},
        {{A::Front, A::Left, A::Right, A::Up, A::Down},
         "已收 5 张：正脸 1、左侧脸 1、右侧脸 1、抬头 1、低头 1。建议再补正脸 1 张，转头时认得更稳"},
        {{A::Front, A::Front, A::Left, A::Right, A::Up, A::Down},
         "已收 6 张：正脸 2、左侧脸 1、右侧脸 1、抬头 1、低头 1"},
        {{A::Front, A::Front, A::Left, A::Right, A::Up},
         "已收 5 张：正脸 2、左侧脸 1、右侧脸 1、抬头 1。建议再补低头 1 张，转头时认得更稳"},
        {{}, "还没有收下能用的截图；至少要 1 张正脸才能存，建议正脸 2 张、左右侧脸和抬头低头各 1 张"},
    };
    for (const Case& c : cases) {
        const ShotSetReport report = reviewShots(batchOf(c.angles), "/nonexistent-ruler", nullptr, 0);
        EXPECT_EQ(report.text, c.text);
        EXPECT_EQ(report.accepted, static_cast<int32_t>(c.angles.size()));
        EXPECT_TRUE(report.flagged.empty());
        EXPECT_EQ(report.similarProfile, 0);
    }
    // Rejected shots and a usable result without samples are not counted.
    std::vector<ShotResult> mixed = batchOf({ShotAngle::Front, ShotAngle::Up});
    mixed.push_back(ShotResult{});
    mixed.push_back(usableShot(ShotAngle::Left, 0));
    const ShotSetReport report = reviewShots(mixed, "", nullptr, 0);
    EXPECT_EQ(report.accepted, 2);
    EXPECT_EQ(report.angleCounts, (std::array<int32_t, 5>{1, 0, 0, 1, 0}));
    EXPECT_EQ(report.missing, (std::vector<ShotAngle>{ShotAngle::Left, ShotAngle::Right, ShotAngle::Down}));
    EXPECT_TRUE(report.canSave);
    const ShotSetReport none = reviewShots({}, "", nullptr, 0);
    EXPECT_FALSE(none.canSave);
    EXPECT_EQ(none.missing.size(), 5u);
}

TEST(ShotScreen, Thresholds) {
    using ov::line_a::ShotScreenInput;
    // Two-dimensional unit vectors at a chosen similarity to (1, 0).
    const auto at = [](double s) { return std::vector<double>{s, std::sqrt(1 - s * s)}; };
    const std::vector<double> own{1.0, 0.0};
    {
        ShotScreenInput in;
        in.shots = {at(0.45), at(0.44), at(0.3), at(0.29)};
        in.front = {true, true, false};
        in.own = own;
        const auto r = ov::line_a::screenShots(in);
        EXPECT_EQ(r.unlikeOwn, (std::vector<int32_t>{1, 3})) << "front 0.45 and side 0.3 pass";
        EXPECT_FALSE(r.allUnlikeOwn);
    }
    {
        ShotScreenInput in; // no own samples: another profile at exactly 0.55 counts
        in.shots = {{1.0, 0.0}, {-1.0, 0.0}};
        in.others = {{5, at(0.55)}, {6, {}}};
        const auto r = ov::line_a::screenShots(in);
        EXPECT_EQ(r.likeOther, (std::vector<int32_t>{0}));
        EXPECT_EQ(r.otherIds, (std::vector<int32_t>{5}));
        EXPECT_NEAR(r.otherSims[0], 0.55, 1e-12);
        EXPECT_TRUE(r.unlikeOwn.empty());
        EXPECT_FALSE(r.allUnlikeOwn);
    }
    {
        ShotScreenInput in; // another profile equal to the own similarity does not win
        in.shots = {own};
        in.own = at(0.8);
        in.others = {{7, at(0.8)}, {8, at(0.8)}};
        EXPECT_TRUE(ov::line_a::screenShots(in).likeOther.empty());
        in.others.push_back({9, at(0.81)});
        const auto r = ov::line_a::screenShots(in);
        EXPECT_EQ(r.otherIds, (std::vector<int32_t>{9}));
    }
    {
        ShotScreenInput in; // a ruler at half the default thresholds halves every stated similarity
        in.scale = {0.26, 0.04};
        in.shots = {at(0.226), at(0.224), at(0.151), at(0.149)};
        in.front = {true, true, false};
        in.own = own;
        EXPECT_EQ(ov::line_a::screenShots(in).unlikeOwn, (std::vector<int32_t>{1, 3}));
        ShotScreenInput alone;
        alone.scale = in.scale;
        alone.shots = {{1.0, 0.0}, {-1.0, 0.0}};
        alone.others = {{5, at(0.276)}};
        EXPECT_EQ(ov::line_a::screenShots(alone).likeOther, (std::vector<int32_t>{0}));
        alone.others = {{5, at(0.274)}};
        EXPECT_TRUE(ov::line_a::screenShots(alone).likeOther.empty());
    }
    {
        ShotScreenInput in; // every shot with an embedding unlike its own; empty ones do not count
        in.shots = {{0.0, 1.0}, {}};
        in.own = own;
        EXPECT_TRUE(ov::line_a::screenShots(in).allUnlikeOwn);
        in.shots = {{}};
        EXPECT_FALSE(ov::line_a::screenShots(in).allUnlikeOwn);
    }
}

// Samples of a synthetic face picture: alignment crops of different textures. A stranger's picture
// has other colours and stripes.
FaceSample faceSample(uint32_t seed, double yaw = 0.0, bool stranger = false) {
    auto picture = orvane::test::skinPicture(320, 320, stranger ? 10 : 60, seed);
    if (stranger)
        for (size_t i = 0; i < picture.rgba.size(); i += 4) {
            const size_t row = i / 4 / 320;
            std::swap(picture.rgba[i], picture.rgba[i + 2]);
            if (row % 6 < 3)
                picture.rgba[i + 1] = static_cast<uint8_t>(picture.rgba[i + 1] / 3);
        }
    const orvane::StillShotFace face = orvane::test::shotFace(160, 160, 150, 0.98, yaw);
    FaceSample sample;
    std::memcpy(sample.mesh.data(), face.landmarks[0].data(), sizeof(float) * sample.mesh.size());
    alignFromRgba(picture.rgba.data(), 320, 320, sample.mesh.data(), kShotCropScale, sample.crop.data());
    return sample;
}

// A generated ruler folder standardised on the given samples, so that their differences count.
std::string rulerFor(const std::filesystem::path& folder, const std::vector<FaceSample>& samples) {
    orvane::test::RulerFolderSpec spec = orvane::test::usableRuler();
    std::vector<std::pair<const uint8_t*, const float*>> faces;
    for (const FaceSample& sample : samples)
        faces.emplace_back(sample.crop.data(), sample.mesh.data());
    orvane::test::standardise(spec, faces);
    orvane::test::writeRulerFolder(folder / "anchor_ruler", spec);
    return (folder / "anchor_ruler").string();
}

ShotResult shotFrom(const FaceSample& sample) {
    ShotResult r;
    r.ok = true;
    r.code = ShotCode::Usable;
    r.samples = {sample, sample};
    return r;
}

TEST(ShotReview, BatchOfAnotherProfileIsReportedAsSuch) {
    orvane::test::TempFolder folder("orvane-shot-review");
    // Profile 5 enrolled from the very samples of the batch; profile 9 from another face.
    const FaceSample a = faceSample(11), b = faceSample(12), stranger = faceSample(99, 0.15, true);
    const std::string ruler = rulerFor(folder.path(), {a, b, stranger});
    Gallery gallery;
    gallery.entries.push_back({5, {a, b}});
    gallery.entries.push_back({9, {stranger}});
    gallery.entries.push_back({4, {}});
    const std::vector<ShotResult> shots{shotFrom(a), shotFrom(b)};

    const ShotSetReport forNew = reviewShots(shots, ruler, &gallery, 0);
    EXPECT_EQ(forNew.similarProfile, 5);
    EXPECT_GT(forNew.similarity, 0.9);
    char similarity[16];
    std::snprintf(similarity, sizeof similarity, "%.2f", forNew.similarity);
    EXPECT_NE(
        forNew.text.find(std::string("。这组脸和档案 5 很像（相似度 ") + similarity + "），是不是重复登记或放错了人？"),
        std::string::npos)
        << forNew.text;

    // Reviewed as profile 5 itself: no similar profile, nothing unlike her own samples; on a ruler
    // standardised on these three faces the two shots differ from each other, so the own-set
    // check names both as outliers.
    const ShotSetReport forOwn = reviewShots(shots, ruler, &gallery, 5);
    EXPECT_EQ(forOwn.similarProfile, 0);
    EXPECT_EQ(forOwn.flagged, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(forOwn.text, "已收 2 张：正脸 2。建议再补左侧脸、右侧脸、抬头、低头各 1 张，转头时认得更稳"
                           "。第 1 张、第 2 张和这组其他截图不太像，可能混进了别人，请确认或删掉");

    // Without the feature switch the screen is skipped; the similar-profile check still runs.
    setShotFeatureQuery([](std::string_view) { return false; });
    const ShotSetReport switchedOff = reviewShots(shots, ruler, &gallery, 0);
    setShotFeatureQuery(nullptr);
    EXPECT_EQ(switchedOff.similarProfile, 5);
    EXPECT_EQ(switchedOff.flagged, forOwn.flagged); // the own-set check alone

    // Without a ruler folder nothing is compared.
    const ShotSetReport noRuler = reviewShots(shots, (folder.path() / "missing").string(), &gallery, 0);
    EXPECT_EQ(noRuler.similarProfile, 0);
    EXPECT_TRUE(noRuler.flagged.empty());
}

TEST(ShotReview, ShotsUnlikeTheOwnSamplesAreFlagged) {
    orvane::test::TempFolder folder("orvane-shot-review");
    const FaceSample mine = faceSample(21), other = faceSample(22, 0.0, true);
    const std::string ruler = rulerFor(folder.path(), {mine, other});
    Gallery gallery;
    gallery.entries.push_back({3, {other}});
    gallery.entries.push_back({8, {mine}});
    // One shot, the stored sample of profile 3, enrolled for profile 8.
    const ShotSetReport report = reviewShots({shotFrom(other)}, ruler, &gallery, 8);
    ASSERT_EQ(report.flagged, (std::vector<int32_t>{0})) << report.text;
    EXPECT_EQ(report.similarProfile, 3);
    char similarity[16];
    std::snprintf(similarity, sizeof similarity, "%.2f", report.similarity);
    // Unlike her own samples and more like profile 3: the whole-batch sentence replaces the
    // per-shot ones, without "都" for a single shot.
    EXPECT_EQ(report.text,
              std::string("已收 1 张：正脸 1。建议再补正脸、左侧脸、右侧脸、抬头、低头各 1 张，转头时认得更稳"
                          "。这批收下的 1 张和她已登记的脸不太像，是不是选错了主播？请确认"
                          "。这组脸和档案 3 很像（相似度 ") +
                  similarity + "），是不是重复登记或放错了人？");
}

} // namespace
