// Which technique draws a frame's grade, from the values the filter publishes.
#include "core/render/decisions/grade_technique.h"

#include "core/render/draw/technique_warmup.h"
#include "core/render/effect/uniforms.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace orvane;

namespace {

// One row of the settings table. The function changes a fresh copy of the defaults, so a row
// states only what differs from them.
struct Case {
    const char* name;
    std::function<void(Values&, StudioExtra&)> set;
    const char* technique;
    const char* sharpenSource = ""; // the pre-pass the technique's sharpening reads
};

} // namespace

// The name is "Grade" plus one letter for each stage that is on, always in the order K for colour
// shifts, S for sharpening, B for the basic block and L for the luminance curve. "Grade" without a
// letter still draws what has no letter of its own, such as degray or opacity. "Copy" is taken
// only when the grade changes nothing at all.
TEST(GradeTechnique, FollowsTheStagesTheSettingsTurnOn) {
    const Case cases[] = {
        {"defaults", [](Values&, StudioExtra&) {}, "Copy"},
        {"a face-only slider changes nothing of the grade",
         [](Values& v, StudioExtra&) {
             v.at("deyellow_enabled") = 1;
             v.at("deyellow_strength") = 60;
         },
         "Copy"},
        {"a band switched on without a shift", [](Values& v, StudioExtra&) { v.at("red_enabled") = 1; }, "Copy"},
        {"a band shift", [](Values& v, StudioExtra&) { v.at("green_lightness") = -20; }, "GradeK"},
        {"a band shift on a band switched off",
         [](Values& v, StudioExtra&) {
             // The row above shows that this band is on by default; here the shift is kept in the
             // settings, but the band's switch takes it out of the grade.
             v.at("green_lightness") = -20;
             v.at("green_enabled") = 0;
         },
         "Copy"},
        {"a picked colour",
         [](Values& v, StudioExtra&) {
             v.at("custom2_enabled") = 1;
             v.at("custom2_hue") = 30;
         },
         "GradeK"},
        {"degray",
         [](Values& v, StudioExtra&) {
             v.at("degray_enabled") = 1;
             v.at("degray_strength") = 40;
         },
         "Grade"},
        {"sharpness", [](Values&, StudioExtra& e) { e.sharpness = 0.5; }, "GradeS", "SharpenSource"},
        {"sharpness with saturation",
         [](Values&, StudioExtra& e) {
             // Sharpening reads its neighbours from a pre-pass. With a basic adjustment on as
             // well, the pre-pass is the B variant, so both names change together.
             e.sharpness = 0.5;
             e.saturation = -0.4;
         },
         "GradeSB", "SharpenSourceB"},
        {"gamma", [](Values&, StudioExtra& e) { e.gamma = 0.3; }, "GradeB"},
        {"hue shift of the extra block", [](Values&, StudioExtra& e) { e.hueShift = 20; }, "GradeB"},
        {"luminance curve",
         [](Values&, StudioExtra& e) {
             // Index 1 is the luminance curve, which has a stage of its own; index 0 further down
             // is the master curve, which has none. Starting at 0.1 instead of 0 keeps either
             // curve from being the identity.
             e.curves[1] = {{0, 0.1}, {1, 1}};
         },
         "GradeL"},
        {"master curve",
         [](Values&, StudioExtra& e) {
             e.curves[0] = {{0, 0.1}, {1, 1}};
         },
         "Grade"},
        {"opacity", [](Values&, StudioExtra& e) { e.opacity = 0.5; }, "Grade"},
        {"add colour", [](Values&, StudioExtra& e) { e.addColor = 0xFF000010u; }, "Grade"},
        {"every stage",
         [](Values& v, StudioExtra& e) {
             v.at("blue_saturation") = 30;
             e.sharpness = 0.5;
             e.contrast = 0.2;
             e.curves[1] = {{0, 0.1}, {1, 1}};
         },
         "GradeKSBL", "SharpenSourceB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Values values = defaults();
        StudioExtra extra = studioDefaults();
        c.set(values, extra);
        const Uniforms u = makeUniforms(values, extra);
        EXPECT_EQ(gradeTechnique(gradeStages(u.params)), c.technique);
        // Both names come from the same stages, so a technique that sharpens cannot be paired with
        // the pre-pass of another setting.
        EXPECT_EQ(sharpenSourceTechnique(gradeStages(u.params)), c.sharpenSource);
    }
}

TEST(GradeTechnique, EveryCombinationHasItsOwnTechnique) {
    std::set<std::string> names;
    // Each bit stands for one stage, so the sixteen numbers run through every combination: 0 has
    // no stage and 15 has all four, which is "GradeKSBL".
    for (int bits = 0; bits < 16; ++bits) {
        GradeStages stages;
        stages.shifts = (bits & 1) != 0;
        stages.sharpen = (bits & 2) != 0;
        stages.basic = (bits & 4) != 0;
        stages.luminance = (bits & 8) != 0;
        names.insert(std::string(gradeTechnique(stages)));
    }
    GradeStages unchanged;
    unchanged.unchanged = true;
    names.insert(std::string(gradeTechnique(unchanged)));
    // The set drops repeated names, so 17 entries mean that the sixteen combinations and the
    // unchanged grade all differ. Together with the check below, the published list then holds
    // exactly these names.
    EXPECT_EQ(names.size(), 17u);
    EXPECT_EQ(names.size(), gradeTechniques().size());
    for (std::string_view technique : gradeTechniques())
        EXPECT_EQ(names.count(std::string(technique)), 1u) << technique;
}

// The two lists run in parallel: the twin of the grade technique at an index stands at the same
// index of the face list. A technique added to one of them has to be added to the other at the
// same place.
TEST(GradeTechnique, EachGradeTechniqueHasItsOwnFaceTwin) {
    std::set<std::string_view> twins;
    for (size_t i = 0; i < gradeTechniques().size(); ++i) {
        const std::string_view twin = faceTechnique(gradeTechniques()[i]);
        EXPECT_EQ(twin, faceTechniques()[i]);
        EXPECT_EQ(twin.substr(0, 4), "Face") << twin;
        twins.insert(twin);
    }
    EXPECT_EQ(twins.size(), gradeTechniques().size());
    EXPECT_EQ(faceTechnique("Copy"), "FaceCopy");
    EXPECT_EQ(faceTechnique("GradeKSBL"), "FaceKSBL");
    // Names that are not grade techniques give an empty name, and that includes a face technique,
    // which has no further twin.
    EXPECT_TRUE(faceTechnique("Draw").empty());
    EXPECT_TRUE(faceTechnique("FaceK").empty());
}

// While shine, under-eye, teeth and clarity are off and no per-person grids are bound, face beauty
// draws through the face technique's Plain twin; any one of them keeps the whole face technique.
TEST(GradeTechnique, FaceBeautyWithoutExtrasTakesThePlainTwin) {
    struct ExtrasCase {
        const char* name;
        // The text is the common start of two setting names: "shine" becomes "shine_enabled" and
        // "shine_strength".
        const char* slider; // switched on at 50, or none
        bool personGrids;
        bool extras;
    };
    const ExtrasCase cases[] = {
        {"smoothing alone", "uniform", false, false}, {"deyellow", "deyellow", false, false},
        {"shine", "shine", false, true},              {"under-eye", "undereye", false, true},
        {"teeth", "teeth", false, true},              {"clarity", "clarity", false, true},
        {"per-person grids", "uniform", true, true},
    };
    for (const ExtrasCase& c : cases) {
        SCOPED_TRACE(c.name);
        Values values = defaults();
        values.at(std::string(c.slider) + "_enabled") = 1;
        values.at(std::string(c.slider) + "_strength") = 50;
        const Uniforms u = makeUniforms(values, studioDefaults());
        // Smoothing and deyellow are part of the plain twin and do not count as extras, while
        // per-person grids count even when smoothing is the only slider on.
        EXPECT_EQ(beautyExtrasOn(u.params, c.personGrids), c.extras);
    }
    for (size_t i = 0; i < faceTechniques().size(); ++i) {
        const std::string_view face = faceTechniques()[i];
        EXPECT_EQ(faceBeautyTechnique(face, true), face);
        // The plain list follows the order of the face list as well, so the same index must lead
        // to the matching twin.
        EXPECT_EQ(faceBeautyTechnique(face, false), plainFaceTechniques()[i]);
        EXPECT_EQ(std::string(faceBeautyTechnique(face, false)), std::string(face) + "Plain");
    }
    // Only a face technique has a twin: the whole road and a grade technique draw as they are.
    EXPECT_EQ(faceBeautyTechnique("DrawFace", false), "DrawFace");
    EXPECT_EQ(faceBeautyTechnique("GradeK", false), "GradeK");
    // A name that already is a plain twin comes back as it is and does not get the ending twice.
    EXPECT_EQ(faceBeautyTechnique("FaceKPlain", false), "FaceKPlain");
}

// Skin smoothing on, a Plain twin without sharpening draws through its "OnBase" twin, which reads
// the rings' blend from the skin smoothing base; a twin with sharpening (whose texture unit the base
// would take), a technique with extras and any other technique keep working the rings out.
TEST(GradeTechnique, SmoothingWithoutSharpeningTakesTheOnBaseTwin) {
    for (const bool smoothing : {false, true}) {
        Values values = defaults();
        values.at("uniform_enabled") = smoothing ? 1 : 0;
        // The strength is 50 in both rounds, so the switch alone decides the answer.
        values.at("uniform_strength") = 50;
        EXPECT_EQ(skinSmoothingOn(makeUniforms(values, studioDefaults()).params), smoothing);
    }
    std::set<std::string_view> twins;
    for (std::string_view plain : plainFaceTechniques()) {
        SCOPED_TRACE(plain);
        // Cuts off four letters in front and five at the end: "FaceKSPlain" has 11 letters and
        // leaves "KS". "FaceCopyPlain" leaves "Copy", which has no capital S and therefore does
        // not count as sharpening.
        const std::string_view stages = plain.substr(4, plain.size() - 9); // between "Face" and "Plain"
        const bool sharpens = stages.find('S') != std::string_view::npos;
        const std::string_view twin = onBaseFaceTechnique(plain);
        EXPECT_EQ(twin, sharpens ? std::string() : std::string(plain) + "OnBase");
        if (!twin.empty())
            twins.insert(twin);
    }
    // Comparing whole sets catches both a twin missing from the published list and a listed one
    // that no plain technique leads to.
    EXPECT_EQ(twins, std::set<std::string_view>(onBaseFaceTechniques().begin(), onBaseFaceTechniques().end()));
    for (std::string_view other : {"FaceCopy", "FaceK", "DrawFace", "GradeK", "FaceKPlainOnBase", "LaterFaceB"})
        EXPECT_TRUE(onBaseFaceTechnique(other).empty()) << other;
}

// What a filter builds when created: the grade techniques within one switch and their twins,
// nothing of the later stages (each built technique stays in the software renderer's memory).
TEST(TechniqueWarmup, CreationBuildsOnlyWhatOneGradeSwitchReaches) {
    Values values = defaults();
    StudioExtra extra = studioDefaults();
    values.at("blue_saturation") = 30;
    extra.sharpness = 0.5;
    // Checks a neutral grade and one with shifts and sharpening already on, because what lies one
    // switch away depends on the settings in use.
    for (const Uniforms& uniforms : {makeUniforms(defaults(), studioDefaults()), makeUniforms(values, extra)}) {
        const std::vector<std::string_view> near = techniquesOneSwitchAway(uniforms.params);
        const std::vector<std::string_view> all = techniquesByReach(uniforms.params);
        ASSERT_FALSE(near.empty());
        ASSERT_LT(near.size(), all.size());
        // The short list has to be the beginning of the full one in the same order, so that a
        // later warm-up over the full list starts with what creation chose.
        EXPECT_EQ(std::vector<std::string_view>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(near.size())),
                  near)
            << "the rest of the road comes after them";
        // The prefixes are tested at the start of the name, so a later-stage name such as
        // "LaterFaceB" fails although it contains "Face".
        for (std::string_view name : near)
            EXPECT_TRUE(name.starts_with("Grade") || name.starts_with("Face") || name == "Copy" ||
                        name.starts_with("SharpenSource"))
                << name;
    }
}

