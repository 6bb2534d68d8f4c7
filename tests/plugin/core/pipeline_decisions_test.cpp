#include "core/render/decisions/pipeline_decisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvane;

namespace {

using P = UniformParams;

// An active record with only the given entry set.
Uniforms only(size_t position, Param4 value) {
    Uniforms u;
    u.neutral = false;
    u.params.set(position, value);
    return u;
}

constexpr int64_t kMs = 1'000'000;

} // namespace

TEST(PipelineDecisions, FaceBeautyNeedsAFaceAdjustment) {
    struct Case {
        Uniforms uniforms;
        bool needed;
        const char* why;
    };
    Uniforms neutral = only(P::kBeautyExtras, {1, 1, 1, 1});
    neutral.neutral = true;
    Uniforms dark = only(P::kBeautyExtras, {1, 1, 1, 1});
    dark.intensity = 0;
    const Case cases[] = {
        {neutral, false, "neutral record with sliders set"},
        {dark, false, "intensity zero"},
        {only(P::kCorrections, {1, 0, 0, 1}), false, "degray alone"},
        {only(P::kCorrections, {0, 0.1f, 0, 0}), true, "deyellow"},
        {only(P::kCorrections, {0, 0, 0.1f, 0}), true, "evenness"},
        {only(P::kStyleControls, {2, 0, 0, 0}), false, "look without strength"},
        {only(P::kStyleControls, {4, 1, 0, 0}), false, "unknown look mode"},
        {only(P::kStyleControls, {1, 0.5f, 0, 0}), true, "warm look"},
        {only(P::kBeautyExtras, {0, 0, 0, 0.2f}), true, "clarity"},
        {only(P::kBodyAmount, {1, 1, 1, 1}), false, "body only"},
        {Uniforms{false, 1, {}, {}, {}, {}}, false, "no entries at all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(needsFaceBeauty(c.uniforms), c.needed) << c.why;
}

TEST(PipelineDecisions, BodyShapeNeedsABodyAmount) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Uniforms neutral = only(P::kBodyAmount, {1, 0, 0, 0});
    neutral.neutral = true;
    EXPECT_FALSE(needsBodyShape(neutral));
    EXPECT_TRUE(needsBodyShape(only(P::kBodyAmount, {0, 0, -0.1f, 0})));
    EXPECT_TRUE(needsBodyShape(only(P::kBodyAmount2, {0.2f, 0, 0, 0})));
    EXPECT_TRUE(needsBodyShape(only(P::kBodyAmount2, {0, 0, 0, 0.2f})));
    EXPECT_FALSE(needsBodyShape(only(P::kBodyAmount2, {0, 1, 1, 0})));
    EXPECT_TRUE(needsBodyShape(only(P::kBodyAmount3, {0, 0, 0, nan})));
    EXPECT_FALSE(needsBodyShape(only(P::kBeautyExtras, {1, 1, 1, 1})));
}

TEST(PipelineDecisions, FaceFadeHoldsThenFades) {
    const int64_t now = 10'000 * kMs;
    auto weight = [now](int64_t ageMs, float speed, float intervalMs = -1, float latencyMs = -1) {
        return faceFadeWeight({now - ageMs * kMs, speed, intervalMs, latencyMs}, now);
    };
    EXPECT_EQ(weight(100, 0.5f), 1.0f);
    EXPECT_EQ(weight(420, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(weight(500, 0.5f), 200.0f / 280.0f);
    EXPECT_EQ(weight(700, 0.5f), 0.0f);
    EXPECT_EQ(weight(5000, 0.5f), 0.0f);
    // A fast face: held by the cadence (the next result is due after 200 + 150 ms and drawn within
    // another interval), fading over 220 ms.
    EXPECT_EQ(weight(550, 5, 200, 150), 1.0f);
    EXPECT_FLOAT_EQ(weight(660, 5, 200, 150), 110.0f / 220.0f);
    EXPECT_EQ(weight(770, 5, 200, 150), 0.0f);
    // A slow render rate (2.6 frames a second, an input every third frame): a result is drawn until
    // four frames after its input, and stands at full strength for all of them.
    for (const int64_t age : {770, 1155, 1540, 1600, 2300})
        EXPECT_EQ(weight(age, -1, 1155, 400), 1.0f) << age;
    EXPECT_EQ(weight(3000, -1, 1155, 400), 0.0f);
    // Unknown speed and cadence: 180 ms hold, 220 ms fade.
    EXPECT_EQ(weight(180, -1), 1.0f);
    EXPECT_FLOAT_EQ(weight(290, -1), 0.5f);
    // Ages count whole milliseconds.
    EXPECT_EQ(faceFadeWeight({now - 180 * kMs - (kMs - 1), -1, -1, -1}, now), 1.0f);
    // A result from the future (clock skew between threads) does not count.
    EXPECT_EQ(faceFadeWeight({now + 1, 0.5f, -1, -1}, now), 0.0f);
}

TEST(PipelineDecisions, PreviewSplitLastsUntilItsDeadline) {
    EXPECT_EQ(previewSplit(1, 1000, 1000), 2.0f);
    EXPECT_EQ(previewSplit(2, 1000, 999), 0.5f);
    EXPECT_EQ(previewSplit(1, 999, 1000), 0.0f);
    EXPECT_EQ(previewSplit(0, 1000, 10), 0.0f);
    EXPECT_EQ(previewSplit(3, 1000, 10), 0.0f);
}
