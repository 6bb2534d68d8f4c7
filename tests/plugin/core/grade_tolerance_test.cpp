// The output tolerance of the grade's faster forms: what the Grade techniques draw on the real
// renderer (the grade tables, the sharpening pre-pass) differs from the CPU reference of the whole
// pixel road by what a viewer cannot see side by side: CIEDE2000 at most 1.0 for 99.9% of the
// pixels and at most 2.0 for every pixel, over the real photos beside the project, the synthetic
// colour sweep and a dense colour grid. Each case prints its worst pixel and 99.9th percentile.
#include "core/render/draw/sharpen_prepass.h"
#include "effect_reference/colour_difference.h"
#include "effect_reference/colour_helpers.h"
#include "effect_reference/pixel_road.h"
#include "effect_runner.h"
#include "effect_scenes.h"
#include "effect_values_upload.h"
#include "face_test_support.h"
#include "obs_host.h"

#include <gtest/gtest.h>
#include <util/base.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvane::effect::DifferenceSpread;
using orvane::effect::float4;
using orvane::effect::MainEffectValues;
using orvane::effect::Texture;

using orvane::effect::exactGreys;
using orvane::effect::kEveryPixel;
using orvane::effect::kMostPixels;

// Photos are drawn at most this long on their longer side (the size of the face road's input).
constexpr uint32_t kPhotoSide = 1280;

std::string effectPath() {
    return std::string(ORVANE_TEST_DATA_DIR) + "/orvane.effect";
}

struct Settings {
    const char* name;
    std::function<void(MainEffectValues&)> set;
};

// Every hue band shifted its own way, neighbours apart (hue, saturation and lightness swinging from
// band to band), with the picked colours and the rest of the grade as in every-stage.
void turnOnContrastingBands(MainEffectValues& v) {
    orvane::test::turnOnEveryGradeStage(v);
    for (size_t i = 0; i < 16; ++i) {
        const float sign = (i % 2 == 0) ? 1.0f : -1.0f;
        v.band_values[i] = {sign * 30.0f / 360.0f, sign * 0.5f, -sign * 0.25f, 1.0f};
    }
}

const Settings kSettings[] = {
    {"EveryGradeStage", orvane::test::turnOnEveryGradeStage},
    {"ContrastingBands", turnOnContrastingBands},
};

// The CPU reference of the whole picture, its rows shared among a few threads.
Texture referenceOf(const MainEffectValues& values, const Texture& picture) {
    Texture out = Texture::filled(picture.width, picture.height, {});
    const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (uint32_t y = t; y < picture.height; y += threads)
                for (uint32_t x = 0; x < picture.width; ++x) {
                    const orvane::effect::float2 uv{(static_cast<float>(x) + 0.5f) / static_cast<float>(picture.width),
                                                    (static_cast<float>(y) + 0.5f) / static_cast<float>(picture.height)};
                    out.at(x, y) = orvane::effect::shadeMainPixel(values, picture, uv);
                }
        });
    for (std::thread& w : workers)
        w.join();
    return out;
}

