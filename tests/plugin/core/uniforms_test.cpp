/*
 * Checks how makeUniforms turns the settings map and the studio block into the effect's float4
 * entries, and when it calls the outcome neutral. Most tests start from the defaults, change a few
 * settings, build the uniforms and look entries up by their effect parameter name, so they depend
 * on the names and on the packing order inside each entry. The rest cover the entry table itself,
 * the messages for refused input and the face refinement text that is added after the uniforms are
 * made. One test changes a process-wide feature override and must clear it again.
 */
#include "core/filter/features.h"
#include "core/render/effect/uniforms.h"
#include "failure_text.h"
#include "studio/settings/bands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace orvane;

namespace {

using P = UniformParams;

// Looks an entry up by name. A missing one is recorded as a failure but does not stop the test:
// zeros are returned, so the null pointer is never read and the remaining checks still run.
Param4 entry(const Uniforms& u, const std::string& name) {
    const Param4* value = u.params.find(name);
    EXPECT_NE(value, nullptr) << name;
    return value ? *value : Param4{};
}

// Builds a full settings map from the defaults plus the given changes. Using at() instead of
// operator[] makes a misspelt key throw here, rather than slip in as an extra field that the
// validator would then complain about.
Values with(std::initializer_list<std::pair<const char*, double>> changes) {
    Values values = defaults();
    for (const auto& [key, value] : changes)
        values.at(key) = value;
    return values;
}

// The call is passed on as a lambda so that it fails inside failureText, which can then hand back
// the message.
std::string failureOf(const Values& values, const StudioExtra& extra = {}) {
    return test::failureText([&] { makeUniforms(values, extra); });
}

} // namespace

// Every entry sits at the position of its float4 parameter in the main effect's parameter list.
TEST(Uniforms, EveryEntryIsAFloat4ParameterOfTheEffect) {
    EXPECT_EQ(P::kEntries, 65u);
    // Bands and face shapes are counted from 0, while custom slots are counted from 1 like the
    // names they map to.
    EXPECT_EQ(P::name(P::bandValues(0)), "red_values");
    EXPECT_EQ(P::name(P::customMask(4)), "custom4_mask");
    EXPECT_EQ(P::name(P::faceShape(24)), "face_shape_24");
    EXPECT_EQ(P::name(P::kStudioCurves), "studio_curves");
    const Uniforms u = makeUniforms(defaults(), studioDefaults());
    // Positions index the effect's complete parameter list, not a dense 0 to 64 range, so each one
    // is checked for its type there and for surviving the trip from position to name and back.
    u.params.forEach([](size_t position, const Param4&) {
        EXPECT_EQ(mainEffectParams()[position].type, EffectParamType::Vec4) << P::name(position);
        EXPECT_EQ(P::positionOf(P::name(position)), position) << P::name(position);
    });
    // Band b of the record must be bands()[b]; reordering either list alone would send one
    // colour's shifts to another colour.
    for (size_t b = 0; b < P::kBands; ++b)
        EXPECT_EQ(P::name(P::bandValues(b)), bands()[b].key + "_values");
    // The intensity is no float4 entry; it travels separately as u.intensity.
    EXPECT_EQ(P::positionOf("global_intensity"), std::nullopt);
    EXPECT_EQ(P::positionOf("face_rect"), std::nullopt); // an effect float4 the upload sets, not the record
    P params;
    // An unknown name and a real effect parameter outside the record are both refused, so a stray
    // set cannot add an entry.
    EXPECT_THROW(params.set("no_such_param", Param4{}), std::out_of_range);
    EXPECT_THROW(params.set(mainParam("face_rect"), Param4{}), std::out_of_range);
}

