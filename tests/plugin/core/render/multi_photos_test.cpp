// The real models on a photo of two adults, through the filter in the headless OBS: with slimming
// on, the multi-person field narrows both people's waists in the drawn picture and leaves the
// background where it was. Skipped without the models and photos beside the project.
#include "shared_photos.h"

#include "body/body_multi/multi_field.h"
#include "body/body_multi/multi_glue_thread.h"
#include "body/multi_person/multi_result.h"
#include "body/multi_person/multi_worker.h"
#include "core/module/module_files.h"
#include "core/render/decisions/body_mode.h"
#include "core/render/decisions/multi_field_choice.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kLongSide = 640;
// The field's displacement (output pixels, at the drawn weight) the effect applies at output pixel
// (x, y): the grid read as the effect reads it, cell centres at analysis pixels 4i + 0.5, edges
// repeated, linear between cells.
std::array<double, 2> fieldAt(const body_multi::MultiField& f, double weight, double mapX, double mapY, int x, int y) {
    const auto axis = [](double p, double map, int size) {
        const double u = std::clamp((p * map + 1.5) / 4.0, 0.5, size - 0.5) - 0.5;
        const int i = std::min(int(u), size - 1);
        return std::pair<int, double>(i, u - i);
    };
    const auto [ix, fx] = axis(x + 0.5, mapX, f.gridWidth);
    const auto [iy, fy] = axis(y + 0.5, mapY, f.gridHeight);
    const int ix1 = std::min(ix + 1, f.gridWidth - 1), iy1 = std::min(iy + 1, f.gridHeight - 1);
    std::array<double, 2> d{};
    for (size_t k = 0; k < 2; ++k) {
        const auto at = [&](int cx, int cy) {
            return double(f.data[(size_t(cy) * size_t(f.gridWidth) + size_t(cx)) * 4 + k]);
        };
        const double top = at(ix, iy) * (1 - fx) + at(ix1, iy) * fx;
        const double bottom = at(ix, iy1) * (1 - fx) + at(ix1, iy1) * fx;
        d[k] = weight * (top * (1 - fy) + bottom * fy);
    }
    return d;
}

