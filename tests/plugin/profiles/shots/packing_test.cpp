// Packing a batch into stored samples and sharing the 64-sample cap: the turn-taking cycles over
// buckets and shots, the budget of a save into a full profile, thinning older samples, even picks
// and live grabs.
#include "profiles/shots/shot_engine.h"
#include "profiles/shots/shot_packing.h"
#include "profiles/shots/shot_rules.h"

#include "shot_pictures.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane::anchor;
using orvane::test::usableShot;

// Which (shot seed, sample index) each packed sample is.
std::vector<std::pair<int, int>> origins(const std::vector<FaceSample>& samples) {
    // The crops hold labels instead of picture data: byte 1 names the shot or older series, byte 0
    // the sample within it. This lets a test trace each packed sample back to its source.
    std::vector<std::pair<int, int>> out;
    for (const FaceSample& s : samples)
        out.emplace_back(s.crop[1], s.crop[0]);
    return out;
}

// The position in the list becomes the seed, so the first number origins() reports is the shot
// number.
std::vector<ShotResult> shotsOf(const std::vector<ShotAngle>& angles, int samples = 4) {
    std::vector<ShotResult> shots;
    for (size_t i = 0; i < angles.size(); ++i)
        shots.push_back(usableShot(angles[i], samples, static_cast<int>(i)));
    return shots;
}

// Seed 200 lies above every shot number used here, so older samples cannot be mistaken for new
// ones. The distinct mesh values matter for thinning, which would treat equal meshes as repeats.
std::vector<FaceSample> earlier(int n, int seed = 200) {
    std::vector<FaceSample> out;
    for (int i = 0; i < n; ++i) {
        FaceSample s;
        s.crop[1] = static_cast<uint8_t>(seed);
        s.crop[0] = static_cast<uint8_t>(i);
        s.mesh[0] = static_cast<float>(i); // every one a different face
        out.push_back(s);
    }
    return out;
}

TEST(ShotPacking, SmallBatchKeepsEverySampleThenEarlierOnes) {
    const auto shots = shotsOf({ShotAngle::Front, ShotAngle::Front, ShotAngle::Left});
    // The three shots bring 12 samples, which leaves 64 - 12 = 52 places. Older samples 0 to 51
    // fill them in order and the last eight drop out.
    const auto packed = packShots(shots, {}, earlier(60));
    ASSERT_EQ(packed.size(), 64u);
    const auto o = origins(packed);
    for (int shot = 0; shot < 3; ++shot)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(o[size_t(shot * 4 + i)], std::make_pair(shot, i));
    EXPECT_EQ(o[12], std::make_pair(200, 0));
    EXPECT_EQ(o[63], std::make_pair(200, 51));
}

TEST(ShotPacking, TwentyFrontShots) {
    // All samples would be 80. Three per shot make 60, and the remaining four places go to the
    // first four shots, so nothing is left for the older samples.
    const auto packed = packShots(shotsOf(std::vector<ShotAngle>(20, ShotAngle::Front)), {}, earlier(5));
    ASSERT_EQ(packed.size(), 64u);
    const auto o = origins(packed);
    size_t at = 0;
    // The result is grouped by shot, whatever the order in which the places were handed out.
    for (int shot = 0; shot < 20; ++shot) {
        const int taken = shot < 4 ? 4 : 3;
        for (int i = 0; i < taken; ++i)
            EXPECT_EQ(o[at++], std::make_pair(shot, i)) << shot;
    }
}

TEST(ShotPacking, TwentyFourShotsOverTheBuckets) {
    using A = ShotAngle;
    // 8 front, 6 left, 4 right, 3 up, 3 down.
    std::vector<A> angles;
    for (auto [angle, n] :
         std::vector<std::pair<A, int>>{{A::Front, 8}, {A::Left, 6}, {A::Right, 4}, {A::Up, 3}, {A::Down, 3}})
        angles.insert(angles.end(), size_t(n), angle);
    const auto shots = shotsOf(angles);
    const auto packed = packShots(shots, {}, {});
    ASSERT_EQ(packed.size(), 64u);
    std::vector<int> taken(24, 0);
    for (const auto& [shot, index] : origins(packed))
        ++taken[size_t(shot)];
    // 48 for the base and first jittered samples; the last 16 go pass by pass, each pass giving the
    // next shot of front, left, right, up and down: 3 full passes (15) and front's fourth shot.
    const std::vector<int> expected{3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 3, 3, 3, 2, 3, 3, 3, 3, 3, 3};
    // Shots 0-7 are front, 8-13 left, 14-17 right, 18-20 up and 21-23 down. Sixteen shots with
    // three samples and eight with two make 64.
    EXPECT_EQ(taken, expected);
}

