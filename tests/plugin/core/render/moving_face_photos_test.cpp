// A real photo made into a moving picture (a sway, a fast sway, a zoom, a jump and back) played through the
// filter in the headless OBS at the pace the software renderer reaches: in every drawn frame the lip
// colour sits on the lips and skin smoothing on the face where they are in that frame, little of
// either falls outside them, and after a jump nothing stays where the face was; two people in group
// mode each keep their lip colour on their own lips. Skipped without the models and photos beside
// the project. ORVANE_TEST_SAVE names a folder for the pictures of each motion's worst frame.
#include "moving_photo.h"
#include "shared_photos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// A 16:9 picture of 854 x 480 with the portrait in its middle.
constexpr uint32_t kWidth = 854, kHeight = 480;

struct MovingCase {
    Motion motion;
    double offsetP95;  // pixels of the drawn picture
    double outsideP95; // share of the drawn look
    double shownShare; // of the drawn frames, at least this share shows the look (a face whose motion
                       // between two drawn frames is too large to trust draws none)
};

struct LookCase {
    const char* name;
    SettingValues settings;
};

class MovingFace : public ::testing::TestWithParam<LookCase> {
protected:
    void SetUp() override {
        shared_ = loadWithSharedModels("face_mesh.onnx", ORVANE_TEST_ORT_PATH);
        if (!shared_)
            GTEST_SKIP() << "no real models beside the project";
        if (!std::filesystem::exists(*shared_ / "photos" / "woman_portrait.jpg"))
            GTEST_SKIP() << "no photo beside the project";
    }
    void TearDown() override { forgetSharedModels(); }

    std::optional<std::filesystem::path> shared_;
};

} // namespace