// Pins what untouched settings produce: a complete set of entries, with no lookup tables and no
// face refinement text.
TEST(Uniforms, DefaultsMakeEveryEntryAndAreNeutral) {
    const Uniforms u = makeUniforms(defaults(), studioDefaults());
    EXPECT_TRUE(u.neutral);
    EXPECT_EQ(u.intensity, 1.0f);
    EXPECT_EQ(u.params.size(), P::kEntries);
    EXPECT_EQ(u.luts, nullptr);
    EXPECT_TRUE(u.faceRefine.empty());
    // The fourth number is 1 for a band although it shifts nothing, while an unused custom slot
    // has 0. A 1 there therefore does not by itself make the uniforms non-neutral.
    EXPECT_EQ(entry(u, "red_values"), (Param4{0, 0, 0, 1}));
    EXPECT_EQ(entry(u, "custom1_values"), (Param4{0, 0, 0, 0}));
    // The default picked colour is opaque pure red.
    EXPECT_EQ(entry(u, "custom1_target"), (Param4{0, 1, 0.5f, 0}));
    EXPECT_EQ(entry(u, "custom1_mask"), (Param4{15.0f / 360.0f, 0.5f, 0.3f, 0.35f}));
    EXPECT_EQ(entry(u, "studio_basic"), (Param4{}));
    // Multiplying by ones and adding zeros leaves a colour as it is, which is why these two
    // defaults differ.
    EXPECT_EQ(entry(u, "studio_multiply"), (Param4{1, 1, 1, 1}));
    EXPECT_EQ(entry(u, "studio_add"), (Param4{0, 0, 0, 0}));
    EXPECT_EQ(entry(u, "studio_curves"), (Param4{}));

    // Every switch off as well: still every entry, still neutral.
    Values off = defaults();
    // The master switch "enabled" has no underscore before it, so this loop leaves it alone and
    // the neutral result below does not come from switching off the whole filter.
    for (auto& [key, value] : off)
        if (key.ends_with("_enabled"))
            value = 0;
    const Uniforms allOff = makeUniforms(off, studioDefaults());
    EXPECT_TRUE(allOff.neutral);
    EXPECT_EQ(allOff.params.size(), P::kEntries);
}

// Many cases come in pairs that differ in one setting, to show which switch or amount decides. The
// cool look, for instance, counts without setting look_enabled, so that switch is on by default,
// and the next case turns it off.
TEST(Uniforms, NeutralityFollowsTheMasterSwitchIntensityAndActivity) {
    struct Case {
        Values values;
        bool neutral;
        const char* why;
    };
    const Case cases[] = {
        {with({{"red_hue", 90}}), false, "an enabled band with a shift"},
        {with({{"red_hue", 90}, {"red_enabled", 0}}), true, "a band with a shift but switched off"},
        {with({{"red_hue", 90}, {"enabled", 0}}), true, "filter switched off"},
        {with({{"red_hue", 90}, {"global_intensity", 0}}), true, "intensity zero"},
        {with({{"custom1_enabled", 1}}), true, "slot on without shifts"},
        {with({{"custom1_enabled", 1}, {"custom1_lightness", 10}}), false, "slot on with a lightness shift"},
        {with({{"look_enabled", 1}, {"look_mode", 0}, {"warm_strength", 80}}), true, "look mode 0"},
        {with({{"look_mode", 2}, {"cool_strength", 80}}), false, "cool look"},
        {with({{"look_mode", 2}, {"look_enabled", 0}, {"cool_strength", 80}}), true, "looks switched off"},
        {with({{"degray_strength", 50}}), true, "degray strength without its switch"},
        {with({{"degray_enabled", 1}, {"degray_strength", 50}}), false, "degray"},
        {with({{"teeth_enabled", 1}, {"teeth_strength", 50}}), false, "teeth"},
        {with({{"arm_slim_enabled", 1}, {"arm_slim_strength", -20}}), false, "negative arm slimming"},
        {with({{"face_shape_nose3d", 5}}), false, "one face shape"},
        {with({{"makeup_lash", 100}}), true, "makeup lash is never read"},
        {with({{"makeup_blush", 1}}), false, "makeup blush"},
    };
    // One table drives a single loop, so the reason text is what tells a failing case from the
    // others.
    for (const Case& c : cases)
        EXPECT_EQ(makeUniforms(c.values, studioDefaults()).neutral, c.neutral) << c.why;
}

