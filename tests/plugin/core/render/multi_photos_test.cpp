// The real models on a photo of two adults, through the filter in the headless OBS: with slimming
// on, the multi-person field narrows both people's waists in the drawn picture and leaves the
// background where it was. Skipped without the models and photos beside the project.
#include "shared_photos.h"

#include "body/body_multi/multi_field.h"
#include "body/multi_person/multi_result.h"
#include "body/multi_person/multi_worker.h"
#include "core/module/module_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kLongSide = 640;
constexpr int kSearch = 12; // pixels of horizontal shift tried either way

int luma(const Picture& p, int x, int y) {
    const uint8_t* px = p.at(uint32_t(x), uint32_t(y));
    return (299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000;
}

// The horizontal shift s for which the drawn block around (x, y) best matches the original block
// around (x + s, y): the effect draws each pixel p from p + displacement, so s estimates the
// displacement there. Ties keep the smaller shift.
int shiftAt(const Picture& original, const Picture& drawn, int x, int y) {
    const int halfW = 6, halfH = 8;
    long best = -1;
    int bestShift = 0;
    for (int a = 0; a <= 2 * kSearch; ++a) {
        const int s = (a % 2 ? 1 : -1) * ((a + 1) / 2);
        long sad = 0;
        for (int dy = -halfH; dy <= halfH; ++dy)
            for (int dx = -halfW; dx <= halfW; ++dx)
                sad += std::abs(luma(drawn, x + dx, y + dy) - luma(original, x + dx + s, y + dy));
        if (best < 0 || sad < best) {
            best = sad;
            bestShift = s;
        }
    }
    return bestShift;
}

// One person's torso in output pixels: the mask run through the torso centre at a row between the
// shoulders and the hips.
struct Waist {
    int y = 0;
    int left = 0;
    int right = 0;
};

std::optional<Waist> waistOf(const body_multi::InPerson& p, int width, int height, double sx, double sy,
                             double along) {
    if (p.pts.size() < 33 || p.mask.size() != size_t(width) * size_t(height))
        return std::nullopt;
    const double shoulderY = 0.5 * (p.pts[11].y + p.pts[12].y);
    const double hipY = 0.5 * (p.pts[23].y + p.pts[24].y);
    const double centreX = 0.25 * (p.pts[11].x + p.pts[12].x + p.pts[23].x + p.pts[24].x);
    const int row = int(std::lround(shoulderY + along * (hipY - shoulderY)));
    int x = int(std::lround(centreX));
    if (row < 0 || row >= height || x < 0 || x >= width || p.mask[size_t(row) * size_t(width) + size_t(x)] < 128)
        return std::nullopt;
    int left = x, right = x;
    while (left > 0 && p.mask[size_t(row) * size_t(width) + size_t(left - 1)] >= 128)
        --left;
    while (right + 1 < width && p.mask[size_t(row) * size_t(width) + size_t(right + 1)] >= 128)
        ++right;
    return Waist{int(std::lround(row * sy)), int(std::lround(left * sx)), int(std::lround((right + 1) * sx))};
}

class MultiPersonPhotos : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::filesystem::path> shared = sharedDir();
        const char* needed[] = {"face_detector.onnx", "face_mesh.onnx", "body_pose_detection.onnx",
                                "body_pose_landmarks_full.onnx", "yolox_nano.onnx"};
        if (!shared || !std::filesystem::exists(*shared / "photos" / "laos.jpg"))
            GTEST_SKIP() << "no photos beside the project";
        for (const char* model : needed)
            if (!std::filesystem::exists(*shared / "models" / model))
                GTEST_SKIP() << "no " << model << " beside the project";
        // The shared models under the names the filter looks for: the small person-box model of the
        // same family stands in for the larger one the filter names.
        models_ = std::filesystem::temp_directory_path() / ("orvane-multi-models-" + std::to_string(::getpid()));
        std::filesystem::create_directories(models_);
        for (const auto& entry : std::filesystem::directory_iterator(*shared / "models"))
            std::filesystem::create_symlink(entry.path(), models_ / entry.path().filename());
        std::filesystem::create_symlink(*shared / "models" / "yolox_nano.onnx", models_ / "yolox_s.onnx");
        ::setenv("OV_FACE_DIR", models_.c_str(), 1);
        orvane::setBinaryDirectory(std::filesystem::path(ORVANE_TEST_ORT_PATH).parent_path().string());
        loadPluginWithProjectData();
        photo_ = toPicture(fitWithin(loadPhoto(*shared / "photos" / "laos.jpg"), kLongSide));
    }
    void TearDown() override {
        forgetSharedModels();
        if (!models_.empty())
            std::filesystem::remove_all(models_);
    }

    std::filesystem::path models_;
    Picture photo_;
};

} // namespace

