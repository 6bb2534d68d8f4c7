// The look a streamer actually uses, everything at once (skin smoothing, lip colour and blush, face
// shaping and body slimming), on real still photos drawn through the filter in the headless OBS at
// the pace the software renderer reaches: once the look has settled, pictures taken a second apart
// agree with the first and each of them shows the slimming, in solo and in group live mode, for one
// person and for two. Solo live mode pauses the body shaping while the faces show more than one
// person (a second face that never moves, as on a photo, does not pause the face stages): with two
// people every picture shows the face look and no slimming, never the slimming now and then.
// Skipped without the models and photos beside the project.
#include "shared_photos.h"

#include "core/module/module_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

const SettingValues kWholeLook = {
    {"uniform_enabled", 1},       {"uniform_strength", 100},    {"makeup_lip", 100},
    {"makeup_blush", 100},        {"face_shape_thin_l", 100},   {"face_shape_thin_r", 100},
    {"face_shape_bigeye_l", 100}, {"face_shape_bigeye_r", 100}, {"face_shape_mouthsize", -60},
    {"body_slim_enabled", 1},     {"body_slim_strength", 100},
};

// From the filter being added to the first sample: the models' first start and the first drawing of
// each technique included, as a streamer would look at the picture.
constexpr auto kSettle = 25s;
constexpr auto kEvery = 1s;
constexpr int kSamples = 8;
// A sample agrees with the first when at most this share of its pixels differ by more than 2 levels.
constexpr double kAgreeShare = 0.005;
// The slimming shows when at least this share of the pixels differ from the same look without it.
constexpr double kSlimmedShare = 0.01;

struct LookCase {
    const char* name;
    const char* photo; // drawn at its own size
    const char* mode;  // "ov_live_mode"
    bool slimmed;      // the slimming shows; else it stays paused
};

// The pixels whose largest channel change exceeds 2 levels, as a share of the picture, and the
// box around them (x0, y0, x1, y1; empty when none).
struct Moved {
    double share = 0;
    std::array<uint32_t, 4> box{UINT32_MAX, UINT32_MAX, 0, 0};
};

Moved movedPixels(const Picture& a, const Picture& b) {
    Moved m;
    size_t changed = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            int d = 0;
            for (size_t k = 0; k < 3; ++k)
                d = std::max(d, std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k])));
            if (d <= 2)
                continue;
            ++changed;
            m.box = {std::min(m.box[0], x), std::min(m.box[1], y), std::max(m.box[2], x), std::max(m.box[3], y)};
        }
    m.share = a.rgba.empty() ? 0.0 : double(changed) / double(size_t(a.width) * a.height);
    return m;
}

// The share of pixels whose largest channel change exceeds 2 levels.
double differing(const Picture& a, const Picture& b) {
    return movedPixels(a, b).share;
}

class SteadyLook : public ::testing::TestWithParam<LookCase> {
protected:
    void SetUp() override {
        const std::optional<std::filesystem::path> shared = sharedDir();
        const char* needed[] = {"face_detector.onnx",
                                "face_mesh.onnx",
                                "selfie_multiclass_256.onnx",
                                "body_pose_detection.onnx",
                                "body_pose_landmarks_full.onnx",
                                "yolox_nano.onnx"};
        if (!shared || !std::filesystem::exists(*shared / "photos" / GetParam().photo))
            GTEST_SKIP() << "no photos beside the project";
        for (const char* model : needed)
            if (!std::filesystem::exists(*shared / "models" / model))
                GTEST_SKIP() << "no " << model << " beside the project";
        // The shared models under the names the filter looks for: the small person-box model of the
        // same family stands in for the larger one the filter names, as in the installer's payload.
        models_ = std::filesystem::temp_directory_path() / ("orvane-look-models-" + std::to_string(::getpid()));
        std::filesystem::remove_all(models_);
        std::filesystem::create_directories(models_);
        for (const auto& entry : std::filesystem::directory_iterator(*shared / "models"))
            std::filesystem::create_symlink(entry.path(), models_ / entry.path().filename());
        std::filesystem::create_symlink(*shared / "models" / "yolox_nano.onnx", models_ / "yolox_s.onnx");
        ::setenv("OV_FACE_DIR", models_.c_str(), 1);
        orvane::setBinaryDirectory(std::filesystem::path(ORVANE_TEST_ORT_PATH).parent_path().string());
        loadPluginWithProjectData();
        photo_ = toPicture(loadPhoto(*shared / "photos" / GetParam().photo));
    }
    void TearDown() override {
        forgetSharedModels();
        if (!models_.empty())
            std::filesystem::remove_all(models_);
    }