// The picture's channel k read linearly at pixel position (x, y) (pixel centres at i + 0.5).
double sampleAt(const Picture& p, double x, double y, size_t k) {
    const double u = std::clamp(x - 0.5, 0.0, double(p.width - 1)), v = std::clamp(y - 0.5, 0.0, double(p.height - 1));
    const auto x0 = uint32_t(u), y0 = uint32_t(v);
    const uint32_t x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
    const double fx = u - x0, fy = v - y0;
    const double top = p.at(x0, y0)[k] * (1 - fx) + p.at(x1, y0)[k] * fx;
    const double bottom = p.at(x0, y1)[k] * (1 - fx) + p.at(x1, y1)[k] * fx;
    return top * (1 - fy) + bottom * fy;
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
    // The frames that drew a fresh field at full strength. A field fades out between 0.5 s and 1 s
    // after the frame it was analysed from: on a machine so slow that every field is composed later
    // than that (a sanitizer build's), none is drawn however long the wait. The wait ends when
    // enough frames were drawn or when ten fields in a row came too late to be drawn in full.
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    Picture drawn;
    std::shared_ptr<const body_multi::MultiField> field;
    // The analysed results seen, by sequence number: the drawn field is measured against the
    // landmarks of the result it was composed from, not a newer one.
    std::map<std::uint64_t, std::shared_ptr<const body_multi::MultiResult>> results;
    // Each composed field's age (s) when the road first had it; the road draws it no earlier.
    std::vector<double> lateness;
    std::uint64_t lastComposed = 0;
    const auto tooLate = [](double age) { return orvane::fieldAgeFade(age) <= 0.9f; };
    bool allLate = false;
    double weight = 0;
    int fullFrames = 0;
    while (std::chrono::steady_clock::now() < deadline && fullFrames < 60) {
        const Picture frame = f.render();
        std::this_thread::sleep_for(20ms);
        const orvane::MultiRoadState& multi = filter.road.multi;
        if (multi.worker)
            if (std::shared_ptr<const body_multi::MultiResult> seen = multi.worker->latest()) {
                results[seen->seq] = std::move(seen);
                if (results.size() > 64)
                    results.erase(results.begin());
            }
        if (multi.glue)
            if (std::shared_ptr<const body_multi::MultiField> composed = multi.glue->latest();
                composed && composed->key != lastComposed) {
                lastComposed = composed->key;
                lateness.push_back(orvane::steadySeconds(std::chrono::steady_clock::now()) - composed->time);
                if (fullFrames == 0) {
                    field = std::move(composed);
                    drawn = frame;
                }
            }
        if (!multi.fieldSource || !(multi.weight > 0.9f) || !multi.worker) {
            allLate = fullFrames == 0 && lateness.size() >= 10 &&
                      std::all_of(lateness.end() - 10, lateness.end(), tooLate);
            if (allLate)
                break;
            continue;
        }
        ++fullFrames;
        drawn = frame;
        field = multi.fieldSource;
        weight = multi.weight;
    }
    const orvane::MultiRoadState& multi = filter.road.multi;
    ASSERT_TRUE(filter.road.bodyRoad.multi.on) << "two people enter multi-person mode";
    const std::string worker = multi.worker ? multi.worker->status() : "none";
    ASSERT_NE(field, nullptr) << "a field is composed; worker: " << worker;
    const bool drawnInFull = fullFrames > 0;
    if (!drawnInFull) {
        std::vector<double> sorted = lateness;
        std::sort(sorted.begin(), sorted.end());
        const size_t late = size_t(std::count_if(lateness.begin(), lateness.end(), tooLate));
        std::printf("no field drawn at full strength: %zu of %zu fields came too late, %.2f s after their frame "
                    "at the median; worker: %s\n",
                    late, lateness.size(), sorted[sorted.size() / 2], worker.c_str());
        EXPECT_TRUE(allLate) << "fields came in time, yet none was drawn at full strength";
#ifndef __SANITIZE_ADDRESS__
        // Only the sanitizers slow the analysis past the fade; in any other build it keeps pace.
        ADD_FAILURE() << "no field is drawn at full strength; worker: " << worker;
#endif
    }
    // Where no field could be drawn, the checks below measure the field's own shape (at full
    // weight) and a picture drawn without it.
    const double shapeWeight = drawnInFull ? weight : 1.0;
    ASSERT_FALSE(results.empty());
    const auto own = results.find(field->key);
    const std::shared_ptr<const body_multi::MultiResult> result =
        own != results.end() ? own->second : results.rbegin()->second;
    std::printf("multi-person field: %d people, grid %dx%d, weight %.2f; %zu people analysed\n", field->people,
                field->gridWidth, field->gridHeight, weight, result->frame.persons.size());
    ASSERT_GE(result->frame.persons.size(), 2u);

    // Each waist: the field pulls the torso's sides towards its middle (the left side's largest
    // displacement points left, the right side's right: each side is drawn from further out), and
    // the drawn picture follows the field there. The warp shapes the waist 0.67 torso lengths below
    // the shoulder line, a torso length being 0.9 to 1.8 body scales, so the waist is the row of
    // that band the field narrows most. (In a close-up the pose model's hip landmarks lie far above
    // that waist: a row placed between the landmarks reads only the edge of the slimming.)
    const double mapX = double(field->width) / photo_.width, mapY = double(field->height) / photo_.height;
    int narrowed = 0;
    for (const body_multi::InPerson& person : result->frame.persons) {
        if (person.pts.size() < 33)
            continue;
        const auto& pt = person.pts;
        const double shoulderY = 0.5 * (pt[11].y + pt[12].y);
        const double span = std::hypot(pt[11].x - pt[12].x, pt[11].y - pt[12].y);
        const double torso = std::hypot(0.5 * (pt[23].x + pt[24].x - pt[11].x - pt[12].x),
                                        0.5 * (pt[23].y + pt[24].y - pt[11].y - pt[12].y));
        const double scale = std::max({1.55 * std::hypot(pt[7].x - pt[8].x, pt[7].y - pt[8].y), span, 0.62 * torso});
        const auto rowBelow = [&](double scales) {
            return std::clamp(int(std::lround((shoulderY + scales * scale) / mapY)), 0, int(photo_.height) - 1);
        };
        const double centre = 0.25 * (pt[11].x + pt[12].x + pt[23].x + pt[24].x);
        const double half = std::max(std::abs(pt[11].x - pt[12].x), std::abs(pt[23].x - pt[24].x));
        const int x0 = std::max(0, int((centre - half) / mapX)), xc = int(centre / mapX);
        const int x1 = std::min(int(photo_.width) - 1, int((centre + half) / mapX));
        const auto sides = [&](int row) {
            std::pair<double, double> drawnFrom{0, 0};
            for (int x = x0; x <= x1; ++x) {
                const double dx = fieldAt(*field, shapeWeight, mapX, mapY, x, row)[0];
                if (x < xc)
                    drawnFrom.first = std::min(drawnFrom.first, dx);
                else
                    drawnFrom.second = std::max(drawnFrom.second, dx);
            }
            return drawnFrom;
        };
        int y = rowBelow(0.6);
        auto [left, right] = sides(y);
        for (int r0 = y + 1; r0 <= rowBelow(1.21); ++r0)
            if (const auto [l, r] = sides(r0); l - r < left - right) {
                y = r0;
                left = l;
                right = r;
            }
        double followed = 0, unwarped = 0;
        for (int yy = std::max(0, y - 12); yy <= std::min(int(photo_.height) - 1, y + 12); ++yy)
            for (int x = x0; x <= x1; ++x) {
                const auto d = fieldAt(*field, shapeWeight, mapX, mapY, x, yy);
                if (std::abs(d[0]) < 0.5)
                    continue;
                for (size_t k = 0; k < 3; ++k) {
                    const double out = drawn.at(uint32_t(x), uint32_t(yy))[k];
                    followed += std::abs(out - sampleAt(photo_, x + 0.5 + d[0], yy + 0.5 + d[1], k));
                    unwarped += std::abs(out - photo_.at(uint32_t(x), uint32_t(yy))[k]);
                }
            }
        const double widthChange = left - right;
        std::printf("person %d: waist row %d, columns %d..%d: sides drawn from %.2f / %+.2f px, width change %.2f "
                    "px; difference to the field's picture %.0f, to the original %.0f\n",
                    person.id, y, x0, x1, left, right, widthChange, followed, unwarped);
        if (drawnInFull) {
            EXPECT_GT(unwarped, 0.0) << "person " << person.id << ": the waist is drawn reshaped";
            EXPECT_LT(followed, 0.5 * unwarped) << "person " << person.id << ": the drawn waist follows the field";
        }
        narrowed += widthChange <= -0.25 ? 1 : 0;
    }
    EXPECT_GE(narrowed, 2) << "both waists are narrower";

    // The background the field leaves alone (no displacement anywhere near) keeps its pixels, and it
    // is most of the picture.
    size_t still = 0;
    int background = 0;
    for (uint32_t y = 0; y < photo_.height; ++y)
        for (uint32_t x = 0; x < photo_.width; ++x) {
            bool near = false;
            for (int dy = -6; dy <= 6 && !near; dy += 3)
                for (int dx = -6; dx <= 6 && !near; dx += 3) {
                    const auto d = fieldAt(*field, shapeWeight, mapX, mapY, int(x) + dx, int(y) + dy);
                    near = std::abs(d[0]) + std::abs(d[1]) > 0.01;
                }
            if (near)
                continue;
            ++still;
            for (size_t k = 0; k < 3; ++k)
                background = std::max(background, std::abs(int(photo_.at(x, y)[k]) - int(drawn.at(x, y)[k])));
        }
    std::printf("background: %zu of %u pixels without displacement, largest change %d\n", still,
                photo_.width * photo_.height, background);
    EXPECT_GT(still, size_t(photo_.width) * photo_.height / 3);
    EXPECT_LE(background, 2) << "the background stays straight";

    saveWhenAsked(drawn, "multi_person_slimming.png");
}
