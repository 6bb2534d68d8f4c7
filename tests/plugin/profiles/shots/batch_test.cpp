// The batch engine on worker threads with a scripted face finder: one step per file with every
// verdict, the review at the end, cancel and abandon, an engine that cannot be built, the prompt
// join of shutdown and the refusal to start afterwards.
#include "profiles/shots/shot_batch.h"
#include "profiles/shots/shot_batch_run.h"

#include "picture_files.h"
#include "shot_pictures.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace {

using namespace orvane::anchor;
using namespace orvane::anchor::shots;

// Screenshots whose width tells the scripted finder what it holds: 640 one frontal face, 641 none,
// 642 two similar faces.
struct Folder {
    orvane::test::TempFolder temp{"orvane-shot-batch"};
    std::filesystem::path write(const std::string& name, uint32_t width, bool asJpeg = false) {
        const auto picture = orvane::test::skinPicture(width, 480);
        const orvane::test::RgbaPicture rgba{picture.rgba, picture.width, picture.height};
        const auto path = temp.path() / name;
        orvane::test::writeFile(path, asJpeg ? orvane::test::jpegBytes(rgba, 98) : orvane::test::pngBytes(rgba, 2));
        return path;
    }
};

std::vector<orvane::StillShotFace> scriptedFaces(const uint8_t*, uint32_t width, uint32_t) {
    if (width == 640)
        return {orvane::test::shotFace(320, 240, 150)};
    if (width == 642)
        return {orvane::test::shotFace(200, 240, 120), orvane::test::shotFace(450, 240, 110)};
    if (width == 643)
        throw std::runtime_error("still_face_detect: scripted failure");
    return {};
}

std::unique_ptr<Engine> scriptedEngine(const Batch&) {
    return std::make_unique<Engine>(FaceFinder(scriptedFaces));
}

TEST(ShotBatch, OneStepPerFileThenAReview) {
    Folder folder;
    const std::vector<std::filesystem::path> files{
        folder.write("front.png", 640),     folder.write("empty.png", 641),   folder.write("two.png", 642),
        folder.temp.path() / "missing.jpg", folder.write("failing.png", 643), folder.write("front.gif", 640),
    };
    orvane::test::writeFile(folder.temp.path() / "cut.png",
                            orvane::test::pngBytes({std::vector<uint8_t>(640 * 4 * 64, 9), 640, 64}).substr(0, 300));
    std::vector<std::filesystem::path> all = files;
    all.push_back(folder.temp.path() / "cut.png");

    auto batch = std::make_shared<Batch>();
    std::vector<Step> steps;
    BatchRunHooks hooks;
    hooks.makeEngine = scriptedEngine;
    hooks.deliver = [&](const Step& step) {
        steps.push_back(step);
        return true;
    };
    Workers workers;
    std::promise<void> finished;
    workers.start(batch, [&] {
        runBatch(*batch, all, hooks);
        finished.set_value();
    });
    finished.get_future().wait();
    EXPECT_EQ(workers.shutdown(), 1u);

    ASSERT_EQ(steps.size(), all.size());
    const std::vector<int32_t> verdicts{kUsable, kNoFace,     kSeveralPeople, kUnreadable,
                                        kFailed, kUnreadable, kUnreadable};
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].index, static_cast<int32_t>(i));
        EXPECT_EQ(steps[i].item.verdict, verdicts[i]) << all[i];
    }
    EXPECT_EQ(steps[0].name, "front.png");
    EXPECT_EQ(steps[0].item.text, "可以用：正脸");
    EXPECT_EQ(steps[2].item.faces, 2);
    EXPECT_TRUE(steps[3].item.text.empty()); // rejections by the decoder carry no analysis text
    EXPECT_TRUE(steps[4].item.text.empty());
    ASSERT_TRUE(batch->engine);
    EXPECT_EQ(batch->engine->shots().size(), all.size()); // numbering stays aligned with the files
    EXPECT_EQ(batch->engine->shots()[4].text, "这张没处理成功");
    EXPECT_TRUE(batch->error.empty());
    EXPECT_EQ(batch->review.accepted, 1);
    EXPECT_TRUE(batch->review.canSave);
    EXPECT_EQ(batch->engine->usable({}), 1);
    EXPECT_EQ(batch->engine->pack({}, {}).size(), 4u);
}

TEST(ShotBatch, EngineThatCannotBeBuilt) {
    Folder folder;
    const std::vector<std::filesystem::path> files{folder.write("a.png", 640), folder.write("b.png", 640)};
    Batch batch;
    BatchRunHooks hooks;
    hooks.makeEngine = [](const Batch&) -> std::unique_ptr<Engine> {
        throw std::runtime_error("still_face_init: boom");
    };
    std::vector<Step> steps;
    hooks.deliver = [&](const Step& step) {
        steps.push_back(step);
        return true;
    };
    runBatch(batch, files, hooks);
    EXPECT_EQ(batch.error, "找脸模型没加载起来：still_face_init: boom");
    ASSERT_EQ(steps.size(), 2u);
    for (const Step& step : steps) {
        EXPECT_EQ(step.item.verdict, kFailed);
        EXPECT_EQ(step.item.text, batch.error);
    }
    EXPECT_EQ(batch.review.text, "");

    // The real detector on a folder without models fails the same way, with its own message.
    Batch real;
    real.modelDir = folder.temp.path();
    runBatch(real, {files[0]}, BatchRunHooks{});
    EXPECT_EQ(real.error.rfind("找脸模型没加载起来：still_face_init: ", 0), 0u) << real.error;
}

