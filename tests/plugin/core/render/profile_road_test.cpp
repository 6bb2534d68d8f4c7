// The render road's pure steps for streamer profiles: the record drawn while a profile is
// cross-faded, and the moment a geometry result turns stale.
#include "core/render/steps/profile_road.h"
#include "core/render/uploads/grade_table.h"
#include "studio/settings/luts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace orvane;

namespace {

// The record update would publish for these settings, with its curve tables and grade tables.
Uniforms published(const Values& settings) {
    Uniforms u = makeUniforms(settings, studioDefaults());
    StudioLutCache cache;
    u.luts = cache.get(studioDefaults());
    u.gradeTable = bakeGradeTable(gradeTableInputs(u));
    return u;
}

const char* const kRefine = R"({"v":1,"on":true,"manual":[[1,0.1,0,0.2,0.4]],"auto":{"mode":"","list":[],"amt":0}})";

} // namespace

TEST(ProfileCrossFade, TheBlendedValuesAreDrawnWithThePublishedTables) {
    const Uniforms before = published(defaults());
    Values blended = defaults();
    blended["uniform_enabled"] = 1;
    blended["uniform_strength"] = 45;
    const Uniforms made = crossFadeUniforms(blended, "", studioDefaults(), before);
    const Uniforms direct = makeUniforms(blended, studioDefaults());
    EXPECT_EQ(made.params, direct.params) << "the values are the blended settings'";
    EXPECT_EQ(made.neutral, direct.neutral);
    EXPECT_NE(made.params, before.params);
    EXPECT_EQ(made.luts, before.luts) << "the curve tables are the published record's";
    EXPECT_EQ(made.gradeTable, before.gradeTable) << "a profile never carries the grade: its tables still hold";

    Values graded = blended;
    graded["red_hue"] = 40;
    EXPECT_EQ(crossFadeUniforms(graded, "", studioDefaults(), before).gradeTable, nullptr)
        << "other grade values have no tables: the whole pixel road draws them";
}

TEST(ProfileCrossFade, APointControlTextKeepsAnEnabledFilterDrawing) {
    const Uniforms before = published(defaults());
    const Uniforms plain = crossFadeUniforms(defaults(), "", studioDefaults(), before);
    EXPECT_TRUE(plain.neutral);
    const Uniforms refined = crossFadeUniforms(defaults(), kRefine, studioDefaults(), before);
    EXPECT_EQ(refined.faceRefine, kRefine);
    EXPECT_FALSE(refined.neutral) << "the refinement alone keeps the face pipelines running";

    Values off = defaults();
    off["enabled"] = 0;
    EXPECT_TRUE(crossFadeUniforms(off, kRefine, studioDefaults(), before).neutral) << "a filter switched off";
    off["enabled"] = 1;
    off["global_intensity"] = 0;
    EXPECT_TRUE(crossFadeUniforms(off, kRefine, studioDefaults(), before).neutral) << "intensity 0";

    Values missing = defaults();
    missing.erase("enabled");
    EXPECT_THROW(crossFadeUniforms(missing, kRefine, studioDefaults(), before), std::exception);
}

TEST(StaleGeometryResult, OnlyTheFirstStaleFramePausesRecognition) {
    StaleResultWatch watch;
    constexpr int64_t s = 1'000'000'000;
    EXPECT_FALSE(watch.step(true, 10 * s, 11 * s)) << "a second old";
    EXPECT_FALSE(watch.step(true, 10 * s, 10 * s + StaleResultWatch::kStaleNs)) << "1.5 s is not yet stale";
    EXPECT_TRUE(watch.step(true, 10 * s, 10 * s + StaleResultWatch::kStaleNs + 1)) << "the first stale frame";
    EXPECT_TRUE(watch.stale());
    EXPECT_FALSE(watch.step(true, 10 * s, 13 * s)) << "still stale: paused once";
    EXPECT_FALSE(watch.step(false, 0, 14 * s)) << "no result counts as fresh";
    EXPECT_FALSE(watch.stale());
    EXPECT_TRUE(watch.step(true, 10 * s, 14 * s)) << "stale again after a fresh frame";
    EXPECT_FALSE(watch.step(true, 14 * s, 14 * s));
    EXPECT_TRUE(watch.step(true, 14 * s, 16 * s));
}

// A worker answering a second apart, each answer taken 0.8 s after its capture, at four frames a
// second: its answers are older than 1.5 s just before each next one comes, and recognition must
// not be paused at every answer. Once it has answered a few times, none of its results is stale;
// when it stops answering, its last result goes stale after a quarter more than a gap and a delay.
TEST(StaleGeometryResult, AWorkerAnsweringAtASlowPaceIsNotStaleUntilItStops) {
    constexpr int64_t ms = 1'000'000;
    StaleResultWatch watch;
    int pauses = 0, pausesAfterThird = 0;
    int64_t lastCapture = 0;
    for (int64_t now = 800 * ms; now <= 20'000 * ms; now += 250 * ms) {
        const int64_t capture = (now - 800 * ms) / (1000 * ms) * (1000 * ms);
        lastCapture = std::min(capture, 10'000 * ms); // no answer captured after 10 s
        const bool paused = watch.step(true, lastCapture, now);
        pauses += paused;
        if (paused && lastCapture >= 3'000 * ms && now < 10'800 * ms)
            ++pausesAfterThird;
        if (paused && lastCapture == 10'000 * ms) {
            EXPECT_GT(now - lastCapture, 2'250 * ms) << "kept while the next answer is due";
        }
        if (now - lastCapture > 2'250 * ms + 250 * ms && lastCapture == 10'000 * ms) {
            EXPECT_TRUE(watch.stale()) << "then stale";
        }
    }
    EXPECT_EQ(pausesAfterThird, 0) << "a steady slow worker is never stale";
    EXPECT_LE(pauses, 3) << "only its first answers, before its pace is known, and its silence";
}