TEST_F(MultiPersonPhotos, SlimmingNarrowsBothWaistsAndLeavesTheBackgroundStraight) {
    FilteredPicture f(photo_, {{"body_slim_enabled", 1}, {"body_slim_strength", 100}});
    orvane::Filter& filter = f.object();
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    Picture drawn;
    int boundFrames = 0;
    while (std::chrono::steady_clock::now() < deadline && boundFrames < 8) {
        drawn = f.render();
        std::this_thread::sleep_for(20ms);
        const orvane::MultiRoadState& multi = filter.road.multi;
        boundFrames = multi.fieldSource && multi.weight > 0.5f ? boundFrames + 1 : 0;
    }
    const orvane::MultiRoadState& multi = filter.road.multi;
    ASSERT_TRUE(filter.road.bodyRoad.multi.on) << "two people enter multi-person mode";
    ASSERT_NE(multi.worker, nullptr);
    const auto result = multi.worker->latest();
    ASSERT_NE(result, nullptr) << multi.worker->status();
    ASSERT_GT(boundFrames, 0) << "a field is drawn; worker: " << multi.worker->status();
    const std::shared_ptr<const body_multi::MultiField> field = multi.fieldSource;
    std::printf("multi-person field: %d people, grid %dx%d, weight %.2f; %zu people analysed\n", field->people,
                field->gridWidth, field->gridHeight, double(multi.weight), result->frame.persons.size());
    ASSERT_GE(result->frame.persons.size(), 2u);

    const double sx = double(photo_.width) / result->width;
    const double sy = double(photo_.height) / result->height;
    int narrowed = 0;
    std::vector<std::pair<int, int>> spans; // the people's columns, output pixels
    for (const body_multi::InPerson& person : result->frame.persons) {
        double change = 0;
        int rows = 0;
        int spanLeft = int(photo_.width), spanRight = 0;
        for (const double along : {0.55, 0.65, 0.75}) {
            const auto waist = waistOf(person, result->width, result->height, sx, sy, along);
            if (!waist || waist->left - kSearch - 8 < 0 || waist->right + kSearch + 8 >= int(photo_.width))
                continue;
            const int left = shiftAt(photo_, drawn, waist->left, waist->y);
            const int right = shiftAt(photo_, drawn, waist->right, waist->y);
            // The drawn edges lie where the original edges are drawn from: left - shift.
            change += double(left - right);
            ++rows;
            spanLeft = std::min(spanLeft, waist->left);
            spanRight = std::max(spanRight, waist->right);
            std::printf("person %d at %.2f of the torso, row %d: edges %d..%d, shifts %d / %d\n", person.id, along,
                        waist->y, waist->left, waist->right, left, right);
        }
        if (rows == 0)
            continue;
        spans.emplace_back(spanLeft, spanRight);
        const double widthChange = change / rows;
        std::printf("person %d: waist width change %.1f px\n", person.id, widthChange);
        narrowed += widthChange <= -1.0 ? 1 : 0;
    }
    EXPECT_GE(narrowed, 2) << "both waists are narrower";

    // Background columns well away from both people's torsos keep their pixels.
    const int margin = int(photo_.width) / 6;
    int background = 0;
    size_t columns = 0;
    for (uint32_t x = 0; x < photo_.width; ++x) {
        const bool near = std::any_of(spans.begin(), spans.end(), [&](const std::pair<int, int>& s) {
            return int(x) > s.first - margin && int(x) < s.second + margin;
        });
        if (near)
            continue;
        ++columns;
        for (uint32_t y = 0; y < photo_.height; ++y)
            for (size_t k = 0; k < 3; ++k)
                background = std::max(background, std::abs(int(photo_.at(x, y)[k]) - int(drawn.at(x, y)[k])));
    }
    std::printf("background: %zu columns away from the people, largest change %d\n", columns, background);
    EXPECT_GT(columns, 0u);
    EXPECT_LE(background, 2) << "the background stays straight";

    if (const char* dir = std::getenv("ORVANE_TEST_SAVE")) {
        orvane::FaceInput out;
        out.width = drawn.width;
        out.height = drawn.height;
        out.pixels = drawn.rgba;
        savePng(out, std::filesystem::path(dir) / "multi_person_slimming.png");
    }
}