// Hue shifts become fractions of a turn and percentages become fractions of one, with signs kept:
// -90 degrees gives -0.25 and -25 percent gives -0.25 as well.
TEST(Uniforms, ConvertsUnitsForTheEffect) {
    const Uniforms u = makeUniforms(with({{"global_intensity", 40},
                                          {"orange_hue", -90},
                                          {"orange_saturation", 50},
                                          {"orange_lightness", -25},
                                          {"deyellow_enabled", 1},
                                          {"deyellow_strength", 30},
                                          {"deyellow_temperature", -10},
                                          {"uniform_enabled", 1},
                                          {"uniform_strength", 20},
                                          {"look_mode", 3},
                                          {"pink_strength", 70},
                                          {"pink_temperature", -40},
                                          {"shine_enabled", 1},
                                          {"shine_strength", 10},
                                          {"clarity_enabled", 1},
                                          {"clarity_strength", 90}}),
                                    studioDefaults());
    EXPECT_EQ(u.intensity, 40.0f / 100.0f);
    EXPECT_EQ(entry(u, "orange_values"), (Param4{-90.0f / 360.0f, 0.5f, -0.25f, 1}));
    // Packed as degray, deyellow strength, uniform strength, deyellow temperature. Degray is still
    // off and leaves the leading 0.
    EXPECT_EQ(entry(u, "corrections"), (Param4{0, 0.3f, 0.2f, -0.1f}));
    // The look mode goes through unscaled as 3, followed by the strength and temperature of the
    // look it selects, here pink: 70 becomes 0.7 and -40 becomes -0.4.
    EXPECT_EQ(entry(u, "style_controls"), (Param4{3, 0.7f, -0.4f, 0}));
    // Shine sits first and clarity last; the two middle places stay 0 because nothing here sets
    // them.
    EXPECT_EQ(entry(u, "beauty_extras"), (Param4{0.1f, 0, 0, 0.9f}));
}

// A grey has no hue of its own to turn or saturation to scale, so those two shifts are dropped
// before activity is judged.
TEST(Uniforms, GreyPickedColourKeepsOnlyItsLightnessShift) {
    const Values grey =
        with({{"custom2_enabled", 1}, {"custom2_color", 0xFF808080u}, {"custom2_hue", 40}, {"custom2_saturation", 30}});
    const Uniforms u = makeUniforms(grey, studioDefaults());
    // With 40 and 30 dropped no shift is left, so the slot's fourth number is 0 even though its
    // switch is on, and the uniforms stay neutral.
    EXPECT_EQ(entry(u, "custom2_values"), (Param4{0, 0, 0, 0}));
    // The target's fourth number is 1 for a grey pick and 0 for a coloured one; its third is the
    // lightness, 128 / 255 for this grey.
    EXPECT_EQ(entry(u, "custom2_target").w, 1.0f);
    EXPECT_FLOAT_EQ(entry(u, "custom2_target").z, 128.0f / 255.0f);
    EXPECT_TRUE(u.neutral);

    // A lightness shift also works on grey: -20 becomes -0.2 and makes the slot active, while hue
    // and saturation remain 0.
    Values lighter = grey;
    lighter.at("custom2_lightness") = -20;
    const Uniforms v = makeUniforms(lighter, studioDefaults());
    EXPECT_EQ(entry(v, "custom2_values"), (Param4{0, 0, -0.2f, 1}));
    EXPECT_FALSE(v.neutral);

    // A coloured pick keeps its hue and saturation shifts; its target hue is a fraction of a turn.
    Values green = grey;
    // Only the colour changes, so the same 40 and 30 that were dropped for grey now arrive as 40 /
    // 360 and 0.3. Pure green has hue 120 degrees, a third of a turn.
    green.at("custom2_color") = 0xFF00FF00u;
    const Uniforms w = makeUniforms(green, studioDefaults());
    EXPECT_EQ(entry(w, "custom2_values"), (Param4{40.0f / 360.0f, 0.3f, 0, 1}));
    EXPECT_EQ(entry(w, "custom2_target"), (Param4{static_cast<float>(120.0 / 360.0), 1, 0.5f, 0}));
}

