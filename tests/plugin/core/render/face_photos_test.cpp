// The real face models on the real photos beside the project, through the filter in the headless
// OBS: once the face worker has published, skin smoothing shows on every face and the background
// stays as it was (compared against the same photo with the filter off). Skipped without ../shared.
#include "shared_photos.h"

#include "core/session/session.h"
#include "face/face_worker.h"
#include "geometry/smooth_face_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// Skin smoothing: the evenness slider, which works on the faces only.
const SettingValues kSmoothing = {{"uniform_enabled", 1}, {"uniform_strength", 90}};

// The software renderer of the test machine needs most of a second for a large close-up face
// through the effect, longer than a face result stays fresh; photos are drawn at most kLongSide
// pixels on their long side so frames come at a live pace.
constexpr uint32_t kLongSide = 800;

struct Region {
    double meanChange = 0; // mean of the largest channel change per pixel
    int largest = 0;
    size_t pixels = 0;
};

// Change inside the faces' boxes (shrunk to their middle) and in the background: pixels whose
// neighbourhood in the face result's masks (face, zones, neck, regions) is empty.
struct FaceChange {
    Region faces;
    Region background;
};

bool maskEmptyAround(const orvane::FaceResult& r, double u, double v) {
    const auto side = static_cast<int>(r.maskSize);
    const int mx = static_cast<int>(u * side), my = static_cast<int>(v * side);
    for (int y = std::max(my - 3, 0); y <= std::min(my + 3, side - 1); ++y)
        for (int x = std::max(mx - 3, 0); x <= std::min(mx + 3, side - 1); ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)) * 4;
            for (size_t k = 0; k < 3; ++k)
                if (r.mask[at + k] != 0 || (!r.regions.empty() && r.regions[at + k] != 0))
                    return false;
        }
    return true;
}

FaceChange faceChange(const Picture& before, const Picture& after, const orvane::FaceResult& result) {
    FaceChange c;
    double facesSum = 0, backgroundSum = 0;
    for (uint32_t y = 0; y < before.height; ++y)
        for (uint32_t x = 0; x < before.width; ++x) {
            const double u = (x + 0.5) / before.width, v = (y + 0.5) / before.height;
            bool inFace = false;
            for (const orvane::FaceTrack& t : result.tracks) {
                const double w = t.size[0], h = t.size[1];
                const double cx = double{t.origin[0]} + w / 2, cy = double{t.origin[1]} + h / 2;
                inFace = inFace || (std::abs(u - cx) / w < 0.25 && std::abs(v - cy) / h < 0.25);
            }
            if (!inFace && !maskEmptyAround(result, u, v))
                continue;
            int d = 0;
            for (size_t k = 0; k < 3; ++k)
                d = std::max(d, std::abs(int(before.at(x, y)[k]) - int(after.at(x, y)[k])));
            Region& r = inFace ? c.faces : c.background;
            (inFace ? facesSum : backgroundSum) += d;
            r.largest = std::max(r.largest, d);
            ++r.pixels;
        }
    c.faces.meanChange = c.faces.pixels ? facesSum / static_cast<double>(c.faces.pixels) : 0;
    c.background.meanChange = c.background.pixels ? backgroundSum / static_cast<double>(c.background.pixels) : 0;
    return c;
}

using FacePhotos = SharedModelsTest<const char*>;

} // namespace

TEST_P(FacePhotos, SkinSmoothingShowsOnTheFacesAndTheBackgroundStays) {
    const std::filesystem::path photo = *shared_ / "photos" / GetParam();
    ASSERT_TRUE(std::filesystem::exists(photo)) << photo;
    const Picture picture = toPicture(fitWithin(loadPhoto(photo), kLongSide));

    SettingValues off = kSmoothing;
    off["enabled"] = 0;
    FilteredPicture plain(picture, off);
    const Picture unfiltered = plain.render();
    ASSERT_EQ(unfiltered.rgba, picture.rgba) << "the filter switched off changes nothing";

    FilteredPicture f(picture, kSmoothing);
    ASSERT_NE(f.object().faceWorker, nullptr) << "the filter made its face worker on the real models";
    orvane::Session& session = *f.object().session;
    // Frames until the worker has published and one drawn frame catches its result fresh.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    std::shared_ptr<const orvane::FaceResult> result;
    FaceChange strongest;
    int background = 0;
    while (std::chrono::steady_clock::now() < deadline && strongest.faces.meanChange <= 1.0) {
        const Picture drawn = f.render();
        std::this_thread::sleep_for(20ms);
        if (session.face.appliedFrames.load() == 0)
            continue;
        if (!result)
            result = f.object().faceWorker->latest();
        if (!result || result->tracks.empty())
            continue;
        const FaceChange change = faceChange(picture, drawn, *result);
        background = std::max(background, change.background.largest);
        if (change.faces.meanChange > strongest.faces.meanChange)
            strongest = change;
    }
    ASSERT_GT(session.face.appliedFrames.load(), 0u)
        << "status " << session.face.statusCode.load() << " error " << session.face.error.load();
    ASSERT_NE(result, nullptr);
    ASSERT_FALSE(result->tracks.empty());
    std::printf("%s: %zu faces; face pixels %zu mean change %.2f largest %d; background pixels %zu largest %d\n",
                GetParam(), result->tracks.size(), strongest.faces.pixels, strongest.faces.meanChange,
                strongest.faces.largest, strongest.background.pixels, background);
    EXPECT_GT(strongest.faces.meanChange, 1.0) << "the faces are smoothed";
    EXPECT_GT(strongest.background.pixels, 0u);
    EXPECT_EQ(background, 0) << "the background stays as it was";
}