Texture pictureOf(const orvane::FaceInput& photo) {
    Texture t = Texture::filled(photo.width, photo.height, {});
    for (uint32_t y = 0; y < photo.height; ++y)
        for (uint32_t x = 0; x < photo.width; ++x) {
            const uint8_t* p = photo.pixels.data() + (size_t(y) * photo.width + x) * 4;
            const orvane::effect::float3 c{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
            const float alpha = p[3] / 255.0f;
            t.at(x, y) = orvane::effect::withW(orvane::effect::toLinear(c) * alpha, alpha);
        }
    return t;
}

class GradeTolerance : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runner_ = std::make_unique<orvane::test::EffectRunner>(effectPath());
        runner_->setPrepassFormat(orvane::kSharpenTargetFormat);
    }
    static void TearDownTestSuite() { runner_.reset(); }

    // The picture drawn as the filter draws a frame of these values: its Grade technique after the
    // sharpening pre-pass it reads.
    static Texture drawnByGradeTechnique(const Texture& picture, const MainEffectValues& values) {
        orvane::test::ObsHost& host = orvane::test::ObsHost::instance();
        host.clearLog();
        runner_->prepare(orvane::test::toFloatImage(picture), orvane::test::toEffectValues(values));
        const orvane::test::FloatImage drawn = runner_->drawPreparedAfter(
            orvane::test::sharpenSourceOf(values), "studio_sharpen", orvane::test::gradeTechniqueOf(values));
        for (const auto& line : host.logLines())
            EXPECT_GT(line.level, LOG_ERROR) << line.text;
        return orvane::test::toTexture(drawn);
    }

    // Draws the picture with every settings case and holds the spread to the tolerance.
    static void expectWithinTolerance(const std::string& pictureName, const Texture& picture) {
        for (const Settings& settings : kSettings) {
            SCOPED_TRACE(pictureName + ", " + settings.name);
            MainEffectValues values = orvane::test::neutralValues(picture.width, picture.height);
            settings.set(values);
            const Texture drawn = drawnByGradeTechnique(picture, values);
            const Texture reference = referenceOf(values, picture);
            const DifferenceSpread spread = orvane::effect::differenceSpread(drawn, reference);
            EXPECT_LE(spread.percentile999, kMostPixels);
            const DifferenceSpread decided = orvane::effect::differenceSpread(drawn, reference, exactGreys(picture));
            EXPECT_LE(decided.worst, kEveryPixel)
                << "at (" << decided.worstX << ", " << decided.worstY << ")";
            const auto x = static_cast<uint32_t>(spread.worstX);
            const auto y = static_cast<uint32_t>(spread.worstY);
            const auto straight = [](float4 v) { return orvane::effect::toNonlinear(v.xyz() / v.w); };
            const auto in = straight(picture.at(x, y));
            const auto out = straight(drawn.at(x, y));
            const auto ref = straight(reference.at(x, y));
            std::printf("[ tolerance ] %-20s %-16s 99.9%% %.3f, worst %.3f (%.3f left out %zu exact greys) of %zu "
                        "pixels; worst at (%u, %u): input %.4f %.4f %.4f, drawn %.4f %.4f %.4f, reference %.4f %.4f "
                        "%.4f\n",
                        pictureName.c_str(), settings.name, spread.percentile999, spread.worst, decided.worst,
                        decided.leftOut, spread.pixels, x, y,
                        double(in.x), double(in.y), double(in.z), double(out.x), double(out.y), double(out.z),
                        double(ref.x), double(ref.y), double(ref.z));
            RecordProperty(pictureName + "_" + settings.name + "_worst", std::to_string(spread.worst));
            RecordProperty(pictureName + "_" + settings.name + "_worst_decided", std::to_string(decided.worst));
            RecordProperty(pictureName + "_" + settings.name + "_p999", std::to_string(spread.percentile999));
            EXPECT_GT(spread.pixels, picture.texels.size() / 2);
        }
    }

    static inline std::unique_ptr<orvane::test::EffectRunner> runner_;
};

TEST_F(GradeTolerance, ColourSweep) {
    expectWithinTolerance("colour sweep", orvane::test::colourSweep(480, 270));
}

TEST_F(GradeTolerance, DenseColourGrid) {
    expectWithinTolerance("colour grid", orvane::test::colourGrid());
}

TEST_F(GradeTolerance, RealPhotos) {
    const auto shared = orvane::test::sharedDir();
    if (!shared || !std::filesystem::is_directory(*shared / "photos"))
        GTEST_SKIP() << "no photos beside the project";
    std::vector<std::filesystem::path> photos;
    for (const auto& entry : std::filesystem::directory_iterator(*shared / "photos")) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".jpg" || extension == ".png")
            photos.push_back(entry.path());
    }
    std::sort(photos.begin(), photos.end());
    if (photos.empty())
        GTEST_SKIP() << "no photos beside the project";
    for (const std::filesystem::path& photo : photos)
        expectWithinTolerance(photo.filename().string(),
                              pictureOf(orvane::test::fitWithin(orvane::test::loadPhoto(photo), kPhotoSide)));
}

} // namespace