TEST(Uniforms, BodyAmountsAndTheBustSwitch) {
    // The expectations below need the bust feature in its default state, which this environment
    // variable may change.
    if (std::getenv("OV_FEATURES"))
        GTEST_SKIP() << "OV_FEATURES decides the bust switch in this process";
    const Values body = with({{"body_slim_enabled", 1},
                              {"body_slim_strength", 10},
                              {"waist_enabled", 1},
                              {"waist_strength", -20},
                              {"small_head_enabled", 1},
                              {"small_head_strength", 30},
                              {"hip_enabled", 1},
                              {"hip_strength", 40},
                              {"shoulder_right_enabled", 1},
                              {"shoulder_right_strength", -50},
                              {"face_shape_bust", 60}});
    const Uniforms u = makeUniforms(body, studioDefaults());
    // Each amount has a fixed place and unset ones hold 0: slimming then waist here, small head
    // first and bust last in body_amount2, right shoulder second and hip third in body_amount3.
    EXPECT_EQ(entry(u, "body_amount"), (Param4{0.1f, -0.2f, 0, 0}));
    EXPECT_EQ(entry(u, "body_amount2"), (Param4{0.3f, 0, 0, 0.6f}));
    EXPECT_EQ(entry(u, "body_amount3"), (Param4{0, -0.5f, 0.4f, 0}));

    // The override is process-wide and is read while the uniforms are made, so it is set before
    // the call and cleared straight after it. `off` keeps its result, and the last check makes new
    // uniforms to see the bust count again.
    ov::base::setFeatureFromSettings("line_d_bust", false);
    const Uniforms off = makeUniforms(with({{"face_shape_bust", 60}}), studioDefaults());
    ov::base::clearFeatureOverride("line_d_bust");
    EXPECT_EQ(entry(off, "body_amount2").w, 0.0f);
    EXPECT_TRUE(off.neutral);
    EXPECT_FALSE(makeUniforms(with({{"face_shape_bust", 60}}), studioDefaults()).neutral);
}

// An entry holds the left and right halves of two neighbouring slots, so entry n carries slots 2n
// and 2n + 1. A shape with one slider writes the same amount to both halves, as -30 does here with
// -0.3 twice.
TEST(Uniforms, FaceShapesPackTwoPairsPerEntry) {
    const Uniforms u = makeUniforms(with({{"face_smooth_enabled", 1},
                                          {"face_smooth_strength", 40},
                                          {"face_shape_small", -30},
                                          {"face_shape_thin_l", 10},
                                          {"face_shape_thin_r", 20},
                                          {"face_shape_nasolabial", 70}}),
                                    studioDefaults());
    // The smooth pair takes the face-slimming slider while its own halves are zero.
    EXPECT_EQ(entry(u, "face_shape_0"), (Param4{0.4f, 0.4f, -0.3f, -0.3f}));
    // Slot 2 has separate sliders for its sides, so 10 and 20 stay apart as 0.1 and 0.2; slot 3 is
    // unset.
    EXPECT_EQ(entry(u, "face_shape_1"), (Param4{0.1f, 0.2f, 0, 0}));
    // Slot 48 is the last pair; a pair of zeros follows it.
    EXPECT_EQ(entry(u, "face_shape_24"), (Param4{0.7f, 0.7f, 0, 0}));
    EXPECT_EQ(entry(u, "face_slim"), (Param4{0.4f, 0, 0, 0}));

    // Once the smooth halves have amounts of their own, the slider's 40 no longer fills them. The
    // slimming amount follows the halves too, giving 0.6, the larger of 0.1 and 0.6.
    const Uniforms own = makeUniforms(with({{"face_smooth_enabled", 1},
                                            {"face_smooth_strength", 40},
                                            {"face_shape_smooth_l", 10},
                                            {"face_shape_smooth_r", 60}}),
                                      studioDefaults());
    EXPECT_EQ(entry(own, "face_shape_0"), (Param4{0.1f, 0.6f, 0, 0}));
    EXPECT_EQ(entry(own, "face_slim").x, 0.6f);
}

// Unlike the other amounts, makeup is not divided by 100: 10 stays 10 and 55.5 stays 55.5. The 100
// given for the lashes must not turn up in any place of the array.
TEST(Uniforms, MakeupKeepsRawValuesWithoutLashes) {
    const Uniforms u =
        makeUniforms(with({{"makeup_cream", 10}, {"makeup_lash", 100}, {"makeup_contour", 55.5}}), studioDefaults());
    EXPECT_EQ(u.makeup, (std::array<float, kMakeupCount>{10, 0, 0, 0, 0, 0, 0, 0, 55.5f}));
}