INSTANTIATE_TEST_SUITE_P(SharedPhotos, FacePhotos,
                         ::testing::Values("astronaut.png", "laos.jpg", "model_face.jpg", "woman_portrait.jpg"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             return name.substr(0, name.find('.'));
                         });

namespace {

// OBS drawing at most 2.5 frames a second (a loaded software renderer): a frame every 400 ms or
// more (drawing one takes a while itself).
constexpr auto kSlowFrame = 400ms;

using SlowFacePhotos = SharedModelsTest<const char*>;

} // namespace

// The first frame drawn after the worker published its first face shows that face at full
// strength, and so does every frame after it: the result is held by the cadence the worker already
// sees (the render frame gap, the analysis time), not by a fixed time meant for a live rate.
TEST_P(SlowFacePhotos, TheFirstFrameShowingTheFaceShowsItAtFullStrength) {
    const std::filesystem::path photo = *shared_ / "photos" / GetParam();
    ASSERT_TRUE(std::filesystem::exists(photo)) << photo;
    const Picture picture = toPicture(fitWithin(loadPhoto(photo), kLongSide));
    FilteredPicture f(picture, kSmoothing);
    ASSERT_NE(f.object().faceWorker, nullptr);
    orvane::Session& session = *f.object().session;
    const orvane::FaceWorker& worker = *f.object().faceWorker;

    const auto published = [&] {
        const auto r = worker.latest();
        return r && r->status == "detected" && !r->tracks.empty();
    };
    // Frames 400 ms apart; every frame begun with a face published must show it whole, from the
    // first one (which binds the result) on.
    std::string weights;
    int withFace = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (withFace < 6 && std::chrono::steady_clock::now() < deadline) {
        const auto next = std::chrono::steady_clock::now() + kSlowFrame;
        const bool face = published();
        const uint64_t applied = session.face.appliedFrames.load();
        f.render();
        if (face) {
            const double weight = session.face.drawnWeight.load();
            weights += " " + std::to_string(weight).substr(0, 5);
            EXPECT_GT(session.face.appliedFrames.load(), applied)
                << "frame " << withFace << " begun with the face published does not show it";
            EXPECT_EQ(weight, 1.0) << "frame " << withFace << " begun with the face published";
            ++withFace;
        }
        std::this_thread::sleep_until(next);
    }
    ASSERT_EQ(withFace, 6) << "status " << session.face.statusCode.load() << " error " << session.face.error.load();
    std::printf("%s at 2.5 frames a second: weights of the first frames with the face:%s\n", GetParam(),
                weights.c_str());
    EXPECT_EQ(session.face.fadedFrames.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(SharedPhotos, SlowFacePhotos, ::testing::Values("biden_portrait.jpg", "obama.jpg"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             return name.substr(0, name.find('.'));
                         });

namespace {

// woman_portrait.jpg at its own size, in pixels: the centres of her irises, the corners of her
// mouth and the middle of her lower lip.
constexpr double kLeftIris[2] = {351, 653}, kRightIris[2] = {743, 613};
constexpr double kLeftCorner[2] = {418, 1105}, kRightCorner[2] = {757, 1114}, kLowerLip[2] = {582, 1187};

// The longest run of neighbouring pixels of one row whose change (against the photo) differs by 6
// or more from the change two rows above: a straight horizontal edge in what the filter did.
size_t longestHorizontalStep(const Picture& before, const Picture& after, uint32_t x0, uint32_t x1, uint32_t y0,
                             uint32_t y1) {
    const auto change = [&](uint32_t x, uint32_t y) {
        int d = 0;
        for (size_t k = 0; k < 3; ++k)
            d = std::max(d, std::abs(int(before.at(x, y)[k]) - int(after.at(x, y)[k])));
        return d;
    };
    size_t longest = 0;
    for (uint32_t y = std::max(y0, 2u); y < y1; ++y) {
        size_t run = 0;
        for (uint32_t x = x0; x < x1; ++x) {
            run = std::abs(change(x, y) - change(x, y - 2)) >= 6 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

using LargePortrait = SharedModelsTest<const char*>;

} // namespace

// Her face fills the width of a 1200 x 1800 picture, her head turned three-quarters: one face is
// found and counted by the face worker and by the face geometry worker, its mesh lies on her eyes
// and lips, the lip colour goes on her lips and the cool whitening covers her face without a
// straight edge, in both live modes.
TEST_P(LargePortrait, OneFaceFoundAndDrawnWholeAtItsOwnSize) {
    const std::filesystem::path photo = *shared_ / "photos" / "woman_portrait.jpg";
    ASSERT_TRUE(std::filesystem::exists(photo)) << photo;
    const Picture picture = toPicture(loadPhoto(photo));
    ASSERT_EQ(picture.width, 1200u);
    ASSERT_EQ(picture.height, 1800u);
    FilteredPicture f(picture, {{"look_mode", 2}, {"cool_strength", 97}, {"makeup_lip", 100}});
    obs_data_t* mode = obs_data_create();
    obs_data_set_string(mode, "ov_live_mode", GetParam());
    obs_source_update(f.filter, mode);
    obs_data_release(mode);
    orvane::Session& session = *f.object().session;

    // Frames until both workers have followed the face for a few frames and one is drawn whole.
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    Picture drawn;
    std::shared_ptr<const orvane::FaceResult> face;
    std::shared_ptr<const orvane::SmoothFaceResult> geometry;
    int settled = 0;
    while (std::chrono::steady_clock::now() < deadline && settled < 5) {
        drawn = f.render();
        std::this_thread::sleep_for(30ms);
        face = f.object().faceWorker ? f.object().faceWorker->latest() : nullptr;
        geometry = f.object().smoothFaceWorker ? f.object().smoothFaceWorker->pick(orvane::kNewestFrame) : nullptr;
        const bool whole = face && face->status == "detected" && geometry && !geometry->tiles.empty() &&
                           session.face.drawnWeight.load() == 1.0;
        settled = whole ? settled + 1 : 0;
    }
    ASSERT_EQ(settled, 5) << "status " << session.face.statusCode.load() << " geometry "
                          << (geometry ? geometry->faceCount : 0u);

    EXPECT_EQ(face->tracks.size(), 1u);
    EXPECT_EQ(face->detectedCount, 1u) << "her face is counted once";
    EXPECT_EQ(face->boxes.size(), 1u) << "the people count is one";
    EXPECT_EQ(geometry->faceCount, 1u) << "the geometry worker finds her face";
    ASSERT_FALSE(face->tracks.empty());
    const orvane::Mesh& mesh = face->tracks.front().mesh;
    const auto distance = [&](std::size_t point, const double (&at)[2]) {
        return std::hypot(double{mesh[point].x} * picture.width - at[0], double{mesh[point].y} * picture.height - at[1]);
    };
    std::printf("%s: irises %.0f and %.0f px off, mouth corners %.0f and %.0f px off\n", GetParam(),
                distance(468, kLeftIris), distance(473, kRightIris), distance(61, kLeftCorner),
                distance(291, kRightCorner));
    EXPECT_LT(std::min(distance(468, kLeftIris), distance(468, kRightIris)), 40.0) << "an iris on her eye";
    EXPECT_LT(std::min(distance(473, kLeftIris), distance(473, kRightIris)), 40.0) << "an iris on her eye";
    EXPECT_GT(std::abs(double{mesh[468].x} - double{mesh[473].x}) * picture.width, 200.0) << "on both eyes";
    EXPECT_LT(distance(61, kLeftCorner), 40.0) << "the mouth on her lips";
    EXPECT_LT(distance(291, kRightCorner), 40.0) << "the mouth on her lips";

    // The lip colour on her lips: the mean change over the middle of her lower lip.
    double lips = 0;
    int lipPixels = 0;
    for (int y = -12; y <= 12; ++y)
        for (int x = -60; x <= 60; x += 2) {
            const auto px = static_cast<uint32_t>(kLowerLip[0] + x), py = static_cast<uint32_t>(kLowerLip[1] + y);
            int d = 0;
            for (size_t k = 0; k < 3; ++k)
                d = std::max(d, std::abs(int(picture.at(px, py)[k]) - int(drawn.at(px, py)[k])));
            lips += d;
            ++lipPixels;
        }
    lips /= lipPixels;
    // No straight edge in what the filter did across her face (the top of her head to her chin).
    const orvane::FaceTrack& t = face->tracks.front();
    const double W = picture.width, H = picture.height;
    const auto x0 = static_cast<uint32_t>(std::max(0.0, double{t.origin[0]}) * W);
    const auto x1 = static_cast<uint32_t>(std::min(1.0, double{t.origin[0]} + double{t.size[0]}) * W);
    const auto y1 = static_cast<uint32_t>(std::min(1.0, double{t.origin[1]} + double{t.size[1]}) * H);
    const size_t step = longestHorizontalStep(picture, drawn, x0, x1, 0, y1);
    std::printf("%s: lip change %.1f; longest straight step %zu px across a face %u px wide\n", GetParam(), lips, step,
                x1 - x0);
    EXPECT_GT(lips, 15.0) << "the lip colour is on her lips";
    EXPECT_LT(static_cast<double>(step), 0.1 * (x1 - x0)) << "a straight edge in the whitening";
}

INSTANTIATE_TEST_SUITE_P(LiveModes, LargePortrait, ::testing::Values("solo", "group"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });
