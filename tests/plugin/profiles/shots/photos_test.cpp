// The real detector and face mesh on the shared photos, decoded by the screenshot decoder. Both
// portraits hold one face turned towards the picture's left: model_face.jpg a little (usable, in
// the left bucket), woman_portrait.jpg by about a third of a turn (its nose lies 0.78 half face
// widths from the middle of the face sides: refused as turned too far). The photo of two people is
// refused as several faces. Skips when the models or photos are absent.
#include "profiles/shots/shot_batch_run.h"

#include "face_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane::anchor::shots;

TEST(ShotPhotos, TurnedPortraitsAndTwoPeople) {
    const auto shared = orvane::test::sharedDir();
    if (!shared || !std::filesystem::exists(*shared / "models" / "face_mesh.onnx") ||
        !std::filesystem::exists(*shared / "photos" / "laos.jpg"))
        GTEST_SKIP() << "real models and photos not present";
    struct Case {
        const char* photo;
        int32_t verdict;
        int32_t faces;
        int32_t angle;
    };
    const std::vector<Case> cases{{"woman_portrait.jpg", kTurnedAway, 1, kLeft},
                                  {"model_face.jpg", kUsable, 1, kLeft},
                                  {"laos.jpg", kSeveralPeople, 2, kFront}};
    std::vector<std::filesystem::path> files;
    for (const Case& c : cases)
        files.push_back(*shared / "photos" / c.photo);
    Batch batch;
    batch.modelDir = *shared / "models";
    batch.runtimePath = ORVANE_TEST_ORT_PATH;
    std::vector<Step> steps;
    BatchRunHooks hooks;
    hooks.deliver = [&](const Step& step) {
        steps.push_back(step);
        return true;
    };
    runBatch(batch, files, hooks);
    ASSERT_TRUE(batch.error.empty()) << batch.error;
    ASSERT_EQ(steps.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& shot = batch.engine->shots()[i];
        EXPECT_EQ(steps[i].item.verdict, cases[i].verdict)
            << cases[i].photo << ": " << steps[i].item.text << " yaw " << shot.yaw << " pitch " << shot.pitch
            << " width " << shot.faceWidth << " sharpness " << shot.sharpness << " occlusion " << shot.occlusion;
        EXPECT_EQ(steps[i].item.faces, cases[i].faces) << cases[i].photo;
        EXPECT_EQ(steps[i].item.angle, cases[i].angle) << cases[i].photo;
        EXPECT_EQ(shot.samples.size(), cases[i].verdict == kUsable ? 4u : 0u) << cases[i].photo;
    }
    EXPECT_LE(batch.engine->shots()[0].yaw, -0.7);
    EXPECT_EQ(batch.review.accepted, 1);
    EXPECT_FALSE(batch.review.canSave); // no frontal shot yet
    EXPECT_EQ(
        batch.review.text,
        "已收 1 张：左侧脸 1。还没有正脸，至少要 1 张正脸才能存。建议再补右侧脸、抬头、低头各 1 张，转头时认得更稳");
    EXPECT_EQ(batch.engine->pack({}, {}).size(), 4u);
}

} // namespace