// A long thin screenshot passes the decoder's 64-pixel rule but comes out 25 x 1600 at the analysis
// size: the analysis refuses it as unreadable and says which sizes it takes.
TEST(ShotBatch, AThinScreenshotIsRefusedAsUnreadableByTheAnalysis) {
    Folder folder;
    const auto picture = orvane::test::skinPicture(96, 6148, 0);
    const auto path = folder.temp.path() / "thin.jpg";
    orvane::test::writeFile(path, orvane::test::jpegBytes({picture.rgba, picture.width, picture.height}, 60));
    Batch batch;
    BatchRunHooks hooks;
    hooks.makeEngine = scriptedEngine;
    std::vector<Step> steps;
    hooks.deliver = [&](const Step& step) {
        steps.push_back(step);
        return true;
    };
    runBatch(batch, {path}, hooks);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].item.verdict, kUnreadable);
    EXPECT_EQ(steps[0].item.text, "图片读不出来或尺寸不对（宽、高要在 64～8192 像素之间），请换一张截图");
}

TEST(ShotBatch, CancelStillReviewsAbandonDoesNot) {
    Folder folder;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(folder.write("f" + std::to_string(i) + ".png", 640));
    {
        Batch batch;
        BatchRunHooks hooks;
        hooks.makeEngine = scriptedEngine;
        int steps = 0;
        hooks.deliver = [&](const Step&) {
            if (++steps == 2)
                batch.cancelled = true;
            return true;
        };
        runBatch(batch, files, hooks);
        EXPECT_EQ(steps, 2);
        EXPECT_EQ(batch.review.accepted, 2); // the two analysed files are reviewed
    }
    {
        Batch batch; // abandoned while the second file is decoded: no step for it, no review
        BatchRunHooks hooks;
        hooks.makeEngine = scriptedEngine;
        hooks.afterDecode = [&](size_t i) {
            if (i == 1)
                batch.abandoned = true;
        };
        int steps = 0;
        hooks.deliver = [&](const Step&) { return ++steps > 0; };
        runBatch(batch, files, hooks);
        EXPECT_EQ(steps, 1);
        EXPECT_EQ(batch.review.accepted, 0);
        EXPECT_TRUE(batch.review.text.empty());
    }
    {
        Batch batch; // the consumer went away: its deliver flag is clear, the run ends there
        BatchRunHooks hooks;
        hooks.makeEngine = scriptedEngine;
        int steps = 0;
        hooks.deliver = [&](const Step&) {
            ++steps;
            batch.deliver = false; // under the batch's lock, as the consumer would clear it
            return true;
        };
        runBatch(batch, files, hooks);
        EXPECT_EQ(steps, 1);
        EXPECT_TRUE(batch.abandoned.load());
        EXPECT_TRUE(batch.review.text.empty());
    }
}

TEST(ShotWorkers, ShutdownAbandonsAndJoinsPromptly) {
    Folder folder;
    std::vector<std::filesystem::path> files(24, folder.write("f.png", 640));
    auto batch = std::make_shared<Batch>();
    std::mutex mutex;
    std::condition_variable firstStep;
    int steps = 0;
    int stepsAfterShutdown = 0;
    std::atomic<bool> shutDown{false};
    BatchRunHooks hooks;
    hooks.makeEngine = scriptedEngine;
    hooks.deliver = [&](const Step&) {
        std::lock_guard lock(mutex);
        ++steps;
        if (shutDown)
            ++stepsAfterShutdown;
        firstStep.notify_all();
        return true;
    };
    Workers workers;
    workers.start(batch, [batch, files, hooks] { runBatch(*batch, files, hooks); });
    {
        std::unique_lock lock(mutex);
        firstStep.wait(lock, [&] { return steps > 0; });
    }
    shutDown = true;
    EXPECT_EQ(workers.shutdown(), 1u);
    EXPECT_TRUE(batch->abandoned.load());
    EXPECT_FALSE(batch->deliver);
    EXPECT_EQ(stepsAfterShutdown, 0);
    EXPECT_LT(steps, 24);
    EXPECT_TRUE(batch->review.text.empty());

    try {
        workers.start(std::make_shared<Batch>(), [] {});
        ADD_FAILURE() << "started after shutdown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "OBS 正在退出，不能再导入截图");
    }
}

TEST(ShotWorkers, FinishedThreadsAreReapedAndHoldNoBatch) {
    Workers workers;
    std::weak_ptr<Batch> weak;
    {
        auto batch = std::make_shared<Batch>();
        weak = batch;
        std::promise<void> ran;
        workers.start(batch, [batch, &ran] {
            batch->error = "ran";
            ran.set_value();
        });
        ran.get_future().wait();
    }
    // The job let go of the batch before the thread ended; the entry holds only a weak reference.
    for (int i = 0; i < 2000 && !weak.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weak.expired());
    workers.start(std::make_shared<Batch>(), [] { throw std::runtime_error("swallowed"); });
    EXPECT_LE(workers.shutdown(), 2u);
}

} // namespace