// The studio block's numbers are mostly passed on unscaled, since they are fractions already; the
// hue shift is in degrees and becomes 90 / 360 = 0.25.
TEST(Uniforms, ExtraBlockBecomesTheStudioEntries) {
    StudioExtra extra;
    extra.gamma = 0.5;
    extra.contrast = -0.25;
    extra.hueShift = 90;
    extra.sharpness = 0.75;
    extra.opacity = 0.5;
    // Packed colours keep red in the lowest byte and alpha in the highest. Reading them the other
    // way round would swap red and blue in the two colour entries below.
    extra.multiplyColor = 0x80FF0000u; // alpha 128, blue 255
    extra.addColor = 0x000000FFu;      // red 255, alpha unused
    const Uniforms u = makeUniforms(defaults(), extra);
    EXPECT_EQ(entry(u, "studio_basic"), (Param4{0.5f, -0.25f, 0, 0}));
    EXPECT_EQ(entry(u, "studio_balance"), (Param4{0, 0, 0.25f, 0.75f}));
    // Opacity has no place of its own: it scales the multiply colour's alpha, so 0.5 times 128 /
    // 255 gives about 0.251.
    EXPECT_EQ(entry(u, "studio_multiply"), (Param4{0, 0, 1, static_cast<float>(0.5 * 128.0 / 255.0)}));
    EXPECT_EQ(entry(u, "studio_add"), (Param4{1, 0, 0, 0}));
    EXPECT_FALSE(u.neutral);

    StudioExtra curved;
    curved.curves[1] = {{0, 0}, {0.5, 0.6}, {1, 1}};
    curved.curves[3] = {{0, 0.1}, {1, 1}};
    const Uniforms c = makeUniforms(defaults(), curved);
    // The entry holds zeros and ones, none of the curve points themselves, and bent curves alone
    // are enough to end neutrality.
    EXPECT_EQ(entry(c, "studio_curves"), (Param4{0, 1, 1, 0}));
    EXPECT_FALSE(c.neutral);
}

// The messages are compared whole, so rewording one in the validator means changing it here too.
TEST(Uniforms, InvalidInputFailsWithTheValidatorsMessages) {
    Values short_ = defaults();
    short_.erase("makeup_contour");
    // One field fewer than 226 is reported as a wrong count, without naming the field.
    EXPECT_EQ(failureOf(short_), "调色参数必须完整且只含 226 个字段");
    EXPECT_EQ(failureOf(with({{"red_hue", 181}})), "参数类型或范围不正确：red_hue");
    EXPECT_EQ(failureOf(with({{"look_mode", 2.5}})), "参数类型或范围不正确：look_mode");
    // Renaming a key keeps the count at 226, so this gets past the count check and reaches the one
    // that names the missing field.
    Values renamed = defaults();
    renamed.erase("rose_lightness");
    renamed.emplace("rose_lightnes", 0);
    EXPECT_EQ(failureOf(renamed), "缺少参数：rose_lightness");
    StudioExtra extra;
    extra.opacity = 2;
    EXPECT_EQ(failureOf(defaults(), extra), "V4.4 参数必须为范围内有限数值");
}

// Neutrality is worked out again when the refinement text is set on finished uniforms. It ends
// only when there is text and the flag is true; the first two calls each lack one of these.
TEST(Uniforms, FaceRefineKeepsFacePipelinesRunning) {
    Uniforms u = makeUniforms(defaults(), studioDefaults());
    setFaceRefine(u, "", true);
    EXPECT_TRUE(u.neutral);
    setFaceRefine(u, "{\"v\":1}", false);
    EXPECT_TRUE(u.neutral);
    setFaceRefine(u, "{\"v\":1}", true);
    EXPECT_FALSE(u.neutral);
    EXPECT_EQ(u.faceRefine, "{\"v\":1}");

    // Zero intensity wins over the refinement: the same text and flag that ended neutrality above
    // leave these uniforms neutral.
    Uniforms dark = makeUniforms(with({{"global_intensity", 0}}), studioDefaults());
    setFaceRefine(dark, "{\"v\":1}", true);
    EXPECT_TRUE(dark.neutral);
}
