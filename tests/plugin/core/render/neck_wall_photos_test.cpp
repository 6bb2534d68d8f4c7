// Skin smoothing on the close-up of model_face.jpg through the filter in the headless OBS: the
// neck and ear growth follows the segmentation, which counts the pale wall between the lower hair
// curl and the shoulder as part of the person, so the face channel of the masks reaches onto that
// wall. The wall must stay as it was there, while the skin the growth reaches (neck, shoulder,
// hand) is still smoothed. Skipped without the real models and photos beside the project.
#include "shared_photos.h"

#include "core/session/session.h"
#include "face/face_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

const SettingValues kSmoothing = {{"uniform_enabled", 1}, {"uniform_strength", 100}};

// A pixel counts as changed when a channel moved by more than one level, as the moving-face
// measure counts what a look touched (a few wall pixels in gaps between hair strands, with hair
// just outside their neighbourhood, still move by one).
constexpr int kChangedLevels = 1;

// Drawn at most this long on its long side, so that frames come at a live pace on the software
// renderer.
constexpr uint32_t kLongSide = 800;

// The face channel of the result's mask at a pixel of the picture (the mask covers the frame).
uint8_t faceChannel(const orvane::FaceResult& r, const Picture& p, uint32_t x, uint32_t y) {
    const auto side = static_cast<size_t>(r.maskSize);
    const size_t mx = std::min(side - 1, static_cast<size_t>((x + 0.5) / p.width * static_cast<double>(side)));
    const size_t my = std::min(side - 1, static_cast<size_t>((y + 0.5) / p.height * static_cast<double>(side)));
    return r.mask[(my * side + mx) * 4];
}

// The backdrop: a pale, almost colourless pixel, and so is every pixel within 3 of it (a wall
// pixel next to hair or skin may take some of their colour into its local mean).
bool wallAround(const Picture& p, uint32_t x, uint32_t y) {
    if (x < 3 || y < 3 || x + 3 >= p.width || y + 3 >= p.height)
        return false;
    for (uint32_t j = y - 3; j <= y + 3; ++j)
        for (uint32_t i = x - 3; i <= x + 3; ++i) {
            const uint8_t* c = p.at(i, j);
            const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
            if (hi - lo > 8 || lo < 150)
                return false;
        }
    return true;
}

int largestChange(const Picture& a, const Picture& b, uint32_t x, uint32_t y) {
    int d = 0;
    for (size_t k = 0; k < 3; ++k)
        d = std::max(d, std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k])));
    return d;
}

using NeckWallPhoto = SharedModelsTest<const char*>;

} // namespace

TEST_P(NeckWallPhoto, SmoothingLeavesTheWallUnderTheNeckGrowthAndSmoothsTheSkinThere) {
    const std::filesystem::path photo = *shared_ / "photos" / GetParam();
    if (!std::filesystem::exists(photo))
        GTEST_SKIP() << photo << " not present";
    const Picture picture = toPicture(fitWithin(loadPhoto(photo), kLongSide));

    FilteredPicture f(picture, kSmoothing);
    ASSERT_NE(f.object().faceWorker, nullptr) << "the filter made its face worker on the real models";
    orvane::Session& session = *f.object().session;
    // Frames drawn with a fresh result: every one of them must leave the wall alone.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    size_t judged = 0, wall = 0, skin = 0, skinChanged = 0;
    int wallChange = 0;
    while (std::chrono::steady_clock::now() < deadline && judged < 4) {
        const Picture drawn = f.render();
        std::this_thread::sleep_for(20ms);
        if (session.face.appliedFrames.load() == 0)
            continue;
        const std::shared_ptr<const orvane::FaceResult> result = f.object().faceWorker->latest();
        if (!result || result->tracks.empty() || result->mask.empty())
            continue;
        size_t frameWall = 0, frameSkin = 0, frameSkinChanged = 0;
        int frameWallChange = 0;
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x) {
                const uint8_t m = faceChannel(*result, picture, x, y);
                // The neck share: the low values the neck and ear growth writes beside and below the face.
                if (m == 0 || m > 77)
                    continue;
                const int change = largestChange(picture, drawn, x, y);
                if (wallAround(picture, x, y)) {
                    ++frameWall;
                    frameWallChange = std::max(frameWallChange, change);
                } else {
                    ++frameSkin;
                    frameSkinChanged += change > kChangedLevels ? 1u : 0u;
                }
            }
        if (frameSkinChanged == 0)
            continue; // drawn before the result took hold
        ++judged;
        wall = std::max(wall, frameWall);
        skin = std::max(skin, frameSkin);
        skinChanged = std::max(skinChanged, frameSkinChanged);
        wallChange = std::max(wallChange, frameWallChange);
    }
    std::printf("%s: %zu frames; neck-share wall pixels %zu (largest change %d), other pixels %zu (%zu changed)\n",
                GetParam(), judged, wall, wallChange, skin, skinChanged);
    ASSERT_GT(judged, 0u) << "status " << session.face.statusCode.load() << " error " << session.face.error.load();
    ASSERT_GT(wall, 100u) << "the masks reach onto the wall (what this test is about)";
    EXPECT_LE(wallChange, kChangedLevels) << "the wall under the neck growth stays as it was";
    // Not every pixel of the share is skin (hair, shadow), and which of them a frame smooths depends on
    // the result it drew, which under load may be older than the newest one read here: a tenth still
    // tells smoothing kept on the neck from smoothing switched off under the whole share.
    EXPECT_GT(skinChanged, skin / 10) << "the skin the neck growth reaches is still smoothed";
}

INSTANTIATE_TEST_SUITE_P(SharedPhotos, NeckWallPhoto, ::testing::Values("model_face.jpg"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             return name.substr(0, name.find('.'));
                         });