    // Renders at a live pace until `until`; the last picture drawn.
    static Picture renderUntil(const FilteredPicture& f, Clock::time_point until, int& frames) {
        Picture drawn = f.render();
        ++frames;
        while (Clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            drawn = f.render();
            ObsHost::instance().runUiTasks();
            ++frames;
        }
        return drawn;
    }

    static void setValue(const FilteredPicture& f, const char* key, const char* text, long long number) {
        obs_data_t* data = obs_data_create();
        if (text)
            obs_data_set_string(data, key, text);
        else
            obs_data_set_int(data, key, number);
        obs_source_update(f.filter, data);
        obs_data_release(data);
    }

    static void printLines(const char* tag) {
        for (const LogLine& line : ObsHost::instance().logLines())
            if (line.text.find(tag) != std::string::npos)
                std::printf("  %s\n", line.text.c_str());
    }

    std::filesystem::path models_;
    Picture photo_;
};

} // namespace

TEST_P(SteadyLook, PicturesASecondApartAgreeOnTheSlimming) {
    const LookCase& c = GetParam();
    ObsHost::instance().clearLog();
    FilteredPicture f(photo_, kWholeLook);
    setValue(f, "ov_live_mode", c.mode, 0);
    ASSERT_NE(f.object().bodyWorker, nullptr);
    const Clock::time_point added = Clock::now();
    int frames = 0;

    std::vector<Picture> samples;
    for (int i = 0; i < kSamples; ++i)
        samples.push_back(renderUntil(f, added + kSettle + i * kEvery, frames));
    const double seconds = std::chrono::duration<double>(Clock::now() - added).count();
    std::printf("%s: %d frames in %.1f s (%.1f a second), %u body observations taken\n", c.name, frames, seconds,
                frames / seconds, f.object().road.bodyRoad.stats.results());

    // The same look without the slimming, drawn once that change has settled.
    setValue(f, "body_slim_enabled", nullptr, 0);
    const Picture unslimmed = renderUntil(f, Clock::now() + 6s, frames);
    printLines("[orvane slim_e]");
    printLines("[orvane multi");

    for (size_t i = 0; i < samples.size(); ++i) {
        const Moved away = movedPixels(samples[i], samples.front());
        if (away.share > kAgreeShare)
            std::printf("%s: sample %zu moved within x %u..%u, y %u..%u of %ux%u\n", c.name, i, away.box[0],
                        away.box[2], away.box[1], away.box[3], photo_.width, photo_.height);
        const double moved = away.share;
        const double slimmed = differing(samples[i], unslimmed);
        const double filtered = differing(samples[i], photo_);
        std::printf("%s: sample %zu: %.2f%% of the pixels differ from the first, %.2f%% from the look without "
                    "slimming, %.2f%% from the photo\n",
                    c.name, i, 100 * moved, 100 * slimmed, 100 * filtered);
        EXPECT_LE(moved, kAgreeShare) << c.name << ": sample " << i << " agrees with the first";
        if (c.slimmed)
            EXPECT_GE(slimmed, kSlimmedShare) << c.name << ": sample " << i << " shows the slimming";
        else
            EXPECT_LE(slimmed, kAgreeShare) << c.name << ": sample " << i << " keeps the slimming paused";
    }
}

INSTANTIATE_TEST_SUITE_P(WholeLook, SteadyLook,
                         ::testing::Values(LookCase{"OnePersonGroup", "obama2.jpg", "group", true},
                                           LookCase{"OnePersonSolo", "obama2.jpg", "solo", true},
                                           LookCase{"TwoPeopleGroup", "laos.jpg", "group", true},
                                           LookCase{"TwoPeopleSolo", "laos.jpg", "solo", false}),
                         [](const ::testing::TestParamInfo<LookCase>& look) { return std::string(look.param.name); });