TEST(TechniqueWarmup, TechniquesOneSwitchAwayComeFirstAndEveryTechniqueOnce) {
    const Uniforms neutral = makeUniforms(defaults(), studioDefaults());
    const std::vector<std::string_view> order = techniquesByReach(neutral.params);
    const std::vector<std::string_view> first(order.begin(), order.begin() + 16);
    // Four groups of four: the grade drawn now, then the same grade with shifts, sharpening or the
    // basic block switched on. A group holds the grade technique, its plain twin, the OnBase twin
    // and the full face technique. The sharpening group has no OnBase twin and ends with its
    // pre-pass instead, which keeps it at four.
    const std::vector<std::string_view> expected = {
        "Copy",       "FaceCopyPlain", "FaceCopyPlainOnBase", "FaceCopy", "GradeK",     "FaceKPlain",
        "FaceKPlainOnBase", "FaceK",   "GradeS",              "FaceSPlain", "FaceS",    "SharpenSource",
        "GradeB",     "FaceBPlain",    "FaceBPlainOnBase",    "FaceB"};
    EXPECT_EQ(first, expected);

    Values values = defaults();
    StudioExtra extra = studioDefaults();
    values.at("blue_saturation") = 30;
    extra.sharpness = 0.5;
    const std::vector<std::string_view> graded = techniquesByReach(makeUniforms(values, extra).params);
    EXPECT_EQ(graded.front(), "GradeKS") << "the technique drawn now";
    // No OnBase twin stands between this one and "FaceKS", because the grade sharpens; the
    // pre-pass follows in fourth place, without the B as no basic adjustment is on.
    EXPECT_EQ(graded[1], "FaceKSPlain") << "skin smoothing switched on";
    EXPECT_EQ(graded[2], "FaceKS") << "an extra of face beauty as well";
    EXPECT_EQ(graded[3], "SharpenSource");

    for (const std::vector<std::string_view>& list : {order, graded}) {
        const std::set<std::string_view> names(list.begin(), list.end());
        // A repeated name would make the set smaller than the list. The comparison after it shows
        // that nothing is left out and nothing foreign is added, whatever order the settings lead
        // to.
        EXPECT_EQ(names.size(), list.size()) << "each technique once";
        EXPECT_EQ(names, std::set<std::string_view>(roadTechniques().begin(), roadTechniques().end()));
    }
}