TEST(ShotPacking, SkippedStrayAndUnusableShotsContributeNothing) {
    auto shots = shotsOf({ShotAngle::Front, ShotAngle::Left, ShotAngle::Up});
    shots.push_back(ShotResult{});                      // rejected
    shots.push_back(usableShot(ShotAngle::Down, 1, 9)); // a single sample
    // A repeated skip number counts once, and numbers without a shot are ignored here, whereas
    // checkSkip refuses both. Shots 0 and 2 give four samples each, the last shot one, and the two
    // older samples follow.
    const auto packed = packShots(shots, {1, 1, 77, -3}, earlier(2));
    const auto o = origins(packed);
    const std::vector<std::pair<int, int>> expected{{0, 0}, {0, 1}, {0, 2}, {0, 3},   {2, 0},  {2, 1},
                                                    {2, 2}, {2, 3}, {9, 0}, {200, 0}, {200, 1}};
    EXPECT_EQ(o, expected);
    // The cap of 64 also holds when there are only older samples.
    EXPECT_EQ(packShots({}, {}, earlier(70)).size(), 64u);
}

TEST(ShotSharing, BudgetGoesOneEachThenInTurns) {
    const auto shots = shotsOf({ShotAngle::Front, ShotAngle::Front, ShotAngle::Left});
    // The finder is never needed for a verdict, because finished shots are put in directly with
    // record().
    shots::Engine engine([](const uint8_t*, uint32_t, uint32_t) { return std::vector<orvane::StillShotFace>{}; });
    for (const ShotResult& shot : shots)
        engine.record(shot);
    // One each uses 3 of the 10, two more rounds bring it to 9, and the last one goes to shot 0.
    EXPECT_EQ(engine.shareSamples({0, 1, 2}, 10), (std::vector<uint64_t>{4, 3, 3}));
    // The first samples go out in shot order and not by bucket, otherwise the left shot would be
    // served before the second front one.
    EXPECT_EQ(engine.shareSamples({0, 1, 2}, 2), (std::vector<uint64_t>{1, 1, 0}));
    // The result has one slot per recorded shot, indexed by shot number, so shot 1, which was not
    // asked for, stays at 0. A large budget is capped at the four samples a shot has.
    EXPECT_EQ(engine.shareSamples({2, 0}, 100), (std::vector<uint64_t>{4, 0, 4}));
    EXPECT_EQ(engine.usedShots({1}), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(engine.usable({}), 3);

    // A profile holding 64 samples: budget 3, each shot keeps its base sample, old ones thinned.
    const auto full = earlier(64);
    const auto packed = engine.pack({}, full);
    ASSERT_EQ(packed.size(), 64u);
    const auto o = origins(packed);
    EXPECT_EQ(o[0], std::make_pair(0, 0));
    EXPECT_EQ(o[1], std::make_pair(1, 0));
    EXPECT_EQ(o[2], std::make_pair(2, 0));
    // The new samples come first, and the 64 stored ones are thinned to the 61 places that remain.
    EXPECT_EQ(o[3].first, 200);
    // A profile without samples: every shot whole.
    EXPECT_EQ(engine.pack({}, {}).size(), 12u);
    EXPECT_EQ(engine.pack({0, 1, 2}, {}).size(), 0u);
}

TEST(ShotSharing, ThinOldRemovesRepeatsFirst) {
    const auto head = usableShot(ShotAngle::Front, 4, 1).samples; // a head and three repeats
    // The head is kept and one of three repeats is picked evenly: floor(3 * 0.5 / 1) = 1, the
    // second repeat, whose label is 2.
    const auto thinned = shots::thinOld(head, 2);
    ASSERT_EQ(thinned.size(), 2u);
    EXPECT_EQ(thinned[0].crop[0], 0); // the head
    EXPECT_EQ(thinned[1].crop[0], 2); // the middle repeat
    EXPECT_TRUE(shots::thinOld(head, 0).empty());
    EXPECT_EQ(shots::thinOld(head, 9).size(), 4u);
    // Singles go before heads once the repeats are gone.
    std::vector<FaceSample> mixed = head;
    const auto singles = earlier(3);
    mixed.insert(mixed.end(), singles.begin(), singles.end());
    // Seven samples must shrink to two. Dropping the three repeats leaves four, then two of the
    // three singles go, so the head and one single survive.
    const auto kept = shots::thinOld(mixed, 2);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].crop[0], 0);
    EXPECT_EQ(kept[1].crop[1], 200);
    // NaN meshes are never repeats.
    std::vector<FaceSample> nan(3);
    for (auto& s : nan)
        s.mesh[0] = std::numeric_limits<float>::quiet_NaN();
    nan[1].crop[0] = 1;
    nan[2].crop[0] = 2;
    // NaN never equals NaN, so these three count as separate faces. An even pick of one takes
    // index floor(3 * 0.5) = 1; had they been repeats, the first would have been kept.
    EXPECT_EQ(shots::thinOld(nan, 1)[0].crop[0], 1);
}

