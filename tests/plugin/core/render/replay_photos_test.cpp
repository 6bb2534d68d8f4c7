// The replay self-test end to end in the headless OBS, with the real models on a real photo: a
// requested run records for its planned time, delivers once, and leaves a new folder under the
// desktop with the metrics, the summary and panels that decode; a filter destroyed mid-run leaves
// nothing. Skipped without the models and photos beside the project.
#include "shared_photos.h"

#include "core/session/session.h"
#include "diagnostics/replay/result_files.h"
#include "shared/picture/picture_decoder.h"
#include "temp_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const SettingValues kSmoothing = {{"uniform_enabled", 1}, {"uniform_strength", 90}};
// Small enough for the software renderer to draw several frames a second.
constexpr uint32_t kLongSide = 360;
// The product records 30 seconds; the test asks for a shorter run the same way the button asks.
constexpr int32_t kTestSeconds = 6;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return s.str();
}

std::vector<fs::path> runFolders(const fs::path& desktop) {
    std::vector<fs::path> out;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(desktop / orvane::replay::kReplayParentFolder, ignored))
        out.push_back(entry.path());
    return out;
}

class ReplayPhotos : public ::testing::Test {
protected:
    void SetUp() override {
        shared_ = loadWithSharedModels("face_detector.onnx", ORVANE_TEST_ORT_PATH);
        if (!shared_)
            GTEST_SKIP() << "no real models beside the project";
        photo_ = *shared_ / "photos" / "model_face.jpg";
        if (!fs::exists(photo_))
            GTEST_SKIP() << "no photo " << photo_;
        const char* previous = std::getenv("XDG_DESKTOP_DIR");
        if (previous)
            savedDesktop_ = previous;
        ::setenv("XDG_DESKTOP_DIR", desktop_.path().c_str(), 1);
    }
    void TearDown() override {
        if (savedDesktop_)
            ::setenv("XDG_DESKTOP_DIR", savedDesktop_->c_str(), 1);
        else
            ::unsetenv("XDG_DESKTOP_DIR");
        forgetSharedModels();
    }

    // Draws until the face worker's result has been applied to a frame.
    static bool drawUntilFaceApplied(const FilteredPicture& f) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < deadline) {
            f.render();
            std::this_thread::sleep_for(20ms);
            if (f.object().session->face.appliedFrames.load() > 0)
                return true;
        }
        return false;
    }

    std::optional<fs::path> shared_;
    fs::path photo_;
    TempFolder desktop_{"orvane-replay-desktop"};
    std::optional<std::string> savedDesktop_;
};

TEST_F(ReplayPhotos, RecordsForThePlannedTimeAndWritesOneFolder) {
    const Picture picture = toPicture(fitWithin(loadPhoto(photo_), kLongSide));
    FilteredPicture f(picture, kSmoothing);
    orvane::Session& session = *f.object().session;
    ASSERT_TRUE(drawUntilFaceApplied(f));

    session.replayRequest.store(kTestSeconds);
    const auto started = std::chrono::steady_clock::now();
    f.render();
    EXPECT_EQ(session.replayRequest.load(), 0) << "the next drawn frame takes the request";
    EXPECT_EQ(session.replayState.load(), 1) << "recording";
    int frames = 0;
    while (session.replayState.load() == 1 && std::chrono::steady_clock::now() - started < 60s) {
        f.render();
        ++frames;
        std::this_thread::sleep_for(10ms);
    }
    const auto recorded = std::chrono::steady_clock::now() - started;
    EXPECT_GE(recorded, std::chrono::seconds(kTestSeconds)) << "recording lasts the planned time";
    // Saving happens on the analyser thread; the state goes back to 0 once it has delivered.
    while (session.replayState.load() != 0 && std::chrono::steady_clock::now() - started < 120s) {
        f.render();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(session.replayState.load(), 0);

    const std::vector<fs::path> runs = runFolders(desktop_.path());
    ASSERT_EQ(runs.size(), 1u) << "exactly one delivery";
    const fs::path run = runs[0];
    const nlohmann::json metrics = nlohmann::json::parse(contents(run / "指标.json"));
    EXPECT_EQ(metrics["kind"], "orvane_replay_selftest");
    EXPECT_EQ(metrics["planned_seconds"], double{kTestSeconds});
    EXPECT_TRUE(metrics.contains("face_timing"));
    EXPECT_TRUE(metrics.contains("face_beauty"));
    EXPECT_GT(metrics["frames"]["analyzed"].get<uint64_t>(), 0u);
    EXPECT_GT(metrics["frames"]["recognition_results"].get<uint64_t>(), 0u);
    // Whether a face was measured depends on a face result landing on a frame still waiting for
    // its ground truth, which a heavily loaded machine may not manage in a short run: reported below.
    const std::string summary = contents(run / "结果摘要.txt");
    EXPECT_EQ(summary.rfind("Orvane · 回放自测结果\n", 0), 0u);
    size_t panels = 0;
    for (const auto& entry : fs::directory_iterator(run)) {
        if (entry.path().extension() != ".png")
            continue;
        ++panels;
        orvane_picture::Picture decoded;
        EXPECT_EQ(orvane_picture::decodePictureFile(entry.path(), true, decoded), orvane_picture::kDecoded)
            << entry.path();
        EXPECT_GT(decoded.width, 0u);
    }
    EXPECT_EQ(panels, metrics["worst_frames"].size());
    std::printf("[ replay   ] %d frames in %.1f s, %zu panels, sampled faces %llu\n", frames,
                std::chrono::duration<double>(recorded).count(), panels,
                static_cast<unsigned long long>(metrics["frames"]["sampled_faces"].get<uint64_t>()));
}

TEST_F(ReplayPhotos, DestroyingTheFilterMidRunWritesNothing) {
    // A run far longer than the two frames drawn before the filter goes, so that however slowly a
    // loaded machine draws, the filter is destroyed while the run still records; afterwards the
    // test waits past the moment the run would have ended and saved on its own.
    constexpr int32_t kLongRun = 20;
    constexpr auto kAnalyserGrace = 4s; // the analyser ends this long after the planned time
    const Picture picture = toPicture(fitWithin(loadPhoto(photo_), kLongSide));
    std::chrono::steady_clock::time_point requested;
    {
        FilteredPicture f(picture, kSmoothing);
        ASSERT_TRUE(drawUntilFaceApplied(f));
        orvane::Session& session = *f.object().session;
        session.replayRequest.store(kLongRun);
        requested = std::chrono::steady_clock::now();
        f.render(); // the next drawn frame takes the request
        ASSERT_EQ(session.replayState.load(), 1) << "recording";
        f.render();
        ASSERT_EQ(session.replayState.load(), 1) << "still recording";
    }
    ASSERT_LT(std::chrono::steady_clock::now() - requested, std::chrono::seconds(kLongRun))
        << "the filter was destroyed before the run's time was up";
    std::this_thread::sleep_until(requested + std::chrono::seconds(kLongRun) + kAnalyserGrace + 1s);
    EXPECT_TRUE(runFolders(desktop_.path()).empty());
}

} // namespace
