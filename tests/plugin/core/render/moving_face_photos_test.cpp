// A real photo made into a moving picture (a sway, a fast sway, a jump and back) played through the
// filter in the headless OBS at the pace the software renderer reaches: in every drawn frame the lip
// colour sits on the lips where they are in that frame, little colour falls outside them, and after
// a jump no colour stays where the face was. Skipped without the models and photos beside the
// project. ORVANE_TEST_SAVE names a folder for the pictures of each motion's worst frame.
#include "moving_photo.h"
#include "shared_photos.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// A 16:9 picture of 854 x 480 with the portrait in its middle.
constexpr uint32_t kWidth = 854, kHeight = 480;

struct MovingCase {
    Motion motion;
    double offsetP95; // pixels of the drawn picture
    double outsideP95; // share of the drawn colour
};

class MovingFace : public ::testing::Test {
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

TEST_F(MovingFace, LipColourStaysOnTheMovingLips) {
    const Picture photo =
        onCanvas(toPicture(fitWithin(loadPhoto(*shared_ / "photos" / "woman_portrait.jpg"), kHeight)), kWidth, kHeight);
    FilteredPicture f(photo, {{"makeup_lip", 100}});
    const std::optional<Mask> still = settleStillLook(f, photo, 180s);
    ASSERT_TRUE(still) << "the lip colour shows on the still photo";
    const char* save = std::getenv("ORVANE_TEST_SAVE");
    // Two thirds of the 1280-pixel motions at this size.
    const MovingCase cases[] = {
        {{"sway", 40, 4.0, false}, 4.0, 0.10},
        {{"fast-sway", 80, 1.5, false}, 6.0, 0.15},
        {{"jump", 100, 2.0, true}, 6.0, 0.15},
    };
    for (const MovingCase& c : cases) {
        const RunFigures run = play(f, photo, *still, c.motion, 8s, save ? save : "");
        std::printf("%s\n", describe(run).c_str());
        std::vector<double> offsets, outside;
        size_t coloured = 0;
        for (const FrameFigures& fr : run.frames)
            if (fr.coloured) {
                ++coloured;
                offsets.push_back(fr.offsetPx);
                outside.push_back(fr.outside);
            }
        ASSERT_GT(coloured, run.frames.size() / 3) << c.motion.name << ": the look shows on most frames";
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