TEST(ShotSharing, PickEvenAndGrabs) {
    const auto ten = earlier(10, 50);
    const auto picked = shots::pickEven(ten, 3);
    // Each pick is the middle of an equal share: floor(10 * 1.5 / 3) = 5 and floor(10 * 2.5 / 3) =
    // 8.
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ(picked[0].crop[0], 1); // floor(10 * 0.5 / 3)
    EXPECT_EQ(picked[1].crop[0], 5);
    EXPECT_EQ(picked[2].crop[0], 8);
    EXPECT_TRUE(shots::pickEven(ten, 0).empty());
    EXPECT_EQ(shots::pickEven(ten, 11).size(), 10u);

    // A full profile takes only 8 of the 20 grabbed samples and gives up 8 older ones for them.
    // The grabbed ones stand at the end.
    const auto full = shots::mergeGrab(earlier(64), earlier(20, 60));
    EXPECT_EQ(full.added, 8);
    EXPECT_EQ(full.dropped, 8);
    EXPECT_EQ(full.samples.size(), 64u);
    EXPECT_EQ(full.samples.back().crop[1], 60);
    const auto roomy = shots::mergeGrab(earlier(10), earlier(5, 60));
    EXPECT_EQ(roomy.added, 5);
    EXPECT_EQ(roomy.dropped, 0);
    EXPECT_EQ(roomy.samples.size(), 15u);
}

TEST(ShotRules, CheckSkip) {
    EXPECT_EQ(shots::checkSkip({}, 0), std::vector<int32_t>{});
    EXPECT_EQ(shots::checkSkip({2, 0}, 3), (std::vector<int32_t>{2, 0}));
    // All 25 numbers are distinct and valid for 30 shots, so only their count can be the reason
    // for the refusal.
    std::vector<int64_t> many(25);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<int64_t>(i);
    struct Case {
        std::vector<int64_t> requested;
        int32_t shots;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{{many, 30, "不要的张数太多"},
                                           {{3, 3}, 5, "不要的截图编号不对"},
                                           {{-1}, 5, "不要的截图编号不对"},
                                           {{0}, 0, "不要的截图编号不对"},
                                           {{5}, 5, "不要的截图编号不对"},
                                           {{int64_t{1} << 40}, 5, "不要的截图编号不对"}}) {
        try {
            // Valid numbers run from 0 to shots - 1. The value 2^40 would become 0 if cut to 32
            // bits and pass as a valid shot, so the range has to be checked before narrowing.
            shots::checkSkip(c.requested, c.shots);
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(ShotRules, KeysNamesAndSentences) {
    EXPECT_EQ(shots::angleFromKey("front"), shots::kFront);
    EXPECT_EQ(shots::angleFromKey("down"), shots::kDown);
    EXPECT_FALSE(shots::angleFromKey("Front"));
    EXPECT_FALSE(shots::angleFromKey(" left"));
    // Nothing follows the last separator, so the placeholder stands in for the empty name.
    EXPECT_EQ(shots::displayName("C:\\shots\\"), "（没有名字）");
    // The literal is split because "c" is a hex digit and would otherwise be read as part of the
    // \x7f escape. Both control characters are removed from the name.
    EXPECT_EQ(shots::displayName("a/b\x01\x7f"
                                 "c.png"),
              "bc.png");
    EXPECT_EQ(shots::displayName(std::string(70, 'x')), std::string(60, 'x') + "…");
    std::string chinese;
    for (int i = 0; i < 25; ++i)
        chinese += "图";
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "图";
    // The limit is 60 bytes, not 60 characters: each of these characters takes three bytes in
    // UTF-8, so 20 fit, and the cut falls between characters.
    EXPECT_EQ(shots::displayName("/x/" + chinese), twenty + "…");
    EXPECT_STREQ(shots::verdictSentence(2), "文件太大：一张不超过 40MB");
    EXPECT_STREQ(shots::verdictSentence(11), "这张没处理成功");
    // Numbers without a sentence of their own, negative ones included, get the general failure
    // sentence.
    EXPECT_STREQ(shots::verdictSentence(99), "这张没处理成功");
    EXPECT_STREQ(shots::verdictSentence(-1), "这张没处理成功");
}

} // namespace
