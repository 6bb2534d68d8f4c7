// Which technique draws a frame whose later stages are on: each set of stages, with and without a
// drawn face and the grade, gets a technique of its own that the effect names, or the whole road
// where none fits; and the stage switches read from the stage values.
#include "core/render/decisions/later_technique.h"

#include "core/render/effect/effect_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

using namespace orvane;

TEST(LaterTechnique, EachSetOfStagesHasItsOwnTechniqueOrTheWholeRoad) {
    GradeStages bare;
    GradeStages graded;
    graded.sharpen = true;
    const auto named = [](std::string_view t) {
        const auto all = laterTechniques();
        return std::find(all.begin(), all.end(), t) != all.end();
    };
    std::map<std::string_view, std::string> owners;
    for (int bits = 0; bits < 64; ++bits) {
        // W, C, M, and B for a body warp among the warps (only with W); then, with B, the
        // single-person body warp (16) or the multi-person field (32) as the only warp.
        const LaterStageSet set{(bits & 1) != 0, (bits & 2) != 0,  (bits & 4) != 0,
                                (bits & 8) != 0, (bits & 16) != 0, (bits & 32) != 0};
        if ((set.bodyWarp && !set.warp) || ((set.bodyAlone || set.fieldAlone) && !set.bodyWarp) ||
            (set.bodyAlone && set.fieldAlone))
            continue;
        for (const bool face : {false, true})
            for (const GradeStages* grade : {&bare, &graded}) {
                const std::string what = std::to_string(bits) + (face ? " face" : "") + (grade == &bare ? " bare" : "");
                const std::string_view t = laterTechnique(set, face, *grade);
                const bool warpsAlone = set.warp && !set.colour && !set.makeup;
                if (bits == 0 || (face && !warpsAlone)) {
                    EXPECT_EQ(t, kMainTechnique) << what;
                    continue;
                }
                EXPECT_TRUE(named(t)) << what << ": " << t;
                EXPECT_EQ(t.ends_with("Bare"), grade == &bare) << what;
                // The body shift pre-pass is drawn for exactly the sets whose technique (and its
                // two-pass twin) reads it: never while the single-person body warp is off.
                const auto readers = bodyShiftReaders();
                const auto reads = [&](std::string_view name) {
                    return std::find(readers.begin(), readers.end(), name) != readers.end();
                };
                EXPECT_EQ(reads(t), bodyAloneDraws(set)) << what << ": " << t;
                if (!warpRegionTechnique(t).empty()) {
                    EXPECT_EQ(reads(warpRegionTechnique(t)), reads(t)) << what << ": " << t;
                }
                // The face warps' own techniques leave the body warp's code out, and a body warp
                // alone takes its own technique (the multi-person field only without a drawn face).
                if (warpsAlone && !set.bodyWarp) {
                    EXPECT_NE(t.find('F', 5), std::string_view::npos) << what << ": " << t;
                }
                if (warpsAlone && (set.bodyAlone || (set.fieldAlone && !face))) {
                    EXPECT_EQ(t.substr(0, face ? 10 : 6), face            ? "LaterFaceB"
                                                          : set.bodyAlone ? "LaterB"
                                                                          : "LaterP")
                        << what;
                }
                // Sets share a technique only where it compiles every warp: which body warps are on
                // makes no difference beside other stages, or with a drawn face beyond the body warp
                // alone, nor whether one is
                // beside other stages. Appended, not concatenated: GCC 12 at -O3 raises a false
                // -Wrestrict inside std::string's operator+ here.
                std::string key = std::to_string(bits & 7);
                if (warpsAlone && set.bodyWarp)
                    key.append(set.bodyAlone ? "B1" : set.fieldAlone && !face ? "B2" : "B");
                key.append(what, std::to_string(bits).size());
                const auto [it, fresh] = owners.emplace(t, key);
                if (!fresh) {
                    EXPECT_EQ(it->second, key) << t << " serves " << what;
                }
            }
    }
    // Every named technique serves some set.
    for (std::string_view t : laterTechniques())
        EXPECT_TRUE(owners.count(t)) << t;
}

TEST(LaterTechnique, StageSwitchesFollowTheirValues) {
    struct Case {
        const char* name;
        void (*set)(LaterStageValues&);
        LaterStageSet stages;
    };
    const Case cases[] = {
        {"nothing", [](LaterStageValues&) {}, {}},
        {"body warp", [](LaterStageValues& v) { v.body.amount2.y = 1.0f; }, {true, false, false, true, true, false}},
        {"multi-person field",
         [](LaterStageValues& v) { v.bodyMulti.x = 1.0f; },
         {true, false, false, true, false, true}},
        {"body warp and the multi-person field",
         [](LaterStageValues& v) {
             v.body.amount2.y = 1.0f;
             v.bodyMulti.x = 1.0f;
         },
         {true, false, false, true}},
        {"body warp and face slimming",
         [](LaterStageValues& v) {
             v.body.amount2.y = 1.0f;
             v.faceSlim.y = 1.0f;
         },
         {true, false, false, true}},
        {"face slimming", [](LaterStageValues& v) { v.faceSlim.y = 1.0f; }, {true, false, false}},
        {"face shaping grid", [](LaterStageValues& v) { v.faceShapeOn.y = 1.0f; }, {true, false, false}},
        {"shape colour masks", [](LaterStageValues& v) { v.faceShapeOn.z = 1.0f; }, {false, true, false}},
        {"makeup", [](LaterStageValues& v) { v.makeupCtl.x = 0.5f; }, {false, false, true}},
        {"strengths without faces",
         [](LaterStageValues& v) {
             v.faceSlim.x = 1.0f;
             v.faceShapeOn.x = 1.0f;
         },
         {}},
    };
    for (const Case& c : cases) {
        LaterStageValues v;
        c.set(v);
        EXPECT_EQ(laterStageSet(v), c.stages) << c.name;
        EXPECT_EQ(laterStagesDraw(v), c.stages.warp || c.stages.colour || c.stages.makeup) << c.name;
    }
}

// A drawn face with shape colour or makeup: the whole road's two-pass twin, except makeup without a
// warp or shape colour, whose region pass draws face beauty and makeup graded from the tables.
TEST(LaterTechnique, FaceRegionTwinOfEachSetWithMakeupOrShapeColour) {
    GradeStages bare;
    GradeStages graded;
    graded.shifts = true;
    struct Case {
        LaterStageSet set;
        std::string_view withGrade;
        std::string_view bare;
    };
    const Case cases[] = {
        {{false, false, false, false}, "", ""},
        {{true, false, false, false}, "", ""},
        {{false, false, true, false}, "LaterFaceMRegion", "LaterFaceMBareRegion"},
        {{false, true, true, false}, "DrawMRegion", "DrawMBareRegion"},
        {{true, false, true, false}, "DrawMRegion", "DrawMBareRegion"},
        {{true, false, true, true}, "DrawBMRegion", "DrawBMBareRegion"},
        {{true, true, false, true}, "DrawBRegion", "DrawBBareRegion"},
        {{true, true, true, true}, "DrawBMRegion", "DrawBMBareRegion"},
        {{false, true, false, false}, "DrawRegion", "DrawBareRegion"},
    };
    const auto all = drawRegionTechniques();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.withGrade) + " / " + std::string(c.bare));
        EXPECT_EQ(drawRegionTechnique(c.set, graded), c.withGrade);
        EXPECT_EQ(drawRegionTechnique(c.set, bare), c.bare);
        for (std::string_view name : {c.withGrade, c.bare}) {
            if (!name.empty()) {
                EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
            }
        }
    }
}