TEST_P(MovingFace, TheLookStaysOnTheMovingFace) {
    const Picture photo =
        onCanvas(toPicture(fitWithin(loadPhoto(*shared_ / "photos" / "woman_portrait.jpg"), kHeight)), kWidth, kHeight);
    FilteredPicture f(photo, GetParam().settings);
    const std::optional<StillLook> still = settleStillLook(f, photo, 180s);
    ASSERT_TRUE(still) << "the look shows on the still photo";
    const char* save = std::getenv("ORVANE_TEST_SAVE");
    // Two thirds of the 1280-pixel motions at this size. The offsets a placed look keeps depend on the
    // pace a loaded machine reaches (bench_moving_face measures them against their goals); the bounds
    // here leave room for that pace and still lie far below a look drawn where the worker last saw the
    // face (p95 28, 68 and 80 px for the sway, the fast sway and the jump).
    const MovingCase cases[] = {
        {{"sway", 40, 4.0, false}, 8.0, 0.10, 0.5},
        {{"fast-sway", 80, 1.5, false}, 12.0, 0.15, 0.1},
        // The picture grows and shrinks about its centre by 15% over 5 s: the look grows with the face
        // (smoothing drawn unzoomed: p95 59 px, 71% of it outside the face). A zoom is placed by the
        // growth measured on the 320-pixel motion copy (a pixel of it is nearly three of this picture),
        // and some frames lie a few pixels off at the face's edges: smoothing's look is sparse on smooth
        // skin and dense along the brows, the eyelids and the hairline, so such a frame counts those
        // edges as outside (up to 14% of the look and 12 px of its centroid in one frame of 7 to 17,
        // the eyes and brows kept when looked at). The bounds leave room for that frame and stay far
        // below an unzoomed look.
        {{"zoom", 0.15, 5.0, false, true}, 16.0, 0.20, 0.25},
        {{"jump", 100, 2.0, true}, 12.0, 0.15, 0.1},
    };
    for (const MovingCase& c : cases) {
        const RunFigures run = play(f, photo, *still, c.motion, 8s, save ? save : "");
        std::printf("%s: %s\n", GetParam().name, describe(run).c_str());
        std::vector<double> offsets, outside;
        size_t coloured = 0;
        for (const FrameFigures& fr : run.frames)
            if (fr.coloured) {
                ++coloured;
                offsets.push_back(fr.offsetPx);
                outside.push_back(fr.outside);
            }
        ASSERT_GE(double(coloured), c.shownShare * double(run.frames.size())) << c.motion.name << ": the look shows";
        EXPECT_LE(quantile(offsets, 0.95), c.offsetP95) << c.motion.name;
        EXPECT_LE(quantile(outside, 0.95), c.outsideP95) << c.motion.name;
        size_t back = 0;
        for (const JumpFigures& j : run.jumps) {
            EXPECT_FALSE(j.colourLeftBehind) << c.motion.name << ": colour stayed where the face was, jump at "
                                             << j.time << " s";
            back += j.framesUntilBack ? 1u : 0u;
        }
        if (c.motion.jump) {
            ASSERT_GE(run.jumps.size(), 3u);
            EXPECT_GE(back * 2, run.jumps.size()) << "the look comes back on the face after a jump";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, MovingFace,
                         ::testing::Values(LookCase{"lip", {{"makeup_lip", 100}}},
                                           LookCase{"smoothing", {{"uniform_enabled", 1}, {"uniform_strength", 100}}}),
                         [](const ::testing::TestParamInfo<LookCase>& look) { return std::string(look.param.name); });

// Two women side by side in group mode (the default live mode), with body slimming on so that the
// multi-person road takes them: as they sway and jump, each one's lips keep their colour, none of it
// smears beside them, and none stays where they were before a jump.
TEST(MovingFaces, TwoPeopleInGroupModeEachKeepTheirOwnLook) {
    const std::optional<std::filesystem::path> shared = loadWithSharedModels("face_mesh.onnx", ORVANE_TEST_ORT_PATH);
    if (!shared)
        GTEST_SKIP() << "no real models beside the project";
    if (!std::filesystem::exists(*shared / "photos" / "laos.jpg")) {
        forgetSharedModels();
        GTEST_SKIP() << "no photo beside the project";
    }
    const bool bodyModels = std::filesystem::exists(*shared / "models" / "body_pose_landmarks_full.onnx");
    const Picture photo =
        onCanvas(toPicture(fitWithin(loadPhoto(*shared / "photos" / "laos.jpg"), kHeight)), kWidth, kHeight);
    {
        FilteredPicture f(photo, {{"makeup_lip", 100}, {"body_slim_enabled", 1}, {"body_slim_strength", 100}});
        const std::optional<StillLook> still = settleStillLook(f, photo, 180s);
        ASSERT_TRUE(still) << "the look shows on the still photo";
        ASSERT_EQ(peopleOf(still->look).size(), 2u) << "both women's lips are coloured on the still photo";
        const char* save = std::getenv("ORVANE_TEST_SAVE");
        for (const Motion& m : {Motion{"sway", 40, 4.0, false}, Motion{"jump", 100, 2.0, true}}) {
            const RunFigures run = play(f, photo, *still, m, 8s, save ? save : "");
            std::printf("two people: %s\n", describe(run).c_str());
            std::vector<double> outside, worstPerson;
            for (const FrameFigures& fr : run.frames)
                if (fr.coloured) {
                    outside.push_back(fr.outside);
                    worstPerson.push_back(fr.uncoveredWorst);
                }
            ASSERT_GE(2 * outside.size(), run.frames.size()) << m.name << ": the look shows";
            EXPECT_LE(quantile(outside, 0.95), 0.10) << m.name << ": lip colour beside the lips";
            EXPECT_LE(quantile(worstPerson, 0.5), 0.15) << m.name << ": one woman's lips uncoloured";
            EXPECT_LE(quantile(worstPerson, 0.95), 0.30) << m.name << ": one woman's lips uncoloured";
            for (const JumpFigures& j : run.jumps)
                EXPECT_FALSE(j.colourLeftBehind)
                    << m.name << ": colour stayed where a face was, jump at " << j.time << " s";
        }
    }
    if (bodyModels) {
        const auto lines = ObsHost::instance().logLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& l) {
            return l.text.find("[orvane body_multi] enter multi") != std::string::npos;
        })) << "the two women took the multi-person road";
    }
    forgetSharedModels();
}
