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

#include <algorithm>
#include <chrono>
#include <cmath>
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

// CIELAB (sRGB, D65) lightness and chroma of one pixel.
std::pair<double, double> lightnessAndChroma(const uint8_t* p) {
    const auto linear = [](uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(p[0]), g = linear(p[1]), b = linear(p[2]);
    const auto f = [](double t) {
        return t > 0.008856451679035631 ? std::cbrt(t) : (903.2962962962963 * t + 16.0) / 116.0;
    };
    const double fx = f((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047);
    const double fy = f(0.2126729 * r + 0.7151522 * g + 0.072175 * b);
    const double fz = f((0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.08883);
    return {116.0 * fy - 16.0, std::hypot(500.0 * (fx - fy), 200.0 * (fy - fz))};
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The change the filter gave the skin of the whole picture: the medians of the lightness change
// and of the relative chroma change (percent) over the input's warm, skin-coloured pixels (red
// above green above blue, chroma above 12), measured on the drawn picture itself.
std::pair<double, double> skinChange(const Picture& input, const Picture& output) {
    std::vector<double> dL, dC;
    for (size_t i = 0; i + 3 < input.rgba.size() && i + 3 < output.rgba.size(); i += 4) {
        const uint8_t* p = &input.rgba[i];
        if (!(p[0] > p[1] && p[1] > p[2] && p[0] - p[2] > 30))
            continue;
        const auto [Li, Ci] = lightnessAndChroma(p);
        const auto [Lo, Co] = lightnessAndChroma(&output.rgba[i]);
        if (Ci <= 12)
            continue;
        dL.push_back(Lo - Li);
        dC.push_back((Co - Ci) / Ci * 100.0);
    }
    return {median(dL), median(dC)};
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

// Skin smoothing with a grade of the skin's hues over the whole picture: the cheek colour the
// result reports after the filter is the one the filter drew, the change the drawn picture shows.
TEST_F(ReplayPhotos, TheCheekColourAfterTheFilterIsTheColourItDrew) {
    struct Case {
        const char* name;
        SettingValues values;
    };
    const auto graded = [](const char* item, double value) {
        SettingValues v = {{"uniform_enabled", 1}, {"uniform_strength", 45}};
        for (const char* band : {"red", "vermilion", "orange", "gold"})
            v[std::string(band) + "_" + item] = value;
        return v;
    };
    const Case cases[] = {{"paler skin", graded("saturation", -70)},
                          {"more colourful skin", graded("saturation", 60)},
                          {"lighter skin", graded("lightness", 35)}};
    const Picture picture = toPicture(fitWithin(loadPhoto(photo_), kLongSide));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilteredPicture f(picture, c.values);
        orvane::Session& session = *f.object().session;
        ASSERT_TRUE(drawUntilFaceApplied(f));
        const auto [lightness, chroma] = skinChange(picture, f.render());
        ASSERT_GT(std::max(std::abs(lightness), std::abs(chroma) / 5.0), 3.0) << "the grade changes the skin";

        // A cheek is measured where a face result lands on a frame still recorded: a heavily loaded
        // machine may give none in a short run, and then records again for longer.
        nlohmann::json cheek;
        fs::path run;
        for (const int32_t seconds : {kTestSeconds, 5 * kTestSeconds}) {
            const std::vector<fs::path> before = runFolders(desktop_.path());
            session.replayRequest.store(seconds);
            const auto started = std::chrono::steady_clock::now();
            do {
                f.render();
                std::this_thread::sleep_for(10ms);
            } while (session.replayState.load() != 0 && std::chrono::steady_clock::now() - started < 180s);
            ASSERT_EQ(session.replayState.load(), 0);
            const std::vector<fs::path> after = runFolders(desktop_.path());
            ASSERT_EQ(after.size(), before.size() + 1);
            for (const fs::path& folder : after)
                if (std::find(before.begin(), before.end(), folder) == before.end())
                    run = folder;
            cheek = nlohmann::json::parse(contents(run / "指标.json"))["colour_cheek"];
            if (cheek["samples"].get<uint64_t>() > 0)
                break;
            std::printf("[ replay   ] %s: no cheek sampled in %d s\n", c.name, seconds);
        }
        ASSERT_GT(cheek["samples"].get<uint64_t>(), 0u) << "no cheek was sampled";
        const double reportedL = cheek["delta"]["L"].get<double>();
        const double reportedC = cheek["delta"]["C_pct"].get<double>();
        std::printf("[ replay   ] %s: drawn skin L %+.1f C %+.0f%%, reported cheek L %.1f -> %.1f (%+.1f), C %.1f -> "
                    "%.1f (%+.0f%%), %llu samples\n",
                    c.name, lightness, chroma, cheek["input"]["L"].get<double>(), cheek["output"]["L"].get<double>(),
                    reportedL, cheek["input"]["C"].get<double>(), cheek["output"]["C"].get<double>(), reportedC,
                    static_cast<unsigned long long>(cheek["samples"].get<uint64_t>()));
        // The cheek is a part of the skin measured over the whole picture: its change has the same
        // direction and a like size (a third to one and a half of it), never none.
        const auto alike = [](double reported, double drawn, double noise) {
            if (std::abs(drawn) <= noise)
                return std::abs(reported) <= 2.0 * noise;
            return reported * drawn > 0 && std::abs(reported) >= std::abs(drawn) / 3.0 &&
                   std::abs(reported) <= 1.5 * std::abs(drawn) + noise;
        };
        EXPECT_TRUE(alike(reportedL, lightness, 1.5)) << "lightness change " << reportedL << " against " << lightness;
        EXPECT_TRUE(alike(reportedC, chroma, 5.0)) << "chroma change " << reportedC << "% against " << chroma << "%";
        const std::string summary = contents(run / "结果摘要.txt");
        EXPECT_NE(summary.find("脸颊颜色"), std::string::npos);
    }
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
